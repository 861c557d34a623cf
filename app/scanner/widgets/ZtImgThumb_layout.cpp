// The thumbnail list's layout: item size, geometry, scrolling, scroll bars,
// painting and hit tests.

#include "ZtImgThumb.h"
#include "ZtImgThumb_p.h"

#include "ZtUIGlobal.h"

#include <QPainter>

#include <algorithm>

// ------------------------------------------------------------ size parameters

ZtResult ZtImgThumb::setGapSize(int size)
{
    // Hands the field and the range 0 to 40 to checkedSet.
    return checkedSet(m_gapSize, size, 0, 40);
}

ZtResult ZtImgThumb::setItemTextHeight(int height)
{
    return checkedSet(m_itemTextHeight, height, 0, 40);
}

ZtResult ZtImgThumb::setItemSize(int size)
{
    // Checks against a copy, so m_itemSize is written only under m_itemSizeLock. It returns early
    // on a nonzero result or an unchanged size. It does not re-layout or repaint, unlike zoomTo.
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
    // Returns 1 while busy. Changing the type resets the content rectangle to the origin, so the
    // scroll position is lost. With no items, m_showThumb stays false.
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
    // The result is truncated: 100 becomes 120, and 200 becomes 240. At 240, zoomTo clamps back to
    // 240 and returns 1.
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
    // The wanted size is clamped to 60–240. After a change, the layout keeps its position, the
    // hover is refreshed and the items are queued again.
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
    // Computes the content size and which bars are needed. Horizontal example: n = 5, g = 10, I =
    // 100, T = 20 gives 10 + 5×110 = 560 by 140. A vertical bar takes s pixels of width, so a
    // horizontal bar is then needed if the content is wider than W − s, and the same holds the
    // other way round.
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
    // The grid fits as many columns as the width allows, at least 1 and at most n. For example, W
    // = 500 gives (490)/110 = 4 columns and a width of 450. Ten items make 3 rows, 10 + 3×130 =
    // 400 high. If a vertical bar is needed, the columns are refitted to W − s.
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
    // Example with extent 500 and span [-50, 250]: far becomes 500 and near becomes 200. Since
    // near is then above 0, the span is shifted to [0, 300]. A span at least 500 long is only
    // pulled back until its far edge reaches 500.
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
    // The visible area excludes the bars. A single-row or single-column strip is centred across
    // when no bar is needed that way. For example, availH = 300 and h = 140 put the top at 80.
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
    // In the grid, the width equals g + c(I + g), so this ratio is the column count. Rounding
    // absorbs floating error. The rows below use the item height plus text.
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
    // Only the last grid row can be short. For example, n = 10, cols = 4 and row 2 give min(4, 2)
    // = 2.
    return std::min(cols, n - row * cols);
}

// Returns the top-left corner in content coordinates, without scrolling. Callers add
// contentOffset().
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

// Moves the content rectangle without clamping. Callers follow it with recalcShowRect.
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
    // Example with g = 10 and limit = 490: [-30, 70] returns 40, putting the item at 10. [450,
    // 550] returns -60. A span that cannot fit with a gap at each side returns 0.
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
    // The limits leave a gap on each side of the visible area, excluding any scroll bar.
    const QPoint p = getItemPos(index) + contentOffset();
    const int vbar = m_vScroll ? m_scrollSize : 0, hbar = m_hScroll ? m_scrollSize : 0;
    scrollAxis(true, locateAxis(p.x(), p.x() + m_itemSize, m_gapSize, width() - vbar - m_gapSize));
    scrollAxis(false, locateAxis(p.y(), p.y() + m_itemSize + m_itemTextHeight, m_gapSize,
                                 height() - hbar - m_gapSize));
}

void ZtImgThumb::locateInsert(const QPoint& pt1, const QPoint& pt2)
{
    const QPoint off = contentOffset();
    // The marker is a segment, so one of its axes spans zero width.
    const int x0 = std::min(pt1.x(), pt2.x()) + off.x(), x1 = std::max(pt1.x(), pt2.x()) + off.x();
    const int y0 = std::min(pt1.y(), pt2.y()) + off.y(), y1 = std::max(pt1.y(), pt2.y()) + off.y();
    const int vbar = m_vScroll ? m_scrollSize : 0, hbar = m_hScroll ? m_scrollSize : 0;
    scrollAxis(true, locateAxis(x0, x1, m_gapSize, width() - vbar - m_gapSize));
    scrollAxis(false, locateAxis(y0, y1, m_gapSize, height() - hbar - m_gapSize));
}

// ------------------------------------------------------------ scroll bars

ZtScrollBar::Geometry ZtImgThumb::scrollGeometry() const
{
    // Scroll-bar geometry follows the content rectangle. Drawing and the two hit tests all use
    // this one geometry.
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
    // Resizing drops any press, band or insert marker in progress, then refits the layout while
    // keeping its position.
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
    QStringList shown;   // items in view
    if (m_showThumb) {
        // Only items whose rectangle meets the widget are drawn. They are collected as shown, and
        // those still lacking a thumbnail are collected as waiting.
        for (int i = 0; i < itemCount(); ++i) {
            const QRect r = itemRect(i);
            if (!r.intersects(widgetRect))
                continue;
            shown << m_frontItems[i]->fileName;
            const int x = r.x(), y = r.y();
            {
                // The lock is held while the thumbnail pointer and its size are read. The
                // placeholder is drawn from m_itemImage, sized by m_defItemImage.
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
                    // Images that fit are centred at their own size. For example, I = 100, x = 10
                    // and w0 = 80 span 20 to 99. Larger portrait images are scaled to height I, so
                    // 300×600 gets width 50; others are scaled to width I. The products use long
                    // long so they cannot overflow int.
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
            // Draws the 1-based index faintly over the image. The file name goes in the text band
            // below.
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
            // Selected items are darkened. Hover and push shading apply only to unselected items,
            // and the current item gets an outline.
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
    // The insert line and the band are kept in content coordinates and shifted by the offset here.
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
    if (shown != m_shownFiles) {
        // Told once the paint is over: what follows the files shown may
        // look at the disk, which a paint never does.
        m_shownFiles = shown;
        QMetaObject::invokeMethod(this, &ZtImgThumb::shownFilesChanged, Qt::QueuedConnection);
    }
}

// ------------------------------------------------------------ hit tests

int ZtImgThumb::getItemIndex(const QPoint& pos, MouseStatus& status)
{
    status = MouseStatus_Null;
    // Returns -1 when there are no items, while busy, or while the pointer is outside. A
    // scroll-bar part is converted by value into MouseStatus. Otherwise the first item whose
    // rectangle contains the point wins.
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
    // Returns -1 without an entered drag or over a scroll bar. It returns 0 with no items shown,
    // and then valid stays false, so no marker is drawn.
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
            // The slot is the first item whose centre lies past the pointer, with the marker half
            // a gap before it. For example, g = 10 and I = 100 give centres at 60 and 170; px =
            // 100 gives slot 1, with the marker at x = 115. Past every centre, the slot is n and
            // the marker goes after the last item.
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
            // The grid first picks the first row whose bottom plus half a gap lies below the
            // pointer, then the slot within that row by centre. Right of every centre, the slot is
            // last + 1 and the marker goes after that row's last item.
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
