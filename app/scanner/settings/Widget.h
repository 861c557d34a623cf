#ifndef WIDGET_H
#define WIDGET_H

// The curve canvas of the tone-curve dialog. It holds five tone curves, one
// per channel (0 RGB master, 1 grey, 2 red, 3 blue, 4 green), each given by
// two to four key points and evaluated at the 256 input levels by the
// polynomial of lowest degree through its points. Element 0 of a key-point
// list is the left end point, element 1 the right end point, elements 2 and
// 3 middle points in the order they were added; the x values are all
// different and the middle points lie strictly between the end points.
//
// The user works on the selected channel with the mouse: a left press on
// the curve selects a key point within 6 units or adds one, a drag moves
// it within its neighbours, a right click removes a middle point. Every
// change reaches the channel's list and curve at once. GUI thread only.

#include <QColor>
#include <QList>
#include <QPoint>
#include <QVector>
#include <QWidget>

class QPainter;

class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget* parent = nullptr);

    // Every channel back to the identity pair (0, 0), (255, 255).
    void initAllLstPnt();
    // Channel 0, grey colour, no selection, nothing dragged.
    void initInterface();
    // The reset button: channel 0 resets every channel, 1..4 only that one;
    // then that channel is selected.
    void initSelectColLine(const int& channel);
    // Selects a channel (0..4): its key points become the working list.
    void updateCurLinePnt(const int& channel);
    int currentChannel() const { return m_channel; }

    // Whether a list can be a channel's key points: the rule of tone-curve
    // files (config::is_key_point_list), so that what the editor keeps is
    // what a file may hold.
    static bool validKeyPoints(const QList<QPoint>& points);

    // Key-point setters of the dialog's callers: a list that is not valid
    // is ignored and the channel keeps its points. The master and grey
    // setters also make the list the working list.
    void setRgbKeyPoint(const QList<QPoint>& points);
    void setRedKeyPoint(const QList<QPoint>& points);
    void setGreenKeyPoint(const QList<QPoint>& points);
    void setBlueKeyPoint(const QList<QPoint>& points);
    void setGrayKeyPoint(const QList<QPoint>& points);
    // Preset setters: the channel's list (the working list stays).
    void setLstPnt_RGB(const QList<QPoint>& points);
    void setLstPnt_RED(const QList<QPoint>& points);
    void setLstPnt_GREEN(const QList<QPoint>& points);
    void setLstPnt_BLUE(const QList<QPoint>& points);
    void setLstPnt_GRAY(const QList<QPoint>& points);

    QList<QPoint> getRgbKeyPoint() const { return m_points[0]; }
    QList<QPoint> getGrayKeyPoint() const { return m_points[1]; }
    QList<QPoint> getRedKeyPoint() const { return m_points[2]; }
    QList<QPoint> getBlueKeyPoint() const { return m_points[3]; }
    QList<QPoint> getGreenKeyPoint() const { return m_points[4]; }
    QList<QPoint> getLstPnt_RGB() const { return m_points[0]; }
    QList<QPoint> getLstPnt_GRAY() const { return m_points[1]; }
    QList<QPoint> getLstPnt_BLUE() const { return m_points[3]; }
    QList<QPoint> getLstPnt_GREEN() const { return m_points[4]; }

    // The 256 output values of a channel's curve.
    QVector<int> getRgbALLPoint() const { return m_curves[0]; }
    QVector<int> getGrayALLPoint() const { return m_curves[1]; }
    QVector<int> getRedALLPoint() const { return m_curves[2]; }
    QVector<int> getBlueALLPoint() const { return m_curves[3]; }
    QVector<int> getGreenALLPoint() const { return m_curves[4]; }

    // Histograms drawn behind a channel's curve (nothing supplies them yet).
    void setHist_RGB(const QVector<int>& h) { m_hist[0] = h; }
    void setHist_GRAY(const QVector<int>& h) { m_hist[1] = h; }
    void setHist_RED(const QVector<int>& h) { m_hist[2] = h; }
    void setHist_BLUE(const QVector<int>& h) { m_hist[3] = h; }
    void setHist_GREEN(const QVector<int>& h) { m_hist[4] = h; }
    QVector<int> getHist_RGB() const { return m_hist[0]; }
    QVector<int> getHist_GRAY() const { return m_hist[1]; }
    QVector<int> getHist_RED() const { return m_hist[2]; }
    QVector<int> getHist_BLUE() const { return m_hist[3]; }
    QVector<int> getHist_GREEN() const { return m_hist[4]; }

    // The selected key point's input level, when the order allows it
    // (a value outside its neighbours is refused); its output level.
    void setXCoorVal(const int& x);
    void setYCoorVal(const int& y);
    int selectedIndex() const { return m_selected; }
    QList<QPoint> workingPoints() const { return m_work; }

    // The working curve (the selected channel's) as a lookup table.
    void getCurLineLUT(unsigned char* dst, unsigned long len) const;
    QVector<unsigned char> getCurLinePntVec() const { return m_workValues; }

    // Evaluates a key-point list into 256 values; they become the working
    // curve, and the curve of `channel` when it is 0..4 (-1: none).
    QVector<int> drawLineFromPoint(const QList<QPoint>& points, const int& channel);
    // x to the power n in 32-bit integers; 1 for n <= 0.
    static int caculateAllMi(int x, int n);

    // A widget position in curve units (0..255 each).
    QPoint curvePosition(const QPoint& widgetPos) const;

signals:
    void dragPointChecked(bool checked);
    void mouseLeaveSig();
    void mouseCoordSig(QPoint pos);
    void lineChangeSig();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // How a key-point setter uses its list beside the channel: also as the
    // working list, for the channel only, or as a preset (no repaint).
    enum class KeyPointUse { Working, Channel, Preset };
    void setChannelPoints(int channel, const QList<QPoint>& points, KeyPointUse use);
    void commitWorking();
    void clearSelection();
    void applyStripColour(const QColor& end);
    void drawCoordinate(QPainter& p);
    void drawBackColorBySlc(QPainter& p);
    void drawBackgroudColor(QPainter& p, const QVector<int>& hist);
    void drawCoorScale(QPainter& p);
    void drawCurveByColor(QPainter& p);
    void drawLineByVector(QPainter& p, const QVector<int>& values, const QColor& colour);
    void drawAllPoint(QPainter& p);

    QWidget* m_leftStrip = nullptr;
    QWidget* m_table = nullptr;
    QWidget* m_bottomStrip = nullptr;

    QVector<int> m_hist[5];
    QVector<int> m_curves[5];
    QList<QPoint> m_points[5];
    QVector<unsigned char> m_workValues;
    QList<QPoint> m_work;
    QList<QPoint> m_workCurve;
    QColor m_colour;
    unsigned char m_lut[256] = {};
    bool m_dragging = false;
    bool m_pressSelected = false;
    int m_selected = -1;
    int m_channel = 0;
};

#endif // WIDGET_H
