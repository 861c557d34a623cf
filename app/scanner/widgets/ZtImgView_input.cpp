// The image view's input: the pointer's state and cursor, the colour readout,
// dragging, wheel and keys, and drops.

#include "ZtImgView.h"
#include "ZtBase.h"
#include "ZtImgView_p.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <cstdint>

// ------------------------------------------------------------ pointer

int ZtImgView::getMouseStatus(const QPoint& pos)
{
    // Callers treat 0 as the pointer being on no scroll-bar part; a busy view or a pointer outside
    // the widget always yields 0, so no scroll part reacts then.
    if (isBusy() || !m_mouseIn)
        return 0;
    return ZtScrollBar::hitTest(scrollGeometry(), pos);
}

// Maps a widget point to a page pixel by its proportion across m_showRect. For example, with left
// 100, a shown width of 500 and a 1000-pixel-wide page, x 350 gives dx 250 and fx 250 * 1000 / 500
// = 500. It returns false for points off the page, yet still leaves ix and iy set to whatever they
// computed.
bool ZtImgView::pixelAt(const QPoint& pos, int& ix, int& iy) const
{
    ix = iy = 0;
    const ZtImageInfo info = infoOf(m_image);
    const float w = m_showRect.right - m_showRect.left, h = m_showRect.bottom - m_showRect.top;
    if (info.width == 0 || info.height == 0 || w <= 0 || h <= 0)
        return false;
    // 64-bit products: a wide page at a high zoom overflows 32 bits.
    const int64_t dx = static_cast<int64_t>(static_cast<float>(pos.x()) - m_showRect.left);
    // The offsets are truncated toward zero, so a point less than one widget pixel left of or
    // above the rectangle still maps to column or row 0.
    const int64_t dy = static_cast<int64_t>(static_cast<float>(pos.y()) - m_showRect.top);
    const double fx = static_cast<double>(dx * static_cast<int64_t>(info.width)) / w;
    const double fy = static_cast<double>(dy * static_cast<int64_t>(info.height)) / h;
    // Converting a double outside int's range to int is undefined, so such points are rejected
    // before the casts below.
    if (!(fx > -2147483648.0 && fx < 2147483647.0 && fy > -2147483648.0 && fy < 2147483647.0))
        return false;
    ix = static_cast<int>(fx);
    iy = static_cast<int>(fy);
    return ix >= 0 && ix < static_cast<int>(info.width) && iy >= 0 && iy < static_cast<int>(info.height);
}

// Expects ix and iy inside the page, as pixelAt guarantees. If the pixels cannot be reached, or
// the type is none of these, the text shows RGB 0, 0, 0.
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
            // Four bytes per pixel: the fourth byte is skipped, so any alpha is not shown.
            r = row[4 * static_cast<size_t>(ix)];
            g = row[4 * static_cast<size_t>(ix) + 1];
            b = row[4 * static_cast<size_t>(ix) + 2];
            break;
        case 2:
            r = g = b = row[ix];
            break;
        case 1:
            // A 1-bit row packs eight pixels per byte, with the leftmost pixel in the high bit; a
            // set bit reads as white, as in the image that is painted.
            r = g = b = (row[ix / 8] & (0x80 >> (ix % 8))) ? 255 : 0;
            break;
        default:
            break;
        }
    }
    // For example, pixel (10, 20) with RGB 255, 128, 0 gives "X: 10, Y: 20", "RGB(255, 128, 0)"
    // and "HTML(#FF8000)" on three lines.
    return QString::asprintf("X: %d, Y: %d\nRGB(%d, %d, %d)\nHTML(#%02X%02X%02X)", ix, iy, r, g, b, r, g, b);
}

void ZtImgView::updateMoveStatusAndCursor()
{
    // Reads the cursor position itself rather than taking an event, so zooming and fitting can
    // also call this to refresh the cursor.
    const QPoint p = mapFromGlobal(QCursor::pos());
    m_moveStatus = getMouseStatus(p);
    Qt::CursorShape shape = Qt::ArrowCursor;
    int ix = 0, iy = 0;
    // Order of precedence: panning shows the closed hand; a held scroll part or a drag over the
    // view shows the arrow; the cross appears only over a page pixel, off the scroll bars, with
    // the colour readout on.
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
    // A press on a scroll-bar part is remembered so that moving can drag the slider and releasing
    // can act on the arrow; it never starts panning.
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
    // The slider is dragged in steps: m_pressPos is moved on after each step, so every move
    // applies only the travel since the last one. The page moves against the slider.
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
        // Clamps the moved rectangle so that no gap opens at either edge of a page larger than the
        // view.
        recalcShowRect(width(), height(), m_scrollSize, m_hScroll, m_vScroll, m_showImage, m_showRect);
        Show();
        m_pressPos = p;
    } else if (m_operate == 1) {
        // While panning, the page follows the pointer one widget pixel per pixel.
        const float dx = static_cast<float>(p.x() - m_operatePos.x());
        const float dy = static_cast<float>(p.y() - m_operatePos.y());
        m_showRect.left += dx;
        m_showRect.right += dx;
        m_showRect.top += dy;
        m_showRect.bottom += dy;
        recalcShowRect(width(), height(), m_scrollSize, m_hScroll, m_vScroll, m_showImage, m_showRect);
        Show();
        m_operatePos = p;
        // Returning here leaves the readout and the closed-hand cursor as they were for as long as
        // the pan lasts.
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
            // A quarter or half turn may still be writing the pixels on the pool. Waiting can also
            // revert a failed turn and change the page, so m_image is tested again.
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
    // An arrow acts only when it is released over the same part it was pressed on; with no part
    // held and none under the pointer, the default case leaves the page in place.
    if (part == held) {
        const double w = static_cast<double>(m_showRect.right) - m_showRect.left;
        const double h = static_cast<double>(m_showRect.bottom) - m_showRect.top;
        bool moved = true;
        switch (held) {
        case ZtScrollBar::Part_HScrollLeft:
            // Each arrow moves the page by a tenth of its shown size. With a shown width of 800,
            // Left moves the page 80 pixels to the right.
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
        // A double click on a scroll bar goes to QWidget's handling and does not count as a double
        // click on the page.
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
    // Uses the vertical wheel if it turned, and otherwise the horizontal one.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const int part = getMouseStatus(p);
    // These range tests take the horizontal parts, and then the vertical ones, as consecutive
    // values of ZtScrollBar's parts.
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
        // Away from the scroll bars the wheel zooms about the pointer, which keeps its place on
        // the page.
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
    // Leaving ends any pan, even though no release arrived, and clears the readout.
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
    ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "image view: drag enters");
    // Only drags that carry URLs are taken. m_dragEnter keeps the arrow cursor and hides the
    // readout until the drop, the leave or a release.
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
    ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "image view: drag leaves");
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
