#include "Dialog_ImgProc_Adjust.h"

#include "Widget_Imgproc_Base.h"
#include "ZtCfgFile.h"
#include "ZtImgProc.h"
#include "ZtImgView.h"
#include "ZtOffGuiThread.h"
#include "ZtToolImage.h"
#include "ui_Dialog_ImgProc_Adjust.h"

#include <QPushButton>

namespace {

const char kSection[] = "adjust";

// A new page of src's size and type holding src adjusted; null on failure.
ZtImage adjusted(ZtImage src, int brightness, int contrast, double gamma)
{
    ZtImageInfo info = {};
    if (!src || ZtBase_GetImageInfo(src, &info) != ZT_RESULT_OK)
        return nullptr;
    ZtImage dst = nullptr;
    if (ZtBase_CreateImage(info.width, info.height, info.type, info.origin, &dst) != ZT_RESULT_OK || !dst)
        return nullptr;
    if (ZtImgProc_ImageAdjustColors(src, dst, brightness, contrast, static_cast<float>(gamma)) != ZT_RESULT_OK) {
        ZtBase_DestroyImage(dst);
        return nullptr;
    }
    return dst;
}

} // namespace

Dialog_ImgProc_Adjust::Dialog_ImgProc_Adjust(ZtImage image, QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_ImgProc_Adjust), m_panel(nullptr)
{
    ui->setupUi(this);
    m_panel = new Widget_Imgproc_Base(this);
    ui->verticalLayout->insertWidget(2, m_panel);
    connect(m_panel, &Widget_Imgproc_Base::brightness_change, this, &Dialog_ImgProc_Adjust::on_brightness_change);
    connect(m_panel, &Widget_Imgproc_Base::contrast_change, this, &Dialog_ImgProc_Adjust::on_contrast_change);
    connect(m_panel, &Widget_Imgproc_Base::gamma_change, this, &Dialog_ImgProc_Adjust::on_gamma_change);

    // The copies of a large page take a while: not on the GUI thread. They
    // are made from the page in the view, which input (closing or changing
    // the page) would free: input waits for them.
    ZtOffGuiThread::runHoldingInput([this, image] {
        ZtBase_CloneImage(image, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &m_before);
        m_preview = ZtToolImage::reducedCopy(image, kPreviewSide);
    });
    m_afterCurrent = false; // the result is made when it is first needed
    if (m_preview) {
        ui->view_before->addImage(m_preview);
        ui->view_after->addImage(m_preview);
    }

    m_brightness = getCfgValue(kSection, "brightness", 0);
    m_panel->setBrightness(m_brightness);
    m_contrast = getCfgValue(kSection, "contrast", 0);
    m_panel->setContrast(m_contrast);
    m_gamma = getCfgValue(kSection, "gamma", "1.0").toDouble();
    m_panel->setGamma(m_gamma);

    ui->cbtn_preview->setChecked(getCfgValue(kSection, "preview", false));
    ui->cbtn_applyImg->setChecked(getCfgValue(kSection, "applyImg", false));
    ui->gbox_before->setVisible(ui->cbtn_preview->isChecked());
    ui->gbox_after->setVisible(ui->cbtn_preview->isChecked());

    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("ok"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("cancel"));
    ui->buttonBox->button(QDialogButtonBox::RestoreDefaults)->setText(tr("restore default"));
}

Dialog_ImgProc_Adjust::~Dialog_ImgProc_Adjust()
{
    ZtBase_DestroyImage(m_preview);
    ZtBase_DestroyImage(m_after);
    ZtBase_DestroyImage(m_before);
    delete ui;
}

QString Dialog_ImgProc_Adjust::gammaText(double gamma)
{
    return QString::number(gamma, 'f', 6); // the C locale, whatever the user's
}

bool Dialog_ImgProc_Adjust::isIdentity(int brightness, int contrast, double gamma)
{
    return brightness == 0 && contrast == 0 && static_cast<float>(gamma) == 1.0f;
}

ZtImage Dialog_ImgProc_Adjust::getBeforeImage()
{
    return m_before;
}

ZtImage Dialog_ImgProc_Adjust::getAfterImage()
{
    updateAfter();
    return m_after;
}

ZtImage Dialog_ImgProc_Adjust::takeBeforeImage()
{
    ZtImage before = m_before;
    m_before = nullptr;
    m_afterCurrent = false;
    return before;
}

ZtImage Dialog_ImgProc_Adjust::takeAfterImage()
{
    updateAfter();
    ZtImage after = m_after;
    m_after = nullptr;
    m_afterCurrent = false;
    return after;
}

void Dialog_ImgProc_Adjust::updateAfter()
{
    // The computation runs with the GUI's timers going: a held slider or spin
    // arrow changes the values meanwhile. No second computation starts inside
    // this one; when it ends with values older than the shown ones, it is
    // made again, so the result is always that of the values shown.
    if (m_updating)
        return;
    m_updating = true;
    while (!m_afterCurrent && m_before) {
        const int b = m_brightness, c = m_contrast;
        const double g = m_gamma;
        ZtImage result = nullptr;
        ZtImage before = m_before;
        // Even a plain copy of a large page takes a while: not on the GUI
        // thread. Input waits for it: OK pressed meanwhile would take the
        // result before it is made.
        ZtOffGuiThread::runHoldingInput([&] {
            if (isIdentity(b, c, g))
                ZtBase_CloneImage(before, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &result);
            else
                result = adjusted(before, b, c, g);
        });
        if (!result)
            break; // the former result stays
        ZtBase_DestroyImage(m_after);
        m_after = result;
        m_afterCurrent = b == m_brightness && c == m_contrast && g == m_gamma;
    }
    m_updating = false;
}

void Dialog_ImgProc_Adjust::process()
{
    m_afterCurrent = false;
    ++m_processCount;
    // The previews come from the reduced copy, which is fast on any page.
    ZtImage preview = adjusted(m_preview, m_brightness, m_contrast, m_gamma);
    if (preview)
        ui->view_after->takeImage(preview);
    if (ui->cbtn_applyImg->isChecked())
        applyLatest();
}

void Dialog_ImgProc_Adjust::applyLatest()
{
    // While a result is computed or being taken by the main view (which
    // copies it off the GUI thread), newer values only ask for another
    // round: the result the view copies is never freed under it.
    if (m_applying) {
        m_applyAgain = true;
        return;
    }
    m_applying = true;
    do {
        // Changes made while the result is computed are followed by the
        // computation itself; only those made while the view takes it ask
        // for another round.
        updateAfter();
        m_applyAgain = false;
        if (m_afterCurrent && m_after)
            emit applyToImage(m_after);
    } while (m_applyAgain && ui->cbtn_applyImg->isChecked());
    m_applying = false;
}

void Dialog_ImgProc_Adjust::on_brightness_change(int value)
{
    m_brightness = value;
    process();
}

void Dialog_ImgProc_Adjust::on_contrast_change(int value)
{
    m_contrast = value;
    process();
}

void Dialog_ImgProc_Adjust::on_gamma_change(double value)
{
    m_gamma = value;
    process();
}

void Dialog_ImgProc_Adjust::on_cbtn_preview_toggled(bool checked)
{
    ui->verticalLayout->setStretch(1, checked ? 1 : 0);
    ui->gbox_before->setVisible(checked);
    ui->gbox_after->setVisible(checked);
}

void Dialog_ImgProc_Adjust::on_cbtn_applyImg_toggled(bool checked)
{
    if (checked) {
        applyLatest();
    } else {
        emit applyToImage(m_before);
    }
}

void Dialog_ImgProc_Adjust::on_buttonBox_clicked(QAbstractButton* button)
{
    if (ui->buttonBox->buttonRole(button) != QDialogButtonBox::ResetRole)
        return;
    m_panel->setDefault();
    m_brightness = 0;
    m_contrast = 0;
    m_gamma = 1.0;
    process();
}

void Dialog_ImgProc_Adjust::on_buttonBox_accepted()
{
    saveCfgValue(kSection, "preview", ui->cbtn_preview->isChecked());
    saveCfgValue(kSection, "applyImg", ui->cbtn_applyImg->isChecked());
    saveCfgValue(kSection, "brightness", m_brightness);
    saveCfgValue(kSection, "contrast", m_contrast);
    saveCfgValue(kSection, "gamma", gammaText(m_gamma));
}
