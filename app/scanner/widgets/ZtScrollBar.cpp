/*
 * Lays out, hit-tests, scrolls and paints two self-drawn scroll bars from one Geometry value.
 * Every rectangle is rebuilt from the Geometry alone, so hitTest, draw and the host's get...Pos
 * accessors agree whenever they are given the same Geometry. sliderDragDistance repeats
 * sliderSpan's arithmetic, so a drag moves the content by what the slider shows. ZtScrollBarHost
 * owns heap copies of the bar images and holds the two sizes. Its setters refuse changes while the
 * widget is busy or shows content, and scrollImages lends raw pointers that a later setter may
 * delete.
 */
#include "ZtScrollBar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Start and length of a slider along a track (pixels from the track start).
void sliderSpan(int length, int s, bool otherShown, double nearEdge, double farEdge, int minSlider, int& start,
                int& sliderLength)
{
    // The track lies between the two arrows, each s long, and also stops before the corner square
    // when the other bar is shown; view is the visible content length on this axis. Example:
    // length 200, s 16, other bar shown: track 152, view 184.
    const double track = otherShown ? length - 3 * s : length - 2 * s;
    const double view = otherShown ? length - s : length;
    const double shown = farEdge - nearEdge;
    // Content of no extent, or a widget too short for its arrows, gives a slider that fills
    // whatever track there is at the track start; a negative track is clamped to 0.
    if (shown <= 0 || track <= 0) {
        start = 0;
        sliderLength = std::max(0, static_cast<int>(track));
        return;
    }
    // The content's shown pixels are mapped onto the track, and -nearEdge is how far the content
    // has been scrolled. Example: view 184, content edges -200 and 536 (shown 736), track 152:
    // start round(200*152/736) = 41, end round(384*152/736) = 79, slider 38 pixels.
    start = ZtScrollBar::nearest(-nearEdge * track / shown);
    const int end = ZtScrollBar::nearest((view - nearEdge) * track / shown);
    sliderLength = end - start;
    // A slider shorter than minSlider is lengthened, and its start is then spread over the track
    // less minSlider, so that at the furthest scroll (-nearEdge equal to room) it ends exactly at
    // the track end. Example: minSlider 40 in the case above, room 552: start runs from 0 to 112,
    // and is 41 at the scroll of 200.
    if (sliderLength < minSlider) {
        sliderLength = minSlider;
        const double room = shown - view;
        // Content no longer than the view leaves no room to scroll, so the lengthened slider stays
        // at the track start.
        start = room > 0 ? ZtScrollBar::nearest(-nearEdge * (track - minSlider) / room) : 0;
    }
}

// The flat grey used when no image is set. look must be 0, 1 or 2 since it indexes both tables,
// and in each look the slider is darker than the arrows.
QColor fillColour(int look, bool slider)
{
    // look: 0 normal, 1 hot, 2 pressed
    static const int arrow[3] = {220, 180, 140};
    static const int sliderFill[3] = {180, 140, 100};
    const int v = slider ? sliderFill[look] : arrow[look];
    return QColor(v, v, v);
}

// Look of one part of a bar whose parts are first..first+3 (track, slider,
// two arrows), by the held and the hot part.
int lookOf(int part, int first, int pressStatus, int moveStatus)
{
    // Only the held part itself gets the pressed look; every other part of a bar that is held or
    // hovered anywhere gets the hot look. Example for the horizontal bar (first 1): holding the
    // slider (2) gives the slider look 2 and both arrows look 1, while the vertical bar stays at
    // 0.
    if (pressStatus == part)
        return 2;
    const bool barHeld = pressStatus >= first && pressStatus <= first + 3;
    const bool barHot = moveStatus >= first && moveStatus <= first + 3;
    return (barHeld || barHot) ? 1 : 0;
}

// Stretches the whole image without nine-slice borders; used for the arrows and the corner square.
void drawWhole(QPainter& p, const QRect& r, const QImage* image, const QColor& fill)
{
    if (image)
        p.drawImage(r, *image);
    else
        p.fillRect(r, fill);
}

} // namespace

// Halves round away from zero, as with std::round: 2.5 gives 3, -2.5 gives -3. sliderSpan and
// sliderDragDistance both use it, so they round alike.
int ZtScrollBar::nearest(double v)
{
    return static_cast<int>(std::round(v));
}

// Rectangles are built from inclusive corners, so a right edge of left + s - 1 gives a width of s.
QRect ZtScrollBar::hLeftRect(const Geometry& g)
{
    const int s = g.scrollSize;
    return QRect(QPoint(0, g.height - s), QPoint(s - 1, g.height - 1));
}

// With the vertical bar shown, the right arrow moves left by one s, out of the corner square.
QRect ZtScrollBar::hRightRect(const Geometry& g)
{
    const int s = g.scrollSize, W = g.width, H = g.height;
    if (g.vScroll)
        return QRect(QPoint(W - 2 * s, H - s), QPoint(W - s - 1, H - 1));
    return QRect(QPoint(W - s, H - s), QPoint(W - 1, H - 1));
}

// The track rectangle spans the arrows too; hitTest relies on testing the arrows before it.
QRect ZtScrollBar::hTrackRect(const Geometry& g)
{
    const int s = g.scrollSize, W = g.width, H = g.height;
    return QRect(QPoint(0, H - s), QPoint(g.vScroll ? W - s - 1 : W - 1, H - 1));
}

// The offsets from sliderSpan count from the track start, hence the extra s for the left arrow. A
// length of 0 yields a rectangle whose right edge lies left of its left edge.
QRect ZtScrollBar::hSliderRect(const Geometry& g)
{
    const int s = g.scrollSize;
    int start = 0, len = 0;
    sliderSpan(g.width, s, g.vScroll, g.left, g.right, g.minSliderSize, start, len);
    return QRect(QPoint(s + start, g.height - s), QPoint(s + start + len - 1, g.height - 1));
}

QRect ZtScrollBar::vTopRect(const Geometry& g)
{
    const int s = g.scrollSize, W = g.width;
    return QRect(QPoint(W - s, 0), QPoint(W - 1, s - 1));
}

QRect ZtScrollBar::vBottomRect(const Geometry& g)
{
    const int s = g.scrollSize, W = g.width, H = g.height;
    if (g.hScroll)
        return QRect(QPoint(W - s, H - 2 * s), QPoint(W - 1, H - s - 1));
    return QRect(QPoint(W - s, H - s), QPoint(W - 1, H - 1));
}

QRect ZtScrollBar::vTrackRect(const Geometry& g)
{
    const int s = g.scrollSize, W = g.width, H = g.height;
    return QRect(QPoint(W - s, 0), QPoint(W - 1, g.hScroll ? H - s - 1 : H - 1));
}

QRect ZtScrollBar::vSliderRect(const Geometry& g)
{
    const int s = g.scrollSize;
    int start = 0, len = 0;
    sliderSpan(g.height, s, g.hScroll, g.top, g.bottom, g.minSliderSize, start, len);
    return QRect(QPoint(g.width - s, s + start), QPoint(g.width - 1, s + start + len - 1));
}

QRect ZtScrollBar::cornerRect(const Geometry& g)
{
    const int s = g.scrollSize;
    return QRect(QPoint(g.width - s, g.height - s), QPoint(g.width - 1, g.height - 1));
}

// Order matters here. The slider and arrows lie inside the track rectangle, so they are tested
// first. The corner square lies outside both tracks (each stops s short of it), so it is tested
// last. A point on no bar gives Part_Null.
int ZtScrollBar::hitTest(const Geometry& g, const QPoint& pos)
{
    if (g.hScroll) {
        if (hSliderRect(g).contains(pos))
            return Part_HScrollSlider;
        if (hLeftRect(g).contains(pos))
            return Part_HScrollLeft;
        if (hRightRect(g).contains(pos))
            return Part_HScrollRight;
        if (hTrackRect(g).contains(pos))
            return Part_HScroll;
    }
    if (g.vScroll) {
        if (vSliderRect(g).contains(pos))
            return Part_VScrollSlider;
        if (vTopRect(g).contains(pos))
            return Part_VScrollTop;
        if (vBottomRect(g).contains(pos))
            return Part_VScrollBottom;
        if (vTrackRect(g).contains(pos))
            return Part_VScroll;
    }
    // The corner square exists only when both bars are shown.
    if (g.hScroll && g.vScroll && cornerRect(g).contains(pos))
        return Part_NullScroll;
    return Part_Null;
}

// The inverse of the slider mapping in sliderSpan, and it must stay in step with it: the same
// track, view and rounded span decide which of the two mappings applies.
double ZtScrollBar::sliderDragDistance(int delta, int length, int scrollSize, bool otherShown, double nearEdge,
                                       double farEdge, int minSliderSize)
{
    const double track = otherShown ? length - 3 * scrollSize : length - 2 * scrollSize;
    const double view = otherShown ? length - scrollSize : length;
    const double shown = farEdge - nearEdge;
    if (track <= 0 || shown <= 0)
        return 0;
    const int start = nearest(-nearEdge * track / shown);
    const int end = nearest((view - nearEdge) * track / shown);
    // The short-slider case, where the track less minSliderSize stands for the whole scroll room.
    // Example: shown 736, view 184, track 152, minSliderSize 40, delta 10: 552*10/112, about 49.3
    // content pixels.
    if (end - start < minSliderSize) {
        // A track no longer than the shortest slider gives nothing to drag on.
        if (track - minSliderSize <= 0)
            return 0;
        return (shown - view) * delta / (track - minSliderSize);
    }
    // The proportional case, where each track pixel stands for shown/track content pixels.
    // Example: shown 736, track 152, minSliderSize 20 (so the 38-pixel slider is long enough),
    // delta 10: about 48.4.
    return delta * shown / track;
}

// The horizontal bar is painted first, then the vertical one, then the corner square, which
// neither track covers; the corner is filled white when it has no image.
void ZtScrollBar::draw(QPainter& p, const Geometry& g, const Images& im, int press, int move)
{
    if (g.hScroll)
        drawBar(p, {Part_HScroll, hTrackRect(g), hLeftRect(g), hRightRect(g), hSliderRect(g), im.hTrack,
                    im.hTrackCentre, im.hLeft, im.hRight, im.hSlider, im.hSliderCentre},
                press, move);
    if (g.vScroll)
        drawBar(p, {Part_VScroll, vTrackRect(g), vTopRect(g), vBottomRect(g), vSliderRect(g), im.vTrack,
                    im.vTrackCentre, im.vTop, im.vBottom, im.vSlider, im.vSliderCentre},
                press, move);
    if (g.hScroll && g.vScroll)
        drawWhole(p, cornerRect(g), im.corner, QColor(255, 255, 255));
}

// One bar: its track, the arrow before and after the track, the slider.
void ZtScrollBar::drawBar(QPainter& p, const Bar& bar, int press, int move)
{
    // The track has one look only: a nine-slice image, or else the normal arrow grey.
    if (bar.trackImage)
        drawImage(p, bar.track, bar.trackImage, bar.trackCentre);
    else
        p.fillRect(bar.track, fillColour(0, false));
    // Parts first+2 and first+3 are the left/top and right/bottom arrows and first+1 is the
    // slider, following the Part numbering. The slider is drawn last so it lies over the track.
    int look = lookOf(bar.first + 2, bar.first, press, move);
    drawWhole(p, bar.before, bar.beforeImages[look], fillColour(look, false));
    look = lookOf(bar.first + 3, bar.first, press, move);
    drawWhole(p, bar.after, bar.afterImages[look], fillColour(look, false));
    look = lookOf(bar.first + 1, bar.first, press, move);
    if (bar.sliderImages[look])
        drawImage(p, bar.slider, bar.sliderImages[look], bar.sliderCentres[look]);
    else
        p.fillRect(bar.slider, fillColour(look, true));
}

// centre is inclusive. The left and right borders are cl and iw - cr - 1 pixels wide, the top and
// bottom ct and ih - cb - 1. A target smaller than the fixed borders gets the whole image
// stretched. Example: a 200x16 image with centre (4,0)-(195,15) in a 100x16 target gives columns
// 4, 92 and 4 pixels wide, and only the middle row, 16 high, is drawn.
void ZtScrollBar::drawImage(QPainter& p, const QRect& target, const QImage* image, const QRect& centre)
{
    if (!image || image->isNull())
        return;
    const int iw = image->width(), ih = image->height();
    const int w = target.width(), h = target.height();
    const int cl = centre.left(), ct = centre.top(), cr = centre.right(), cb = centre.bottom();
    const int cw = cr - cl + 1, ch = cb - ct + 1;
    if (iw - cw > w || ih - ch > h) {
        p.drawImage(target, *image);
        return;
    }
    const int bl = cl, br = iw - cr - 1, bt = ct, bb = ih - cb - 1;
    const int srcX[3] = {0, cl, cr + 1};
    const int srcW[3] = {bl, cw, br};
    const int srcY[3] = {0, ct, cb + 1};
    const int srcH[3] = {bt, ch, bb};
    const int dstX[3] = {target.left(), target.left() + bl, target.left() + w - br};
    const int dstW[3] = {bl, w - bl - br, br};
    const int dstY[3] = {target.top(), target.top() + bt, target.top() + h - bb};
    const int dstH[3] = {bt, h - bt - bb, bb};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Cells of no size are skipped: the top and bottom rows when the centre spans the
            // image's full height, or every border when the centre is the whole image.
            if (dstW[col] <= 0 || dstH[row] <= 0 || srcW[col] <= 0 || srcH[row] <= 0)
                continue;
            p.drawImage(QRect(dstX[col], dstY[row], dstW[col], dstH[row]), *image,
                        QRect(srcX[col], srcY[row], srcW[col], srcH[row]));
        }
    }
}

// A deep copy is stored, so the caller's image may go right after the setter. The slot owns it
// until it is replaced or cleared, or the host is destroyed.
bool ZtScrollBar::storeImage(QImage*& slot, const QImage* image)
{
    if (!image) {
        delete slot;
        slot = nullptr;
        return false;
    }
    QImage* copy = new QImage(image->copy());
    if (copy->isNull()) {
        delete copy;
        return false;
    }
    delete slot;
    slot = copy;
    return true;
}

// centre arrives with exclusive right and bottom. It is kept, stored inclusive, only when it lies
// inside the image and is not empty. Example: left 4, top 0, right 196, bottom 16 on a 200x16
// image becomes (4,0)-(195,15). Otherwise the whole image is the centre, which leaves no borders
// and makes drawImage a plain stretch. When no new image is stored, the centre slot keeps its old
// value.
void ZtScrollBar::storeImage(QImage*& slot, QRect& centreSlot, const QImage* image, const ZtRect* centre)
{
    if (!storeImage(slot, image))
        return;
    const int w = slot->width(), h = slot->height();
    if (centre && centre->left >= 0 && centre->top >= 0 && centre->right <= w && centre->bottom <= h &&
        centre->left < centre->right && centre->top < centre->bottom)
        centreSlot = QRect(QPoint(centre->left, centre->top), QPoint(centre->right - 1, centre->bottom - 1));
    else
        centreSlot = QRect(QPoint(0, 0), QPoint(w - 1, h - 1));
}

// ------------------------------------------------------------ host

ZtScrollBarHost::~ZtScrollBarHost()
{
    // Every look of each arrow and slider slot, and the single track and corner slots, are owned
    // here.
    for (int i = 0; i < 3; ++i) {
        delete m_hScrollLeftImage[i];
        delete m_hScrollRightImage[i];
        delete m_vScrollTopImage[i];
        delete m_vScrollBottomImage[i];
        delete m_hScrollSliderImage[i];
        delete m_vScrollSliderImage[i];
    }
    delete m_hScrollImage;
    delete m_vScrollImage;
    delete m_nullScrollImage;
}

// The checks run in a fixed order: busy answers 1 before the range is looked at, an out-of-range
// size answers 3, and shown content answers 1. Example: setScrollSize(25) on an idle, empty widget
// gives 3 and leaves the size unchanged.
ZtResult ZtScrollBarHost::checkedSet(int& slot, int size, int lowest, int highest)
{
    if (scrollHostBusy())
        return 1;
    if (size < lowest || size > highest)
        return 3;
    if (scrollHostHasContent())
        return 1;
    slot = size;
    return 0;
}

// Thickness must be 10..20 pixels and the shortest slider 8..64 pixels.
ZtResult ZtScrollBarHost::setScrollSize(int size) { return checkedSet(m_scrollSize, size, 10, 20); }
ZtResult ZtScrollBarHost::setMinScrollSliderSize(int size)
{
    return checkedSet(m_minScrollSliderSize, size, 8, 64);
}

// The lock is checked once for all three looks, and each look is then stored on its own. A null
// for one look clears only that one, and a copy that fails keeps that look's old image while 0 is
// still returned.
ZtResult ZtScrollBarHost::storeThree(QImage* (&set)[3], const QImage* normal, const QImage* hot,
                                     const QImage* push)
{
    if (looksLocked())
        return 1;
    ZtScrollBar::storeImage(set[0], normal);
    ZtScrollBar::storeImage(set[1], hot);
    ZtScrollBar::storeImage(set[2], push);
    return 0;
}

ZtResult ZtScrollBarHost::storeThree(QImage* (&set)[3], QRect (&centres)[3], const QImage* normal,
                                     const ZtRect* normalCentre, const QImage* hot, const ZtRect* hotCentre,
                                     const QImage* push, const ZtRect* pushCentre)
{
    if (looksLocked())
        return 1;
    ZtScrollBar::storeImage(set[0], centres[0], normal, normalCentre);
    ZtScrollBar::storeImage(set[1], centres[1], hot, hotCentre);
    ZtScrollBar::storeImage(set[2], centres[2], push, pushCentre);
    return 0;
}

ZtResult ZtScrollBarHost::setHScrollLeftImage(const QImage* normal, const QImage* hot, const QImage* push)
{
    return storeThree(m_hScrollLeftImage, normal, hot, push);
}

ZtResult ZtScrollBarHost::setHScrollRightImage(const QImage* normal, const QImage* hot, const QImage* push)
{
    return storeThree(m_hScrollRightImage, normal, hot, push);
}

ZtResult ZtScrollBarHost::setVScrollTopImage(const QImage* normal, const QImage* hot, const QImage* push)
{
    return storeThree(m_vScrollTopImage, normal, hot, push);
}

ZtResult ZtScrollBarHost::setVScrollBottomImage(const QImage* normal, const QImage* hot, const QImage* push)
{
    return storeThree(m_vScrollBottomImage, normal, hot, push);
}

ZtResult ZtScrollBarHost::setHScrollImage(const QImage* image, const ZtRect* centre)
{
    if (looksLocked())
        return 1;
    ZtScrollBar::storeImage(m_hScrollImage, m_hScrollImageRect, image, centre);
    return 0;
}

ZtResult ZtScrollBarHost::setVScrollImage(const QImage* image, const ZtRect* centre)
{
    if (looksLocked())
        return 1;
    ZtScrollBar::storeImage(m_vScrollImage, m_vScrollImageRect, image, centre);
    return 0;
}

ZtResult ZtScrollBarHost::setHScrollSliderImage(const QImage* normal, const ZtRect* normalCentre, const QImage* hot,
                                                const ZtRect* hotCentre, const QImage* push,
                                                const ZtRect* pushCentre)
{
    return storeThree(m_hScrollSliderImage, m_hScrollSliderImageRect, normal, normalCentre, hot, hotCentre, push,
                      pushCentre);
}

ZtResult ZtScrollBarHost::setVScrollSliderImage(const QImage* normal, const ZtRect* normalCentre, const QImage* hot,
                                                const ZtRect* hotCentre, const QImage* push,
                                                const ZtRect* pushCentre)
{
    return storeThree(m_vScrollSliderImage, m_vScrollSliderImageRect, normal, normalCentre, hot, hotCentre, push,
                      pushCentre);
}

ZtResult ZtScrollBarHost::setNullScrollImage(const QImage* image)
{
    if (looksLocked())
        return 1;
    ZtScrollBar::storeImage(m_nullScrollImage, image);
    return 0;
}

// The widget supplies its size, shown bars and content edges; the host adds its own thickness and
// shortest slider, the two values checkedSet guards.
ZtScrollBar::Geometry ZtScrollBarHost::hostGeometry(int w, int h, bool hScroll, bool vScroll, double left,
                                                    double top, double right, double bottom) const
{
    ZtScrollBar::Geometry g;
    g.width = w;
    g.height = h;
    g.scrollSize = m_scrollSize;
    g.minSliderSize = m_minScrollSliderSize;
    g.hScroll = hScroll;
    g.vScroll = vScroll;
    g.left = left;
    g.top = top;
    g.right = right;
    g.bottom = bottom;
    return g;
}

// Lends non-owning pointers to the stored copies. They stay valid only until a setter replaces or
// clears that slot, or the host is destroyed.
ZtScrollBar::Images ZtScrollBarHost::scrollImages() const
{
    ZtScrollBar::Images im;
    for (int i = 0; i < 3; ++i) {
        im.hLeft[i] = m_hScrollLeftImage[i];
        im.hRight[i] = m_hScrollRightImage[i];
        im.vTop[i] = m_vScrollTopImage[i];
        im.vBottom[i] = m_vScrollBottomImage[i];
        im.hSlider[i] = m_hScrollSliderImage[i];
        im.hSliderCentre[i] = m_hScrollSliderImageRect[i];
        im.vSlider[i] = m_vScrollSliderImage[i];
        im.vSliderCentre[i] = m_vScrollSliderImageRect[i];
    }
    im.hTrack = m_hScrollImage;
    im.hTrackCentre = m_hScrollImageRect;
    im.vTrack = m_vScrollImage;
    im.vTrackCentre = m_vScrollImageRect;
    im.corner = m_nullScrollImage;
    return im;
}

// Each accessor asks the widget for its current geometry, so it reports the same rectangle that
// painting and hit testing would use.
QRect ZtScrollBarHost::getHScrollLeftPos() { return ZtScrollBar::hLeftRect(scrollGeometry()); }
QRect ZtScrollBarHost::getHScrollRightPos() { return ZtScrollBar::hRightRect(scrollGeometry()); }
QRect ZtScrollBarHost::getHScrollPos() { return ZtScrollBar::hTrackRect(scrollGeometry()); }
QRect ZtScrollBarHost::getHScrollSliderPos() { return ZtScrollBar::hSliderRect(scrollGeometry()); }
QRect ZtScrollBarHost::getVScrollTopPos() { return ZtScrollBar::vTopRect(scrollGeometry()); }
QRect ZtScrollBarHost::getVScrollBottomPos() { return ZtScrollBar::vBottomRect(scrollGeometry()); }
QRect ZtScrollBarHost::getVScrollPos() { return ZtScrollBar::vTrackRect(scrollGeometry()); }
QRect ZtScrollBarHost::getVScrollSliderPos() { return ZtScrollBar::vSliderRect(scrollGeometry()); }
QRect ZtScrollBarHost::getNullScrollPos() { return ZtScrollBar::cornerRect(scrollGeometry()); }

void ZtScrollBarHost::DrawImage(QPainter& painter, const QRect& target, const QImage* image, const QRect& centre)
{
    ZtScrollBar::drawImage(painter, target, image, centre);
}
