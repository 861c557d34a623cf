// The thumbnail list's input: pointer state, mouse, rubber band and drags,
// keyboard, wheel, focus, and drops.

#include "ZtImgThumb.h"
#include "ZtBase.h"
#include "ZtImgThumb_p.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// Puts the pointer state back to idle: no rubber band, insert marker, drag-enter flag, pushed
// item, armed operation or recorded press. It leaves m_mouseIn, m_hotItem and m_moveStatus alone;
// leaveEvent clears those as well.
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

// Runs the leave handling directly. leaveEvent never reads its argument, so passing null works.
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
    // A press on a scroll-bar part finds no item but gets a non-null status. Only the left button
    // records that part and position, for arrow clicks on release and slider dragging on move.
    // m_pressButton stays as reset left it, so the release makes no selection change.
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
    // The modifiers are read now and kept for the release. The release compares them for exact
    // equality, so Ctrl+Shift counts as neither Ctrl nor Shift.
    m_pressModifiers = QGuiApplication::keyboardModifiers();
    m_pressItem = index;
    if (index == -1) {
        // A left press on empty space with items present arms operation 2. mouseMoveEvent turns it
        // into a rubber band once the pointer has moved the drag distance.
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
        // A Ctrl right-click changes nothing here. A right-click on an unselected item makes it
        // the only selection. On a selected item it keeps the group, so the context menu acts on
        // all of them.
        if (mods != Mods::Ctrl) {
            if (!m_frontItems[index]->selected)
                selectOnly(index, selChanged);
            m_currItem = m_pushItem = m_anchorItem = index;
        }
    } else {
        if (mods == Mods::Ctrl) {
            // Ctrl only moves the current item and the anchor. The toggle of the item's selection
            // happens on release.
            m_currItem = m_pushItem = m_anchorItem = index;
        } else if (mods == Mods::Shift) {
            // Shift selects from the anchor to the clicked item and leaves the anchor where it
            // was. Successive Shift-clicks therefore all extend from the same origin.
            if (m_anchorItem == -1)
                selectOnly(index, selChanged);
            else
                selectRange(m_anchorItem, index, selChanged);
            m_currItem = m_pushItem = index;
        } else {
            // A plain click on an already selected item keeps the whole selection so it can be
            // dragged. The release then narrows the selection to this item unless a drag started.
            if (!m_frontItems[index]->selected)
                selectOnly(index, selChanged);
            m_currItem = m_pushItem = m_anchorItem = index;
        }
        // Arms operation 1. mouseMoveEvent starts a file drag from it after the drag distance.
        if (button == Qt::LeftButton) {
            m_operate = 1;
            m_operatePos = p;
        }
    }
    finishStep(index);
    // currItemChanged fires only when the current item really moved. A left press on the item that
    // was already current sends currItemPressedAgain instead.
    if (m_currItem != oldCurr)
        emit currItemChanged(m_currItem);
    else if (button == Qt::LeftButton && index == oldCurr)
        emit currItemPressedAgain(index);
    if (selChanged)
        emit itemSelectingChanged();
}

void ZtImgThumb::mouseReleaseEvent(QMouseEvent* event)
{
    // The press state is copied before reset() clears it. startDrag and startRubberBand clear
    // m_pressButton themselves, so after a drag or a band the release applies no click selection.
    const MouseStatus pressStatus = m_pressStatus;
    const Qt::MouseButton button = m_pressButton;
    const Qt::KeyboardModifiers modifiers = m_pressModifiers;
    const int pressItem = m_pressItem;
    reset();

    bool selChanged = false;
    if (button == Qt::RightButton) {
        // A plain right-click on empty space clears the selection.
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
    // An arrow acts only if the release lands on the same part that was pressed. It scrolls half
    // an item, for example 60 pixels at item size 120. A positive distance moves the content right
    // or down, which reveals earlier items.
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
    // Converts the pointer to content coordinates and orders the corners, so dragging up or left
    // works too. The right and bottom edges are exclusive.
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
        // The band replaces the selection rather than adding to it. Every item whose rectangle,
        // including its text band, intersects the band is selected and every other item is
        // deselected. A zero-width or zero-height band selects nothing.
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
        // Auto-scrolls while the pointer is outside the widget, by as far as it is outside. For
        // example, p.x() = -15 scrolls by +15, revealing content to the left. Each axis is clamped
        // on its own.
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
        // Converts the pointer's movement along the bar into content distance. It is negated
        // because the content moves opposite to the slider. m_pressPos is then moved to p, so each
        // move uses only the new delta.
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
    // The distance is measured from the point where the operation was armed, as |dx| + |dy|.
    const bool farEnough =
        (std::abs(p.x() - m_operatePos.x()) + std::abs(p.y() - m_operatePos.y())) >= QApplication::startDragDistance();
    switch (m_operate) {
    // With nothing armed, the move is a hover: it updates the hot item and the hovered scroll part
    // used by painting.
    case 0: {
        MouseStatus status = MouseStatus_Null;
        m_hotItem = getItemIndex(p, status);
        m_moveStatus = status;
        break;
    }
    case 1:
        // A drag needs the current item to be selected. After a Ctrl press the item is unselected
        // until release, so no drag starts.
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
    // The band is anchored at the original press point, not at p. The press state is cleared so
    // the release does not apply a click selection, and the existing selection is dropped first.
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
    // Every selected item is carried as a local-file URL, in list order.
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
        // The current item's thumbnail, or the placeholder, is read under m_itemsLock. The number
        // of files is then printed over it in a font a quarter of the image width, with a minimum
        // size of 1.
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

    // The press state is cleared before exec() because exec() blocks until the drop. Without this,
    // the release that ends the drag would be taken as a click.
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
    // Double-clicks on scroll bars or empty space go to QWidget. An item reports only when it is
    // current and selected, which a plain press has already ensured.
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
    // Clears the push highlight. The index is -1 on empty space. Nothing is emitted over a scroll
    // bar.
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
        // Ctrl+A selects every item without moving the current item or the anchor.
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
        // Left and Right do nothing with Ctrl or in the vertical layout. Without modifiers, they
        // do nothing when there is no current item.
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
            // With a modifier and no current item, the step starts from the anchor. The selection
            // becomes the anchor-to-cur range.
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
        // Up and Down do nothing with Ctrl or in the horizontal layout.
        if (mods == Mods::Ctrl || m_type == ThumbType_Horizontal)
            break;
        const bool up = event->key() == Qt::Key_Up;
        if (mods == Mods::None) {
            if (cur != -1) {
                if (up && getItemRow(cur) > 0) {
                    cur -= cols;
                    selectOnly(cur, selChanged);
                } else if (!up && getItemRow(cur) < rows - 1) {
                    // Moving down into a short last row lands on the last item. For example, with
                    // n = 10 and cols = 4, from item 6 the target is 10, which becomes 9.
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

    // finishStep runs only when there is a current item. Otherwise the widget is just repainted.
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
    // Uses the vertical wheel delta and falls back to the horizontal one, for example on a tilt
    // wheel.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (currentMods() == Mods::Ctrl) {
        // With Ctrl, the wheel zooms by a factor of 1.2 per notch.
        if (delta > 0)
            zoomIn();
        else
            zoomOut();
        return;
    }
    const double step = 0.5 * m_itemSize;
    // The horizontal layout scrolls sideways; the grid and vertical layouts scroll vertically. A
    // positive delta moves the content down or right by half an item.
    scrollAxis(m_type == ThumbType_Horizontal, delta > 0 ? step : -step);
    recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    hoverRefresh();
    Show();
}

// ------------------------------------------------------------ pointer enter and leave

void ZtImgThumb::enterEvent(QEvent* event)
{
    (void)event;
    // getItemIndex returns -1 while this flag is false, so hover and hit tests work only after the
    // pointer has entered.
    m_mouseIn = true;
}

void ZtImgThumb::leaveEvent(QEvent* event)
{
    (void)event;
    // Clears the same press state as reset(), plus hover and mouse-in. The insert marker and
    // drag-enter flag are kept; dragLeaveEvent clears those.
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
    ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "thumbnails: drag enters");
    // Only drags that carry URLs are accepted. m_dragEnter lets getInsertPos compute positions.
    if (event->mimeData() && event->mimeData()->hasUrls()) {
        m_dragEnter = true;
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ZtImgThumb::dragMoveEvent(QDragMoveEvent* event)
{
    // Computes the slot and marker under the pointer. When the slot changes, the view scrolls so
    // the marker is visible and is then clamped. The position is logged only when it changes.
    const int pos = getInsertPos(event->pos(), m_showInsert, m_insertPt1, m_insertPt2);
    if (m_showInsert && pos != m_insertPos) {
        locateInsert(m_insertPt1, m_insertPt2);
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    if (pos != m_insertPos)
        ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "thumbnails: insert position %d", pos);
    m_insertPos = pos;
    // The action is accepted even when pos is -1, such as over a scroll bar.
    event->acceptProposedAction();
    Show();
}

void ZtImgThumb::dragLeaveEvent(QDragLeaveEvent* event)
{
    (void)event;
    ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "thumbnails: drag leaves");
    m_insertPos = -1;
    m_showInsert = false;
    m_dragEnter = false;
    Show();
}

void ZtImgThumb::dropEvent(QDropEvent* event)
{
    QStringList fileNames;
    // Non-file URLs turn into empty strings through toLocalFile.
    if (event->mimeData())
        for (const QUrl& url : event->mimeData()->urls())
            fileNames.append(url.toLocalFile());
    // The slot is taken before it is cleared. It can be -1 if the last move was over a scroll bar.
    // source() is null for drags from other applications.
    const int pos = m_insertPos;
    m_showInsert = false;
    m_insertPos = -1;
    m_dragEnter = false;
    hoverRefresh();
    Show();
    event->acceptProposedAction();
    emit drop(event->source(), fileNames, pos);
}
