#ifndef CUTDIALOG_H
#define CUTDIALOG_H

// The scan-area drawing: one sheet of the chosen paper at a reduced view
// scale, with rulers and a quarter grid, and on it the custom scan
// rectangle (a green outline with eight red handles, the paper outside it
// greyed). The user drags an edge, a corner or the whole rectangle with the
// left button. The widget converts between its view pixels and the display
// unit (millimetres, inches, or pixels at the scan resolution), reports the
// rectangle in that unit through its signals, and gives and takes the
// rectangle in scan pixels.
//
// Millimetres and scan pixels convert with the constant 0.03937 (not
// 1 / 25.4), as everywhere in the scan-area tool. The scale (millimetres per
// view pixel) is always defined: it starts as an A4 sheet, and a paper
// name the widget does not know keeps the former paper's size.

#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

enum SIZETYPE { SIZETYPE_MM = 0, SIZETYPE_INCH = 1, SIZETYPE_PIXEL = 2 };

class cutDialog : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kMmToInch = 0.03937;

    explicit cutDialog(QWidget* parent = nullptr);

    // The paper by its name, drawn `viewWidth` view pixels wide (landscape
    // papers wider). The rectangle keeps its view coordinates.
    void setPaperSize(QString name, int viewWidth);
    // The scan resolution in dots per inch; a value not above 0 is ignored.
    void setDpiValue(double dpi);
    void setSizeType(const SIZETYPE& type);
    SIZETYPE sizeType() const { return m_unit; }

    // The paper's width and height in the current unit.
    QPair<double, double> getPaperSize() const;

    // The rectangle in the current unit.
    QPair<double, double> getCutRectStartPos() const;
    QPair<double, double> getCutRectSize() const;
    int getCutRectRight() const;
    int getCutRectBottom() const;
    // These move one edge each and check nothing: the caller validates.
    void setCutRectStartX(double v);
    void setCutRectStartY(double v);
    void setCutRectWidth(double v);
    void setCutRectHeight(double v);

    // The rectangle in scan pixels, whatever the unit.
    QRectF getCutRectPixel() const;
    void setCutRectPixel(QRectF& r);
    // The paper in scan pixels.
    QPair<double, double> getPaperPixelSize() const;

    // Emits the four values in the current unit.
    void refreshView();
    // Clears the hover tests and every drag mode except the outside mode.
    void initAllCorner();
    // Hover classification of a pointer position: cursor and drag mode.
    void mousePosition(const QPoint& p);

    // View geometry, for a look from outside.
    QString paperName() const { return m_paper; }
    double viewWidth() const { return m_w; }
    double viewHeight() const { return m_h; }
    double scale() const { return m_scale; }
    int rulerStep() const { return m_rulerStep; }
    QRectF viewRect() const { return m_drawn; }

signals:
    void cutRectX(double x);
    void cutRectY(double y);
    void cutRectWidth(double w);
    void cutRectHeight(double h);
    void lineEditEnable(bool b);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Drag { Move, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

    double unitFactor(SIZETYPE unit) const;
    void syncDrawn();
    void emitDragValues();
    void drawScale(QPainter& p);
    void drawCutRect(QPainter& p);
    void drawTransparentColor(QPainter& p);

    QString m_paper;
    double m_w = 185.0;
    double m_h = 260.0;
    double m_ratio = 52.0 / 37.0;
    double m_paperWidthMm = 210.0;
    double m_scale = 210.0 / 185.0;
    SIZETYPE m_unit = SIZETYPE_MM;
    double m_factor = 1.0;
    double m_dpi = 1.0;
    int m_rulerStep = 8;
    // The working rectangle (view pixels), and the same as last accepted:
    // a drag that would make it too small returns to the accepted edges.
    double m_left = 10.0, m_top = 10.0, m_right = 50.0, m_bottom = 50.0;
    QRectF m_drawn;
    QRectF m_frame;
    QPoint m_last;
    bool m_held = false;
    bool m_nearLeft = false, m_nearRight = false, m_nearTop = false, m_nearBottom = false;
    Drag m_drag = Drag::Move;
    bool m_outside = false;
};

#endif // CUTDIALOG_H
