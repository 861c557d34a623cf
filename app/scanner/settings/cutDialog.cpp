/*
 * Draws one sheet of the chosen paper at view scale and lets the user shape a scan rectangle on it
 * with the mouse, converting between view pixels and millimetres, inches or scan pixels. The
 * rectangle lives as four edge values in view pixels; syncDrawn copies them into m_drawn, the last
 * accepted rectangle, which painting, hover tests and the undo of a rejected drag all read.
 * setPaperSize, setDpiValue and setSizeType set the scale and unit factor that every getter and
 * setter multiplies through. Hover moves pick a drag mode, a left press starts the drag, and each
 * held move updates the edges and emits the four values.
 */
#include "cutDialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdlib>

namespace {

struct Paper {
    const char* name;
    double ratio; // height / width
    // The sheet's width in millimetres; setPaperSize divides it by the view width to get the
    // scale, so it fixes every size the widget reports.
    double widthMm;
};

// The papers of the scanner's paper option. "匹配原始尺寸" takes the size
// of the document fed, which the dialog cannot know before the scan: the
// area is drawn on the largest sheet the scanner takes.
const Paper kPapers[] = {
    {"A3", 140.0 / 99.0, 297},
    {"8开", 13.0 / 9.0, 270},
    {"16开", 27.0 / 19.0, 190},
    {"16开横向", 19.0 / 27.0, 270},
    {"A4", 99.0 / 70.0, 210},
    {"A4横向", 70.0 / 99.0, 297},
    {"A5", 105.0 / 74.0, 148},
    {"A5横向", 74.0 / 105.0, 210},
    {"A6", 148.0 / 105.0, 105},
    {"A6横向", 105.0 / 148.0, 148},
    {"B4", 1.412, 250},
    {"B5", 125.0 / 88.0, 176},
    {"B5横向", 0.704, 250},
    {"B6", 1.408, 125},
    {"B6横向", 125.0 / 176.0, 176},
    {"Letter", 31.0 / 24.0, 216},
    {"Letter横向", 24.0 / 31.0, 279},
    {"Double Letter", 559.0 / 216.0, 216},
    {"LEGAL", 89.0 / 54.0, 216},
    {"三联试卷", 56.0 / 27.0, 270},
    {"最大扫描尺寸", 3307.0 / 1169.0, 297},
    {"匹配原始尺寸", 3307.0 / 1169.0, 297},
};

// Exact match of the name against the table; nullptr for an unknown name, in which case
// setPaperSize keeps the former ratio and width.
const Paper* findPaper(const QString& name)
{
    for (const Paper& p : kPapers) {
        if (name == QString::fromUtf8(p.name))
            return &p;
    }
    return nullptr;
}

// Within this many view pixels of an edge's line the pointer takes it.
const double kGrip = 5.0;
// A drag never makes the rectangle this narrow or narrower.
const double kMinSide = 10.0;

// Rounds to two decimals by formatting and parsing back: 8.2677 gives 8.27.
double twoDecimals(double v)
{
    return QString::number(v, 'f', 2).toDouble();
}

// Rounds to a whole number the same way: 11.35 gives 11, 11.6 gives 12.
double wholeNumber(double v)
{
    return QString::number(v, 'f', 0).toDouble();
}

} // namespace

cutDialog::cutDialog(QWidget* parent) : QWidget(parent)
{
    // The frame is half a pixel taller than the view, and every vertical conversion divides by
    // this frame height, not by m_h.
    m_frame = QRectF(0, 0, m_w, m_h + 0.5);
    syncDrawn();
    setFixedSize(int(m_w), int(m_h));
    // Mouse tracking delivers hover moves, which choose the drag mode before any button is
    // pressed.
    setMouseTracking(true);
}

// --------------------------------------------------- paper, unit, resolution

void cutDialog::setPaperSize(QString name, int viewWidth)
{
    m_paper = name;
    if (const Paper* p = findPaper(name)) {
        m_ratio = p->ratio;
        m_paperWidthMm = p->widthMm;
    }
    // The ruler step follows the first of the digits 3, 4, 5, 6 found in the name: "A3" gives 2,
    // "A5横向" gives 6, "16开" gives 8 since it holds no 3, 4 or 5, and a name with none of them,
    // such as "Letter", gives 4.
    if (name.contains(QLatin1Char('3')))
        m_rulerStep = 2;
    else if (name.contains(QLatin1Char('4')))
        m_rulerStep = 4;
    else if (name.contains(QLatin1Char('5')))
        m_rulerStep = 6;
    else if (name.contains(QLatin1Char('6')))
        m_rulerStep = 8;
    else
        m_rulerStep = 4;

    // A width of 0 or less keeps the current view width. A name containing "横向" is widened by its
    // ratio and 1.5: "A4横向" at 185 gives 185 × 70/99 × 1.5 ≈ 196.2 pixels, a scale of 297 / 196.2
    // ≈ 1.51 mm per pixel and a height of about 138.7.
    if (viewWidth > 0) {
        m_w = viewWidth;
        if (name.contains(QString::fromUtf8("横向")))
            m_w = viewWidth * m_ratio * 1.5;
    }
    // Every paper, known or kept, defines the scale for the new view width.
    m_scale = m_paperWidthMm / m_w;
    m_h = m_ratio * m_w;
    // The widget is four pixels larger than the view; the rectangle's edges are not touched, so
    // after a smaller sheet they can lie past the frame until a held drag clamps them.
    setFixedSize(int(m_w + 4), int(m_h + 4));
    m_frame = QRectF(0, 0, m_w, m_h + 0.5);
    syncDrawn();
    update();
    // The same view edges now stand for another size on paper, so the values are emitted again.
    refreshView();
}

void cutDialog::setDpiValue(double dpi)
{
    // Pixels per millimetre come from the resolution: 0 would divide by 0.
    if (!(dpi > 0) || !std::isfinite(dpi))
        return;
    m_dpi = dpi;
    // Only the pixel factor depends on the resolution; the millimetre and inch factors stay as
    // they are.
    if (m_unit == SIZETYPE_PIXEL)
        m_factor = unitFactor(SIZETYPE_PIXEL);
    update();
}

// Multiplier from millimetres: 1 for millimetres, 0.03937 for inches, 0.03937 × dpi for scan
// pixels, so 200 dpi gives 7.874 pixels per millimetre.
double cutDialog::unitFactor(SIZETYPE unit) const
{
    switch (unit) {
    case SIZETYPE_INCH: return kMmToInch;
    case SIZETYPE_PIXEL: return kMmToInch * m_dpi;
    default: return 1.0;
    }
}

void cutDialog::setSizeType(const SIZETYPE& type)
{
    m_unit = type;
    // A value outside the three enumerators still becomes the unit but keeps the former factor.
    if (type == SIZETYPE_MM || type == SIZETYPE_INCH || type == SIZETYPE_PIXEL)
        m_factor = unitFactor(type);
    update();
}

QPair<double, double> cutDialog::getPaperSize() const
{
    // m_w × m_scale equals the paper's widthMm: the default A4 gives 210 mm by 260 × 210/185 ≈
    // 295.1 mm, or 8.27 by 11.62 inches.
    return qMakePair(m_w * m_scale * m_factor, m_h * m_scale * m_factor);
}

QPair<double, double> cutDialog::getPaperPixelSize() const
{
    // Independent of the display unit: A4 at 200 dpi is 210 × 0.03937 × 200 ≈ 1653.5 pixels wide.
    const double k = kMmToInch * m_dpi * m_scale;
    return qMakePair(m_w * k, m_h * k);
}

// -------------------------------------------------------------- rectangle

void cutDialog::syncDrawn()
{
    // Every edge change must be followed by this, because drawing, hover tests and the undo of a
    // too-small drag read m_drawn.
    m_drawn = QRectF(m_left, m_top, m_right - m_left, m_bottom - m_top);
}

QPair<double, double> cutDialog::getCutRectStartPos() const
{
    const QPair<double, double> paper = getPaperSize();
    // View pixel to unit by the paper-to-frame proportion: the default left edge 10 in millimetres
    // gives 10 × 210 / 185 ≈ 11.35.
    return qMakePair(m_left * paper.first / m_frame.width(), m_top * paper.second / m_frame.height());
}

QPair<double, double> cutDialog::getCutRectSize() const
{
    const QPair<double, double> paper = getPaperSize();
    return qMakePair(m_drawn.width() * paper.first / m_frame.width(),
                     m_drawn.height() * paper.second / m_frame.height());
}

int cutDialog::getCutRectRight() const
{
    // Truncated toward zero; the frame starts at 0, so this is the right edge over the frame width
    // times the paper width.
    return int(getPaperSize().first * (m_drawn.x() + m_drawn.width()) / (m_frame.x() + m_frame.width()));
}

int cutDialog::getCutRectBottom() const
{
    return int(getPaperSize().second * (m_drawn.y() + m_drawn.height()) / (m_frame.y() + m_frame.height()));
}

void cutDialog::setCutRectStartX(double v)
{
    // Only the left edge moves and the right stays, so the width changes too; to move the
    // rectangle, set the start first and then the width.
    m_left = m_frame.width() * v / getPaperSize().first;
    syncDrawn();
    update();
}

void cutDialog::setCutRectStartY(double v)
{
    m_top = m_frame.height() * v / getPaperSize().second;
    syncDrawn();
    update();
}

void cutDialog::setCutRectWidth(double v)
{
    // The width is measured from the current left edge, which must already be in place.
    m_right = m_left + v * m_frame.width() / getPaperSize().first;
    syncDrawn();
    update();
}

void cutDialog::setCutRectHeight(double v)
{
    m_bottom = m_top + v * m_frame.height() / getPaperSize().second;
    syncDrawn();
    update();
}

QRectF cutDialog::getCutRectPixel() const
{
    // Each edge times millimetres per view pixel times scan pixels per millimetre; horizontally
    // m_w / fw is 1. For A4 at 200 dpi k ≈ 8.94, so the default left edge 10 becomes about 89.4
    // pixels.
    const double k = kMmToInch * m_dpi * m_scale;
    const double fw = m_frame.width(), fh = m_frame.height();
    return QRectF(m_left * m_w * k / fw, m_top * m_h * k / fh, m_drawn.width() * m_w * k / fw,
                  m_drawn.height() * m_h * k / fh);
}

void cutDialog::setCutRectPixel(QRectF& r)
{
    const double k = kMmToInch * m_dpi * m_scale;
    const double fw = m_frame.width(), fh = m_frame.height();
    // The inverse of getCutRectPixel; m_dpi is never 0 here, as it starts at 1 and setDpiValue
    // refuses values not above 0.
    m_left = r.x() * fw / (m_w * k);
    m_top = r.y() * fh / (m_h * k);
    m_right = m_left + r.width() * fw / (m_w * k);
    m_bottom = m_top + r.height() * fh / (m_h * k);
    syncDrawn();
    update();
}

void cutDialog::refreshView()
{
    const QPair<double, double> pos = getCutRectStartPos();
    const QPair<double, double> size = getCutRectSize();
    // Inches keep two decimals; millimetres and pixels show a rounded start and a truncated size,
    // so a width of 45.41 mm shows as 45.
    if (m_unit == SIZETYPE_INCH) {
        emit cutRectX(twoDecimals(pos.first));
        emit cutRectY(twoDecimals(pos.second));
        emit cutRectWidth(twoDecimals(size.first));
        emit cutRectHeight(twoDecimals(size.second));
    } else {
        emit cutRectX(wholeNumber(pos.first));
        emit cutRectY(wholeNumber(pos.second));
        emit cutRectWidth(double(int(size.first)));
        emit cutRectHeight(double(int(size.second)));
    }
}

void cutDialog::emitDragValues()
{
    const QPair<double, double> pos = getCutRectStartPos();
    const QPair<double, double> size = getCutRectSize();
    // During a drag pixels are truncated and both millimetres and inches keep two decimals,
    // whereas refreshView shows millimetres as whole numbers.
    if (m_unit == SIZETYPE_PIXEL) {
        emit cutRectX(double(int(pos.first)));
        emit cutRectY(double(int(pos.second)));
        emit cutRectWidth(double(int(size.first)));
        emit cutRectHeight(double(int(size.second)));
    } else {
        emit cutRectX(twoDecimals(pos.first));
        emit cutRectY(twoDecimals(pos.second));
        emit cutRectWidth(twoDecimals(size.first));
        emit cutRectHeight(twoDecimals(size.second));
    }
}

// ------------------------------------------------------------------ mouse

void cutDialog::initAllCorner()
{
    // m_outside keeps its value; mousePosition sets it again right after.
    m_nearLeft = m_nearRight = m_nearTop = m_nearBottom = false;
    m_drag = Drag::Move;
}

void cutDialog::mousePosition(const QPoint& p)
{
    initAllCorner();
    const double x = m_drawn.x(), y = m_drawn.y(), w = m_drawn.width(), h = m_drawn.height();
    // The distance to each edge's line, not to the segment.
    m_nearLeft = std::fabs(p.x() - x) < kGrip;
    m_nearRight = std::fabs(p.x() - (x + w)) < kGrip;
    m_nearTop = std::fabs(p.y() - y) < kGrip;
    m_nearBottom = std::fabs(p.y() - (y + h)) < kGrip;
    // Outside means kGrip or more beyond some edge, so a pointer within the grip band just outside
    // an edge still counts as inside.
    m_outside = x - p.x() >= kGrip || p.x() - (x + w) >= kGrip || y - p.y() >= kGrip || p.y() - (y + h) >= kGrip;

    const bool nearSide = m_nearLeft || m_nearRight;
    const bool nearEnd = m_nearTop || m_nearBottom;
    // Near a side and an end at once is a corner: top-left and bottom-right share one diagonal
    // cursor, the other two corners the other.
    if (nearSide && nearEnd)
        setCursor((m_nearLeft && m_nearTop) || (m_nearRight && m_nearBottom) ? Qt::SizeFDiagCursor
                                                                              : Qt::SizeBDiagCursor);
    else if (nearSide)
        setCursor(Qt::SizeHorCursor);
    else if (nearEnd)
        setCursor(Qt::SizeVerCursor);
    else
        setCursor(m_outside ? Qt::ArrowCursor : Qt::SizeAllCursor);

    // The mode chosen here lasts the whole drag, since hover classification stops while the button
    // is held. Left wins over right and top over bottom when both are near; no edge near leaves
    // Move.
    if (m_nearLeft)
        m_drag = m_nearTop ? Drag::TopLeft : (m_nearBottom ? Drag::BottomLeft : Drag::Left);
    else if (m_nearRight)
        m_drag = m_nearTop ? Drag::TopRight : (m_nearBottom ? Drag::BottomRight : Drag::Right);
    else if (m_nearTop)
        m_drag = Drag::Top;
    else if (m_nearBottom)
        m_drag = Drag::Bottom;
}

void cutDialog::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a drag; this position is the origin of the first move's delta.
    m_last = QPoint(qRound(event->localPos().x()), qRound(event->localPos().y()));
    m_held = event->button() == Qt::LeftButton;
    update();
    if (m_held)
        emitDragValues();
}

void cutDialog::mouseReleaseEvent(QMouseEvent*)
{
    m_held = false;
    update();
}

void cutDialog::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p(qRound(event->localPos().x()), qRound(event->localPos().y()));
    // Without a held button the move is only a hover that reclassifies the pointer.
    if (!m_held) {
        mousePosition(p);
        return;
    }
    const QPoint q = m_last;
    m_last = p;
    const double fw = m_frame.x() + m_frame.width();
    const double fh = m_frame.y() + m_frame.height();

    switch (m_drag) {
    // Edge modes put the edge at the pointer; the clamps and size check below undo what goes out
    // of bounds.
    case Drag::Left: m_left = p.x(); break;
    case Drag::Right: m_right = p.x(); break;
    case Drag::Top: m_top = p.y(); break;
    case Drag::Bottom: m_bottom = p.y(); break;
    case Drag::TopLeft: m_left = p.x(); m_top = p.y(); break;
    case Drag::TopRight: m_right = p.x(); m_top = p.y(); break;
    case Drag::BottomLeft: m_left = p.x(); m_bottom = p.y(); break;
    case Drag::BottomRight: m_right = p.x(); m_bottom = p.y(); break;
    case Drag::Move:
        if (m_outside)
            return;
        {
            // Motion that would push the rectangle off the paper is dropped,
            // per direction.
            int dx = int(q.x() - p.x());
            int dy = int(q.y() - p.y());
            // dx is old minus new position, so a move right makes it negative: from 30 to 27 on a
            // rectangle 10..50 gives dx 3 and edges 7..47. A direction that would leave the paper
            // is zeroed, and the new edges come from m_drawn.
            if (m_left - dx < 0 || m_right - dx > fw)
                dx = 0;
            if (m_top - dy < 0 || m_bottom - dy > fh)
                dy = 0;
            m_left = m_drawn.x() - dx;
            m_right = m_drawn.x() + m_drawn.width() - dx;
            m_top = m_drawn.y() - dy;
            m_bottom = m_drawn.y() + m_drawn.height() - dy;
        }
        break;
    }
    // Clamps to the paper: left and top to 0, right to the frame width, bottom to the frame
    // height, which is m_h + 0.5.
    if (m_left <= 0)
        m_left = 0;
    if (m_top <= 0)
        m_top = 0;
    if (m_right >= m_frame.width())
        m_right = fw;
    if (m_bottom >= m_frame.height())
        m_bottom = fh;
    // A side of 10 pixels or less, or crossed edges, restores that axis's accepted edges, each
    // axis on its own: dragging the left edge of 10..50 to 45 leaves it at 10 while a vertical
    // change still applies.
    if (std::fabs(m_left - m_right) <= kMinSide || m_left > m_right) {
        m_left = m_drawn.x();
        m_right = m_drawn.x() + m_drawn.width();
    }
    if (std::fabs(m_top - m_bottom) <= kMinSide || m_top > m_bottom) {
        m_top = m_drawn.y();
        m_bottom = m_drawn.y() + m_drawn.height();
    }
    syncDrawn();
    update();
    emitDragValues();
}

void cutDialog::enterEvent(QEvent*)
{
    // Emits false when the pointer enters the drawing and true when it leaves.
    emit lineEditEnable(false);
}

void cutDialog::leaveEvent(QEvent*)
{
    emit lineEditEnable(true);
}

// --------------------------------------------------------------- painting

void cutDialog::paintEvent(QPaintEvent*)
{
    // The grey overlay is painted last, over the rulers and grid outside the rectangle, leaving
    // the inside clear.
    QPainter p(this);
    drawScale(p);
    drawCutRect(p);
    drawTransparentColor(p);
}

void cutDialog::drawScale(QPainter& p)
{
    const QPen black(QBrush(Qt::black), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QPen grey(QBrush(Qt::gray), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    p.setPen(black);
    p.drawRect(m_frame);
    const int w = int(m_w), h = int(m_h);
    // Grid lines at a quarter, a half and three quarters of each side, at whole pixels.
    const int quarterX[] = {int(0.5 * m_w), int(0.25 * m_w), int(0.75 * m_w)};
    const int quarterY[] = {int(0.5 * m_h), int(0.25 * m_h), int(0.75 * m_h)};
    // Ticks run from 6 pixels in to 6 before the far edge, 4 pixels long at each multiple of the
    // ruler step and 8 at each fifth: with step 2 (A3) a short tick every 2 pixels and a long one
    // every 10, on both opposite edges.
    for (int i = 6; i <= m_w - 6; ++i) {
        if (i == quarterX[0] || i == quarterX[1] || i == quarterX[2]) {
            p.setPen(grey);
            p.drawLine(i, 0, i, h);
            p.setPen(black);
        }
        if (i % m_rulerStep == 0) {
            p.drawLine(i, int(m_h - 4), i, h);
            p.drawLine(i, 0, i, 4);
        }
        if (i % (5 * m_rulerStep) == 0) {
            p.drawLine(i, int(m_h - 8), i, h);
            p.drawLine(i, 0, i, 8);
        }
    }
    for (int i = 6; i <= m_h - 6; ++i) {
        if (i == quarterY[0] || i == quarterY[1] || i == quarterY[2]) {
            p.setPen(grey);
            p.drawLine(0, i, w, i);
            p.setPen(black);
        }
        if (i % m_rulerStep == 0) {
            p.drawLine(0, i, 4, i);
            p.drawLine(w, i, int(m_w - 4), i);
        }
        if (i % (5 * m_rulerStep) == 0) {
            p.drawLine(0, i, 8, i);
            p.drawLine(w, i, int(m_w - 8), i);
        }
    }
}

void cutDialog::drawCutRect(QPainter& p)
{
    // The outline stays inside the paper's drawn frame; the values reported
    // still reach the paper's edges.
    QRectF outline = m_drawn;
    // The right edge stops 6 pixels inside the view width and the bottom 2 pixels inside its
    // height.
    if (outline.x() + outline.width() + 6 > m_w)
        outline.setWidth(m_w - 6 - outline.x());
    if (outline.y() + outline.height() + 2 > m_h)
        outline.setHeight(m_h - 2 - outline.y());
    p.setPen(QPen(QBrush(Qt::green), 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(outline);

    p.setPen(QPen(QBrush(Qt::red), 1, Qt::SolidLine));
    p.setBrush(QBrush(Qt::red, Qt::SolidPattern));
    const double l = outline.left(), t = outline.top();
    const double r = outline.x() + outline.width(), b = outline.y() + outline.height();
    const double mx = l + outline.width() / 2, my = t + outline.height() / 2;
    // Handles at the four corners and the four edge midpoints, each a filled circle in a 4 by 4
    // pixel box starting 2 pixels up and left of its point.
    const QPointF centres[] = {{l, my}, {l, t}, {l, b}, {r, t}, {r, b}, {r, my}, {mx, t}, {mx, b}};
    for (const QPointF& c : centres)
        p.drawEllipse(QRect(QPoint(int(c.x() - 2), int(c.y() - 2)), QPoint(int(c.x() - 2) + 3, int(c.y() - 2) + 3)));
    p.setBrush(Qt::NoBrush);
}

void cutDialog::drawTransparentColor(QPainter& p)
{
    // The paper minus the rectangle is filled at 0.7 opacity; save and restore keep that opacity
    // from later painting.
    QPainterPath paper;
    paper.addRect(m_frame);
    QPainterPath inside;
    inside.addRect(m_drawn);
    p.save();
    p.setOpacity(0.7);
    p.fillPath(paper.subtracted(inside), QBrush(Qt::gray, Qt::SolidPattern));
    p.restore();
}
