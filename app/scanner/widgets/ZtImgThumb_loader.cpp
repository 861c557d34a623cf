// The thumbnail list's background loader and the item pictures it makes:
// decoding on the loader thread, visible items first, refreshing items.

#include "ZtImgThumb.h"
#include "ZtImgThumb_p.h"

#include "ZtImgScale.h"
#include "ZtUIGlobal.h"

#include "ZtImgFmt.h"

#include <QFileInfo>

#include <algorithm>

// ------------------------------------------------------------ loader

void ZtImgThumb::ThreadFunc(ZtThread thread, ZtPointer param)
{
    (void)thread;
    ZtImgThumb* self = static_cast<ZtImgThumb*>(param);
    while (!self->m_stopThread) {
        QString name;
        bool taken = false;
        size_t remaining = 0;
        {
            LockHolder hold(self->m_pendingLock);
            if (!self->m_pendingFiles.empty()) {
                name = self->m_pendingFiles.front();
                self->m_pendingFiles.pop_front();
                taken = true;
                remaining = self->m_pendingFiles.size();
            }
        }
        if (taken) {
            int size = 0;
            {
                LockHolder hold(self->m_itemSizeLock);
                size = self->m_itemSize;
            }
            int width = 0, height = 0;
            ZtImage image = loadThumbnailSource(name, size, &width, &height);
            if (image) {
                QImage* thumbnail = createItemImage(image, size);
                if (thumbnail) {
                    {
                        LockHolder hold(self->m_itemsLock);
                        const int index = self->findIndex(name);
                        if (index != -1) {
                            ZtImgThumbItem* item = self->m_frontItems[index];
                            item->width = width;
                            item->height = height;
                            delete item->thumbnail;
                            item->thumbnail = thumbnail;
                        } else {
                            delete thumbnail;
                        }
                    }
                    self->m_storedSinceRepaint.store(true);
                    emit self->updateItem();
                }
                ZtBase_DestroyImage(image);
            }
        }
        if (remaining == 0 && !self->m_stopThread)
            ZtBase_WaitEvent(self->m_threadEvent);
    }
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
    // Several thumbnails may be stored between two repaints; one repaint
    // shows them all, so the queued signals that follow find nothing new.
    if (m_storedSinceRepaint.exchange(false))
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
    }
    {
        LockHolder hold(m_pendingLock);
        auto it = std::find(m_pendingFiles.begin(), m_pendingFiles.end(), oldName);
        if (it != m_pendingFiles.end())
            m_pendingFiles.erase(it);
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
