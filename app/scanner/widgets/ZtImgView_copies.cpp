// The image view's pictures of a page: the paintable image, the coarse sample
// and the reduced copies made on the pool, and pages prepared off the GUI thread.

#include "ZtImgView.h"
#include "ZtImgView_p.h"

#include "ZtImgScale.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <cstdint>

// ------------------------------------------------------------ prepared pages and reduced copies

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
