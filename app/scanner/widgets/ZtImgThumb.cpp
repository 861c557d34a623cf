#include "ZtImgThumb.h"

#include "ZtImgScale.h"
#include "ZtPrompt.h"
#include "ZtUIGlobal.h"

#include "ZtImgFmt.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Holds one of the widget's base-library locks for a scope.
class LockHolder
{
public:
    explicit LockHolder(ZtLock lock) : m_lock(lock) { ZtBase_EnterLock(m_lock); }
    ~LockHolder() { ZtBase_LeaveLock(m_lock); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    ZtLock m_lock;
};

// Modifier state compared for equality: Ctrl alone, Shift alone, or neither.
enum class Mods { None, Ctrl, Shift };

Mods currentMods()
{
    const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
    if (m == Qt::ControlModifier)
        return Mods::Ctrl;
    if (m == Qt::ShiftModifier)
        return Mods::Shift;
    return Mods::None;
}

int nearestInt(double v)
{
    return static_cast<int>(std::round(v));
}

const char* const kFontFamily = "微软雅黑";

} // namespace

// ------------------------------------------------------------ construction

ZtImgThumb::ZtImgThumb(QWidget* parent) : QWidget(parent)
{
    Q_INIT_RESOURCE(widgets);
    ZtBase_CreateLock(&m_itemsLock);
    ZtBase_CreateLock(&m_pendingLock);
    ZtBase_CreateLock(&m_itemSizeLock);
    ZtBase_CreateEvent(0, 0, &m_threadEvent);
    ZtBase_OpenThread(ThreadFunc, this, &m_thread);

    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MouseTracking, true);
    setAcceptDrops(true);
    connect(this, static_cast<void (ZtImgThumb::*)()>(&ZtImgThumb::updateItem), this, &ZtImgThumb::on_updateItem,
            Qt::QueuedConnection);
}

ZtImgThumb::~ZtImgThumb()
{
    // The owner may be half destroyed when its children go (a window deletes
    // its children after its own destructor ran): nothing emitted from here
    // may reach it.
    blockSignals(true);
    removeAllItems(ThumbRemoveFlag_KeepFile);

    m_stopThread = true;
    ZtBase_SetEvent(m_threadEvent);
    ZtBase_CloseThread(m_thread);
    m_thread = nullptr;

    delete m_itemImage;
    delete m_defItemImage;

    ZtBase_DestroyEvent(m_threadEvent);
    ZtBase_DestroyLock(m_itemSizeLock);
    ZtBase_DestroyLock(m_pendingLock);
    ZtBase_DestroyLock(m_itemsLock);
    qDebug("~ZtImgThumb");
}

// ------------------------------------------------------------ small helpers

bool ZtImgThumb::isBusy() const
{
    return m_pressStatus != MouseStatus_Null || m_operate != 0 || m_dragEnter || m_selecting;
}

std::vector<int> ZtImgThumb::selectedIndexes() const
{
    std::vector<int> result;
    for (int i = 0; i < itemCount(); ++i)
        if (m_frontItems[i]->selected)
            result.push_back(i);
    return result;
}

QPoint ZtImgThumb::contentOffset() const
{
    return QPoint(nearestInt(m_thumbRect.left), nearestInt(m_thumbRect.top));
}

QRect ZtImgThumb::itemRect(int index)
{
    const QPoint p = getItemPos(index) + contentOffset();
    return QRect(p.x(), p.y(), m_itemSize, m_itemSize + m_itemTextHeight);
}

void ZtImgThumb::selectOnly(int index, bool& changed)
{
    for (int i = 0; i < itemCount(); ++i) {
        const bool want = i == index;
        if (m_frontItems[i]->selected != want) {
            m_frontItems[i]->selected = want;
            changed = true;
        }
    }
}

void ZtImgThumb::selectRange(int a, int b, bool& changed)
{
    const int lo = std::min(a, b), hi = std::max(a, b);
    for (int i = 0; i < itemCount(); ++i) {
        const bool want = i >= lo && i <= hi;
        if (m_frontItems[i]->selected != want) {
            m_frontItems[i]->selected = want;
            changed = true;
        }
    }
}

void ZtImgThumb::takeItem(int from, int to)
{
    LockHolder hold(m_itemsLock);
    ZtImgThumbItem* item = m_frontItems[from];
    m_frontItems.erase(m_frontItems.begin() + from);
    if (to >= itemCount())
        m_frontItems.push_back(item);
    else
        m_frontItems.insert(m_frontItems.begin() + to, item);
}

void ZtImgThumb::hoverRefresh()
{
    MouseStatus status = MouseStatus_Null;
    m_hotItem = getItemIndex(mapFromGlobal(QCursor::pos()), status);
    m_moveStatus = status;
}

void ZtImgThumb::updateLayoutKeepPosition()
{
    int showWidth = 0, showHeight = 0;
    calcShowSize(width(), height(), m_gapSize, m_scrollSize, m_itemSize, m_itemTextHeight, m_type, itemCount(),
                 showWidth, showHeight, m_hScroll, m_vScroll);
    if (showWidth > 0 && showHeight > 0) {
        m_showThumb = true;
        m_thumbRect.right = m_thumbRect.left + showWidth;
        m_thumbRect.bottom = m_thumbRect.top + showHeight;
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    } else {
        m_showThumb = false;
        m_thumbRect = ThumbRect();
    }
}

void ZtImgThumb::finishStep(int index)
{
    if (index >= 0 && index < itemCount() && m_showThumb) {
        locateItem(index);
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    hoverRefresh();
    Show();
}

void ZtImgThumb::Show()
{
    repaint();
}

// ------------------------------------------------------------ reading items

ZtResult ZtImgThumb::getItemCount(int* count)
{
    if (!count)
        return 3;
    *count = itemCount();
    return 0;
}

ZtResult ZtImgThumb::getItemFileName(int index, QString& fileName)
{
    if (index < 0 || index >= itemCount())
        return 3;
    fileName = m_frontItems[index]->fileName;
    return 0;
}

ZtResult ZtImgThumb::getCurrItem(int* index)
{
    if (!index)
        return 3;
    *index = m_currItem;
    return 0;
}

ZtResult ZtImgThumb::itemIsSelect(int index, bool* selected)
{
    if (index < 0 || index >= itemCount() || !selected)
        return 3;
    *selected = m_frontItems[index]->selected;
    return 0;
}

int ZtImgThumb::findIndex(const QString& fileName)
{
    for (int i = 0; i < itemCount(); ++i)
        if (m_frontItems[i]->fileName == fileName)
            return i;
    return -1;
}

// ------------------------------------------------------------ current item and selection

ZtResult ZtImgThumb::setCurrItem(int index)
{
    if (isBusy())
        return 1;
    if (index < 0 || index >= itemCount())
        return 3;
    bool currChanged = false, selChanged = false;
    if (index != m_currItem) {
        m_currItem = index;
        currChanged = true;
    }
    m_anchorItem = index;
    selectOnly(index, selChanged);
    finishStep(index);
    if (currChanged)
        emit currItemChanged(index);
    if (selChanged)
        emit itemSelectingChanged();
    return 0;
}

ZtResult ZtImgThumb::resetCurrItem()
{
    if (isBusy())
        return 1;
    const bool currChanged = m_currItem != -1;
    m_currItem = -1;
    bool selChanged = false;
    selectOnly(-1, selChanged);
    Show();
    if (currChanged)
        emit currItemChanged(-1);
    if (selChanged)
        emit itemSelectingChanged();
    return 0;
}

ZtResult ZtImgThumb::selectItem(int index, bool select)
{
    if (isBusy())
        return 1;
    if (index < 0 || index >= itemCount())
        return 3;
    if (m_frontItems[index]->selected != select) {
        m_frontItems[index]->selected = select;
        Show();
        emit itemSelectingChanged();
    }
    return 0;
}

// ------------------------------------------------------------ inserting

ZtResult ZtImgThumb::insertItems(const QStringList& fileNames, int pos, bool moveToEnd)
{
    if (pos < 0 || pos > itemCount())
        return 3;
    if (fileNames.isEmpty())
        return 3;

    QStringList candidates;
    bool anyListed = false;
    for (const QString& name : fileNames) {
        const QString n = getStdFileName(name);
        if (n.isEmpty() || !QFileInfo(n).isFile())
            continue;
        if (candidates.contains(n))
            continue;
        uint32_t type = 0;
        ZtImgFmt_GetImgFmtTypeFromFileName(getStdString(n).c_str(), &type);
        if (type == 0)
            continue;
        if (!anyListed && findIndex(n) != -1)
            anyListed = true;
        candidates.append(n);
    }
    if (candidates.isEmpty()) {
        ZtPrompt::information(this, tr("tips"), tr("unsupported file format"));
        return 3;
    }

    bool move = false;
    if (anyListed) {
        const bool one = candidates.size() == 1;
        const int i = one ? findIndex(candidates.first()) : -1;
        if (one && (pos == i || pos == i + 1)) {
            ZtPrompt::information(this, tr("tips"), tr("file have been loaded"));
        } else {
            QString text;
            if (one)
                text = moveToEnd ? tr("file have been loaded, do you want to move to end?")
                                 : tr("file have been loaded, do you want to move to specified location?");
            else
                text = moveToEnd ? tr("some files have been loaded, do you want to move to end?")
                                 : tr("some files have been loaded, do you want to move to specified location?");
            move = askYesNo(text);
        }
    }

    reset();
    const int oldCount = itemCount();
    const int oldCurr = m_currItem;
    const QString oldCurrName = m_currItem >= 0 ? m_frontItems[m_currItem]->fileName : QString();
    const std::vector<int> oldSelection = selectedIndexes();
    for (ZtImgThumbItem* item : m_frontItems)
        item->selected = false;

    int j = pos, p = pos;
    for (const QString& c : candidates) {
        const int i = findIndex(c);
        if (i == -1) {
            ZtImgThumbItem* item = new ZtImgThumbItem;
            item->fileName = c;
            item->selected = true;
            const auto provided = m_provided.find(c);
            const bool made = provided != m_provided.end() && provided->second.size == m_itemSize;
            if (made) {
                item->thumbnail = new QImage(provided->second.image);
                item->width = provided->second.width;
                item->height = provided->second.height;
            }
            {
                LockHolder hold(m_itemsLock);
                if (j >= itemCount())
                    m_frontItems.push_back(item);
                else
                    m_frontItems.insert(m_frontItems.begin() + j, item);
            }
            if (!made) {
                {
                    LockHolder hold(m_pendingLock);
                    m_pendingFiles.push_back(c);
                }
                ZtBase_SetEvent(m_threadEvent);
            }
            ++j;
        } else if (move) {
            m_frontItems[i]->selected = true;
            if (i < j) {
                if (j == p)
                    --p;
                --j;
            }
            takeItem(i, j);
            ++j;
        } else {
            m_frontItems[i]->selected = true;
            m_currItem = i;
            m_anchorItem = i;
            if (m_showThumb) {
                locateItem(i);
                recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb,
                               m_thumbRect);
            }
        }
    }

    if (j != p) {
        m_currItem = j - 1;
        m_anchorItem = j - 1;
        int showWidth = 0, showHeight = 0;
        calcShowSize(width(), height(), m_gapSize, m_scrollSize, m_itemSize, m_itemTextHeight, m_type, itemCount(),
                     showWidth, showHeight, m_hScroll, m_vScroll);
        m_showThumb = showWidth > 0 && showHeight > 0;
        m_thumbRect.right = m_thumbRect.left + showWidth;
        m_thumbRect.bottom = m_thumbRect.top + showHeight;
        if (m_showThumb) {
            locateItem(j - 1);
            recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
        }
    }

    hoverRefresh();
    Show();

    m_provided.clear();
    if (itemCount() != oldCount)
        emit itemCountChanged(itemCount());
    const QString newCurrName = m_currItem >= 0 ? m_frontItems[m_currItem]->fileName : QString();
    if (m_currItem != oldCurr || newCurrName != oldCurrName)
        emit currItemChanged(m_currItem);
    if (selectedIndexes() != oldSelection)
        emit itemSelectingChanged();
    return 0;
}

bool ZtImgThumb::askYesNo(const QString& text)
{
    if (ZtPrompt::hasAnswerer())
        return ZtPrompt::question(this, tr("Question"), text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    QMessageBox box(QMessageBox::Question, tr("Question"), text, QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(tr("yes"));
    box.button(QMessageBox::No)->setText(tr("no"));
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

ZtResult ZtImgThumb::addItems(const QStringList& fileNames)
{
    return insertItems(fileNames, itemCount(), true);
}

ZtResult ZtImgThumb::addItem(const QString& fileName)
{
    return addItems(QStringList() << fileName);
}

ZtResult ZtImgThumb::insertItem(const QString& fileName, int pos)
{
    return insertItems(QStringList() << fileName, pos, false);
}

// ------------------------------------------------------------ removing

ZtResult ZtImgThumb::removeItems(const std::vector<int>& indexes, ThumbRemoveFlag flag)
{
    if (isBusy())
        return 1;
    if (indexes.empty())
        return 3;
    std::vector<int> kept;
    for (int d : indexes) {
        if (d < 0 || d >= itemCount())
            return 3;
        if (std::find(kept.begin(), kept.end(), d) == kept.end())
            kept.push_back(d);
    }

    bool selChanged = false, currChanged = false;
    for (size_t k = 0; k < kept.size(); ++k) {
        const int d = kept[k];
        ZtImgThumbItem* item = m_frontItems[d];
        if (item->selected)
            selChanged = true;
        {
            LockHolder hold(m_pendingLock);
            auto it = std::find(m_pendingFiles.begin(), m_pendingFiles.end(), item->fileName);
            if (it != m_pendingFiles.end())
                m_pendingFiles.erase(it);
        }
        if (flag == ThumbRemoveFlag_DeleteFile)
            QFile::remove(item->fileName);
        {
            LockHolder hold(m_itemsLock);
            m_frontItems.erase(m_frontItems.begin() + d);
        }
        delete item->thumbnail;
        delete item;
        if (m_currItem == d) {
            m_currItem = -1;
            currChanged = true;
        } else if (m_currItem > d) {
            --m_currItem;
            currChanged = true;
        }
        if (m_anchorItem == d)
            m_anchorItem = -1;
        else if (m_anchorItem > d)
            --m_anchorItem;
        for (size_t r = k + 1; r < kept.size(); ++r)
            if (kept[r] > d)
                --kept[r];
    }

    updateLayoutKeepPosition();
    hoverRefresh();
    Show();
    emit itemCountChanged(itemCount());
    if (currChanged)
        emit currItemChanged(m_currItem);
    if (selChanged)
        emit itemSelectingChanged();
    return 0;
}

ZtResult ZtImgThumb::removeItem(int index, ThumbRemoveFlag flag)
{
    return removeItems(std::vector<int>{index}, flag);
}

ZtResult ZtImgThumb::removeAllItems(ThumbRemoveFlag flag)
{
    if (m_frontItems.empty())
        return 0;
    reset();
    {
        LockHolder hold(m_pendingLock);
        m_pendingFiles.clear();
    }
    bool selChanged = false;
    while (!m_frontItems.empty()) {
        ZtImgThumbItem* item = m_frontItems.front();
        if (item->selected)
            selChanged = true;
        if (flag == ThumbRemoveFlag_DeleteFile)
            QFile::remove(item->fileName);
        {
            LockHolder hold(m_itemsLock);
            m_frontItems.erase(m_frontItems.begin());
        }
        delete item->thumbnail;
        delete item;
    }
    const bool hadCurr = m_currItem != -1;
    m_currItem = -1;
    m_anchorItem = -1;
    m_hScroll = m_vScroll = m_showThumb = false;
    m_thumbRect = ThumbRect();
    hoverRefresh();
    Show();
    emit itemCountChanged(0);
    if (hadCurr)
        emit currItemChanged(-1);
    if (selChanged)
        emit itemSelectingChanged();
    return 0;
}

// ------------------------------------------------------------ moving

QStringList ZtImgThumb::listedNames(const QStringList& fileNames)
{
    QStringList kept;
    for (const QString& name : fileNames) {
        const QString n = getStdFileName(name);
        if (n.isEmpty() || kept.contains(n) || findIndex(n) == -1)
            continue;
        kept.append(n);
    }
    return kept;
}

ZtResult ZtImgThumb::moveItems(const QStringList& fileNames, int pos)
{
    if (pos < 0 || pos > itemCount())
        return 3;
    if (fileNames.isEmpty())
        return 3;
    const QStringList kept = listedNames(fileNames);
    if (kept.isEmpty())
        return 3;

    return rearrange(
        [&] {
            for (const QString& n : kept) {
                const int i = findIndex(n);
                const int t = i < pos ? pos - 1 : pos;
                takeItem(i, t);
                pos = t + 1;
            }
        },
        [this] { return m_currItem; });
}

ZtResult ZtImgThumb::rearrange(const std::function<void()>& reorder, const std::function<int()>& shownItem)
{
    // The current, anchor and selected items are kept by file name, since
    // their indexes change.
    reset();
    const QString currName = m_currItem >= 0 ? m_frontItems[m_currItem]->fileName : QString();
    const QString anchorName = m_anchorItem >= 0 ? m_frontItems[m_anchorItem]->fileName : QString();
    const int oldCurr = m_currItem;
    const std::vector<int> oldSelection = selectedIndexes();

    reorder();

    m_currItem = currName.isEmpty() ? -1 : findIndex(currName);
    m_anchorItem = anchorName.isEmpty() ? -1 : findIndex(anchorName);
    const int shown = shownItem();
    if (shown != -1 && m_showThumb) {
        locateItem(shown);
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    hoverRefresh();
    Show();
    if (m_currItem != oldCurr)
        emit currItemChanged(m_currItem);
    if (selectedIndexes() != oldSelection)
        emit itemSelectingChanged();
    return 0;
}

ZtResult ZtImgThumb::moveItemsTo(const QStringList& fileNames, int index)
{
    if (index < 0 || index >= itemCount())
        return 3;
    if (fileNames.isEmpty())
        return 3;
    const QStringList kept = listedNames(fileNames);
    if (kept.isEmpty())
        return 3;

    return rearrange(
        [&] {
            LockHolder hold(m_itemsLock);
            std::vector<ZtImgThumbItem*> moving;
            for (const QString& n : kept) {
                const int i = findIndex(n);
                moving.push_back(m_frontItems[i]);
                m_frontItems.erase(m_frontItems.begin() + i);
            }
            if (index < itemCount())
                m_frontItems.insert(m_frontItems.begin() + index, moving.begin(), moving.end());
            else
                m_frontItems.insert(m_frontItems.end(), moving.begin(), moving.end());
        },
        [index] { return index; });
}

ZtResult ZtImgThumb::bookSort()
{
    if (isBusy())
        return 1;
    const int n = itemCount();
    const int oldCurr = m_currItem;
    auto map = [n](int k) {
        if (k <= 0)
            return k;
        return (k % 2 == 0) ? k / 2 : n - (k + 1) / 2;
    };
    m_currItem = map(m_currItem);
    m_anchorItem = map(m_anchorItem);
    {
        LockHolder hold(m_itemsLock);
        std::vector<ZtImgThumbItem*> sorted;
        sorted.reserve(n);
        for (int k = 0; k < n; k += 2)
            sorted.push_back(m_frontItems[k]);
        for (int k = (n % 2 == 0) ? n - 1 : n - 2; k >= 1; k -= 2)
            sorted.push_back(m_frontItems[k]);
        m_frontItems.swap(sorted);
    }
    if (m_currItem != -1 && m_showThumb) {
        locateItem(m_currItem);
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    hoverRefresh();
    Show();
    if (m_currItem != oldCurr)
        emit currItemChanged(m_currItem);
    return 0;
}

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

// ------------------------------------------------------------ size parameters

ZtResult ZtImgThumb::setGapSize(int size)
{
    return checkedSet(m_gapSize, size, 0, 40);
}

ZtResult ZtImgThumb::setItemTextHeight(int height)
{
    return checkedSet(m_itemTextHeight, height, 0, 40);
}

ZtResult ZtImgThumb::setItemSize(int size)
{
    int next = m_itemSize;
    const ZtResult r = checkedSet(next, size, 60, 240);
    if (r != 0 || next == m_itemSize)
        return r;
    {
        LockHolder hold(m_itemSizeLock);
        m_itemSize = size;
    }
    rebuildItemImage();
    return 0;
}

ZtResult ZtImgThumb::setType(ThumbType type)
{
    if (isBusy())
        return 1;
    if (type == m_type)
        return 0;
    m_type = type;
    int showWidth = 0, showHeight = 0;
    calcShowSize(width(), height(), m_gapSize, m_scrollSize, m_itemSize, m_itemTextHeight, m_type, itemCount(),
                 showWidth, showHeight, m_hScroll, m_vScroll);
    m_showThumb = false;
    m_thumbRect = ThumbRect();
    if (showWidth > 0 && showHeight > 0) {
        m_showThumb = true;
        m_thumbRect.right = showWidth;
        m_thumbRect.bottom = showHeight;
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    hoverRefresh();
    Show();
    return 0;
}

ZtResult ZtImgThumb::zoomIn()
{
    return zoomTo(static_cast<int>(static_cast<float>(m_itemSize) * 1.2f));
}

ZtResult ZtImgThumb::zoomOut()
{
    return zoomTo(static_cast<int>(static_cast<float>(m_itemSize) / 1.2f));
}

// Thumbnails are between 60 and 240 pixels; 1 when nothing changed.
ZtResult ZtImgThumb::zoomTo(int wanted)
{
    if (isBusy() || m_frontItems.empty())
        return 1;
    const int size = std::min(240, std::max(60, wanted));
    if (size == m_itemSize)
        return 1;
    {
        LockHolder hold(m_itemSizeLock);
        m_itemSize = size;
    }
    rebuildItemImage();
    updateLayoutKeepPosition();
    hoverRefresh();
    Show();
    queueAllItems();
    return 0;
}

// ------------------------------------------------------------ geometry

void ZtImgThumb::calcShowSize(int W, int H, int g, int s, int I, int T, ThumbType type, int n, int& showWidth,
                              int& showHeight, bool& hScroll, bool& vScroll)
{
    showWidth = showHeight = 0;
    hScroll = vScroll = false;
    if (n <= 0)
        return;
    if (type == ThumbType_Horizontal || type == ThumbType_Vertical) {
        if (type == ThumbType_Horizontal) {
            showWidth = g + n * (I + g);
            showHeight = I + T + 2 * g;
        } else {
            showWidth = I + 2 * g;
            showHeight = g + n * (I + T + g);
        }
        if (showHeight > H) {
            vScroll = true;
            hScroll = showWidth > W - s;
        } else if (showWidth > W) {
            hScroll = true;
            vScroll = showHeight > H - s;
        }
        return;
    }
    auto grid = [&](int width) {
        int c = (width - g) / (I + g);
        c = std::max(1, std::min(c, n));
        showWidth = g + c * (I + g);
        const int rows = (n - 1) / c + 1;
        showHeight = g + rows * (I + T + g);
    };
    grid(W);
    if (showHeight > H) {
        vScroll = true;
        grid(W - s);
        hScroll = showWidth > W - s;
    } else if (showWidth > W) {
        hScroll = true;
        vScroll = showHeight > H - s;
    }
}

namespace {

// Moves [nearEdge, farEdge] so that no empty band is left at its end, and a
// shorter span starts at 0.
void clampAxis(double& nearEdge, double& farEdge, double extent)
{
    const double len = farEdge - nearEdge;
    if (farEdge < extent) {
        farEdge = extent;
        nearEdge = extent - len;
    }
    if (nearEdge > 0) {
        nearEdge = 0;
        farEdge = len;
    }
}

} // namespace

void ZtImgThumb::recalcShowRect(int W, int H, int s, ThumbType type, bool hScroll, bool vScroll, bool showThumb,
                                ThumbRect& rect)
{
    if (!showThumb)
        return;
    const double availW = W - (vScroll ? s : 0);
    const double availH = H - (hScroll ? s : 0);
    const double w = rect.right - rect.left, h = rect.bottom - rect.top;
    switch (type) {
    case ThumbType_Grid:
        clampAxis(rect.left, rect.right, availW);
        clampAxis(rect.top, rect.bottom, availH);
        break;
    case ThumbType_Horizontal:
        if (vScroll) {
            clampAxis(rect.top, rect.bottom, availH);
        } else {
            rect.top = (availH - h) * 0.5;
            rect.bottom = rect.top + h;
        }
        clampAxis(rect.left, rect.right, availW);
        break;
    case ThumbType_Vertical:
        if (hScroll) {
            clampAxis(rect.left, rect.right, availW);
        } else {
            rect.left = (availW - w) * 0.5;
            rect.right = rect.left + w;
        }
        clampAxis(rect.top, rect.bottom, availH);
        break;
    }
}

int ZtImgThumb::getTotalCols()
{
    const int n = itemCount();
    if (n == 0)
        return 0;
    if (m_type == ThumbType_Horizontal)
        return n;
    if (m_type == ThumbType_Vertical)
        return 1;
    return nearestInt((m_thumbRect.right - m_thumbRect.left - m_gapSize) / double(m_gapSize + m_itemSize));
}

int ZtImgThumb::getTotalRows()
{
    const int n = itemCount();
    if (n == 0)
        return 0;
    if (m_type == ThumbType_Horizontal)
        return 1;
    if (m_type == ThumbType_Vertical)
        return n;
    return nearestInt((m_thumbRect.bottom - m_thumbRect.top - m_gapSize) /
                      double(m_gapSize + m_itemTextHeight + m_itemSize));
}

int ZtImgThumb::getItemRow(int index)
{
    if (m_type == ThumbType_Horizontal)
        return 0;
    if (m_type == ThumbType_Vertical)
        return index;
    return index / std::max(1, getTotalCols());
}

int ZtImgThumb::getItemCol(int index)
{
    if (m_type == ThumbType_Horizontal)
        return index;
    if (m_type == ThumbType_Vertical)
        return 0;
    return index % std::max(1, getTotalCols());
}

int ZtImgThumb::getRowCount(int row)
{
    const int n = itemCount();
    if (m_type == ThumbType_Horizontal)
        return n;
    if (m_type == ThumbType_Vertical)
        return 1;
    const int cols = std::max(1, getTotalCols());
    return std::min(cols, n - row * cols);
}

QPoint ZtImgThumb::getItemPos(int index)
{
    const int g = m_gapSize, I = m_itemSize, T = m_itemTextHeight;
    switch (m_type) {
    case ThumbType_Horizontal:
        return QPoint(g + index * (I + g), g);
    case ThumbType_Vertical:
        return QPoint(g, g + index * (I + T + g));
    default: {
        const int c = std::max(1, getTotalCols());
        return QPoint(g + (index % c) * (g + I), g + (index / c) * (I + T + g));
    }
    }
}

void ZtImgThumb::scrollAxis(bool horizontal, double distance)
{
    if (horizontal) {
        m_thumbRect.left += distance;
        m_thumbRect.right += distance;
    } else {
        m_thumbRect.top += distance;
        m_thumbRect.bottom += distance;
    }
}

namespace {

// One axis of bringing a span into view: returns the distance the content
// moves (0 when the span does not fit with a gap on each side).
double locateAxis(int x0, int x1, int g, int limit)
{
    const int span = x1 - x0;
    if (x0 < g && g + span <= limit)
        return g - x0;
    if (x1 > limit) {
        const int d = x1 - limit;
        if (x0 - d >= g)
            return -d;
    }
    return 0;
}

} // namespace

void ZtImgThumb::locateItem(int index)
{
    const QPoint p = getItemPos(index) + contentOffset();
    const int vbar = m_vScroll ? m_scrollSize : 0, hbar = m_hScroll ? m_scrollSize : 0;
    scrollAxis(true, locateAxis(p.x(), p.x() + m_itemSize, m_gapSize, width() - vbar - m_gapSize));
    scrollAxis(false, locateAxis(p.y(), p.y() + m_itemSize + m_itemTextHeight, m_gapSize,
                                 height() - hbar - m_gapSize));
}

void ZtImgThumb::locateInsert(const QPoint& pt1, const QPoint& pt2)
{
    const QPoint off = contentOffset();
    const int x0 = std::min(pt1.x(), pt2.x()) + off.x(), x1 = std::max(pt1.x(), pt2.x()) + off.x();
    const int y0 = std::min(pt1.y(), pt2.y()) + off.y(), y1 = std::max(pt1.y(), pt2.y()) + off.y();
    const int vbar = m_vScroll ? m_scrollSize : 0, hbar = m_hScroll ? m_scrollSize : 0;
    scrollAxis(true, locateAxis(x0, x1, m_gapSize, width() - vbar - m_gapSize));
    scrollAxis(false, locateAxis(y0, y1, m_gapSize, height() - hbar - m_gapSize));
}

// ------------------------------------------------------------ scroll bars

ZtScrollBar::Geometry ZtImgThumb::scrollGeometry() const
{
    return hostGeometry(width(), height(), m_hScroll, m_vScroll, m_thumbRect.left, m_thumbRect.top, m_thumbRect.right,
                        m_thumbRect.bottom);
}

void ZtImgThumb::DrawScroll(QPainter& painter)
{
    ZtScrollBar::draw(painter, scrollGeometry(), scrollImages(), m_pressStatus, m_moveStatus);
}

// ------------------------------------------------------------ painting

void ZtImgThumb::resizeEvent(QResizeEvent* event)
{
    (void)event;
    reset();
    if (m_showThumb) {
        updateLayoutKeepPosition();
        hoverRefresh();
    }
    Show();
}

void ZtImgThumb::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(250, 250, 250));
    const int I = m_itemSize, T = m_itemTextHeight;
    const QRect widgetRect = rect();
    const QFont numberFont(QString::fromUtf8(kFontFamily), std::max(1, I / 4));
    const QFont nameFont(QString::fromUtf8(kFontFamily), 8);

    QStringList waiting; // items in view without a thumbnail yet
    if (m_showThumb) {
        for (int i = 0; i < itemCount(); ++i) {
            const QRect r = itemRect(i);
            if (!r.intersects(widgetRect))
                continue;
            const int x = r.x(), y = r.y();
            {
                LockHolder hold(m_itemsLock);
                const ZtImgThumbItem* item = m_frontItems[i];
                const QImage* image = nullptr;
                int w0 = 0, h0 = 0;
                if (!item->thumbnail)
                    waiting << item->fileName;
                if (item->thumbnail) {
                    image = item->thumbnail;
                    w0 = item->width;
                    h0 = item->height;
                } else if (m_itemImage && m_defItemImage) {
                    image = m_itemImage;
                    w0 = m_defItemImage->width();
                    h0 = m_defItemImage->height();
                }
                if (image && w0 > 0 && h0 > 0) {
                    QRect target;
                    if (w0 <= I && h0 <= I) {
                        target = QRect(QPoint((2 * x + I - w0) / 2, (2 * y + I - h0) / 2),
                                       QPoint((2 * x + I + w0) / 2 - 1, (2 * y + I + h0) / 2 - 1));
                    } else if (static_cast<long long>(I) * w0 < static_cast<long long>(I) * h0) {
                        const int tw = static_cast<int>(static_cast<long long>(I) * w0 / h0);
                        target = QRect(QPoint((2 * x + I - tw) / 2, y), QPoint((2 * x + I + tw) / 2 - 1, y + I - 1));
                    } else {
                        const int th = static_cast<int>(static_cast<long long>(I) * h0 / w0);
                        target = QRect(QPoint(x, (2 * y + I - th) / 2), QPoint(x + I - 1, (2 * y + I + th) / 2 - 1));
                    }
                    if (target.width() > 0 && target.height() > 0)
                        painter.drawImage(target, *image);
                }
            }
            painter.setFont(numberFont);
            painter.setPen(QColor(0, 0, 0, 100));
            painter.drawText(QRect(x, y, I, I), Qt::AlignCenter, QString::asprintf("%d", i + 1));
            if (T > 0) {
                char buf[256] = {0};
                ZtBase_GetFileName(getStdString(m_frontItems[i]->fileName).c_str(), buf, sizeof(buf));
                painter.setFont(nameFont);
                painter.setPen(QColor(0, 0, 0));
                painter.drawText(QRect(x, y + I, I, T), Qt::AlignCenter, QString::fromUtf8(buf));
            }
            if (m_frontItems[i]->selected)
                painter.fillRect(r, QColor(0, 0, 0, 128));
        }
        if (m_hotItem >= 0 && m_hotItem < itemCount() && !m_frontItems[m_hotItem]->selected)
            painter.fillRect(itemRect(m_hotItem), QColor(0, 0, 0, 64));
        if (m_pushItem >= 0 && m_pushItem < itemCount() && !m_frontItems[m_pushItem]->selected)
            painter.fillRect(itemRect(m_pushItem), QColor(0, 0, 0, 96));
        if (m_currItem >= 0 && m_currItem < itemCount()) {
            const QPoint p = getItemPos(m_currItem) + contentOffset();
            painter.setPen(QPen(QColor(0, 0, 0, 128), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRect(p.x(), p.y(), I - 1, I + T - 1));
        }
    }
    const QPoint off = contentOffset();
    if (m_showInsert) {
        QPen pen(QColor(0, 0, 0, 128), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.drawLine(m_insertPt1 + off, m_insertPt2 + off);
    }
    if (m_showSelectRect) {
        painter.fillRect(QRect(QPoint(m_selectRect.left + off.x(), m_selectRect.top + off.y()),
                               QPoint(m_selectRect.right + off.x() - 1, m_selectRect.bottom + off.y() - 1)),
                         QColor(0, 0, 0, 128));
    }
    DrawScroll(painter);
    loadVisibleFirst(waiting);
}

// ------------------------------------------------------------ hit tests

int ZtImgThumb::getItemIndex(const QPoint& pos, MouseStatus& status)
{
    status = MouseStatus_Null;
    if (m_frontItems.empty() || isBusy() || !m_mouseIn)
        return -1;
    const int part = ZtScrollBar::hitTest(scrollGeometry(), pos);
    if (part != ZtScrollBar::Part_Null) {
        status = static_cast<MouseStatus>(part);
        return -1;
    }
    if (!m_showThumb)
        return -1;
    for (int i = 0; i < itemCount(); ++i)
        if (itemRect(i).contains(pos))
            return i;
    return -1;
}

int ZtImgThumb::getInsertPos(const QPoint& p, bool& valid, QPoint& pt1, QPoint& pt2)
{
    valid = false;
    if (!m_dragEnter)
        return -1;
    if (ZtScrollBar::hitTest(scrollGeometry(), p) != ZtScrollBar::Part_Null)
        return -1;
    const int n = itemCount();
    if (n == 0 || !m_showThumb)
        return 0;
    const int g = m_gapSize, I = m_itemSize, T = m_itemTextHeight;
    const QPoint off = contentOffset();
    const int px = p.x() - off.x(), py = p.y() - off.y();
    const int halfGap = g / 2;
    int result = n;
    auto lineBefore = [&](int index) {
        const QPoint q = getItemPos(index);
        if (m_type == ThumbType_Vertical) {
            pt1 = QPoint(q.x(), q.y() - halfGap);
            pt2 = QPoint(q.x() + I, q.y() - halfGap);
        } else {
            pt1 = QPoint(q.x() - halfGap, q.y());
            pt2 = QPoint(q.x() - halfGap, q.y() + I + T);
        }
    };
    auto lineAfter = [&](int index) {
        const QPoint q = getItemPos(index);
        if (m_type == ThumbType_Vertical) {
            pt1 = QPoint(q.x(), q.y() + I + T + halfGap);
            pt2 = QPoint(q.x() + I, q.y() + I + T + halfGap);
        } else {
            pt1 = QPoint(q.x() + I + halfGap, q.y());
            pt2 = QPoint(q.x() + I + halfGap, q.y() + I + T);
        }
    };
    if (m_type == ThumbType_Horizontal) {
        result = n;
        for (int i = 0; i < n; ++i) {
            const QPoint q = getItemPos(i);
            if ((2 * q.x() + I) / 2 > px) {
                result = i;
                break;
            }
        }
        if (result < n)
            lineBefore(result);
        else
            lineAfter(n - 1);
    } else if (m_type == ThumbType_Vertical) {
        result = n;
        for (int i = 0; i < n; ++i) {
            const QPoint q = getItemPos(i);
            if ((2 * q.y() + I + T) / 2 > py) {
                result = i;
                break;
            }
        }
        if (result < n)
            lineBefore(result);
        else
            lineAfter(n - 1);
    } else {
        const int cols = std::max(1, getTotalCols());
        const int rows = getTotalRows();
        int chosenRow = -1;
        for (int r = 0; r < rows; ++r) {
            const int first = r * cols;
            if (first >= n)
                break;
            if (getItemPos(first).y() + I + T + halfGap > py) {
                chosenRow = r;
                break;
            }
        }
        if (chosenRow == -1) {
            result = n;
            lineAfter(n - 1);
        } else {
            const int first = chosenRow * cols;
            const int last = std::min(n, first + cols) - 1;
            result = last + 1;
            for (int i = first; i <= last; ++i) {
                const QPoint q = getItemPos(i);
                if ((2 * q.x() + I) / 2 > px) {
                    result = i;
                    break;
                }
            }
            if (result <= last)
                lineBefore(result);
            else
                lineAfter(last);
        }
    }
    valid = true;
    return result;
}

void ZtImgThumb::reset()
{
    m_showSelectRect = false;
    m_selecting = false;
    m_insertPos = -1;
    m_showInsert = false;
    m_dragEnter = false;
    m_pushItem = -1;
    m_operatePos = QPoint(-1, -1);
    m_operate = 0;
    m_pressButton = Qt::NoButton;
    m_pressModifiers = Qt::NoModifier;
    m_pressItem = -1;
    m_pressStatus = MouseStatus_Null;
    m_pressPos = QPoint(-1, -1);
}

void ZtImgThumb::notify_mouse_leave()
{
    leaveEvent(nullptr);
}

// ------------------------------------------------------------ mouse

void ZtImgThumb::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    m_mouseIn = true;
    MouseStatus status = MouseStatus_Null;
    const int index = getItemIndex(p, status);
    if (index == -1 && status != MouseStatus_Null) {
        if (event->button() == Qt::LeftButton) {
            m_pressStatus = status;
            m_pressPos = p;
            Show();
        }
        return;
    }
    const Qt::MouseButton button = event->button();
    m_pressButton = button;
    m_pressModifiers = QGuiApplication::keyboardModifiers();
    m_pressItem = index;
    if (index == -1) {
        if (button == Qt::LeftButton && !m_frontItems.empty()) {
            m_operate = 2;
            m_operatePos = p;
        }
        Show();
        return;
    }

    const Mods mods = currentMods();
    const int oldCurr = m_currItem;
    bool selChanged = false;
    if (button == Qt::RightButton) {
        if (mods != Mods::Ctrl) {
            if (!m_frontItems[index]->selected)
                selectOnly(index, selChanged);
            m_currItem = m_pushItem = m_anchorItem = index;
        }
    } else {
        if (mods == Mods::Ctrl) {
            m_currItem = m_pushItem = m_anchorItem = index;
        } else if (mods == Mods::Shift) {
            if (m_anchorItem == -1)
                selectOnly(index, selChanged);
            else
                selectRange(m_anchorItem, index, selChanged);
            m_currItem = m_pushItem = index;
        } else {
            if (!m_frontItems[index]->selected)
                selectOnly(index, selChanged);
            m_currItem = m_pushItem = m_anchorItem = index;
        }
        if (button == Qt::LeftButton) {
            m_operate = 1;
            m_operatePos = p;
        }
    }
    finishStep(index);
    if (m_currItem != oldCurr)
        emit currItemChanged(m_currItem);
    if (selChanged)
        emit itemSelectingChanged();
}

void ZtImgThumb::mouseReleaseEvent(QMouseEvent* event)
{
    const MouseStatus pressStatus = m_pressStatus;
    const Qt::MouseButton button = m_pressButton;
    const Qt::KeyboardModifiers modifiers = m_pressModifiers;
    const int pressItem = m_pressItem;
    reset();

    bool selChanged = false;
    if (button == Qt::RightButton) {
        if (pressItem == -1 && modifiers == Qt::NoModifier)
            selectOnly(-1, selChanged);
    } else if (button == Qt::LeftButton) {
        if (modifiers == Qt::ControlModifier) {
            if (pressItem != -1) {
                m_frontItems[pressItem]->selected = !m_frontItems[pressItem]->selected;
                selChanged = true;
            }
        } else if (modifiers != Qt::ShiftModifier) {
            selectOnly(pressItem, selChanged);
        }
    }

    MouseStatus status = MouseStatus_Null;
    getItemIndex(event->pos(), status);
    if (status == pressStatus && m_showThumb) {
        const double step = 0.5 * m_itemSize;
        bool moved = true;
        switch (pressStatus) {
        case MouseStatus_HScrollLeft:
            scrollAxis(true, step);
            break;
        case MouseStatus_HScrollRight:
            scrollAxis(true, -step);
            break;
        case MouseStatus_VScrollTop:
            scrollAxis(false, step);
            break;
        case MouseStatus_VScrollBottom:
            scrollAxis(false, -step);
            break;
        default:
            moved = false;
            break;
        }
        if (moved)
            recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    hoverRefresh();
    Show();
    if (selChanged)
        emit itemSelectingChanged();
}

void ZtImgThumb::updateRubberBand(const QPoint& p)
{
    const QPoint c = p - contentOffset();
    const QPoint s = m_selectStartPos;
    m_selectRect.left = std::min(s.x(), c.x());
    m_selectRect.top = std::min(s.y(), c.y());
    m_selectRect.right = std::max(s.x(), c.x());
    m_selectRect.bottom = std::max(s.y(), c.y());
    m_showSelectRect = true;
}

void ZtImgThumb::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    bool selChanged = false;
    if (m_selecting) {
        updateRubberBand(p);
        const QRect band(QPoint(m_selectRect.left, m_selectRect.top),
                         QPoint(m_selectRect.right - 1, m_selectRect.bottom - 1));
        const bool empty = m_selectRect.right <= m_selectRect.left || m_selectRect.bottom <= m_selectRect.top;
        for (int i = 0; i < itemCount(); ++i) {
            const QPoint q = getItemPos(i);
            const QRect r(q.x(), q.y(), m_itemSize, m_itemSize + m_itemTextHeight);
            const bool want = !empty && r.intersects(band);
            if (m_frontItems[i]->selected != want) {
                m_frontItems[i]->selected = want;
                selChanged = true;
            }
        }
        const int W = width(), H = height();
        bool scrolled = false;
        if (p.x() < 0) {
            scrollAxis(true, -p.x());
            scrolled = true;
        } else if (p.x() > W) {
            scrollAxis(true, -(p.x() - W));
            scrolled = true;
        }
        if (scrolled)
            recalcShowRect(W, H, m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
        scrolled = false;
        if (p.y() < 0) {
            scrollAxis(false, -p.y());
            scrolled = true;
        } else if (p.y() > H) {
            scrollAxis(false, -(p.y() - H));
            scrolled = true;
        }
        if (scrolled)
            recalcShowRect(W, H, m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    if (m_pressStatus == MouseStatus_HScrollSlider || m_pressStatus == MouseStatus_VScrollSlider) {
        const bool horizontal = m_pressStatus == MouseStatus_HScrollSlider;
        const double d = horizontal
                             ? ZtScrollBar::sliderDragDistance(p.x() - m_pressPos.x(), width(), m_scrollSize,
                                                               m_vScroll, m_thumbRect.left, m_thumbRect.right,
                                                               m_minScrollSliderSize)
                             : ZtScrollBar::sliderDragDistance(p.y() - m_pressPos.y(), height(), m_scrollSize,
                                                               m_hScroll, m_thumbRect.top, m_thumbRect.bottom,
                                                               m_minScrollSliderSize);
        scrollAxis(horizontal, -d);
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
        m_pressPos = p;
    }
    const bool leftHeld = event->buttons() & Qt::LeftButton;
    const bool farEnough =
        (std::abs(p.x() - m_operatePos.x()) + std::abs(p.y() - m_operatePos.y())) >= QApplication::startDragDistance();
    switch (m_operate) {
    case 0: {
        MouseStatus status = MouseStatus_Null;
        m_hotItem = getItemIndex(p, status);
        m_moveStatus = status;
        break;
    }
    case 1:
        if (leftHeld && farEnough && m_currItem != -1 && m_frontItems[m_currItem]->selected)
            startDrag(); // runs its own loop until the drag ends
        break;
    case 2:
        if (leftHeld && farEnough)
            startRubberBand(p, selChanged);
        break;
    default:
        break;
    }
    Show();
    if (selChanged)
        emit itemSelectingChanged();
}

void ZtImgThumb::startRubberBand(const QPoint& p, bool& selChanged)
{
    m_selectStartPos = m_operatePos - contentOffset();
    m_pushItem = -1;
    m_operate = 0;
    m_operatePos = QPoint(-1, -1);
    m_pressButton = Qt::NoButton;
    m_pressModifiers = Qt::NoModifier;
    m_pressItem = -1;
    selectOnly(-1, selChanged);
    m_selecting = true;
    updateRubberBand(p);
}

void ZtImgThumb::startDrag()
{
    QList<QUrl> urls;
    for (ZtImgThumbItem* item : m_frontItems)
        if (item->selected)
            urls.append(QUrl::fromLocalFile(item->fileName));

    QDrag* drag = new QDrag(this);
    QMimeData* mime = new QMimeData;
    mime->setUrls(urls);
    drag->setMimeData(mime);

    QImage picture;
    {
        LockHolder hold(m_itemsLock);
        const ZtImgThumbItem* item = m_frontItems[m_currItem];
        if (item->thumbnail)
            picture = *item->thumbnail; // shares the pixels; safe after the lock
        else if (m_itemImage)
            picture = *m_itemImage;
    }
    QPixmap pixmap = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
    if (!pixmap.isNull()) {
        QPainter painter(&pixmap);
        painter.setFont(QFont(QString::fromUtf8(kFontFamily), std::max(1, pixmap.width() / 4)));
        painter.setPen(QColor(0, 0, 0, 200));
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::asprintf("%d", urls.size()));
        painter.end();
        drag->setPixmap(pixmap);
        drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() * 4 / 5));
    }

    m_pushItem = -1;
    m_operate = 0;
    m_operatePos = QPoint(-1, -1);
    m_pressButton = Qt::NoButton;
    m_pressModifiers = Qt::NoModifier;
    m_pressItem = -1;
    Show();
    drag->exec(Qt::CopyAction);
}

void ZtImgThumb::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (isBusy())
        return;
    MouseStatus status = MouseStatus_Null;
    const int index = getItemIndex(event->pos(), status);
    if (status != MouseStatus_Null || index == -1) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    if (index == m_currItem && m_frontItems[index]->selected)
        emit itemDoubleClicked(index);
}

void ZtImgThumb::contextMenuEvent(QContextMenuEvent* event)
{
    if (isBusy())
        return;
    m_pushItem = -1;
    MouseStatus status = MouseStatus_Null;
    const int index = getItemIndex(event->pos(), status);
    if (status == MouseStatus_Null)
        emit contextMenuEvent(index);
}

// ------------------------------------------------------------ keyboard and wheel

void ZtImgThumb::keyPressEvent(QKeyEvent* event)
{
    const int n = itemCount();
    if (isBusy() || n == 0)
        return;
    const Mods mods = currentMods();
    const int oldCurr = m_currItem;
    const int anchor = m_anchorItem;
    int cur = m_currItem;
    bool selChanged = false;
    const int cols = getTotalCols();
    const int rows = getTotalRows();

    switch (event->key()) {
    case Qt::Key_A:
        if (mods == Mods::Ctrl)
            for (ZtImgThumbItem* item : m_frontItems)
                if (!item->selected) {
                    item->selected = true;
                    selChanged = true;
                }
        break;
    case Qt::Key_Home:
    case Qt::Key_End: {
        const int target = event->key() == Qt::Key_Home ? 0 : n - 1;
        if (mods == Mods::None) {
            cur = target;
            selectOnly(cur, selChanged);
        } else if (mods == Mods::Shift && anchor != -1) {
            cur = target;
            selectRange(anchor, cur, selChanged);
        }
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (mods == Mods::Ctrl || m_type == ThumbType_Vertical)
            break;
        const bool left = event->key() == Qt::Key_Left;
        if (mods == Mods::None) {
            if (left && cur > 0) {
                --cur;
                selectOnly(cur, selChanged);
            } else if (!left && cur != -1 && cur < n - 1) {
                ++cur;
                selectOnly(cur, selChanged);
            }
        } else if (anchor != -1) {
            if (cur == -1)
                cur = anchor;
            if (left && cur > 0)
                --cur;
            else if (!left && cur < n - 1)
                ++cur;
            selectRange(anchor, cur, selChanged);
        }
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (mods == Mods::Ctrl || m_type == ThumbType_Horizontal)
            break;
        const bool up = event->key() == Qt::Key_Up;
        if (mods == Mods::None) {
            if (cur != -1) {
                if (up && getItemRow(cur) > 0) {
                    cur -= cols;
                    selectOnly(cur, selChanged);
                } else if (!up && getItemRow(cur) < rows - 1) {
                    cur = std::min(cur + cols, n - 1);
                    selectOnly(cur, selChanged);
                }
            }
        } else if (anchor != -1) {
            if (cur == -1)
                cur = anchor;
            if (up && getItemRow(cur) > 0)
                cur -= cols;
            else if (!up && getItemRow(cur) < rows - 1)
                cur = std::min(cur + cols, n - 1);
            selectRange(anchor, cur, selChanged);
        }
        break;
    }
    default:
        break;
    }

    m_currItem = cur;
    if (cur != -1) {
        finishStep(cur);
        if (cur != oldCurr)
            emit currItemChanged(cur);
    } else {
        Show();
    }
    if (selChanged)
        emit itemSelectingChanged();
}

void ZtImgThumb::keyReleaseEvent(QKeyEvent* event)
{
    (void)event;
}

void ZtImgThumb::focusInEvent(QFocusEvent* event)
{
    (void)event;
}

void ZtImgThumb::focusOutEvent(QFocusEvent* event)
{
    (void)event;
}

void ZtImgThumb::wheelEvent(QWheelEvent* event)
{
    if (isBusy() || m_frontItems.empty())
        return;
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (currentMods() == Mods::Ctrl) {
        if (delta > 0)
            zoomIn();
        else
            zoomOut();
        return;
    }
    const double step = 0.5 * m_itemSize;
    scrollAxis(m_type == ThumbType_Horizontal, delta > 0 ? step : -step);
    recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    hoverRefresh();
    Show();
}

// ------------------------------------------------------------ pointer enter and leave

void ZtImgThumb::enterEvent(QEvent* event)
{
    (void)event;
    m_mouseIn = true;
}

void ZtImgThumb::leaveEvent(QEvent* event)
{
    (void)event;
    m_showSelectRect = false;
    m_selecting = false;
    m_pushItem = -1;
    m_operatePos = QPoint(-1, -1);
    m_operate = 0;
    m_pressButton = Qt::NoButton;
    m_pressModifiers = Qt::NoModifier;
    m_pressItem = -1;
    m_pressStatus = MouseStatus_Null;
    m_pressPos = QPoint(-1, -1);
    m_mouseIn = false;
    m_hotItem = -1;
    m_moveStatus = MouseStatus_Null;
    Show();
}

// ------------------------------------------------------------ drops

void ZtImgThumb::dragEnterEvent(QDragEnterEvent* event)
{
    qDebug("dragEnterEvent");
    if (event->mimeData() && event->mimeData()->hasUrls()) {
        m_dragEnter = true;
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ZtImgThumb::dragMoveEvent(QDragMoveEvent* event)
{
    const int pos = getInsertPos(event->pos(), m_showInsert, m_insertPt1, m_insertPt2);
    if (m_showInsert && pos != m_insertPos) {
        locateInsert(m_insertPt1, m_insertPt2);
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    if (pos != m_insertPos)
        qDebug("current insert pos=%d", pos);
    m_insertPos = pos;
    event->acceptProposedAction();
    Show();
}

void ZtImgThumb::dragLeaveEvent(QDragLeaveEvent* event)
{
    (void)event;
    qDebug("dragLeaveEvent");
    m_insertPos = -1;
    m_showInsert = false;
    m_dragEnter = false;
    Show();
}

void ZtImgThumb::dropEvent(QDropEvent* event)
{
    QStringList fileNames;
    if (event->mimeData())
        for (const QUrl& url : event->mimeData()->urls())
            fileNames.append(url.toLocalFile());
    const int pos = m_insertPos;
    m_showInsert = false;
    m_insertPos = -1;
    m_dragEnter = false;
    hoverRefresh();
    Show();
    event->acceptProposedAction();
    emit drop(event->source(), fileNames, pos);
}
