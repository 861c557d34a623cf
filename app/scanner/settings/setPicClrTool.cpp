/*
 * Hosts the tone-curve canvas in a dialog: a channel combo chooses which curve is edited, a preset
 * combo rewrites the curves, and two fields show and set the selected key point. Pointer moves on
 * the canvas fill the fields, whose text handlers move the selected point back through the canvas;
 * a drag on the curve switches the preset combo to custom without applying a preset. Callers pass
 * key points in and out in master, red, green, blue order and read the finished curves as byte
 * tables.
 */
#include "setPicClrTool.h"
#include "ui_setPicClrTool.h"

#include "Widget.h"

#include <QIntValidator>
#include <QStandardItemModel>

#include <cstring>

namespace {

// Item data under this role holds a combo item's flags; 6 leaves it neither
// enabled nor selectable.
const int kItemFlagsRole = Qt::UserRole - 1;
const int kItemDisabled = 6;

// Channel combo items, as the canvas numbers its channels.
enum { kChannelRgb = 0, kChannelGrey = 1, kChannelRed = 2, kChannelBlue = 3, kChannelGreen = 4 };
// Preset combo items.
enum { kPresetCustom = 0, kPresetNegative = 1, kPresetColourNegative = 2, kPresetDarker = 3, kPresetLighter = 4 };

} // namespace

setPicClrTool::setPicClrTool(QWidget* parent) : QDialog(parent), ui(new Ui::setPicClrTool)
{
    ui->setupUi(this);
    setMouseTracking(true);
    // The fields stay disabled until the canvas reports a selected point through dragPointChecked;
    // the validators keep typed values within 0..255.
    ui->inputEdt->setEnabled(false);
    ui->outputEdt->setEnabled(false);
    ui->inputEdt->setValidator(new QIntValidator(0, 255, this));
    ui->outputEdt->setValidator(new QIntValidator(0, 255, this));
    ui->widget->setFocus();
    connect(ui->widget, &Widget::mouseCoordSig, this, &setPicClrTool::mouseCoordSlot);
    connect(ui->widget, &Widget::dragPointChecked, this, &setPicClrTool::lineEditEnable);
    connect(ui->widget, &Widget::lineChangeSig, this, &setPicClrTool::lineChangeSlot);
}

setPicClrTool::~setPicClrTool() = default;

Widget* setPicClrTool::canvas() const
{
    // Gives callers the canvas itself; the dialog's ui owns it.
    return ui->widget;
}

void setPicClrTool::setColorMode(int mode)
{
    auto disable = [](QComboBox* combo, int item) {
        // The item stays listed but cannot be chosen.
        combo->setItemData(item, kItemDisabled, kItemFlagsRole);
    };
    // Mode 0 disables only the grey channel; every other mode is handled as grey, leaving grey the
    // only channel that can be chosen.
    if (mode == 0) {
        disable(ui->colorSetCmb, kChannelGrey);
        return;
    }
    // A grey scan has one curve; the colour negative needs three.
    disable(ui->comboBox, kPresetColourNegative);
    for (int item : {kChannelRgb, kChannelRed, kChannelBlue, kChannelGreen})
        disable(ui->colorSetCmb, item);
    // Changing the index runs the channel handler, which makes grey the working curve; nothing
    // runs if grey is already current.
    ui->colorSetCmb->setCurrentIndex(kChannelGrey);
}

void setPicClrTool::setGrayKeyTable(QList<QPoint>& points)
{
    ui->widget->setGrayKeyPoint(points);
}

QList<QPoint> setPicClrTool::getGrayKeyTable() const
{
    return ui->widget->getGrayKeyPoint();
}

void setPicClrTool::setRGBKeyTable(QVector<QList<QPoint>>& lists)
{
    // Exactly four lists in master, red, green, blue order; any other count changes nothing, and
    // each list still passes the canvas's own check.
    if (lists.size() != 4)
        return;
    ui->widget->setRgbKeyPoint(lists[0]);
    ui->widget->setRedKeyPoint(lists[1]);
    ui->widget->setGreenKeyPoint(lists[2]);
    ui->widget->setBlueKeyPoint(lists[3]);
}

QVector<QList<QPoint>> setPicClrTool::getRGBKeyTable() const
{
    return {ui->widget->getRgbKeyPoint(), ui->widget->getRedKeyPoint(), ui->widget->getGreenKeyPoint(),
            ui->widget->getBlueKeyPoint()};
}

void setPicClrTool::getGrayTable(unsigned char* dst, unsigned long len) const
{
    if (!dst)
        return;
    const QVector<int> grey = ui->widget->getGrayALLPoint();
    // Copies at most len values and never more than the curve holds.
    for (unsigned long i = 0; i < len && i < static_cast<unsigned long>(grey.size()); ++i)
        dst[i] = static_cast<unsigned char>(grey[int(i)]);
}

bool setPicClrTool::getRGBTable(unsigned char* buf, unsigned long len) const
{
    // Three bytes for each of the 256 levels, hence 768.
    if (!buf || len != 768)
        return false;
    const QVector<int> master = ui->widget->getRgbALLPoint();
    const QVector<int> red = ui->widget->getRedALLPoint();
    const QVector<int> green = ui->widget->getGreenALLPoint();
    const QVector<int> blue = ui->widget->getBlueALLPoint();
    for (int i = 0; i < 256; ++i) {
        // Each level goes through the master curve first and then through each colour curve; a
        // missing entry maps to itself. With the negative preset, level 0 becomes 255 in the
        // master and identity colour curves keep 255.
        const int m = master.value(i, i) & 0xFF;
        // Each entry is stored blue, green, red.
        buf[3 * i] = static_cast<unsigned char>(blue.value(m, m));
        buf[3 * i + 1] = static_cast<unsigned char>(green.value(m, m));
        buf[3 * i + 2] = static_cast<unsigned char>(red.value(m, m));
    }
    return true;
}

QList<QPoint> setPicClrTool::getRgbKeyPoint() const { return ui->widget->getRgbKeyPoint(); }
void setPicClrTool::setRgbKeyPoint(const QList<QPoint>& points) { ui->widget->setRgbKeyPoint(points); }
QList<QPoint> setPicClrTool::getRedKeyPoint() const { return ui->widget->getRedKeyPoint(); }
void setPicClrTool::setRedKeyPoint(const QList<QPoint>& points) { ui->widget->setRedKeyPoint(points); }
QList<QPoint> setPicClrTool::getGreenKeyPoint() const { return ui->widget->getGreenKeyPoint(); }
void setPicClrTool::setGreenKeyPoint(const QList<QPoint>& points) { ui->widget->setGreenKeyPoint(points); }
QList<QPoint> setPicClrTool::getBlueKeyPoint() const { return ui->widget->getBlueKeyPoint(); }
void setPicClrTool::setBlueKeyPoint(const QList<QPoint>& points) { ui->widget->setBlueKeyPoint(points); }
QList<QPoint> setPicClrTool::getGrayKeyPoint() const { return ui->widget->getGrayKeyPoint(); }
void setPicClrTool::setGrayKeyPoint(const QList<QPoint>& points) { ui->widget->setGrayKeyPoint(points); }

QVector<int> setPicClrTool::getRgbALLPoint() const { return ui->widget->getRgbALLPoint(); }
QVector<int> setPicClrTool::getRedALLPoint() const { return ui->widget->getRedALLPoint(); }
QVector<int> setPicClrTool::getGreenALLPoint() const { return ui->widget->getGreenALLPoint(); }
QVector<int> setPicClrTool::getBlueALLPoint() const { return ui->widget->getBlueALLPoint(); }
QVector<int> setPicClrTool::getGrayALLPoint() const { return ui->widget->getGrayALLPoint(); }

// ------------------------------------------------------------------ slots

void setPicClrTool::mouseCoordSlot(QPoint pos)
{
    // A changed text runs the text slots, which move a selected point.
    ui->inputEdt->setText(QString::number(pos.x()));
    ui->outputEdt->setText(QString::number(pos.y()));
}

void setPicClrTool::lineEditEnable(bool b)
{
    ui->inputEdt->setEnabled(b);
    ui->outputEdt->setEnabled(b);
}

void setPicClrTool::lineChangeSlot()
{
    // A dragged curve is the user's own: the preset handler must not run.
    const QSignalBlocker blocker(ui->comboBox);
    ui->comboBox->setCurrentIndex(kPresetCustom);
}

void setPicClrTool::on_colorSetCmb_currentIndexChanged(int index)
{
    ui->widget->updateCurLinePnt(index);
}

void setPicClrTool::on_comboBox_currentIndexChanged(int index)
{
    Widget* w = ui->widget;
    // Every channel returns to identity first, so a preset starts from straight lines and the
    // custom item leaves all five straight.
    w->initAllLstPnt();
    switch (index) {
    case kPresetNegative:
        w->setLstPnt_RGB({QPoint(0, 255), QPoint(255, 0)});
        break;
    case kPresetColourNegative:
        // Each list gives the left end, the right end, then a middle point, the order the canvas
        // keeps.
        w->setLstPnt_RED({QPoint(33, 255), QPoint(185, 0), QPoint(119, 127)});
        w->setLstPnt_GREEN({QPoint(28, 255), QPoint(132, 0), QPoint(77, 127)});
        w->setLstPnt_BLUE({QPoint(25, 255), QPoint(108, 0), QPoint(60, 127)});
        break;
    case kPresetDarker:
        w->setLstPnt_RGB({QPoint(0, 0), QPoint(255, 255), QPoint(130, 101)});
        break;
    case kPresetLighter:
        w->setLstPnt_RGB({QPoint(0, 0), QPoint(255, 255), QPoint(103, 125)});
        break;
    default:
        break;
    }
    // The preset setters leave the working list alone, so the current channel is reloaded to show
    // its new points.
    w->updateCurLinePnt(ui->colorSetCmb->currentIndex());
}

void setPicClrTool::on_inputEdt_textChanged(const QString& text)
{
    // toInt gives 0 for an empty field, so clearing it asks for input level 0; the canvas refuses
    // a level outside the point's neighbours.
    ui->widget->setXCoorVal(text.toInt());
}

void setPicClrTool::on_outputEdt_textChanged(const QString& text)
{
    ui->widget->setYCoorVal(text.toInt());
}

void setPicClrTool::on_pushButton_clicked()
{
    ui->widget->initSelectColLine(ui->colorSetCmb->currentIndex());
}

void setPicClrTool::on_buttonBox_accepted()
{
    accept();
}

void setPicClrTool::on_buttonBox_rejected()
{
    // Cancel leaves every channel at identity; the curves present before the dialog opened are not
    // restored.
    ui->widget->initAllLstPnt();
    reject();
}
