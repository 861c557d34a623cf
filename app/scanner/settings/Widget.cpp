/*
 * Edits one tone curve per channel on a 256 x 256 grid. Each channel keeps two to four key points
 * in m_points: index 0 is the left end, 1 the right end, and any further points lie between them.
 * m_work is the copy being edited for the current channel. drawLineFromPoint fits a polynomial
 * through a point list and stores it in m_curves for that channel, and it always refills the
 * lookup table and the hit-test curve, so whichever list was drawn last decides what getCurLineLUT
 * returns and what a press can hit. Presses, drags and the coordinate setters change m_work, and
 * commitWorking copies it back into the channel.
 */
#include "Widget.h"

#include "GaoSiXY.h"
#include "config.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The straight-line curve, from (0,0) at the left end to (255,255) at the right end; every channel
// starts with it and resets to it.
const QList<QPoint> kIdentity = {QPoint(0, 0), QPoint(255, 255)};

// Histogram and curve colours, and the end colour of the gradient strips,
// by channel (master, grey, red, blue, green).
QColor channelColour(int channel)
{
    switch (channel) {
    case 2: return QColor(255, 160, 122);
    case 3: return QColor(131, 111, 255);
    case 4: return QColor(202, 255, 112);
    default: return QColor(Qt::gray);
    }
}

QColor curvePen(int channel)
{
    switch (channel) {
    case 2: return QColor(Qt::red);
    case 3: return QColor(Qt::blue);
    case 4: return QColor(Qt::green);
    default: return QColor(Qt::white);
    }
}

QColor stripEnd(int channel)
{
    switch (channel) {
    case 2: return QColor(255, 0, 0);
    case 3: return QColor(0, 0, 255);
    case 4: return QColor(0, 255, 0);
    default: return QColor(255, 255, 255);
    }
}

// Only the exact two-point identity counts: a list with extra points that still lie on the
// diagonal does not.
bool isIdentity(const QList<QPoint>& points)
{
    return points.size() == 2 && points[0] == QPoint(0, 0) && points[1] == QPoint(255, 255);
}

// How far a press or a right click may lie from a key point or the curve.
const int kHit = 6;
// A right click removes a point only inside a box that reaches 7 curve units to each side and 5 up
// and down.
const int kRemoveAcross = 7;
const int kRemoveUpDown = 5;

} // namespace

Widget::Widget(QWidget* parent) : QWidget(parent)
{
    resize(556, 484);
    setWindowTitle(tr("zuobiaozhou"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // The left and bottom strips show the gradient scales. The table widget stays empty; its size
    // and position give the curve area for painting and hit tests.
    m_leftStrip = new QWidget(this);
    m_leftStrip->setObjectName(QStringLiteral("widget"));
    m_leftStrip->setMinimumSize(0, 0);
    m_leftStrip->setMouseTracking(true);
    m_leftStrip->setFocusPolicy(Qt::WheelFocus);
    m_table = new QWidget(this);
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setMinimumSize(0, 20);
    m_table->setMouseTracking(true);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_bottomStrip = new QWidget(this);
    m_bottomStrip->setObjectName(QStringLiteral("widget_2"));
    m_bottomStrip->setMinimumSize(0, 0);
    grid->addWidget(m_leftStrip, 0, 0);
    grid->addWidget(m_table, 0, 1);
    grid->addWidget(m_bottomStrip, 1, 1);
    // A stretch of 50 to 1 in both directions keeps the strips thin and gives the table most of
    // the widget.
    grid->setRowStretch(0, 50);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 50);

    initAllLstPnt();
    initInterface();
}

// ------------------------------------------------------------ channels

void Widget::initAllLstPnt()
{
    m_work = kIdentity;
    for (QList<QPoint>& points : m_points)
        points = kIdentity;
    // The grey curve last, so the working curve ends as the grey identity.
    for (int channel : {2, 0, 4, 3, 1})
        drawLineFromPoint(m_points[channel], channel);
    update();
}

void Widget::initInterface()
{
    m_colour = channelColour(0);
    m_channel = 0;
    m_dragging = false;
    m_pressSelected = false;
    m_selected = -1;
    setMouseTracking(true);
    applyStripColour(stripEnd(0));
}

void Widget::initSelectColLine(const int& channel)
{
    m_work = kIdentity;
    if (channel == 0) {
        // Resetting the master channel resets the curves of all channels.
        initAllLstPnt();
    } else if (channel >= 1 && channel <= 4) {
        m_points[channel] = kIdentity;
        drawLineFromPoint(m_points[channel], channel);
    }
    m_dragging = false;
    m_pressSelected = false;
    clearSelection();
    updateCurLinePnt(channel);
}

void Widget::updateCurLinePnt(const int& channel)
{
    // Out-of-range channels are clamped: 7 becomes green (4) and -1 becomes master (0).
    const int c = std::max(0, std::min(4, channel));
    m_channel = c;
    m_colour = channelColour(c);
    applyStripColour(stripEnd(c));
    m_work = m_points[c];
    // Passing -1 leaves m_curves alone and only refills the lookup table and the hit-test curve
    // from the working list.
    drawLineFromPoint(m_work, -1);
    clearSelection();
    update();
}

void Widget::applyStripColour(const QColor& end)
{
    // Both strips fade from black to the channel's colour: the bottom strip from left to right,
    // the left strip from bottom to top.
    const QString stop = QStringLiteral("rgba(%1, %2, %3, 255)").arg(end.red()).arg(end.green()).arg(end.blue());
    m_bottomStrip->setStyleSheet(QStringLiteral("QWidget{background-color:qlineargradient(spread:pad, x1:0, y1:0, "
                                                "x2:1, y2:0, stop:0 rgba(0, 0, 0, 255), stop:1 %1)}")
                                     .arg(stop));
    m_leftStrip->setStyleSheet(QStringLiteral("QWidget{background-color:qlineargradient(spread:pad, x1:0, y1:1, "
                                              "x2:0, y2:0, stop:0 rgba(0, 0, 0, 255), stop:1 %1)}")
                                   .arg(stop));
}

bool Widget::validKeyPoints(const QList<QPoint>& points)
{
    return config::is_key_point_list(points);
}

void Widget::setChannelPoints(int channel, const QList<QPoint>& points, KeyPointUse use)
{
    // A list that config rejects changes nothing.
    if (!validKeyPoints(points))
        return;
    m_points[channel] = points;
    drawLineFromPoint(m_points[channel], channel);
    // Working (used by the master and grey setters) also makes the list the one being edited.
    // Channel only stores it. Preset stores it without repainting.
    if (use == KeyPointUse::Working)
        m_work = points;
    // The working curve stays that of the working list.
    drawLineFromPoint(m_work, -1);
    if (use != KeyPointUse::Preset)
        update();
}

void Widget::setRgbKeyPoint(const QList<QPoint>& points)
{
    setChannelPoints(0, points, KeyPointUse::Working);
}

void Widget::setGrayKeyPoint(const QList<QPoint>& points)
{
    setChannelPoints(1, points, KeyPointUse::Working);
}

void Widget::setRedKeyPoint(const QList<QPoint>& points)
{
    setChannelPoints(2, points, KeyPointUse::Channel);
}

void Widget::setBlueKeyPoint(const QList<QPoint>& points)
{
    setChannelPoints(3, points, KeyPointUse::Channel);
}

void Widget::setGreenKeyPoint(const QList<QPoint>& points)
{
    setChannelPoints(4, points, KeyPointUse::Channel);
}

void Widget::setLstPnt_RGB(const QList<QPoint>& points)
{
    setChannelPoints(0, points, KeyPointUse::Preset);
}

void Widget::setLstPnt_GRAY(const QList<QPoint>& points)
{
    setChannelPoints(1, points, KeyPointUse::Preset);
}

void Widget::setLstPnt_RED(const QList<QPoint>& points)
{
    setChannelPoints(2, points, KeyPointUse::Preset);
}

void Widget::setLstPnt_BLUE(const QList<QPoint>& points)
{
    setChannelPoints(3, points, KeyPointUse::Preset);
}

void Widget::setLstPnt_GREEN(const QList<QPoint>& points)
{
    setChannelPoints(4, points, KeyPointUse::Preset);
}

// ------------------------------------------------------- editing a point

void Widget::commitWorking()
{
    m_points[m_channel] = m_work;
    drawLineFromPoint(m_points[m_channel], m_channel);
}

void Widget::clearSelection()
{
    m_selected = -1;
    // Tracking is turned back on so that hovering reports coordinates again; a press that selects
    // a point turns it off.
    setMouseTracking(true);
    emit dragPointChecked(false);
}

void Widget::setXCoorVal(const int& x)
{
    if (m_selected < 0 || m_selected >= m_work.size())
        return;
    const int n = m_work.size();
    const QPoint cur = m_work[m_selected];
    // The x rules keep the key points in order. The left end stays left of all the others, and the
    // right end stays right of them. A middle point stays between the ends and on its own side of
    // the other middle point. A value that breaks these rules is ignored, not clamped. Example:
    // with ends at 0 and 255 and middle points at 80 and 160, moving the point at 160 to 70 is
    // refused.
    bool ok = x >= 0 && x <= 255;
    if (m_selected == 0) {
        for (int i = 1; i < n; ++i)
            ok = ok && x < m_work[i].x();
    } else if (m_selected == 1) {
        for (int i = 0; i < n; ++i)
            ok = ok && (i == 1 || x > m_work[i].x());
    } else if (n == 3) {
        ok = ok && x > m_work[0].x() && x < m_work[1].x();
    } else {
        const QPoint other = m_work[m_selected == 2 ? 3 : 2];
        if (other.x() < cur.x())
            ok = ok && x > other.x() && x < m_work[1].x();
        else
            ok = ok && x > m_work[0].x() && x < other.x();
    }
    if (ok && x != cur.x()) {
        m_work[m_selected].setX(x);
        commitWorking();
    }
    update();
}

void Widget::setYCoorVal(const int& y)
{
    if (m_selected < 0 || m_selected >= m_work.size())
        return;
    // Output levels are bytes in the tone-curve block.
    const int v = std::max(0, std::min(255, y));
    if (v != m_work[m_selected].y()) {
        m_work[m_selected].setY(v);
        commitWorking();
    }
    update();
}

void Widget::getCurLineLUT(unsigned char* dst, unsigned long len) const
{
    if (!dst)
        return;
    // At most the table's size is copied, so a shorter buffer receives only its first len values.
    std::memcpy(dst, m_lut, std::min<unsigned long>(len, sizeof m_lut));
}

// ------------------------------------------------------- curve computation

int Widget::caculateAllMi(int x, int n)
{
    // Integer power. Here x is at most 255 and n at most 3, and 255^3 = 16581375 fits easily in an
    // int.
    int r = 1;
    for (int i = 0; i < n; ++i)
        r *= x;
    return r;
}

QVector<int> Widget::drawLineFromPoint(const QList<QPoint>& given, const int& channel)
{
    // A list with fewer than two or more than four points is drawn as the identity.
    const QList<QPoint>& points = given.size() >= 2 && given.size() <= 4 ? given : kIdentity;
    const int n = points.size();
    std::vector<double> cells(size_t(n) * size_t(n + 1));
    std::vector<double*> rows(static_cast<size_t>(n), nullptr);
    // Each row holds the point's x raised to the powers n-1 down to 0, followed by its y, so c[0]
    // is the coefficient of the highest power. Example: three points give the quadratic c0·x² +
    // c1·x + c2.
    for (int i = 0; i < n; ++i) {
        double* row = cells.data() + size_t(i) * size_t(n + 1);
        rows[size_t(i)] = row;
        for (int j = 0; j < n; ++j)
            row[j] = double(caculateAllMi(points[i].x(), n - 1 - j));
        row[n] = points[i].y();
    }
    std::vector<double> c(size_t(n), 0.0);
    GaoSiXY().solve(rows.data(), n, c.data());

    QVector<int> values(256);
    m_workValues.clear();
    m_workCurve.clear();
    for (int x = 0; x < 256; ++x) {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s = double(caculateAllMi(x, n - 1 - i)) * c[size_t(i)] + s;
        int v = 0;
        // NaN, infinity or a value outside the int range becomes 0 before the clamp to 0..255.
        if (std::isfinite(s) && s > -2147483649.0 && s < 2147483648.0)
            v = std::max(0, std::min(255, int(s)));
        // Beyond the end points the curve stays flat at their levels. With ends (30,10) and
        // (200,240), any x below 30 gives 10 and any x above 200 gives 240.
        if (x < points[0].x())
            v = points[0].y();
        if (x > points[1].x())
            v = points[1].y();
        values[x] = v;
        m_lut[x] = static_cast<unsigned char>(v);
        m_workValues.append(static_cast<unsigned char>(v));
        m_workCurve.append(QPoint(x, v));
    }
    if (channel >= 0 && channel <= 4)
        m_curves[channel] = values;
    return values;
}

// ------------------------------------------------------------------ mouse

QPoint Widget::curvePosition(const QPoint& pos) const
{
    // At least 1, so a table that has not been laid out yet never causes a division by zero.
    const int tw = std::max(1, m_table->width());
    const int th = std::max(1, m_table->height());
    // Widget pixels become curve units: 258 units span the table, and y counts upward from the
    // bottom strip. Example: with a left strip 20 wide and a table 516 wide, a press at x 120
    // gives (120-20)*258/516 = 50.
    const int x = (pos.x() - m_leftStrip->width()) * 258 / tw;
    const int y = (height() - pos.y() - m_bottomStrip->height()) * 258 / th;
    return QPoint(std::max(0, std::min(255, x)), std::max(0, std::min(255, y)));
}

void Widget::mousePressEvent(QMouseEvent* event)
{
    const QPoint c = curvePosition(QPoint(qRound(event->localPos().x()), qRound(event->localPos().y())));
    const int X = c.x(), Y = c.y();
    if (event->button() == Qt::LeftButton) {
        m_selected = -1;
        m_pressSelected = false;
        bool onCurve = false;
        // A press counts only when it lies within kHit of the drawn curve in both directions; only
        // then can it pick a key point or add one.
        for (const QPoint& p : m_workCurve) {
            if (std::abs(X - p.x()) <= kHit && std::abs(Y - p.y()) <= kHit) {
                onCurve = true;
                break;
            }
        }
        if (onCurve) {
            // The first key point in list order that is within reach is taken, not the nearest
            // one.
            for (int i = 0; i < m_work.size(); ++i) {
                if (std::abs(X - m_work[i].x()) <= kHit && std::abs(Y - m_work[i].y()) <= kHit) {
                    m_selected = i;
                    break;
                }
            }
            // A new point needs an x of its own: two points at one x would
            // leave the curve's system without a solution.
            bool xTaken = false;
            for (const QPoint& p : m_work)
                xTaken = xTaken || p.x() == X;
            // At most four points are allowed, and the new one must lie strictly between the two
            // ends.
            if (m_selected < 0 && m_work.size() <= 3 && X > m_work[0].x() && X < m_work[1].x() && !xTaken) {
                m_work.append(QPoint(X, Y));
                m_selected = m_work.size() - 1;
                commitWorking();
            }
        }
        if (m_selected >= 0) {
            m_dragging = true;
            m_pressSelected = true;
            emit dragPointChecked(true);
            // With tracking off, move events arrive only while a button is held, which is exactly
            // when a drag is running.
            setMouseTracking(false);
            update();
        }
    } else if (event->button() == Qt::RightButton) {
        int hit = -1;
        for (int i = 0; i < m_work.size(); ++i) {
            if (std::abs(X - m_work[i].x()) <= kRemoveAcross && std::abs(Y - m_work[i].y()) <= kRemoveUpDown) {
                hit = i;
                break;
            }
        }
        // Indexes 0 and 1 are the ends and are never removed. The selected index moves down by one
        // when a point before it is removed.
        if (hit >= 2) {
            m_work.removeAt(hit);
            commitWorking();
            if (hit == m_selected)
                clearSelection();
            else if (m_selected > hit)
                --m_selected;
        }
        if (hit >= 0)
            update();
    }
    // m_pressSelected is set only by a left press, so a right click leaves in place a selection
    // that a left press made.
    if (!m_pressSelected) {
        clearSelection();
        update();
    }
    emit mouseCoordSig(QPoint(X, Y));
}

void Widget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint c = curvePosition(QPoint(qRound(event->localPos().x()), qRound(event->localPos().y())));
    int x = c.x();
    const int Y = c.y();
    if (m_dragging && m_selected >= 0 && m_selected < m_work.size()) {
        const int n = m_work.size();
        // A drag clamps x instead of refusing it, following the same order rules as setXCoorVal.
        // Example: with points (0,0), (255,255) and (100,120), dragging the right end to x 80 puts
        // it at 101.
        if (m_selected == 0) {
            int smallest = 256;
            for (int i = 1; i < n; ++i)
                smallest = std::min(smallest, m_work[i].x());
            if (x >= smallest)
                x = smallest - 1;
        } else if (m_selected == 1) {
            // Without middle points the left end point bounds it, else the
            // rightmost middle point.
            int bound = n > 2 ? m_work[2].x() : m_work[0].x();
            for (int i = 3; i < n; ++i)
                bound = std::max(bound, m_work[i].x());
            if (x <= bound)
                x = bound + 1;
        } else {
            // A middle point stays at least one step inside each end and, when there are two
            // middle points, on its own side of the other one.
            x = std::max(m_work[0].x() + 1, std::min(m_work[1].x() - 1, x));
            if (n == 4) {
                const int old = m_work[m_selected].x();
                const int other = m_work[m_selected == 2 ? 3 : 2].x();
                if (other < old)
                    x = std::max(x, other + 1);
                else if (other > old)
                    x = std::min(x, other - 1);
            }
        }
        // Y is limited only by curvePosition's 0..255 range.
        m_work[m_selected] = QPoint(x, Y);
        commitWorking();
        // Emitted on every move step of a drag.
        emit lineChangeSig();
        update();
    }
    emit mouseCoordSig(QPoint(x, Y));
}

void Widget::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void Widget::enterEvent(QEvent*)
{
    setFocus();
}

void Widget::leaveEvent(QEvent*)
{
    if (m_selected < 0)
        emit mouseLeaveSig();
}

// --------------------------------------------------------------- painting

void Widget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The origin moves to the table's bottom-left corner: the left strip shares the table's row,
    // so its height marks the table's bottom. With y flipped, curve values grow upward.
    p.translate(m_leftStrip->width(), m_leftStrip->height());
    // 258 units span the table, the same scale that curvePosition inverts.
    p.scale(m_table->width() / 258.0, m_table->height() / 258.0);
    p.scale(1, -1);
    drawCoordinate(p);
    drawBackColorBySlc(p);
    drawCoorScale(p);
    drawCurveByColor(p);
    drawAllPoint(p);
}

void Widget::drawCoordinate(QPainter& p)
{
    p.save();
    p.setBrush(QBrush(QColor(79, 79, 79), Qt::SolidPattern));
    p.drawRect(QRect(QPoint(0, 0), QPoint(259, 259)));
    p.drawLine(QPoint(-2000, 0), QPoint(2000, 0));
    p.drawLine(QPoint(0, 1500), QPoint(0, -1500));
    p.restore();
}

void Widget::drawBackColorBySlc(QPainter& p)
{
    drawBackgroudColor(p, m_hist[m_channel]);
}

void Widget::drawBackgroudColor(QPainter& p, const QVector<int>& hist)
{
    int m = 0;
    for (int v : hist)
        m = std::max(m, v);
    // An empty or all-zero histogram draws nothing, which also avoids dividing by 0.
    if (m == 0)
        return;
    p.save();
    p.setPen(QPen(m_colour, 1));
    p.setBrush(QBrush(m_colour, Qt::SolidPattern));
    for (int i = 0; i < hist.size(); ++i) {
        // Bars are scaled so the tallest bin reaches 255, and qint64 keeps a large count times 255
        // from overflowing int. Example: a count of 300 with a tallest bin of 1200 draws a bar 63
        // high.
        const int top = int(qint64(hist[i]) * 255 / m);
        if (top > 0)
            p.drawRect(QRect(i, 0, 1, top));
    }
    p.restore();
}

void Widget::drawCoorScale(QPainter& p)
{
    p.save();
    QPen pen{QColor(Qt::black)};
    pen.setWidth(1);
    pen.setDashPattern({5, 3, 5, 3});
    p.setPen(pen);
    // Dashed grid lines every 50 units, then the identity diagonal as a reference.
    for (int k = 50; k <= 250; k += 50) {
        p.drawLine(QPoint(k, 300), QPoint(k, 0));
        p.drawLine(QPoint(0, k), QPoint(300, k));
    }
    p.drawLine(QPoint(0, 0), QPoint(255, 255));
    p.restore();
}

void Widget::drawCurveByColor(QPainter& p)
{
    // The master view also shows each colour curve that is not the identity; the grey curve
    // appears only in its own view.
    if (m_channel == 0) {
        drawLineByVector(p, m_curves[0], curvePen(0));
        for (int c : {2, 3, 4}) {
            if (!isIdentity(m_points[c]))
                drawLineByVector(p, m_curves[c], curvePen(c));
        }
    } else {
        drawLineByVector(p, m_curves[m_channel], curvePen(m_channel));
    }
}

void Widget::drawLineByVector(QPainter& p, const QVector<int>& values, const QColor& colour)
{
    p.save();
    p.setPen(QPen(colour, 1.0, Qt::SolidLine));
    // 256 values give 255 segments, each joining neighbouring values.
    for (int i = 0; i + 1 < values.size(); ++i)
        p.drawLine(QPointF(i, values[i]), QPointF(i + 1, values[i + 1]));
    p.restore();
}

void Widget::drawAllPoint(QPainter& p)
{
    if (m_work.isEmpty())
        return;
    p.save();
    p.setPen(QPen(QColor(Qt::white), 1));
    p.setBrush(QBrush(QColor(Qt::white), Qt::SolidPattern));
    for (const QPoint& k : m_work)
        p.drawEllipse(QRect(QPoint(k.x() - 3, k.y() - 3), QPoint(k.x() + 2, k.y() + 2)));
    // The selected point gets a larger, thicker ring drawn over its dot.
    if (m_selected >= 0 && m_selected < m_work.size()) {
        const QPoint k = m_work[m_selected];
        p.setPen(QPen(QColor(0, 245, 255), 2));
        p.drawEllipse(QRect(QPoint(k.x() - 4, k.y() - 4), QPoint(k.x() + 3, k.y() + 3)));
    }
    p.restore();
}
