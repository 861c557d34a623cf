#ifndef ZTIMGVIEW_H
#define ZTIMGVIEW_H

// The single-page view: holds one page (its own copy, or a page handed over)
// and draws it fitted, zoomed, panned and turned, with optional self-drawn
// scroll bars, a pixel position readout and an optional colour tooltip.
//
// Work that grows with a large page's size runs on pool threads: its reduced
// paint copies, the grey paint image of a 1-bit page and the turns. Until it
// is done the page is drawn from a coarse sample (or a turned small copy).

#include "ZtBase.h"
#include "ZtScrollBar.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ZtImgView : public QWidget, public ZtScrollBarHost
{
    Q_OBJECT

public:
    // Owns one page's pixels; shared between the view and the thread that
    // builds its reduced copies, so that neither frees them under the other.
    struct Pixels {
        explicit Pixels(ZtImage owned, std::shared_ptr<void> buffer = nullptr)
            : image(owned), buffer(std::move(buffer)) {}
        ~Pixels();
        Pixels(const Pixels&) = delete;
        Pixels& operator=(const Pixels&) = delete;
        ZtImage image = nullptr;
        // The pixel buffer of an image that does not own it: let go after
        // the image.
        std::shared_ptr<void> buffer;
    };

    // A page made ready for the view on another thread: the page itself, the
    // image the view paints and its reduced copies. Frees the page when it
    // is dropped unused.
    struct Prepared {
        std::shared_ptr<Pixels> pixels;
        QImage paint;
        std::vector<QImage> reduced;
        bool isValid() const { return pixels && !paint.isNull(); }
    };

    explicit ZtImgView(QWidget* parent = nullptr);
    ~ZtImgView() override;

    // Any thread: takes `image` (freed on failure too; `buffer` keeps its
    // pixels if the image does not own them) and wraps it for the view, so
    // that showing it costs the GUI thread no copy. The reduced copies are
    // left to the page that is really shown.
    static Prepared prepare(ZtImage image, std::shared_ptr<void> buffer = nullptr);
    // Any thread: as prepare, with the reduced copies too, for a page that
    // is to be shown as soon as it is ready.
    static Prepared prepareToShow(ZtImage image);
    // Shows a prepared page as addImage does, without copying it; reduced
    // copies it lacks are built off the GUI thread. 1 for an invalid one.
    ZtResult takePrepared(Prepared&& page);

    // Shows a copy of `image`; the caller keeps its image.
    ZtResult addImage(ZtImage image);
    // Shows `image` without copying it: the view owns it from now on (also
    // when it fails). Nothing that grows with the page's size is done on
    // the calling (GUI) thread.
    ZtResult takeImage(ZtImage image);
    // The page held, with every pixel in place: waits for a turn still
    // running on a pool thread. The view keeps ownership.
    ZtResult getImage(ZtImage* out);
    // The same page, kept alive for the caller while it holds the result,
    // also when the view lets it go meanwhile (another page shown during a
    // modal dialog's event loop); null when no page is held.
    std::shared_ptr<const Pixels> holdImage();
    // Whether a page is held, and its size, type and resolution, at once
    // (even while a turn is still making its pixels).
    bool hasImage() const { return m_image != nullptr; }
    ZtImageInfo imageInfo() const;
    ZtResult clearImage();
    // Lets the page go (getImage gives null) but keeps drawing its picture
    // where it was until the next page is shown or the view is cleared: for
    // the time another page is being decoded.
    void detachImage();
    // Holds no page and shows no picture, only `text` (the page asked for
    // is still being decoded), until the next page is shown or the view is
    // cleared.
    void showPending(const QString& text);
    // What showPending shows now in place of a page; empty otherwise.
    QString pendingText() const { return m_image ? QString() : m_pendingText; }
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

    // Signalled by the pool thread that makes a page's pixels (a turn).
    struct Ready {
        void finish(bool ok);
        bool wait(); // false: the pixels could not be made
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool ok = true;
    };
    enum class Turn { Left, Right, Half };

    bool isBusy() const;
    void adopt(ZtImage image);
    void createQImage();
    void releaseImage();
    // Pool work for the page held: make its pixels (a turn) if asked, then
    // its paint image (unless given) and reduced copies.
    void startPaintJob(std::function<bool()> makePixels, QImage paint = QImage());
    void takePaint(quint64 generation, bool ok, QImage paint, std::vector<QImage> reduced);
    void settle();
    void revertTurns();
    static bool isLarge(const ZtImageInfo& info);
    static QImage paintImageOf(ZtImage image);
    static QImage coarseSample(ZtImage image);
    static std::vector<QImage> reducedCopies(const QImage& paint);
    const QImage* paintSource(double shownWidth) const;
    QImage turnedStandIn(Turn turn) const;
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
    ZtResult turnPage(Turn turn);

    bool m_hScroll = false;
    bool m_vScroll = false;
    int m_moveStatus = 0;
    int m_pressStatus = 0;
    QPoint m_pressPos{-1, -1};

    ZtImage m_image = nullptr; // m_pixels->image
    std::shared_ptr<Pixels> m_pixels;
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
    // before), built on a pool thread when the image changes so that a large
    // page is drawn from the copy nearest the shown size rather than from all
    // its pixels. Until they arrive they hold one coarse sample of the page.
    std::vector<QImage> m_reduced;
    bool m_reducing = false;
    quint64 m_paintGeneration = 0;
    // A turn still making m_image's pixels on a pool thread (null when they
    // are all there), and the page as it was before the first turn not yet
    // done, shown again if a turn fails.
    std::shared_ptr<Ready> m_pending;
    std::shared_ptr<Pixels> m_pendingSource;
    // The text shown by showPending.
    QString m_pendingText;
    // The picture kept by detachImage, and the pixels it may share.
    QImage m_heldPicture;
    QRectF m_heldRect;
    std::shared_ptr<Pixels> m_heldPixels;
    // Lets a pool thread that finished reduced copies reach the view only
    // while it exists.
    struct Link {
        std::mutex mutex;
        ZtImgView* view = nullptr;
    };
    std::shared_ptr<Link> m_link;
};

#endif // ZTIMGVIEW_H
