#ifndef ZTIMGVIEW_H
#define ZTIMGVIEW_H

// The single-page view: holds its own copy of one image and draws it fitted,
// zoomed, panned and turned, with optional self-drawn scroll bars, a pixel
// position readout and an optional colour tooltip.

#include "ZtBase.h"
#include "ZtScrollBar.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <vector>

class ZtImgView : public QWidget, public ZtScrollBarHost
{
    Q_OBJECT

public:
    explicit ZtImgView(QWidget* parent = nullptr);
    ~ZtImgView() override;

    ZtResult addImage(ZtImage image);
    ZtResult getImage(ZtImage* out);
    ZtResult clearImage();
    ZtResult fitWndSize();
    ZtResult fitWndWidth();
    ZtResult realSize();
    ZtResult zoomIn(const ZtPoint* point);
    ZtResult zoomOut(const ZtPoint* point);
    ZtResult rotateLeft();
    ZtResult rotateRight();
    ZtResult rotate180();
    ZtResult enableScroll(bool enable);
    ZtResult showColorInfo(bool on);
    void Show();

    // Geometry (static so that it can be checked on its own).
    static void GetMinShowImageRect(const ZtRect* window, int iw, int ih, bool& valid, ZtRectF& rect);
    static void ResizeShowImageRect(bool& valid, ZtRectF& rect, float newW, float newH, const ZtPoint* point);
    static void recalcShowRect(int wndWidth, int wndHeight, int scrollSize, bool hScroll, bool vScroll, bool valid,
                               ZtRectF& rect);

    int getMouseStatus(const QPoint& pos);
    void updateMoveStatusAndCursor();
    void reset();

    // Scroll-bar sizes, looks, their setters and the part rectangles come
    // from ZtScrollBarHost.
    void DrawScroll(QPainter& painter);

signals:
    void escape();
    void doubleClicked();
    void mousePos(int x, int y);
    void scaleChanged(double scale);
    void drop(const QObject* source, const QStringList& fileNames);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TestImgView;

    bool isBusy() const;
    void createQImage();
    void releaseImage();
    void rebuildPaintCache();
    const QImage* paintSource(double shownWidth) const;
    void fitToWindow();
    void decideScrollBars(float w, float h);
    void finishZoom(bool emitRealScale);
    double currentScale() const;
    bool pixelAt(const QPoint& pos, int& ix, int& iy) const;
    QString colorText(int ix, int iy) const;
    ZtScrollBar::Geometry scrollGeometry() const override;
    bool scrollHostBusy() const override { return isBusy(); }
    bool scrollHostHasContent() const override { return m_image != nullptr; }
    ZtResult zoomStep(const ZtPoint* point, bool in);
    ZtResult rotateQuarter(bool left);

    bool m_hScroll = false;
    bool m_vScroll = false;
    int m_moveStatus = 0;
    int m_pressStatus = 0;
    QPoint m_pressPos{-1, -1};

    ZtImage m_image = nullptr;
    QImage* m_qImage = nullptr;
    bool m_showImage = false;
    ZtRectF m_showRect{0, 0, 0, 0};
    bool m_enableScroll = false;
    bool m_mouseIn = false;
    bool m_showColorInfo = false;
    int m_operate = 0;
    QPoint m_operatePos{-1, -1};
    bool m_dragEnter = false;

    // Halved copies of the paint image (each half the size of the one
    // before), built when the image changes so that a large page is drawn
    // from the copy nearest the shown size rather than from all its pixels.
    std::vector<QImage> m_reduced;
};

#endif // ZTIMGVIEW_H
