// The thumbnail list: construction, the items it holds, the current item and
// the selection.

#include "ZtImgThumb.h"
#include "ZtImgThumb_p.h"

#include <QCursor>

#include <algorithm>

// ------------------------------------------------------------ construction

ZtImgThumb::ZtImgThumb(QWidget* parent) : QWidget(parent)
{
    Q_INIT_RESOURCE(widgets);
    // The locks and the event are created before the worker thread starts with this as its
    // argument.
    ZtBase_CreateLock(&m_itemsLock);
    ZtBase_CreateLock(&m_pendingLock);
    ZtBase_CreateLock(&m_itemSizeLock);
    ZtBase_CreateEvent(0, 0, &m_threadEvent);
    ZtBase_OpenThread(ThreadFunc, this, &m_thread);

    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MouseTracking, true);
    setAcceptDrops(true);
    // The cast picks the parameterless updateItem. The queued connection makes an emit from any
    // thread run on_updateItem later on this widget's thread.
    connect(this, static_cast<void (ZtImgThumb::*)()>(&ZtImgThumb::updateItem), this, &ZtImgThumb::on_updateItem,
            Qt::QueuedConnection);
    // Single-shot, so each start schedules one call of showStoredThumbnails.
    m_storedRepaintTimer.setSingleShot(true);
    connect(&m_storedRepaintTimer, &QTimer::timeout, this, &ZtImgThumb::showStoredThumbnails);
}

ZtImgThumb::~ZtImgThumb()
{
    // The owner may be half destroyed when its children go (a window deletes
    // its children after its own destructor ran): nothing emitted from here
    // may reach it.
    blockSignals(true);
    // Items are removed while signals are blocked, and the keep-file flag leaves their files in
    // place.
    removeAllItems(ThumbRemoveFlag_KeepFile);

    // Loading stops before the thread closes, and the thread closes before the event and locks are
    // destroyed, in reverse order of creation.
    stopLoading();
    ZtBase_CloseThread(m_thread);
    m_thread = nullptr;

    delete m_itemImage;
    delete m_defItemImage;

    ZtBase_DestroyEvent(m_threadEvent);
    ZtBase_DestroyLock(m_itemSizeLock);
    ZtBase_DestroyLock(m_pendingLock);
    ZtBase_DestroyLock(m_itemsLock);
}

// ------------------------------------------------------------ small helpers

bool ZtImgThumb::isBusy() const
{
    // Any of these makes the setters below refuse with result 1: a held mouse press, a non-zero
    // m_operate, a drag over the widget, or m_selecting.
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
    // Each item is a square of m_itemSize with its text band below it.
    return QRect(p.x(), p.y(), m_itemSize, m_itemSize + m_itemTextHeight);
}

// changed is only ever set, never cleared, so callers can collect several steps in one flag; an
// index of -1 deselects every item.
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

// The range is inclusive and its ends may come in either order: selectRange(5, 2) selects 2 to 5
// and deselects the rest.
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
    // The count has already shrunk by one here. With 4 items, moving from 1 to 3 leaves 3 items,
    // and since 3 >= 3 the item is appended.
    if (to >= itemCount())
        m_frontItems.push_back(item);
    else
        m_frontItems.insert(m_frontItems.begin() + to, item);
}

void ZtImgThumb::hoverRefresh()
{
    MouseStatus status = MouseStatus_Null;
    // Recomputed from the cursor's current position, because a layout change can move items under
    // a mouse that has not moved.
    m_hotItem = getItemIndex(mapFromGlobal(QCursor::pos()), status);
    m_moveStatus = status;
}

// Keeps m_thumbRect's left and top and recomputes only its right and bottom; with nothing to show,
// the rect is reset and m_showThumb cleared.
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
    // An index out of range, or a hidden list, skips scrolling to the item, but the hover still
    // refreshes and the list repaints.
    if (index >= 0 && index < itemCount() && m_showThumb) {
        locateItem(index);
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    hoverRefresh();
    Show();
}

void ZtImgThumb::Show()
{
    // repaint() paints immediately instead of queueing the way update() does.
    repaint();
}

// ------------------------------------------------------------ reading items

ZtResult ZtImgThumb::getItemCount(int* count)
{
    // Across these getters and setters, 0 is success, 1 is busy, and 3 is a null pointer or an
    // index outside 0 to count - 1.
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
    // The first item with that file name wins; -1 when none matches.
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
    // The anchor is set even when the index is already current, so a later range selection starts
    // from it.
    m_anchorItem = index;
    selectOnly(index, selChanged);
    // Scrolling and repainting come before the signals, so receivers find the widget already
    // showing the new state.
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
    // No index check is needed: -1 clears the current item and every selection.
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
    // Only a real change repaints and emits; the current item and the anchor stay as they are.
    if (m_frontItems[index]->selected != select) {
        m_frontItems[index]->selected = select;
        Show();
        emit itemSelectingChanged();
    }
    return 0;
}
