#ifndef SETPICCLRTOOL_H
#define SETPICCLRTOOL_H

// The modal dialog "自定义色调曲线" in which the user draws the scanner's
// custom tone curves: a preset combo, a channel combo, a reset button, the
// curve canvas (Widget) and two fields for the selected key point's input
// and output level. It holds no curve data of its own: every getter reads
// the canvas. In grey mode only the grey channel can be chosen.

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVector>

#include <memory>

namespace Ui {
class setPicClrTool;
}
class Widget;

class setPicClrTool : public QDialog
{
    Q_OBJECT

public:
    explicit setPicClrTool(QWidget* parent = nullptr);
    ~setPicClrTool() override;

    // 0 = a colour scan; any other value = a grey scan.
    void setColorMode(int mode);

    void setGrayKeyTable(QList<QPoint>& points);
    QList<QPoint> getGrayKeyTable() const;
    // Four lists in the order RGB master, red, green, blue; another count
    // is ignored.
    void setRGBKeyTable(QVector<QList<QPoint>>& lists);
    QVector<QList<QPoint>> getRGBKeyTable() const;

    // The grey curve, one byte per input level (at most 256 bytes).
    void getGrayTable(unsigned char* dst, unsigned long len) const;
    // The colour table: for input level i three bytes blue, green, red, each
    // channel's curve applied to the master curve's output. `len` must be
    // 768; another length writes nothing and returns false.
    bool getRGBTable(unsigned char* buf, unsigned long len) const;

    QList<QPoint> getRgbKeyPoint() const;
    void setRgbKeyPoint(const QList<QPoint>& points);
    QList<QPoint> getRedKeyPoint() const;
    void setRedKeyPoint(const QList<QPoint>& points);
    QList<QPoint> getGreenKeyPoint() const;
    void setGreenKeyPoint(const QList<QPoint>& points);
    QList<QPoint> getBlueKeyPoint() const;
    void setBlueKeyPoint(const QList<QPoint>& points);
    QList<QPoint> getGrayKeyPoint() const;
    void setGrayKeyPoint(const QList<QPoint>& points);

    QVector<int> getRgbALLPoint() const;
    QVector<int> getRedALLPoint() const;
    QVector<int> getGreenALLPoint() const;
    QVector<int> getBlueALLPoint() const;
    QVector<int> getGrayALLPoint() const;

    // The canvas, for a look at its state.
    Widget* canvas() const;

private slots:
    void mouseCoordSlot(QPoint pos);
    void lineEditEnable(bool b);
    void lineChangeSlot();
    void on_colorSetCmb_currentIndexChanged(int index);
    void on_comboBox_currentIndexChanged(int index);
    void on_inputEdt_textChanged(const QString& text);
    void on_outputEdt_textChanged(const QString& text);
    void on_pushButton_clicked();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    std::unique_ptr<Ui::setPicClrTool> ui;
};

#endif // SETPICCLRTOOL_H
