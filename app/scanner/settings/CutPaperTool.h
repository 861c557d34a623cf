#ifndef CUTPAPERTOOL_H
#define CUTPAPERTOOL_H

// The modal dialog "自定义扫描区域" in which the user defines the custom
// scan area: the paper's name, size and resolution, a choice of display
// unit, the drawing (cutDialog) in a scroll area and four fields for the
// area's left, top, width and height. The fields follow the drawing and
// typing into them moves it. Towards its caller the dialog speaks scan
// pixels only; the area it gives back always lies on the paper and has a
// size.

#include "cutDialog.h"

#include <QDialog>
#include <QRectF>
#include <QString>

#include <memory>

namespace Ui {
class CutPaperTool;
}

class CutPaperTool : public QDialog
{
    Q_OBJECT

public:
    explicit CutPaperTool(QWidget* parent = nullptr);
    ~CutPaperTool() override;

    // Resolution (a value not above 0 keeps the former one), paper name and
    // drawing width; the area becomes the whole paper.
    void setPaperType(int dpi, const QString& paperName, const int& viewWidth);
    // The current area in scan pixels; the part off the paper is cut away,
    // and an area with nothing left on the paper becomes the whole paper.
    // The fields show it in millimetres.
    void setCutRect(QRectF& rect);
    // The area in scan pixels.
    QRectF getCutRectPixel() const;

    // The whole paper becomes the area.
    void setSizeInit();
    // The same, then `rect` unless all its values are 0.
    void setSizeInit(QRectF& rect);
    void setSizeLabel();

    cutDialog* drawing() const;

private slots:
    void cutRectXSlot(double x);
    void cutRectYSlot(double y);
    void cutRectWidthSlot(double w);
    void cutRectHeightSlot(double h);
    void lineEditEnableSlot(bool b);
    void on_startXEdt_textEdited(const QString& text);
    void on_startYEdt_textEdited(const QString& text);
    void on_rectWidth_textEdited(const QString& text);
    void on_rectHeight_textEdited(const QString& text);
    void on_comboBox_2_currentIndexChanged(int index);
    void on_pbtn_init_clicked();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    enum class Field { Left, Top, Width, Height };
    void typed(Field field, const QString& text);

    std::unique_ptr<Ui::CutPaperTool> ui;
    SIZETYPE m_unit = SIZETYPE_MM;
    int m_resolution = 200;
    QString m_paper;
};

#endif // CUTPAPERTOOL_H
