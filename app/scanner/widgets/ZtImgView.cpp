// The image view: construction, the page it holds and hands out, its
// settings, scroll bars and painting.

#include "ZtImgView.h"
#include "ZtImgView_p.h"

#include <QPainter>
#include <QToolTip>

ZtImgView::Pixels::~Pixels()
{
    if (image)
        ZtBase_DestroyImage(image);
}

// m_link is shared with the pool threads that build reduced copies; pointing it at this view lets
// their results reach it until the destructor clears it.
ZtImgView::ZtImgView(QWidget* parent) : QWidget(parent), m_link(std::make_shared<Link>())
{
    m_link->view = this;
    Q_INIT_RESOURCE(widgets);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
}

// Signals are blocked first, so neither clearImage nor any later step can emit scaleChanged to an
// owner that is part way through destruction.
ZtImgView::~ZtImgView()
{
    // The owner may be half destroyed when its children go; nothing emitted
    // while tearing down may reach it.
    blockSignals(true);
    {
        // Under the link's mutex, so a pool thread that finishes after this point finds a null
        // view and drops its result instead of touching a destroyed widget.
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->view = nullptr;
    }
    clearImage();
}

bool ZtImgView::isBusy() const
{
    // Any press, move/zoom operation or drag in progress counts as busy; settings calls such as
    // enableScroll and showColorInfo then refuse with 1.
    return m_pressStatus != 0 || m_operate != 0 || m_dragEnter;
}

void ZtImgView::reset()
{
    m_operate = 0;
    m_operatePos = QPoint(-1, -1);
    m_dragEnter = false;
}

void ZtImgView::Show()
{
    repaint();
}

// ------------------------------------------------------------ the held image

void ZtImgView::releaseImage()
{
    delete m_qImage;
    m_qImage = nullptr;
    m_reduced.clear();
    // Bumping the generation marks any reduced-copy job still running for the old page as stale,
    // so takePaint can tell its result apart from the new page's.
    ++m_paintGeneration;
    m_reducing = false;
    m_pending.reset(); // a turn still running finishes on its own pixels
    m_pendingSource.reset();
    m_heldPicture = QImage();
    m_heldPixels.reset();
    m_pendingText.clear();
    // Only this view's share of the pixels goes; a caller that got them from holdImage, or a
    // running job, keeps them alive.
    m_pixels.reset();
    m_image = nullptr;
}

ZtResult ZtImgView::addImage(ZtImage image)
{
    ZtImage copy = nullptr;
    // The caller keeps its own image; the clone becomes the view's and is freed by takeImage even
    // when it fails.
    const ZtResult result = ZtBase_CloneImage(image, 0, 1, &copy);
    if (result != 0)
        return result;
    if (!copy)
        return 1;
    return takeImage(copy);
}

ZtResult ZtImgView::takeImage(ZtImage image)
{
    if (!image)
        return 1;
    // A zero-width image is refused and still freed, because the view owns it from the moment it
    // is passed in.
    if (infoOf(image).width == 0) {
        ZtBase_DestroyImage(image);
        return 1;
    }
    // The old page is released before the new one is adopted, so the generation bump and cleared
    // copies never apply to the new page.
    reset();
    releaseImage();
    adopt(image);
    createQImage();
    fitToWindow();
    return 0;
}

ZtResult ZtImgView::getImage(ZtImage* out)
{
    if (!out)
        return 3;
    // Waits for a turn still running on a pool thread, so the returned pixels are complete.
    settle();
    *out = m_image;
    return 0;
}

std::shared_ptr<const ZtImgView::Pixels> ZtImgView::holdImage()
{
    settle();
    return m_image ? m_pixels : nullptr;
}

ZtImageInfo ZtImgView::imageInfo() const
{
    return infoOf(m_image);
}

ZtResult ZtImgView::clearImage()
{
    reset();
    releaseImage();
    m_hScroll = m_vScroll = false;
    m_showImage = false;
    m_showRect = ZtRectF{0, 0, 0, 0};
    updateMoveStatusAndCursor();
    Show();
    // A scale of 0 tells listeners that no page is shown.
    emit scaleChanged(0.0);
    return 0;
}

void ZtImgView::detachImage()
{
    QImage picture;
    QRectF where;
    // The pixels are taken before clearImage resets m_pixels, so the picture that shares them
    // stays valid while it is held.
    std::shared_ptr<Pixels> pixels = m_pixels;
    if (m_showImage) {
        where = QRectF(m_showRect.left, m_showRect.top, m_showRect.right - m_showRect.left,
                       m_showRect.bottom - m_showRect.top);
        // The width in device pixels picks the reduced copy nearest the shown size, the same
        // source paintEvent would draw from.
        if (const QImage* source = paintSource(where.width() * devicePixelRatioF()))
            picture = *source; // shares its pixels (the page's own, or a copy's)
    }
    clearImage();
    m_heldPicture = picture;
    m_heldRect = where;
    m_heldPixels = picture.isNull() ? nullptr : std::move(pixels);
    Show();
}

void ZtImgView::showPending(const QString& text)
{
    clearImage();
    m_pendingText = text;
    Show();
}

// ------------------------------------------------------------ settings

ZtResult ZtImgView::enableScroll(bool enable)
{
    // Whether scrolling is enabled can only change while no page is held, because it decides the
    // scroll bars that fitting a page lays out.
    if (isBusy() || m_image)
        return 1;
    m_enableScroll = enable;
    return 0;
}

ZtResult ZtImgView::showColorInfo(bool on)
{
    if (isBusy())
        return 1;
    m_showColorInfo = on;
    QToolTip::hideText();
    updateMoveStatusAndCursor();
    return 0;
}

// ------------------------------------------------------------ scroll bars

ZtScrollBar::Geometry ZtImgView::scrollGeometry() const
{
    return hostGeometry(width(), height(), m_hScroll, m_vScroll, m_showRect.left, m_showRect.top, m_showRect.right,
                        m_showRect.bottom);
}

void ZtImgView::DrawScroll(QPainter& painter)
{
    ZtScrollBar::draw(painter, scrollGeometry(), scrollImages(), m_pressStatus, m_moveStatus);
}

// ------------------------------------------------------------ painting and resizing

void ZtImgView::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(250, 250, 250));
    // The pending text takes precedence over a picture kept by detachImage, since showPending
    // clears the view first.
    if (!m_image && !m_pendingText.isEmpty()) {
        painter.setPen(QColor(110, 110, 110));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_pendingText);
        return;
    }
    if (!m_image && !m_heldPicture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(m_heldRect, m_heldPicture, QRectF(m_heldPicture.rect()));
        return;
    }
    const double shownW = m_showRect.right - m_showRect.left;
    const QImage* source = m_showImage ? paintSource(shownW * devicePixelRatioF()) : nullptr;
    if (!source)
        return;
    // Smoothing all the pixels of a large page would cost a whole reduction
    // on every paint: until its reduced copies arrive, it is drawn plainly
    // where the coarse sample is too small.
    const bool plain = m_reducing && source == m_qImage && shownW < source->width();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !plain);
    painter.drawImage(QRectF(m_showRect.left, m_showRect.top, shownW, m_showRect.bottom - m_showRect.top), *source,
                      QRectF(source->rect()));
    DrawScroll(painter);
}

void ZtImgView::resizeEvent(QResizeEvent* event)
{
    (void)event;
    reset();
    // Its rectangle was computed for the old widget size, so the picture would be misplaced after
    // the resize.
    m_heldPicture = QImage(); // placed for the old size
    m_heldPixels.reset();
    if (m_image)
        fitToWindow();
    updateMoveStatusAndCursor();
    Show();
}
