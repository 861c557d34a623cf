#ifndef ZTSCROLLBAR_H
#define ZTSCROLLBAR_H

// The self-drawn scroll bars shared by the thumbnail list and the image view.
// ZtScrollBar holds the stateless part (the part rectangles, the hit test, the
// slider arithmetic, the painting, the image slots of the setters);
// ZtScrollBarHost, a base of both widgets, holds the bar sizes and looks they
// were given. Each widget keeps its own shown bars and hot and held part.

#include "ZtBase.h"

#include <QImage>
#include <QPoint>
#include <QRect>

class QPainter;

class ZtScrollBar
{
public:
    // Parts of the bars under a point, the same numbers in both widgets.
    enum Part {
        Part_Null = 0,
        Part_HScroll = 1,
        Part_HScrollSlider = 2,
        Part_HScrollLeft = 3,
        Part_HScrollRight = 4,
        Part_VScroll = 5,
        Part_VScrollSlider = 6,
        Part_VScrollTop = 7,
        Part_VScrollBottom = 8,
        Part_NullScroll = 9
    };

    // What the rectangles depend on: the widget size, the bar thickness, the
    // shortest slider, the bars shown and the content rectangle.
    struct Geometry {
        int width = 0;
        int height = 0;
        int scrollSize = 10;
        int minSliderSize = 8;
        bool hScroll = false;
        bool vScroll = false;
        double left = 0, top = 0, right = 0, bottom = 0;
    };

    // The looks a widget has set; any pointer may be null (flat fill then).
    struct Images {
        const QImage* hLeft[3] = {nullptr, nullptr, nullptr};
        const QImage* hRight[3] = {nullptr, nullptr, nullptr};
        const QImage* vTop[3] = {nullptr, nullptr, nullptr};
        const QImage* vBottom[3] = {nullptr, nullptr, nullptr};
        const QImage* hTrack = nullptr;
        QRect hTrackCentre;
        const QImage* vTrack = nullptr;
        QRect vTrackCentre;
        const QImage* hSlider[3] = {nullptr, nullptr, nullptr};
        QRect hSliderCentre[3];
        const QImage* vSlider[3] = {nullptr, nullptr, nullptr};
        QRect vSliderCentre[3];
        const QImage* corner = nullptr;
    };

    static QRect hLeftRect(const Geometry& g);
    static QRect hRightRect(const Geometry& g);
    static QRect hTrackRect(const Geometry& g);
    static QRect hSliderRect(const Geometry& g);
    static QRect vTopRect(const Geometry& g);
    static QRect vBottomRect(const Geometry& g);
    static QRect vTrackRect(const Geometry& g);
    static QRect vSliderRect(const Geometry& g);
    static QRect cornerRect(const Geometry& g);

    // Part under a widget point; the slider and arrows win over the track.
    static int hitTest(const Geometry& g, const QPoint& pos);

    // Distance the content moves for a slider drag of `delta` pixels along a
    // bar: `length` is the widget width (height), `otherShown` whether the
    // other bar is shown, near/far the content edges on that axis. Always
    // finite, 0 when the track is too short to drag on.
    static double sliderDragDistance(int delta, int length, int scrollSize, bool otherShown, double nearEdge,
                                     double farEdge, int minSliderSize);

    // Paints the bars shown in `g` with the looks chosen by the held and the
    // hot part.
    static void draw(QPainter& painter, const Geometry& g, const Images& images, int pressStatus, int moveStatus);

    // Nine-slice drawing: the borders around the inclusive `centre` keep their
    // size, the centre stretches; when the borders do not fit the whole image
    // is stretched into the target.
    static void drawImage(QPainter& painter, const QRect& target, const QImage* image, const QRect& centre);

    // One image slot of a setter: null clears the slot, a null copy is
    // dropped (the slot keeps its image), otherwise the copy replaces it.
    // Returns true when a new image was stored.
    static bool storeImage(QImage*& slot, const QImage* image);
    // As above, and takes the centre (right/bottom exclusive) for a stored
    // image, falling back to the whole image when it does not fit.
    static void storeImage(QImage*& slot, QRect& centreSlot, const QImage* image, const ZtRect* centre);

    // nearest(): rounds halves away from zero.
    static int nearest(double v);

private:
    // What draw() needs of one bar; `first` is the bar's Part_HScroll or
    // Part_VScroll, whose slider and arrows follow it in that order.
    struct Bar {
        int first;
        QRect track, before, after, slider;
        const QImage* trackImage;
        QRect trackCentre;
        const QImage* const* beforeImages; // three looks each
        const QImage* const* afterImages;
        const QImage* const* sliderImages;
        const QRect* sliderCentres;
    };
    static void drawBar(QPainter& painter, const Bar& bar, int pressStatus, int moveStatus);
};

// The part of the self-drawn bars both widgets keep alike: the bar sizes and
// looks they were given, their setters, the part rectangles and the image
// drawing. The widget says where its content lies and when it refuses
// changes (busy, or content shown).
class ZtScrollBarHost
{
public:
    virtual ~ZtScrollBarHost();
    ZtScrollBarHost(const ZtScrollBarHost&) = delete;
    ZtScrollBarHost& operator=(const ZtScrollBarHost&) = delete;

    ZtResult setScrollSize(int size);
    ZtResult setMinScrollSliderSize(int size);
    ZtResult setHScrollLeftImage(const QImage* normal, const QImage* hot, const QImage* push);
    ZtResult setHScrollRightImage(const QImage* normal, const QImage* hot, const QImage* push);
    ZtResult setVScrollTopImage(const QImage* normal, const QImage* hot, const QImage* push);
    ZtResult setVScrollBottomImage(const QImage* normal, const QImage* hot, const QImage* push);
    ZtResult setHScrollImage(const QImage* image, const ZtRect* centre);
    ZtResult setVScrollImage(const QImage* image, const ZtRect* centre);
    ZtResult setHScrollSliderImage(const QImage* normal, const ZtRect* normalCentre, const QImage* hot,
                                   const ZtRect* hotCentre, const QImage* push, const ZtRect* pushCentre);
    ZtResult setVScrollSliderImage(const QImage* normal, const ZtRect* normalCentre, const QImage* hot,
                                   const ZtRect* hotCentre, const QImage* push, const ZtRect* pushCentre);
    ZtResult setNullScrollImage(const QImage* image);

    QRect getHScrollLeftPos();
    QRect getHScrollRightPos();
    QRect getHScrollPos();
    QRect getHScrollSliderPos();
    QRect getVScrollTopPos();
    QRect getVScrollBottomPos();
    QRect getVScrollPos();
    QRect getVScrollSliderPos();
    QRect getNullScrollPos();

    void DrawImage(QPainter& painter, const QRect& target, const QImage* image, const QRect& centre);

protected:
    ZtScrollBarHost() = default;

    // The widget is working (setters answer 1 before checking values).
    virtual bool scrollHostBusy() const = 0;
    // The widget shows content: sizes and looks are fixed until it is gone.
    virtual bool scrollHostHasContent() const = 0;
    virtual ZtScrollBar::Geometry scrollGeometry() const = 0;

    // Geometry with this host's sizes for a widget of w x h showing the
    // given bars over the content rectangle.
    ZtScrollBar::Geometry hostGeometry(int w, int h, bool hScroll, bool vScroll, double left, double top,
                                       double right, double bottom) const;
    ZtScrollBar::Images scrollImages() const;
    // A size setter: 1 while busy, 3 outside lowest..highest, 1 while content
    // is shown, else stores the size.
    ZtResult checkedSet(int& slot, int size, int lowest, int highest);

    int m_scrollSize = 10;
    int m_minScrollSliderSize = 8;

private:
    bool looksLocked() const { return scrollHostBusy() || scrollHostHasContent(); }
    ZtResult storeThree(QImage* (&set)[3], const QImage* normal, const QImage* hot, const QImage* push);
    ZtResult storeThree(QImage* (&set)[3], QRect (&centres)[3], const QImage* normal, const ZtRect* normalCentre,
                        const QImage* hot, const ZtRect* hotCentre, const QImage* push, const ZtRect* pushCentre);

    QImage* m_hScrollLeftImage[3] = {nullptr, nullptr, nullptr};
    QImage* m_hScrollRightImage[3] = {nullptr, nullptr, nullptr};
    QImage* m_vScrollTopImage[3] = {nullptr, nullptr, nullptr};
    QImage* m_vScrollBottomImage[3] = {nullptr, nullptr, nullptr};
    QImage* m_hScrollImage = nullptr;
    QRect m_hScrollImageRect{QPoint(0, 0), QPoint(-1, -1)};
    QImage* m_hScrollSliderImage[3] = {nullptr, nullptr, nullptr};
    QRect m_hScrollSliderImageRect[3];
    QImage* m_vScrollImage = nullptr;
    QRect m_vScrollImageRect{QPoint(0, 0), QPoint(-1, -1)};
    QImage* m_vScrollSliderImage[3] = {nullptr, nullptr, nullptr};
    QRect m_vScrollSliderImageRect[3];
    QImage* m_nullScrollImage = nullptr;
};

#endif // ZTSCROLLBAR_H
