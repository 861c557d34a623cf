#include "ZtImgView.h"

#include "ZtImgScale.h"

#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRunnable>
#include <QThreadPool>
#include <QToolTip>
#include <QTransform>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Pages at most this many pixels on their longer side are drawn straight from
// their pixels; larger ones from a halved copy near the shown size.
const int kDirectPaintSide = 1024;

ZtImageInfo infoOf(ZtImage image)
{
    ZtImageInfo info = {};
    if (image)
        ZtBase_GetImageInfo(image, &info);
    return info;
}

int nearestInt(double v)
{
    return static_cast<int>(std::round(v));
}

} // namespace

ZtImgView::Pixels::~Pixels()
{
    if (image)
        ZtBase_DestroyImage(image);
}

ZtImgView::ZtImgView(QWidget* parent) : QWidget(parent), m_link(std::make_shared<Link>())
{
    m_link->view = this;
    Q_INIT_RESOURCE(widgets);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
}

ZtImgView::~ZtImgView()
{
    // The owner may be half destroyed when its children go; nothing emitted
    // while tearing down may reach it.
    blockSignals(true);
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->view = nullptr;
    }
    clearImage();
    qDebug("~ZtImgView");
}

bool ZtImgView::isBusy() const
{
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

void ZtImgView::Ready::finish(bool success)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ok = success;
    }
    cv.notify_all();
}

bool ZtImgView::Ready::wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return done; });
    return ok;
}

bool ZtImgView::isLarge(const ZtImageInfo& info)
{
    return std::max(info.width, info.height) > static_cast<uint32_t>(kDirectPaintSide);
}

QImage ZtImgView::paintImageOf(ZtImage image)
{
    if (!image)
        return QImage();
    const ZtImageInfo info = infoOf(image);
    ZtByte* data = nullptr;
    if (ZtBase_GetImageData(image, &data) != 0 || !data)
        return QImage();
    const int w = static_cast<int>(info.width), h = static_cast<int>(info.height);
    const int step = static_cast<int>(info.widthStep);
    // Wrappers over the page's own pixels: they live as long as its Pixels.
    switch (info.type) {
    case 1: {
        QImage mono(data, w, h, step, QImage::Format_Mono);
        mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)}); // a set bit is white
        return mono.convertToFormat(QImage::Format_Grayscale8);
    }
    case 2:
        return QImage(data, w, h, step, QImage::Format_Grayscale8);
    case 4:
        return QImage(data, w, h, step, QImage::Format_RGB888);
    case 6:
        return QImage(data, w, h, step, QImage::Format_RGBA8888);
    default:
        return QImage();
    }
}

QImage ZtImgView::coarseSample(ZtImage image)
{
    // One page pixel for each sample pixel, read straight from the page in
    // any of its types: a few milliseconds even for a 600-dpi page, where a
    // full reduction reads every pixel.
    const ZtImageInfo info = infoOf(image);
    ZtByte* data = nullptr;
    if (!image || ZtBase_GetImageData(image, &data) != 0 || !data || info.width == 0 || info.height == 0)
        return QImage();
    const uint32_t longer = std::max(info.width, info.height);
    const uint32_t factor = std::max<uint32_t>(1, (longer + kDirectPaintSide - 1) / kDirectPaintSide);
    const int w = static_cast<int>(std::max<uint32_t>(1, info.width / factor));
    const int h = static_cast<int>(std::max<uint32_t>(1, info.height / factor));
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < h; ++y) {
        const ZtByte* row = data + static_cast<size_t>(y) * factor * info.widthStep;
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t sx = static_cast<size_t>(x) * factor;
            switch (info.type) {
            case 1: {
                const int v = (row[sx / 8] & (0x80 >> (sx % 8))) ? 255 : 0;
                dst[x] = qRgb(v, v, v);
                break;
            }
            case 2: dst[x] = qRgb(row[sx], row[sx], row[sx]); break;
            case 4: dst[x] = qRgb(row[3 * sx], row[3 * sx + 1], row[3 * sx + 2]); break;
            default: dst[x] = qRgb(row[4 * sx], row[4 * sx + 1], row[4 * sx + 2]); break;
            }
        }
    }
    return out;
}

std::vector<QImage> ZtImgView::reducedCopies(const QImage& paint)
{
    std::vector<QImage> levels;
    if (paint.isNull() || std::max(paint.width(), paint.height()) <= kDirectPaintSide)
        return levels;
    QImage level = ZtImgScale::reduce(paint, 2);
    while (!level.isNull()) {
        levels.push_back(level);
        if (std::max(level.width(), level.height()) <= kDirectPaintSide / 4)
            break;
        level = ZtImgScale::reduce(level, 2);
    }
    return levels;
}

ZtImgView::Prepared ZtImgView::prepare(ZtImage image, std::shared_ptr<void> buffer)
{
    Prepared page;
    if (!image)
        return page;
    page.pixels = std::make_shared<Pixels>(image, std::move(buffer));
    page.paint = paintImageOf(image);
    return page;
}

ZtImgView::Prepared ZtImgView::prepareToShow(ZtImage image)
{
    Prepared page = prepare(image);
    page.reduced = reducedCopies(page.paint);
    return page;
}

ZtResult ZtImgView::takePrepared(Prepared&& page)
{
    if (!page.isValid())
        return 1;
    reset();
    releaseImage();
    m_pixels = std::move(page.pixels);
    m_image = m_pixels->image;
    m_qImage = new QImage(std::move(page.paint));
    m_reduced = std::move(page.reduced);
    page = Prepared();
    if (m_reduced.empty() && isLarge(imageInfo())) {
        const QImage sample = coarseSample(m_image);
        if (!sample.isNull())
            m_reduced.push_back(sample);
        startPaintJob(nullptr, *m_qImage);
    }
    fitToWindow();
    return 0;
}

void ZtImgView::adopt(ZtImage image)
{
    m_pixels = image ? std::make_shared<Pixels>(image) : nullptr;
    m_image = image;
}

void ZtImgView::createQImage()
{
    // Whatever the page's size, the GUI thread does only what does not grow
    // with it: a large page gets a coarse sample now, and its reduced
    // copies (and, for a 1-bit page, the grey image painted from) later.
    delete m_qImage;
    m_qImage = nullptr;
    m_reduced.clear();
    ++m_paintGeneration;
    m_reducing = false;
    if (!m_image)
        return;
    const ZtImageInfo info = infoOf(m_image);
    if (!isLarge(info)) {
        const QImage paint = paintImageOf(m_image);
        if (!paint.isNull())
            m_qImage = new QImage(paint);
        return;
    }
    if (info.type != 1) {
        const QImage wrapper = paintImageOf(m_image);
        if (!wrapper.isNull())
            m_qImage = new QImage(wrapper);
    }
    const QImage sample = coarseSample(m_image);
    if (!sample.isNull())
        m_reduced.push_back(sample);
    startPaintJob(nullptr);
}

void ZtImgView::startPaintJob(std::function<bool()> makePixels, QImage paint)
{
    // The paint image of the page shares its pixels, kept alive by `pixels`
    // even if the view lets the page go meanwhile.
    m_reducing = true;
    const std::shared_ptr<Pixels> pixels = m_pixels;
    const std::shared_ptr<Ready> ready = makePixels ? m_pending : nullptr;
    const std::shared_ptr<Link> link = m_link;
    const quint64 generation = m_paintGeneration;
    QThreadPool::globalInstance()->start(QRunnable::create([pixels, ready, makePixels, paint, link, generation]() mutable {
        bool ok = true;
        if (makePixels) {
            ok = makePixels();
            ready->finish(ok);
        }
        std::vector<QImage> levels;
        if (ok) {
            if (paint.isNull())
                paint = paintImageOf(pixels->image);
            levels = reducedCopies(paint);
        } else {
            paint = QImage();
        }
        std::lock_guard<std::mutex> lock(link->mutex);
        if (ZtImgView* view = link->view) {
            QMetaObject::invokeMethod(
                view,
                [view, generation, ok, paint, levels]() mutable {
                    view->takePaint(generation, ok, std::move(paint), std::move(levels));
                },
                Qt::QueuedConnection);
        }
    }));
}

void ZtImgView::takePaint(quint64 generation, bool ok, QImage paint, std::vector<QImage> reduced)
{
    if (generation != m_paintGeneration)
        return; // the page changed meanwhile
    if (!ok) {
        revertTurns();
        return;
    }
    m_pending.reset(); // the last turn is done, and so every one before it
    m_pendingSource.reset();
    if (!paint.isNull()) {
        delete m_qImage;
        m_qImage = new QImage(std::move(paint));
    }
    m_reduced = std::move(reduced);
    m_reducing = false;
    Show();
}

void ZtImgView::settle()
{
    if (!m_pending)
        return;
    if (!m_pending->wait()) {
        revertTurns();
        return;
    }
    m_pending.reset();
    m_pendingSource.reset();
}

void ZtImgView::revertTurns()
{
    // A turn that could not be made leaves a blank page: show the page as it
    // was before the turns again.
    std::shared_ptr<Pixels> source = std::move(m_pendingSource);
    releaseImage();
    if (!source)
        return;
    m_pixels = std::move(source);
    m_image = m_pixels->image;
    createQImage();
    fitToWindow();
}

const QImage* ZtImgView::paintSource(double shownWidth) const
{
    for (auto it = m_reduced.rbegin(); it != m_reduced.rend(); ++it)
        if (it->width() >= shownWidth)
            return &*it;
    if (m_qImage)
        return m_qImage;
    return m_reduced.empty() ? nullptr : &m_reduced.front();
}

void ZtImgView::releaseImage()
{
    delete m_qImage;
    m_qImage = nullptr;
    m_reduced.clear();
    ++m_paintGeneration;
    m_reducing = false;
    m_pending.reset(); // a turn still running finishes on its own pixels
    m_pendingSource.reset();
    m_heldPicture = QImage();
    m_heldPixels.reset();
    m_pixels.reset();
    m_image = nullptr;
}

ZtResult ZtImgView::addImage(ZtImage image)
{
    ZtImage copy = nullptr;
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
    if (infoOf(image).width == 0) {
        ZtBase_DestroyImage(image);
        return 1;
    }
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
    settle();
    *out = m_image;
    return 0;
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
    emit scaleChanged(0.0);
    return 0;
}

void ZtImgView::detachImage()
{
    QImage picture;
    QRectF where;
    std::shared_ptr<Pixels> pixels = m_pixels;
    if (m_showImage) {
        where = QRectF(m_showRect.left, m_showRect.top, m_showRect.right - m_showRect.left,
                       m_showRect.bottom - m_showRect.top);
        if (const QImage* source = paintSource(where.width() * devicePixelRatioF()))
            picture = *source; // shares its pixels (the page's own, or a copy's)
    }
    clearImage();
    m_heldPicture = picture;
    m_heldRect = where;
    m_heldPixels = picture.isNull() ? nullptr : std::move(pixels);
    Show();
}

double ZtImgView::currentScale() const
{
    const ZtImageInfo info = infoOf(m_image);
    if (info.width == 0)
        return 0.0;
    return (m_showRect.right - m_showRect.left) / static_cast<double>(info.width);
}

void ZtImgView::fitToWindow()
{
    const ZtImageInfo info = infoOf(m_image);
    m_hScroll = m_vScroll = false;
    const ZtRect window{0, 0, width(), height()};
    GetMinShowImageRect(&window, static_cast<int>(info.width), static_cast<int>(info.height), m_showImage,
                        m_showRect);
    updateMoveStatusAndCursor();
    Show();
    emit scaleChanged(currentScale());
}

// ------------------------------------------------------------ geometry

void ZtImgView::GetMinShowImageRect(const ZtRect* window, int iw, int ih, bool& valid, ZtRectF& rect)
{
    valid = false;
    rect = ZtRectF{0, 0, 0, 0};
    if (!window)
        return;
    const int L = window->left, T = window->top, R = window->right, B = window->bottom;
    const int wndW = R - L, wndH = B - T;
    if (wndW <= 0 || wndH <= 0 || iw <= 0 || ih <= 0)
        return;
    ZtRectF r;
    if (wndW >= iw && wndH >= ih) {
        r.left = static_cast<float>(L + R - iw) * 0.5f;
        r.right = static_cast<float>(L + R + iw) * 0.5f;
        r.top = static_cast<float>(T + B - ih) * 0.5f;
        r.bottom = static_cast<float>(T + B + ih) * 0.5f;
    } else if (static_cast<int64_t>(wndH) * iw < static_cast<int64_t>(wndW) * ih) {
        const float w = static_cast<float>(static_cast<int64_t>(wndH) * iw / ih);
        r.left = (static_cast<float>(L + R) - w) * 0.5f;
        r.right = (static_cast<float>(L + R) + w) * 0.5f;
        r.top = static_cast<float>(T);
        r.bottom = static_cast<float>(B);
    } else {
        const float h = static_cast<float>(static_cast<int64_t>(wndW) * ih / iw);
        r.left = static_cast<float>(L);
        r.right = static_cast<float>(R);
        r.top = (static_cast<float>(T + B) - h) * 0.5f;
        r.bottom = (static_cast<float>(T + B) + h) * 0.5f;
    }
    if (r.right - r.left >= 0.001f && r.bottom - r.top >= 0.001f) {
        valid = true;
        rect = r;
    }
}

void ZtImgView::ResizeShowImageRect(bool& valid, ZtRectF& rect, float newW, float newH, const ZtPoint* point)
{
    if (!valid)
        return;
    if (newW <= 0 || newH <= 0) {
        valid = false;
        rect = ZtRectF{0, 0, 0, 0};
        return;
    }
    const float w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (point) {
        const float px = static_cast<float>(point->x), py = static_cast<float>(point->y);
        rect.left = px - (px - rect.left) * newW / w;
        rect.top = py - (py - rect.top) * newH / h;
    } else {
        rect.left -= (newW - w) * 0.5f;
        rect.top -= (newH - h) * 0.5f;
    }
    rect.right = rect.left + newW;
    rect.bottom = rect.top + newH;
    if (rect.right - rect.left < 0.001f || rect.bottom - rect.top < 0.001f) {
        valid = false;
        rect = ZtRectF{0, 0, 0, 0};
    }
}

void ZtImgView::recalcShowRect(int W, int H, int s, bool hScroll, bool vScroll, bool valid, ZtRectF& rect)
{
    if (!valid)
        return;
    const float V = static_cast<float>(vScroll ? W - s : W);
    const float U = static_cast<float>(hScroll ? H - s : H);
    auto axis = [](float& nearEdge, float& farEdge, float extent) {
        const float S = farEdge - nearEdge;
        if (extent >= S) {
            nearEdge = (extent - S) / 2;
            farEdge = nearEdge + S;
            return;
        }
        if (farEdge < extent) {
            farEdge = extent;
            nearEdge = extent - S;
        }
        if (nearEdge > 0) {
            nearEdge = 0;
            farEdge = S;
        }
    };
    axis(rect.left, rect.right, V);
    axis(rect.top, rect.bottom, U);
}

void ZtImgView::decideScrollBars(float w, float h)
{
    m_hScroll = m_vScroll = false;
    if (!m_enableScroll)
        return;
    const int W = width(), H = height(), s = m_scrollSize;
    if (w > W) {
        m_hScroll = true;
        m_vScroll = h > H - s;
    } else if (h > H) {
        m_vScroll = true;
        m_hScroll = w > W - s;
    }
}

void ZtImgView::finishZoom(bool emitRealScale)
{
    recalcShowRect(width(), height(), m_scrollSize, m_hScroll, m_vScroll, m_showImage, m_showRect);
    updateMoveStatusAndCursor();
    Show();
    emit scaleChanged(emitRealScale ? 1.0 : currentScale());
}

// ------------------------------------------------------------ fit and zoom

ZtResult ZtImgView::fitWndSize()
{
    if (isBusy() || !m_image)
        return 1;
    fitToWindow();
    return 0;
}

ZtResult ZtImgView::fitWndWidth()
{
    if (isBusy() || !m_image)
        return 1;
    const ZtImageInfo info = infoOf(m_image);
    const int iw = static_cast<int>(info.width), ih = static_cast<int>(info.height);
    const int W = width(), H = height();
    bool fitValid = false;
    ZtRectF fit{0, 0, 0, 0};
    const ZtRect window{0, 0, W, H};
    GetMinShowImageRect(&window, iw, ih, fitValid, fit);
    const float fitW = fit.right - fit.left, fitH = fit.bottom - fit.top;
    auto sizesFor = [&](int viewW, float& newW, float& newH) {
        newW = std::min(20.0f * iw, std::max(fitW, static_cast<float>(viewW)));
        newH = std::min(20.0f * ih, std::max(fitH, static_cast<float>(ih) * viewW / iw));
    };
    float newW = 0, newH = 0;
    sizesFor(W, newW, newH);
    m_hScroll = m_vScroll = false;
    if (m_enableScroll && newH > H) {
        m_vScroll = true;
        float w2 = 0, h2 = 0;
        sizesFor(W - m_scrollSize, w2, h2);
        if (h2 <= H) {
            m_vScroll = false;
        } else {
            newW = w2;
            newH = h2;
        }
    }
    ResizeShowImageRect(m_showImage, m_showRect, newW, newH, nullptr);
    finishZoom(false);
    return 0;
}

ZtResult ZtImgView::realSize()
{
    if (isBusy() || !m_image)
        return 1;
    const ZtImageInfo info = infoOf(m_image);
    const int iw = static_cast<int>(info.width), ih = static_cast<int>(info.height);
    decideScrollBars(static_cast<float>(iw), static_cast<float>(ih));
    ResizeShowImageRect(m_showImage, m_showRect, static_cast<float>(iw), static_cast<float>(ih), nullptr);
    finishZoom(true);
    return 0;
}

ZtResult ZtImgView::zoomStep(const ZtPoint* point, bool in)
{
    if (isBusy() || !m_image)
        return 1;
    const ZtImageInfo info = infoOf(m_image);
    const float iw = static_cast<float>(info.width), ih = static_cast<float>(info.height);
    const float cw = m_showRect.right - m_showRect.left, ch = m_showRect.bottom - m_showRect.top;
    const bool ctrl = QGuiApplication::queryKeyboardModifiers() == Qt::ControlModifier;
    const float stepW = std::max(1.0f, 0.01f * iw), stepH = std::max(1.0f, 0.01f * ih);

    float limitW, limitH, newW, newH;
    if (in) {
        limitW = 20 * iw;
        limitH = 20 * ih;
        newW = ctrl ? cw + stepW : cw * 1.2f;
        newH = ctrl ? ch + stepH : ch * 1.2f;
    } else {
        bool fitValid = false;
        ZtRectF fit{0, 0, 0, 0};
        const ZtRect window{0, 0, width(), height()};
        GetMinShowImageRect(&window, static_cast<int>(info.width), static_cast<int>(info.height), fitValid, fit);
        limitW = fit.right - fit.left;
        limitH = fit.bottom - fit.top;
        newW = ctrl ? cw - stepW : cw / 1.2f;
        newH = ctrl ? ch - stepH : ch / 1.2f;
    }
    if (std::fabs(limitW - cw) <= 0.001f && std::fabs(limitH - ch) <= 0.001f)
        return 0;

    float targetW = limitW, targetH = limitH;
    const bool inside = in ? (newW <= limitW - 0.001f && newH <= limitH - 0.001f)
                           : (newW >= limitW + 0.001f && newH >= limitH + 0.001f);
    if (inside && nearestInt(100.0 * newW / iw) != nearestInt(100.0 * limitW / iw)) {
        targetW = newW;
        targetH = newH;
    }
    decideScrollBars(targetW, targetH);
    ResizeShowImageRect(m_showImage, m_showRect, targetW, targetH, point);
    finishZoom(false);
    return 0;
}

ZtResult ZtImgView::zoomIn(const ZtPoint* point)
{
    return zoomStep(point, true);
}

ZtResult ZtImgView::zoomOut(const ZtPoint* point)
{
    return zoomStep(point, false);
}

// ------------------------------------------------------------ turns

QImage ZtImgView::turnedStandIn(Turn turn) const
{
    // The smallest copy still fit to be shown fitted in the window, turned:
    // small enough to turn on the GUI thread at once.
    const QImage* standIn = nullptr;
    for (auto it = m_reduced.rbegin(); it != m_reduced.rend() && !standIn; ++it)
        if (std::max(it->width(), it->height()) >= kDirectPaintSide / 2)
            standIn = &*it;
    if (!standIn && !m_reduced.empty())
        standIn = &m_reduced.front();
    if (!standIn)
        return QImage();
    const qreal degrees = turn == Turn::Left ? 270 : turn == Turn::Right ? 90 : 180;
    return standIn->transformed(QTransform().rotate(degrees));
}

ZtResult ZtImgView::turnPage(Turn turn)
{
    if (isBusy() || !m_image)
        return 1;
    const ZtImageInfo info = infoOf(m_image);
    const bool quarter = turn != Turn::Half;
    // A new image's pixels are not touched before the turn writes them, so
    // making it costs next to nothing even for a large page.
    ZtImage turned = nullptr;
    ZtResult result = ZtBase_CreateImage(quarter ? info.height : info.width, quarter ? info.width : info.height,
                                         info.type, 1, &turned);
    if (result != 0)
        return result;
    if (!turned)
        return 1;
    uint32_t xDpi = 0, yDpi = 0;
    ZtBase_GetImageDpi(m_image, &xDpi, &yDpi);
    ZtBase_SetImageDpi(turned, quarter ? yDpi : xDpi, quarter ? xDpi : yDpi);
    auto turnInto = [turn](ZtImage from, ZtImage to) {
        switch (turn) {
        case Turn::Left: return ZtBase_ImageRotateLeft(from, to);
        case Turn::Right: return ZtBase_ImageRotateRight(from, to);
        default: return ZtBase_ImageRotate180(from, to);
        }
    };

    if (!isLarge(info)) {
        result = turnInto(m_image, turned);
        if (result != 0) {
            // A failed turn leaves a blank image: keep showing the page as it was.
            ZtBase_DestroyImage(turned);
            return result;
        }
        releaseImage();
        adopt(turned);
        createQImage();
    } else {
        // The pixels are turned on a pool thread, after any turn still
        // running; meanwhile a turned small copy is drawn, and getImage
        // waits for them.
        QImage standIn = turnedStandIn(turn);
        std::shared_ptr<Pixels> source = m_pixels;
        std::shared_ptr<Ready> before = m_pending;
        std::shared_ptr<Pixels> unturned = m_pendingSource ? m_pendingSource : m_pixels;
        ZtByte* data = nullptr;
        ZtBase_GetImageData(turned, &data);
        const ZtImageInfo target = infoOf(turned);
        releaseImage();
        adopt(turned);
        m_pending = std::make_shared<Ready>();
        m_pendingSource = std::move(unturned);
        if (!standIn.isNull())
            m_reduced.push_back(std::move(standIn));
        startPaintJob([source, before, data, target, turnInto]() {
            if (before && !before->wait())
                return false;
            // The turn writes through a wrapper: the view reads the image's
            // size and resolution meanwhile, which the turn would set.
            ZtImage into = nullptr;
            if (ZtBase_CreateImageWithData(data, &target, &into) != 0 || !into)
                return false;
            const bool ok = turnInto(source->image, into) == 0;
            ZtBase_DestroyImage(into);
            return ok;
        });
    }
    if (quarter)
        fitToWindow();
    else
        Show();
    return 0;
}

ZtResult ZtImgView::rotateLeft()
{
    return turnPage(Turn::Left);
}

ZtResult ZtImgView::rotateRight()
{
    return turnPage(Turn::Right);
}

ZtResult ZtImgView::rotate180()
{
    return turnPage(Turn::Half);
}

// ------------------------------------------------------------ settings

ZtResult ZtImgView::enableScroll(bool enable)
{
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
    m_heldPicture = QImage(); // placed for the old size
    m_heldPixels.reset();
    if (m_image)
        fitToWindow();
    updateMoveStatusAndCursor();
    Show();
}

// ------------------------------------------------------------ pointer

int ZtImgView::getMouseStatus(const QPoint& pos)
{
    if (isBusy() || !m_mouseIn)
        return 0;
    return ZtScrollBar::hitTest(scrollGeometry(), pos);
}

bool ZtImgView::pixelAt(const QPoint& pos, int& ix, int& iy) const
{
    ix = iy = 0;
    const ZtImageInfo info = infoOf(m_image);
    const float w = m_showRect.right - m_showRect.left, h = m_showRect.bottom - m_showRect.top;
    if (info.width == 0 || info.height == 0 || w <= 0 || h <= 0)
        return false;
    // 64-bit products: a wide page at a high zoom overflows 32 bits.
    const int64_t dx = static_cast<int64_t>(static_cast<float>(pos.x()) - m_showRect.left);
    const int64_t dy = static_cast<int64_t>(static_cast<float>(pos.y()) - m_showRect.top);
    const double fx = static_cast<double>(dx * static_cast<int64_t>(info.width)) / w;
    const double fy = static_cast<double>(dy * static_cast<int64_t>(info.height)) / h;
    if (!(fx > -2147483648.0 && fx < 2147483647.0 && fy > -2147483648.0 && fy < 2147483647.0))
        return false;
    ix = static_cast<int>(fx);
    iy = static_cast<int>(fy);
    return ix >= 0 && ix < static_cast<int>(info.width) && iy >= 0 && iy < static_cast<int>(info.height);
}

QString ZtImgView::colorText(int ix, int iy) const
{
    const ZtImageInfo info = infoOf(m_image);
    ZtByte* data = nullptr;
    int r = 0, g = 0, b = 0;
    if (ZtBase_GetImageData(m_image, &data) == 0 && data) {
        const ZtByte* row = data + static_cast<size_t>(iy) * info.widthStep;
        switch (info.type) {
        case 4:
            r = row[3 * static_cast<size_t>(ix)];
            g = row[3 * static_cast<size_t>(ix) + 1];
            b = row[3 * static_cast<size_t>(ix) + 2];
            break;
        case 6:
            r = row[4 * static_cast<size_t>(ix)];
            g = row[4 * static_cast<size_t>(ix) + 1];
            b = row[4 * static_cast<size_t>(ix) + 2];
            break;
        case 2:
            r = g = b = row[ix];
            break;
        case 1:
            r = g = b = (row[ix / 8] & (0x80 >> (ix % 8))) ? 255 : 0;
            break;
        default:
            break;
        }
    }
    return QString::asprintf("X: %d, Y: %d\nRGB(%d, %d, %d)\nHTML(#%02X%02X%02X)", ix, iy, r, g, b, r, g, b);
}

void ZtImgView::updateMoveStatusAndCursor()
{
    const QPoint p = mapFromGlobal(QCursor::pos());
    m_moveStatus = getMouseStatus(p);
    Qt::CursorShape shape = Qt::ArrowCursor;
    int ix = 0, iy = 0;
    if (m_operate == 1)
        shape = Qt::ClosedHandCursor;
    else if (m_pressStatus != 0 || m_dragEnter)
        shape = Qt::ArrowCursor;
    else if (m_image && m_showImage && m_showColorInfo && m_moveStatus == 0 && rect().contains(p) &&
             pixelAt(p, ix, iy))
        shape = Qt::CrossCursor;
    setCursor(shape);
}

void ZtImgView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->pos();
    const int part = getMouseStatus(p);
    if (part != 0) {
        m_pressStatus = part;
        m_pressPos = p;
        updateMoveStatusAndCursor();
        Show();
        return;
    }
    if (m_image && m_showImage) {
        m_operate = 1;
        m_operatePos = p;
        updateMoveStatusAndCursor();
    }
}

void ZtImgView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    if (m_pressStatus == ZtScrollBar::Part_HScrollSlider || m_pressStatus == ZtScrollBar::Part_VScrollSlider) {
        if (m_pressStatus == ZtScrollBar::Part_HScrollSlider) {
            const float d = static_cast<float>(ZtScrollBar::sliderDragDistance(
                p.x() - m_pressPos.x(), width(), m_scrollSize, m_vScroll, m_showRect.left, m_showRect.right,
                m_minScrollSliderSize));
            m_showRect.left -= d;
            m_showRect.right -= d;
        } else {
            const float d = static_cast<float>(ZtScrollBar::sliderDragDistance(
                p.y() - m_pressPos.y(), height(), m_scrollSize, m_hScroll, m_showRect.top, m_showRect.bottom,
                m_minScrollSliderSize));
            m_showRect.top -= d;
            m_showRect.bottom -= d;
        }
        recalcShowRect(width(), height(), m_scrollSize, m_hScroll, m_vScroll, m_showImage, m_showRect);
        Show();
        m_pressPos = p;
    } else if (m_operate == 1) {
        const float dx = static_cast<float>(p.x() - m_operatePos.x());
        const float dy = static_cast<float>(p.y() - m_operatePos.y());
        m_showRect.left += dx;
        m_showRect.right += dx;
        m_showRect.top += dy;
        m_showRect.bottom += dy;
        recalcShowRect(width(), height(), m_scrollSize, m_hScroll, m_vScroll, m_showImage, m_showRect);
        Show();
        m_operatePos = p;
        return;
    }

    const int part = getMouseStatus(p);
    int ix = 0, iy = 0;
    if (!m_image || !m_showImage || m_dragEnter || part != 0 || m_pressStatus != 0) {
        emit mousePos(0, 0);
        QToolTip::hideText();
    } else if (!pixelAt(p, ix, iy)) {
        emit mousePos(0, 0);
        QToolTip::hideText();
    } else {
        emit mousePos(ix, iy);
        if (m_showColorInfo) {
            settle(); // the colour is read from the page's pixels
            if (m_image)
                QToolTip::showText(mapToGlobal(p), colorText(ix, iy), this);
        }
    }
    updateMoveStatusAndCursor();
    Show();
}

void ZtImgView::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragEnter = false;
    m_operate = 0;
    m_operatePos = QPoint(-1, -1);
    const int held = m_pressStatus;
    m_pressStatus = 0;
    m_pressPos = QPoint(-1, -1);
    const int part = getMouseStatus(event->pos());
    if (part == held) {
        const double w = static_cast<double>(m_showRect.right) - m_showRect.left;
        const double h = static_cast<double>(m_showRect.bottom) - m_showRect.top;
        bool moved = true;
        switch (held) {
        case ZtScrollBar::Part_HScrollLeft:
            m_showRect.left = static_cast<float>(m_showRect.left + w / 10);
            m_showRect.right = static_cast<float>(m_showRect.right + w / 10);
            break;
        case ZtScrollBar::Part_HScrollRight:
            m_showRect.left = static_cast<float>(m_showRect.left - w / 10);
            m_showRect.right = static_cast<float>(m_showRect.right - w / 10);
            break;
        case ZtScrollBar::Part_VScrollTop:
            m_showRect.top = static_cast<float>(m_showRect.top + h / 10);
            m_showRect.bottom = static_cast<float>(m_showRect.bottom + h / 10);
            break;
        case ZtScrollBar::Part_VScrollBottom:
            m_showRect.top = static_cast<float>(m_showRect.top - h / 10);
            m_showRect.bottom = static_cast<float>(m_showRect.bottom - h / 10);
            break;
        default:
            moved = false;
            break;
        }
        if (moved)
            recalcShowRect(width(), height(), m_scrollSize, m_hScroll, m_vScroll, m_showImage, m_showRect);
    }
    updateMoveStatusAndCursor();
    Show();
}

void ZtImgView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (isBusy())
        return;
    if (getMouseStatus(event->pos()) != 0) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    emit doubleClicked();
}

void ZtImgView::wheelEvent(QWheelEvent* event)
{
    if (isBusy())
        return;
    const QPoint p = event->position().toPoint();
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const int part = getMouseStatus(p);
    if (part >= ZtScrollBar::Part_HScroll && part <= ZtScrollBar::Part_HScrollRight) {
        const float d = (m_showRect.right - m_showRect.left) / 10;
        m_showRect.left += delta > 0 ? d : -d;
        m_showRect.right += delta > 0 ? d : -d;
        recalcShowRect(width(), height(), m_scrollSize, m_hScroll, m_vScroll, m_showImage, m_showRect);
        Show();
    } else if (part >= ZtScrollBar::Part_VScroll && part <= ZtScrollBar::Part_VScrollBottom) {
        const float d = (m_showRect.bottom - m_showRect.top) / 10;
        m_showRect.top += delta > 0 ? d : -d;
        m_showRect.bottom += delta > 0 ? d : -d;
        recalcShowRect(width(), height(), m_scrollSize, m_hScroll, m_vScroll, m_showImage, m_showRect);
        Show();
    } else if (part == ZtScrollBar::Part_NullScroll) {
        Show();
    } else {
        const ZtPoint point{p.x(), p.y()};
        if (delta > 0)
            zoomIn(&point);
        else
            zoomOut(&point);
    }
}

void ZtImgView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !isBusy())
        emit escape();
    event->accept(); // no key reaches the parent
}

void ZtImgView::enterEvent(QEvent* event)
{
    (void)event;
    m_mouseIn = true;
}

void ZtImgView::leaveEvent(QEvent* event)
{
    (void)event;
    m_operate = 0;
    m_operatePos = QPoint(-1, -1);
    m_mouseIn = false;
    m_moveStatus = 0;
    Show();
    emit mousePos(0, 0);
}

// ------------------------------------------------------------ drops

void ZtImgView::dragEnterEvent(QDragEnterEvent* event)
{
    qDebug("dragEnterEvent");
    if (event->mimeData() && event->mimeData()->hasUrls()) {
        m_dragEnter = true;
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ZtImgView::dragMoveEvent(QDragMoveEvent* event)
{
    (void)event;
}

void ZtImgView::dragLeaveEvent(QDragLeaveEvent* event)
{
    (void)event;
    qDebug("dragLeaveEvent");
    m_dragEnter = false;
}

void ZtImgView::dropEvent(QDropEvent* event)
{
    QStringList fileNames;
    if (event->mimeData())
        for (const QUrl& url : event->mimeData()->urls())
            fileNames.append(url.toLocalFile());
    m_dragEnter = false;
    event->acceptProposedAction();
    emit drop(event->source(), fileNames);
}
