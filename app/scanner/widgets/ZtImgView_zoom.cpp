// The image view's geometry: the shown rectangle, fitting and zooming, and
// quarter and half turns of the page.

#include "ZtImgView.h"
#include "ZtImgView_p.h"

#include <QGuiApplication>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>

// ------------------------------------------------------------ scale

double ZtImgView::currentScale() const
{
    // Reports the shown width over the page width. For example, a 2000-pixel-wide page shown 500
    // wide gives 0.25; with no page the result is 0.
    const ZtImageInfo info = infoOf(m_image);
    if (info.width == 0)
        return 0.0;
    return (m_showRect.right - m_showRect.left) / static_cast<double>(info.width);
}

void ZtImgView::fitToWindow()
{
    const ZtImageInfo info = infoOf(m_image);
    // Fitting always drops both scroll bars, because the fitted page is never larger than the
    // window.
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
    // Three cases. A page that fits is centred at its own size; otherwise the page is scaled so
    // its tighter side fills the window. For example, with an 800x600 window and a 2000x1000 page,
    // 600*2000 is not less than 800*1000, so the height is 800*1000/2000 = 400, spanning the full
    // width, with top 100.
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
    // A rectangle narrower than 0.001 on either side is reported as invalid and all zero.
    if (r.right - r.left >= 0.001f && r.bottom - r.top >= 0.001f) {
        valid = true;
        rect = r;
    }
}

// Resizes while keeping the point's place fixed, or the centre when no point is given. For
// example, with left 100, width 400, point x 300 and newW 800, left becomes 300 - 200 * 2 = -100.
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
    // A vertical bar takes width and a horizontal bar takes height from the area the page may
    // fill.
    const float V = static_cast<float>(vScroll ? W - s : W);
    const float U = static_cast<float>(hScroll ? H - s : H);
    // Clamps one axis. A page shorter than the extent is centred; otherwise the far edge may not
    // fall short of the extent, and the near edge may not pass 0. For example, with extent 800,
    // left -300 and right 700: right becomes 800 and left -200.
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
    // Once one bar is shown, the other appears as soon as the page exceeds the window less that
    // bar's thickness. For example, with 800x600, s 16 and a 900x590 page, both bars show because
    // 590 > 584.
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
    // realSize reports exactly 1.0 rather than the ratio worked out from float edges.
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
    // Width fills the view but never drops below the fitted size or grows past 20 times the page;
    // height follows the page's aspect ratio.
    auto sizesFor = [&](int viewW, float& newW, float& newH) {
        newW = std::min(20.0f * iw, std::max(fitW, static_cast<float>(viewW)));
        newH = std::min(20.0f * ih, std::max(fitH, static_cast<float>(ih) * viewW / iw));
    };
    float newW = 0, newH = 0;
    sizesFor(W, newW, newH);
    m_hScroll = m_vScroll = false;
    // A vertical bar narrows the view, so the sizes are worked out again for W - s. If that
    // narrower page fits, no bar is shown and the first sizes stand. For example, 800x600 with a
    // 1000x2000 page gives 800x1600, then 784x1568, which still needs the bar.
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
    // Exact equality, so Ctrl together with another modifier counts as no Ctrl. Ctrl steps by 1%
    // of the page's size, while a plain step scales by 1.2.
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
    // Already at the limit (20 times the page when zooming in, the fitted size when zooming out):
    // nothing changes and 0 is returned.
    if (std::fabs(limitW - cw) <= 0.001f && std::fabs(limitH - ch) <= 0.001f)
        return 0;

    float targetW = limitW, targetH = limitH;
    const bool inside = in ? (newW <= limitW - 0.001f && newH <= limitH - 0.001f)
                           : (newW >= limitW + 0.001f && newH >= limitH + 0.001f);
    // The step snaps to the limit when it would reach or cross it, or when it rounds to the same
    // percentage. For example, with a 1000-wide page fitted at 480 and shown at 578, zooming out
    // gives 481.7, which is 48% like the limit, so the width becomes 480.
    if (inside && nearestInt(100.0 * newW / iw) != nearestInt(100.0 * limitW / iw)) {
        targetW = newW;
        targetH = newH;
    }
    // Scroll bars are chosen from the target size before resizing, so the clamp in finishZoom uses
    // the right extents.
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
    // Searches from the back for the first copy whose longer side reaches half of
    // kDirectPaintSide. For example, copies of 2000, 1000, 500 and 250 pick 1000. When none
    // reaches it, the front copy is used.
    for (auto it = m_reduced.rbegin(); it != m_reduced.rend() && !standIn; ++it)
        if (std::max(it->width(), it->height()) >= kDirectPaintSide / 2)
            standIn = &*it;
    if (!standIn && !m_reduced.empty())
        standIn = &m_reduced.front();
    if (!standIn)
        return QImage();
    // A rotation by positive degrees turns clockwise on screen, so Right is 90 and Left is 270.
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
    // A quarter turn swaps the sides, so a 2480x3508 page becomes 3508x2480; the resolutions are
    // swapped to match below.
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

    // A small page is turned at once. Only when the turn succeeds is the old page released and the
    // turned one adopted.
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
        // source keeps the unturned pixels alive for the job; before makes this turn wait for the
        // previous pending turn. unturned stays the page from before the first of a chain of
        // pending turns, so revertTurns goes back to it.
        std::shared_ptr<Pixels> source = m_pixels;
        std::shared_ptr<Ready> before = m_pending;
        std::shared_ptr<Pixels> unturned = m_pendingSource ? m_pendingSource : m_pixels;
        ZtByte* data = nullptr;
        ZtBase_GetImageData(turned, &data);
        const ZtImageInfo target = infoOf(turned);
        releaseImage();
        adopt(turned);
        // Later turns capture this as their before, and settle and getImage wait on it.
        m_pending = std::make_shared<Ready>();
        m_pendingSource = std::move(unturned);
        if (!standIn.isNull())
            m_reduced.push_back(std::move(standIn));
        startPaintJob([source, before, data, target, turnInto]() {
            // If an earlier turn failed, this one fails too, so the whole chain falls back to the
            // page before it.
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
    // A quarter turn changes the page's shape, so the view is fitted again; a half turn keeps the
    // geometry and only repaints.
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
