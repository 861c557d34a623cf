// The thumbnail list's background loader and the item pictures it makes:
// pages decoded a few at a time and stored in the order they were taken,
// visible items first, refreshing items.

#include "ZtImgThumb.h"
#include "ZtImgThumb_p.h"

#include "ZtImgScale.h"
#include "ZtLoadWanted.h"
#include "ZtUIGlobal.h"

#include "ZtImgFmt.h"

#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <thread>

// ------------------------------------------------------------ loader

namespace {

// How many pages are decoded at once. The loader still hands the thumbnails
// to the list in the order it took their pages, so more in flight changes
// only how soon they arrive; a few are enough to keep the decoding cores
// busy without taking pages far ahead of the items scrolled into view.
size_t decodesInFlight()
{
    const size_t cores = std::thread::hardware_concurrency();
    return std::min<size_t>(3, std::max<size_t>(2, cores / 2));
}

} // namespace

void ZtImgThumb::ThreadFunc(ZtThread thread, ZtPointer param)
{
    (void)thread;
    ZtImgThumb* self = static_cast<ZtImgThumb*>(param);
    const size_t inFlight = decodesInFlight();
    // The decoding threads serve page after page while pages keep coming (a
    // thread made for each page would start with a cold stack and heap every
    // time) and end after a while without work.
    QThreadPool decoders;
    decoders.setMaxThreadCount(int(inFlight));
    std::deque<std::future<DecodedThumb>> decoding;
    for (;;) {
        // Take pages off the queue while there is room, each decoded on a
        // thread of the pool; the item size is read as each page is taken.
        bool queueEmpty = false;
        while (!self->m_stopThread && decoding.size() < inFlight) {
            QString name;
            std::shared_ptr<Decoding> taken;
            {
                LockHolder hold(self->m_pendingLock);
                queueEmpty = self->m_pendingFiles.empty();
                if (!queueEmpty) {
                    name = self->m_pendingFiles.front();
                    self->m_pendingFiles.pop_front();
                    // The decode is wanted until its item goes (or the
                    // list): listed as it is taken, so that a removal
                    // from now on finds it.
                    taken = std::make_shared<Decoding>(name);
                    self->m_decoding.push_back(taken);
                }
            }
            if (queueEmpty)
                break;
            int size = 0;
            {
                LockHolder hold(self->m_itemSizeLock);
                size = self->m_itemSize;
            }
            auto job = std::make_shared<std::packaged_task<DecodedThumb()>>([name, size, taken]() {
                ZtLoadWanted wanted(&taken->gone);
                return decodeThumbnail(name, size);
            });
            decoding.push_back(job->get_future());
            decoders.start([job]() { (*job)(); });
        }
        // The oldest page goes to the list first, whatever finished first.
        if (!decoding.empty()) {
            DecodedThumb decoded = decoding.front().get();
            decoding.pop_front();
            bool gone = false;
            {
                LockHolder hold(self->m_pendingLock);
                gone = self->m_decoding.front()->gone;
            }
            self->storeThumbnail(std::move(decoded), !gone);
            LockHolder hold(self->m_pendingLock);
            self->m_decoding.pop_front();
            continue;
        }
        if (self->m_stopThread)
            break;
        if (queueEmpty)
            ZtBase_WaitEvent(self->m_threadEvent);
    }
}

ZtImgThumb::DecodedThumb ZtImgThumb::decodeThumbnail(const QString& name, int size)
{
    DecodedThumb decoded;
    decoded.name = name;
    // Looked at before it is read: a change made while it is read leaves a
    // look that the next view of the file finds changed.
    decoded.look = ZtFileLook::now(getStdString(name));
    ZtImage image = loadThumbnailSource(name, size, &decoded.width, &decoded.height);
    if (image) {
        decoded.thumbnail.reset(createItemImage(image, size));
        ZtBase_DestroyImage(image);
    }
    return decoded;
}

void ZtImgThumb::dropDecoding(const QString& name)
{
    // (The caller holds the queue's lock.)
    for (const std::shared_ptr<Decoding>& d : m_decoding)
        if (name.isNull() || d->name == name)
            d->gone = true;
}

void ZtImgThumb::stopLoading()
{
    m_stopThread = true;
    {
        LockHolder hold(m_pendingLock);
        m_pendingFiles.clear();
        dropDecoding(QString());
    }
    ZtBase_SetEvent(m_threadEvent);
}

void ZtImgThumb::storeThumbnail(DecodedThumb decoded, bool wanted)
{
    // A thumbnail made repaints the list, stored or dropped.
    const bool made = bool(decoded.thumbnail);
    bool shown = made;
    // A decode ended because its item went tells nothing of its file.
    if (wanted) {
        LockHolder hold(m_itemsLock);
        // The item may have gone or been renamed while its page was decoded.
        const int index = findIndex(decoded.name);
        ZtImgThumbItem* item = index == -1 ? nullptr : m_frontItems[index];
        // A file that no longer decodes is drawn as one that never did,
        // never with the picture it held before.
        if (item && (made || item->thumbnail || !item->looked || item->look != decoded.look)) {
            item->width = made ? decoded.width : 0;
            item->height = made ? decoded.height : 0;
            delete item->thumbnail;
            item->thumbnail = decoded.thumbnail.release();
            item->looked = true;
            item->look = decoded.look;
            shown = true;
        }
    }
    if (!shown)
        return;
    m_storedSinceRepaint.store(true);
    emit updateItem();
}

ZtResult ZtImgThumb::followFile(const QString& fileName, const ZtFileLook& look)
{
    const int index = fileName.isEmpty() ? -1 : findIndex(getStdFileName(fileName));
    if (index == -1)
        return 3;
    const QString name = m_frontItems[index]->fileName;
    {
        LockHolder hold(m_itemsLock);
        ZtImgThumbItem* item = m_frontItems[index];
        if (!item->looked) {
            // A thumbnail given with its page (a scan) is of the file as the
            // view first sees it; one still to be decoded will see it anew.
            if (item->thumbnail) {
                item->looked = true;
                item->look = look;
            }
            return 0;
        }
        if (item->look == look)
            return 0;
    }
    {
        LockHolder hold(m_pendingLock);
        // (Already queued: it is looked at anew when it is taken.)
        if (std::find(m_pendingFiles.begin(), m_pendingFiles.end(), name) != m_pendingFiles.end())
            return 0;
        m_pendingFiles.push_front(name);
    }
    ZtBase_SetEvent(m_threadEvent);
    return 0;
}

bool ZtImgThumb::isLoading() const
{
    LockHolder hold(m_pendingLock);
    return !m_pendingFiles.empty() || !m_decoding.empty();
}

ZtImage ZtImgThumb::loadThumbnailSource(const QString& name, int size, int* width, int* height)
{
    // A JPEG page is decoded at the largest reduction that still covers the
    // cell, several times faster than at full size; the page's own size is
    // what the item reports.
    ZtImage image = nullptr;
    ZtImgFmtLoadInfo info = {};
    ZtImgFmt_LoadImageReduced(getStdString(name).c_str(), 0, uint32_t(std::max(1, size)), &info, 4, 1, &image);
    *width = int(info.width);
    *height = int(info.height);
    return image;
}

void ZtImgThumb::provideThumbnail(const QString& fileName, const QImage& thumbnail, int width, int height, int size)
{
    const QString n = getStdFileName(fileName);
    if (n.isEmpty() || thumbnail.isNull())
        return;
    m_provided[n] = ProvidedThumbnail{thumbnail, width, height, size};
}

void ZtImgThumb::loadVisibleFirst(const QStringList& visible)
{
    if (visible.isEmpty())
        return;
    bool moved = false;
    {
        LockHolder hold(m_pendingLock);
        // Back to front, so that the first visible item ends up first.
        for (auto name = visible.crbegin(); name != visible.crend(); ++name) {
            auto it = std::find(m_pendingFiles.begin(), m_pendingFiles.end(), *name);
            if (it == m_pendingFiles.end() || it == m_pendingFiles.begin())
                continue;
            m_pendingFiles.splice(m_pendingFiles.begin(), m_pendingFiles, it);
            moved = true;
        }
    }
    if (moved)
        ZtBase_SetEvent(m_threadEvent);
}

void ZtImgThumb::on_updateItem()
{
    // Thumbnails may arrive hundreds a second; the list shows them at most
    // once a frame, each repaint showing all stored since the last, so the
    // queued signals that follow find nothing new.
    if (!m_storedSinceRepaint.load() || m_storedRepaintTimer.isActive())
        return;
    const qint64 since = m_lastStoredRepaint.isValid() ? m_lastStoredRepaint.elapsed() : kStoredRepaintMs;
    if (since >= kStoredRepaintMs)
        showStoredThumbnails();
    else
        m_storedRepaintTimer.start(int(kStoredRepaintMs - since));
}

void ZtImgThumb::showStoredThumbnails()
{
    if (!m_storedSinceRepaint.exchange(false))
        return;
    m_lastStoredRepaint.start();
    repaint();
}

QImage* ZtImgThumb::createItemImage(ZtImage image, int size)
{
    ZtImageInfo info = {};
    if (ZtBase_GetImageInfo(image, &info) != 0)
        return nullptr;
    QImage::Format format;
    switch (info.type) {
    case 1:
        format = QImage::Format_Mono;
        break;
    case 2:
        format = QImage::Format_Grayscale8;
        break;
    case 4:
        format = QImage::Format_RGB888;
        break;
    case 6:
        format = QImage::Format_RGBA8888;
        break;
    default:
        return nullptr;
    }
    ZtByte* data = nullptr;
    if (ZtBase_GetImageData(image, &data) != 0 || !data)
        return nullptr;
    QImage wrapper(data, static_cast<int>(info.width), static_cast<int>(info.height),
                   static_cast<int>(info.widthStep), format);
    if (wrapper.isNull())
        return nullptr;
    if (format == QImage::Format_Mono) {
        wrapper.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)}); // a set bit is white
        wrapper = wrapper.convertToFormat(QImage::Format_Grayscale8);
    }
    return createItemImage(&wrapper, size);
}

QImage* ZtImgThumb::createItemImage(const QImage* image, int size)
{
    if (!image || image->isNull() || size <= 0)
        return nullptr;
    const int w = image->width(), h = image->height();
    QImage result;
    if (w > size || h > size) {
        int tw, th;
        if (w < h) {
            tw = static_cast<int>(static_cast<long long>(size) * w / h);
            th = size;
        } else {
            tw = size;
            th = static_cast<int>(static_cast<long long>(size) * h / w);
        }
        if (tw <= 0 || th <= 0)
            return nullptr;
        // A large page is first reduced by whole blocks (cheap, area-averaged)
        // to at most twice the target, then scaled smoothly to the exact size.
        const int factor = std::max(1, std::min(w / tw, h / th) / 2);
        const QImage reduced = ZtImgScale::reduce(*image, factor);
        result = reduced.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        result = ZtImgScale::reduce(*image, 1);
    }
    if (result.isNull())
        return nullptr;
    return new QImage(result);
}

ZtResult ZtImgThumb::refreshItem(int index)
{
    if (isBusy())
        return 1;
    if (index < 0 || index >= itemCount())
        return 3;
    const QString name = m_frontItems[index]->fileName;
    {
        LockHolder hold(m_pendingLock);
        auto it = std::find(m_pendingFiles.begin(), m_pendingFiles.end(), name);
        if (it != m_pendingFiles.end())
            m_pendingFiles.erase(it);
        m_pendingFiles.push_front(name);
    }
    ZtBase_SetEvent(m_threadEvent);
    return 0;
}

ZtResult ZtImgThumb::refreshItem(const QString& fileName)
{
    if (fileName.isEmpty())
        return 3;
    return refreshItem(findIndex(getStdFileName(fileName)));
}

void ZtImgThumb::queueAllItems()
{
    {
        LockHolder hold(m_pendingLock);
        m_pendingFiles.clear();
        for (ZtImgThumbItem* item : m_frontItems)
            m_pendingFiles.push_back(item->fileName);
    }
    ZtBase_SetEvent(m_threadEvent);
}

ZtResult ZtImgThumb::refreshAllItems()
{
    if (isBusy())
        return 1;
    queueAllItems();
    return 0;
}

ZtResult ZtImgThumb::updateItem(int index, const QString& fileName)
{
    if (isBusy())
        return 1;
    if (index < 0 || index >= itemCount())
        return 3;
    const QString n = getStdFileName(fileName);
    if (n.isEmpty() || !QFileInfo(n).isFile() || findIndex(n) != -1)
        return 1;
    const QString oldName = m_frontItems[index]->fileName;
    {
        LockHolder hold(m_itemsLock);
        m_frontItems[index]->fileName = n;
        m_frontItems[index]->looked = false; // another file: looked at as it is decoded
    }
    {
        LockHolder hold(m_pendingLock);
        auto it = std::find(m_pendingFiles.begin(), m_pendingFiles.end(), oldName);
        if (it != m_pendingFiles.end())
            m_pendingFiles.erase(it);
        dropDecoding(oldName);
        m_pendingFiles.push_front(n);
    }
    ZtBase_SetEvent(m_threadEvent);
    return 0;
}

ZtResult ZtImgThumb::setDefItemImage(const QImage* image)
{
    if (isBusy() || !m_frontItems.empty())
        return 1;
    if (!image) {
        delete m_itemImage;
        delete m_defItemImage;
        m_itemImage = nullptr;
        m_defItemImage = nullptr;
        return 0;
    }
    QImage* copy = new QImage(image->copy());
    if (copy->isNull()) {
        delete copy;
        return 1;
    }
    delete m_itemImage;
    delete m_defItemImage;
    m_defItemImage = copy;
    m_itemImage = createItemImage(m_defItemImage, m_itemSize);
    return 0;
}

void ZtImgThumb::rebuildItemImage()
{
    if (!m_defItemImage)
        return;
    QImage* scaled = createItemImage(m_defItemImage, m_itemSize);
    delete m_itemImage;
    m_itemImage = scaled;
}
