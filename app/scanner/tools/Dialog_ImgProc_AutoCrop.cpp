/*
 * Options for automatic cropping, deskewing and filling the blank border of a page, kept in the
 * settings section "autoCrop". The constructor loads the saved choices into the controls.
 * Accepting copies them into the members and saves them, and autoCropParam builds its parameters
 * from those members, so it reflects only accepted choices. While the pointer moves over the
 * dialog or an option, its position reaches pointerAt in dialog coordinates, and pointerAt shows a
 * before-and-after example picture for that option.
 */
#include "Dialog_ImgProc_AutoCrop.h"

#include "ZtCfgFile.h"
#include "ui_Dialog_ImgProc_AutoCrop.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace {

const char kSection[] = "autoCrop";
const char kExamples[] = ":images/image_rsc/example/";

struct Example {
    const char* before;
    const char* after;
};

// Indexed by the numbers exampleAt returns: 0 crop, 1 deskew, 2 blank filling in general, 3 and 4
// convex and concave, 5 and 6 automatic and default colour.
const Example kExampleFiles[] = {
    {"example_black_before.png", "example_crop_after.png"},
    {"example_deskew_before.png", "example_deskew_after.png"},
    {"example_black_before.png", "example_black_after.png"},
    {"example_fillblack_before.png", "example_fillblack_convex.png"},
    {"example_fillblack_before.png", "example_fillblack_concave.png"},
    {"example_fillcolor_before.png", "example_fillcolor_auto.png"},
    {"example_fillcolor_before.png", "example_fillcolor_default.png"},
};

} // namespace

static void initExamples()
{
    // The pictures live in the application's resources, a static library's.
    Q_INIT_RESOURCE(Scanner);
}

namespace {

QPixmap examplePicture(const char* name)
{
    return QPixmap::fromImage(QImage(QString::fromLatin1(kExamples) + QLatin1String(name)));
}

} // namespace

Dialog_ImgProc_AutoCrop::Dialog_ImgProc_AutoCrop(QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_ImgProc_AutoCrop), m_shapeGroup(new QButtonGroup(this)),
      m_colorGroup(new QButtonGroup(this))
{
    // Registers the resources before any example picture is loaded from them.
    initExamples();
    ui->setupUi(this);
    // Each group makes its pair of radio buttons exclusive on its own, whatever parents the
    // buttons have in the form.
    m_shapeGroup->addButton(ui->rbtn_convex);
    m_shapeGroup->addButton(ui->rbtn_concave);
    m_colorGroup->addButton(ui->rbtn_autoColor);
    m_colorGroup->addButton(ui->rbtn_defaultColor);

    // The fallbacks match the values Restore Defaults sets and the fixed parameters autoCropParam
    // uses.
    ui->cbtn_crop->setChecked(getCfgValue(kSection, "crop", false));
    ui->cbtn_corrSkew->setChecked(getCfgValue(kSection, "deskew", false));
    ui->gbox_fillBlank->setChecked(getCfgValue(kSection, "fillBlank", false));
    if (getCfgValue(kSection, "convex", true))
        ui->rbtn_convex->setChecked(true);
    else
        ui->rbtn_concave->setChecked(true);
    if (getCfgValue(kSection, "autoColor", true))
        ui->rbtn_autoColor->setChecked(true);
    else
        ui->rbtn_defaultColor->setChecked(true);
    ui->gbox_param->setChecked(getCfgValue(kSection, "useAdvancedParam", false));
    ui->spin_threshold->setValue(getCfgValue(kSection, "threshold", 40));
    ui->spin_noise->setValue(getCfgValue(kSection, "noise", 8));
    ui->spin_indent->setValue(getCfgValue(kSection, "indent", 5));

    // No picture is shown until the pointer first reaches an option.
    ui->lab_imgBefore->setPixmap(QPixmap());
    ui->lab_arrow->setPixmap(QPixmap());
    ui->lab_imgAfter->setPixmap(QPixmap());

    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("ok"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("cancel"));
    ui->buttonBox->button(QDialogButtonBox::RestoreDefaults)->setText(tr("restore default"));
    setMouseTracking(true);
    // Moves over the options end in the control under the pointer (or, for a
    // disabled one, nowhere): each reports them here as well.
    for (QWidget* option : {static_cast<QWidget*>(ui->cbtn_crop), static_cast<QWidget*>(ui->cbtn_corrSkew),
                            static_cast<QWidget*>(ui->gbox_fillBlank), static_cast<QWidget*>(ui->rbtn_convex),
                            static_cast<QWidget*>(ui->rbtn_concave), static_cast<QWidget*>(ui->rbtn_autoColor),
                            static_cast<QWidget*>(ui->rbtn_defaultColor)}) {
        option->setMouseTracking(true);
        option->installEventFilter(this);
    }
}

Dialog_ImgProc_AutoCrop::~Dialog_ImgProc_AutoCrop()
{
    delete ui;
}

ZtImgAutoCropParam Dialog_ImgProc_AutoCrop::autoCropParam() const
{
    ZtImgAutoCropParam param = {};
    // Without blank filling, the shape and colour choices don't apply, so the parameters carry
    // convex and no automatic colour.
    param.convex = m_fillBlank ? (m_convex ? 1u : 0u) : 1u;
    param.autoColor = m_fillBlank ? (m_autoColor ? 1u : 0u) : 0u;
    // Without advanced parameters, the fixed 40, 8 and 5 are used, whatever the spin boxes hold.
    param.threshold = m_useAdvancedParam ? double(m_threshold) : 40.0;
    param.noise = m_useAdvancedParam ? uint32_t(m_noise) : 8u;
    param.indent = m_useAdvancedParam ? uint32_t(m_indent) : 5u;
    return param;
}

void Dialog_ImgProc_AutoCrop::updateExample(int type)
{
    // The arrow between the two pictures appears with the first example shown, while m_currExample
    // is still -1.
    if (m_currExample == -1)
        ui->lab_arrow->setPixmap(examplePicture("example_arrow.png"));
    m_currExample = type;
    // An index outside the table, such as -1, is still stored but leaves the pictures as they are.
    if (type < 0 || type >= int(std::size(kExampleFiles)))
        return;
    ui->lab_imgBefore->setPixmap(examplePicture(kExampleFiles[type].before));
    ui->lab_imgAfter->setPixmap(examplePicture(kExampleFiles[type].after));
}

int Dialog_ImgProc_AutoCrop::exampleAt(const QPoint& pos) const
{
    // Each control's rectangle in the dialog's coordinates, the same ones pointerAt receives.
    const auto rectOf = [this](const QWidget* w) { return QRect(w->mapTo(this, QPoint(0, 0)), w->size()); };
    if (rectOf(ui->cbtn_crop).contains(pos))
        return 0;
    if (rectOf(ui->cbtn_corrSkew).contains(pos))
        return 1;
    // Outside every option, the last example stays shown.
    if (!rectOf(ui->gbox_fillBlank).contains(pos))
        return m_currExample;
    // An unchecked checkable group disables its radio buttons, so the whole group shows example 2.
    if (!ui->gbox_fillBlank->isChecked())
        return 2;
    if (rectOf(ui->rbtn_convex).contains(pos))
        return 3;
    if (rectOf(ui->rbtn_concave).contains(pos))
        return 4;
    if (rectOf(ui->rbtn_autoColor).contains(pos))
        return 5;
    if (rectOf(ui->rbtn_defaultColor).contains(pos))
        return 6;
    // Between the radio buttons, a fill example already shown (2 to 6) stays. Coming from
    // elsewhere, for example from crop (0), the group shows 2.
    return (m_currExample >= 2 && m_currExample <= 6) ? m_currExample : 2;
}

void Dialog_ImgProc_AutoCrop::pointerAt(const QPoint& pos)
{
    const int example = exampleAt(pos);
    // Pictures are loaded only when the example changes, not on every move.
    if (example != m_currExample)
        updateExample(example);
}

void Dialog_ImgProc_AutoCrop::mouseMoveEvent(QMouseEvent* event)
{
    pointerAt(event->pos());
    QDialog::mouseMoveEvent(event);
}

bool Dialog_ImgProc_AutoCrop::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && watched->isWidgetType())
        pointerAt(static_cast<QWidget*>(watched)->mapTo(this, static_cast<QMouseEvent*>(event)->pos()));
    return QDialog::eventFilter(watched, event);
}

void Dialog_ImgProc_AutoCrop::on_buttonBox_clicked(QAbstractButton* button)
{
    if (ui->buttonBox->buttonRole(button) != QDialogButtonBox::ResetRole)
        return;
    // Only the controls change; nothing is saved or copied to the members until OK is pressed.
    ui->cbtn_crop->setChecked(false);
    ui->cbtn_corrSkew->setChecked(false);
    ui->gbox_fillBlank->setChecked(false);
    ui->rbtn_convex->setChecked(true);
    ui->rbtn_autoColor->setChecked(true);
    ui->gbox_param->setChecked(false);
    ui->spin_threshold->setValue(40);
    ui->spin_noise->setValue(8);
    ui->spin_indent->setValue(5);
}

void Dialog_ImgProc_AutoCrop::on_buttonBox_accepted()
{
    // Each member is set from its control before it is saved; autoCropParam reads these members.
    m_autoCrop = ui->cbtn_crop->isChecked();
    saveCfgValue(kSection, "crop", m_autoCrop);
    m_deskew = ui->cbtn_corrSkew->isChecked();
    saveCfgValue(kSection, "deskew", m_deskew);
    m_fillBlank = ui->gbox_fillBlank->isChecked();
    saveCfgValue(kSection, "fillBlank", m_fillBlank);
    m_convex = ui->rbtn_convex->isChecked();
    saveCfgValue(kSection, "convex", m_convex);
    m_autoColor = ui->rbtn_autoColor->isChecked();
    saveCfgValue(kSection, "autoColor", m_autoColor);
    m_useAdvancedParam = ui->gbox_param->isChecked();
    saveCfgValue(kSection, "useAdvancedParam", m_useAdvancedParam);
    m_threshold = ui->spin_threshold->value();
    saveCfgValue(kSection, "threshold", m_threshold);
    m_noise = ui->spin_noise->value();
    saveCfgValue(kSection, "noise", m_noise);
    m_indent = ui->spin_indent->value();
    saveCfgValue(kSection, "indent", m_indent);
}
