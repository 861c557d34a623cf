// Draws the application's own images (action icons, logo, status-bar icon)
// into app/scanner/image_rsc/.
// The PNG and ICO files are committed; run this only to change them:
//   g++ -std=c++17 -fPIC $(pkg-config --cflags Qt5Gui) tools/app_images/draw_app_images.cpp \
//       $(pkg-config --libs Qt5Gui) -o /tmp/draw_app_images
//   QT_QPA_PLATFORM=offscreen /tmp/draw_app_images app/scanner/image_rsc
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// The shared palette as RGB values; every icon and helper below draws from it, so changing one
// constant recolours every image that uses it.
const QColor kInk(0x3a, 0x46, 0x56);
const QColor kBlue(0x2d, 0x6c, 0xdf);
const QColor kLightBlue(0xa9, 0xc8, 0xf7);
const QColor kPaleBlue(0xe6, 0xef, 0xfd);
const QColor kOrange(0xf5, 0xb9, 0x40);
const QColor kDarkOrange(0xd9, 0x92, 0x1e);
const QColor kRed(0xe0, 0x48, 0x3e);
const QColor kGreen(0x2f, 0xa8, 0x5a);
const QColor kPaper(0xff, 0xff, 0xff);

// The output folder named on the command line. main sets it before any drawing, and every saved
// path is built as g_root + "/" + a relative path.
QString g_root;

// Every outlined stroke goes through here so line ends and corners are rounded, which keeps thin
// strokes even when antialiased at 24 pixels.
QPen pen(const QColor& c, qreal w)
{
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// A new QImage holds uninitialised pixels, so it is filled with transparent before drawing;
// anything not painted stays see-through in the saved file.
QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Creates the parent folder first, so a fresh output root gets its subfolders. Passing nullptr as
// the format lets QImage pick it from the file suffix.
void save(const QImage& img, const QString& rel)
{
    const QString path = g_root + "/" + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The canvas is premultiplied; converting to straight ARGB32 stores unpremultiplied alpha. A
    // failed write is only reported on stderr and does not change main's exit code.
    if (!img.convertToFormat(QImage::Format_ARGB32).save(path, nullptr))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Draws one square icon. The draw callbacks always use a 24-unit grid, and the painter is scaled
// by size/24 to fit. Every call here uses the default of 24, so the scale is 1 and the coordinates
// are pixels; a size of 48 would double each coordinate.
void icon(const QString& rel, const std::function<void(QPainter&)>& draw, int size = 24)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    draw(p);
    p.end();
    save(img, rel);
}

// A sheet of paper with a folded corner.
void sheet(QPainter& p, const QRectF& r, const QColor& fill = kPaper)
{
    // The folded corner is 30 percent of the sheet's width; a sheet 10 wide, as in the open icon,
    // gets a 3-unit fold.
    const qreal f = r.width() * 0.3;
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - f, r.top());
    path.lineTo(r.right(), r.top() + f);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    // The outline and white fill are drawn first; the fold's two edges are then drawn with no
    // brush, so they add lines without covering the sheet.
    p.setPen(pen(kInk, 1.2));
    p.setBrush(fill);
    p.drawPath(path);
    QPainterPath fold;
    fold.moveTo(r.right() - f, r.top());
    fold.lineTo(r.right() - f, r.top() + f);
    fold.lineTo(r.right(), r.top() + f);
    p.setBrush(Qt::NoBrush);
    p.drawPath(fold);
}

// Draws n horizontal strokes spaced gap apart, with the last one 60 percent as long. For example
// n=3, w=7, gap=3 gives lines at y, y+3 and y+6, the last 4.2 wide.
void textLines(QPainter& p, qreal x, qreal y, qreal w, int n, qreal gap = 2.5)
{
    p.setPen(pen(kLightBlue.darker(115), 1.2));
    for (int i = 0; i < n; ++i)
        p.drawLine(QPointF(x, y + i * gap), QPointF(x + (i == n - 1 ? w * 0.6 : w), y + i * gap));
}

// angleDeg is the direction the head points, with y growing downward. The two back corners lie len
// behind the tip, at 0.5 radians either side of that direction. With angle 0 they are to the left
// of the tip, so the head points right; 90 points down.
void arrowHead(QPainter& p, QPointF tip, qreal angleDeg, qreal len, const QColor& c)
{
    const qreal a = qDegreesToRadians(angleDeg);
    QPolygonF tri;
    tri << tip
        << tip - QPointF(len * qCos(a - 0.5), len * qSin(a - 0.5))
        << tip - QPointF(len * qCos(a + 0.5), len * qSin(a + 0.5));
    // The helper leaves the pen at width 1.0 and the brush filled with c. A caller that draws more
    // lines afterwards has to set its pen again.
    p.setPen(pen(c, 1.0));
    p.setBrush(c);
    p.drawPolygon(tri);
}

// The handle is drawn before the lens, so the lens fill covers the handle's inner end. The
// horizontal bar alone gives the minus sign; a positive sign adds the vertical bar to make a plus.
void magnifier(QPainter& p, int sign)
{
    p.setPen(pen(kInk, 2.6));
    p.drawLine(QPointF(15.2, 15.2), QPointF(21, 21));
    p.setPen(pen(kInk, 1.6));
    p.setBrush(kPaleBlue);
    p.drawEllipse(QPointF(10, 10), 7, 7);
    p.setPen(pen(kBlue, 2.0));
    p.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
    if (sign > 0)
        p.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
}

void floppy(QPainter& p)
{
    // The body's top-right corner is cut diagonally from (17.5,3) to (21,6.5). The pale shutter,
    // dark slot and white label are then filled on top with no outline.
    QPainterPath body;
    body.moveTo(3, 3);
    body.lineTo(17.5, 3);
    body.lineTo(21, 6.5);
    body.lineTo(21, 21);
    body.lineTo(3, 21);
    body.closeSubpath();
    p.setPen(pen(kBlue.darker(130), 1.3));
    p.setBrush(kBlue);
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(kPaleBlue);
    p.drawRect(QRectF(6.5, 3.6, 9, 5.5));
    p.setBrush(kBlue.darker(125));
    p.drawRect(QRectF(12.5, 4.4, 2, 3.8));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(6, 12.5, 12, 7.5), 1, 1);
    p.setPen(pen(kLightBlue, 1.0));
    p.drawLine(QPointF(8, 15), QPointF(16, 15));
    p.drawLine(QPointF(8, 17.5), QPointF(16, 17.5));
}

// Draws along the local x axis from the tip. rotate(-45) turns that axis toward the upper right on
// screen. The lead cone (1.2·width), the body (len − 2.4·width) and the end cap (1.2·width) add up
// to exactly len. For 13.5 and 3.6 that is 4.32 + 4.86 + 4.32. save/restore keeps the transform
// from leaking to the caller.
void pencil(QPainter& p, QPointF tip, qreal len, qreal width)
{
    p.save();
    p.translate(tip);
    p.rotate(-45);
    QPolygonF lead;
    lead << QPointF(0, 0) << QPointF(width * 1.2, -width / 2) << QPointF(width * 1.2, width / 2);
    p.setPen(pen(kInk, 0.9));
    p.setBrush(QColor(0xf3, 0xd9, 0xa4));
    p.drawPolygon(lead);
    p.setBrush(kOrange);
    p.drawRect(QRectF(width * 1.2, -width / 2, len - width * 2.4, width));
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(len - width * 1.2, -width / 2, width * 1.2, width), 1, 1);
    p.restore();
}

// A filled head and shoulder silhouette with no outline, about 15 units wide, centred on x=10.
void personShape(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(10, 7.5), 4.2, 4.2);
    QPainterPath body;
    body.moveTo(2.5, 20.5);
    body.cubicTo(2.5, 14, 6, 12.5, 10, 12.5);
    body.cubicTo(14, 12.5, 17.5, 14, 17.5, 20.5);
    body.closeSubpath();
    p.drawPath(body);
}

// Both directions share one drawing. For anticlockwise, translate(24,0) then scale(-1,1) maps x to
// 24−x, so the clockwise picture is mirrored inside the 24-unit square.
void rotateArrow(QPainter& p, bool clockwise)
{
    p.save();
    if (!clockwise) {
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    // the page being turned
    p.setPen(pen(kInk, 1.1));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(2.5, 9.5, 9, 12), 1, 1);
    // a quarter-and-more turn around the page's corner, ending in a head
    const QPointF c(11, 12);
    const qreal r = 8;
    p.setPen(pen(kBlue, 2.2));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree and counted anticlockwise. Starting at 160° with
    // a span of −150° sweeps clockwise over the top and ends at 10°.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 160 * 16, -150 * 16);
    const qreal end = qDegreesToRadians(10.0);
    // The tip sits at the arc's 10° end, moved down 3.2 so the downward-pointing head (angle 90)
    // hangs just below where the arc stops.
    const QPointF tip(c.x() + r * qCos(end), c.y() - r * qSin(end) + 3.2);
    arrowHead(p, tip, 90, 5.5, kBlue);
    p.restore();
}

// The outline alternates 16 points between radius 10 (tooth tops) and 7.6 (gaps), one every π/8.
// Each point is widened into a flat edge π/(8·2.6) either side, and joining them gives 8 trapezoid
// teeth.
void gear(QPainter& p)
{
    QPainterPath g;
    const QPointF c(12, 12);
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i * M_PI) / teeth - M_PI / (teeth * 2.6);
        const qreal a1 = (i * M_PI) / teeth + M_PI / (teeth * 2.6);
        const qreal r = (i % 2 == 0) ? 10 : 7.6;
        const QPointF p0 = c + QPointF(r * qCos(a0), r * qSin(a0));
        const QPointF p1 = c + QPointF(r * qCos(a1), r * qSin(a1));
        if (i == 0)
            g.moveTo(p0);
        else
            g.lineTo(p0);
        g.lineTo(p1);
    }
    g.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 3.3, 3.3);
    p.setPen(pen(kInk.darker(110), 1.1));
    p.setBrush(QColor(0x7d, 0x8b, 0x9e));
    // Subtracting the centre circle from the path makes a real hole, so the background shows
    // through instead of a painted circle.
    p.drawPath(g.subtracted(hole));
}

// Each icon call writes one PNG, relative to g_root, under the name given.
void drawActions()
{
    // The back of the folder is drawn first, then a sheet sticking out, then the front flap over
    // both, so the flap hides the sheet's lower part.
    icon("actions/open.png", [](QPainter& p) {
        QPainterPath back;
        back.moveTo(2.5, 5);
        back.lineTo(9, 5);
        back.lineTo(11, 7.5);
        back.lineTo(20, 7.5);
        back.lineTo(20, 19.5);
        back.lineTo(2.5, 19.5);
        back.closeSubpath();
        p.setPen(pen(kDarkOrange, 1.2));
        p.setBrush(kDarkOrange.lighter(120));
        p.drawPath(back);
        sheet(p, QRectF(6, 4, 10, 11));
        QPolygonF front;
        front << QPointF(2.5, 19.5) << QPointF(5.5, 10.5) << QPointF(22.5, 10.5) << QPointF(20, 19.5);
        p.setPen(pen(kDarkOrange, 1.2));
        p.setBrush(kOrange);
        p.drawPolygon(front);
    });
    icon("actions/save.png", [](QPainter& p) { floppy(p); });
    // The floppy is shrunk to 85 percent and moved up-left to leave the lower right corner for the
    // pencil, whose tip is at (11.5,22).
    icon("actions/saveAs.png", [](QPainter& p) {
        p.save();
        p.translate(-1, -1);
        p.scale(0.85, 0.85);
        floppy(p);
        p.restore();
        pencil(p, QPointF(11.5, 22), 13.5, 3.6);
    });
    icon("actions/close.png", [](QPainter& p) {
        sheet(p, QRectF(3.5, 2.5, 13, 17));
        textLines(p, 6, 8, 7, 3, 3);
        p.setPen(pen(kRed.darker(115), 1.0));
        p.setBrush(kRed);
        p.drawEllipse(QPointF(17, 17), 5.8, 5.8);
        p.setPen(pen(kPaper, 1.9));
        p.drawLine(QPointF(14.7, 14.7), QPointF(19.3, 19.3));
        p.drawLine(QPointF(19.3, 14.7), QPointF(14.7, 19.3));
    });
    icon("actions/settings.png", [](QPainter& p) { gear(p); });
    icon("actions/scan.png", [](QPainter& p) {
        // a sheet going into a flat-bed/feeder body with a light bar
        sheet(p, QRectF(6, 1.5, 12, 10));
        textLines(p, 8.2, 5, 6.5, 2, 2.6);
        QPainterPath body;
        body.addRoundedRect(QRectF(2, 10, 20, 10), 2.5, 2.5);
        p.setPen(pen(kInk, 1.2));
        p.setBrush(QColor(0x5b, 0x68, 0x7a));
        p.drawPath(body);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4a, 0x56, 0x66));
        p.drawRect(QRectF(4, 10.8, 16, 2.2));
        QLinearGradient light(0, 15, 0, 17.5);
        light.setColorAt(0, QColor(0x9e, 0xf0, 0xb8));
        light.setColorAt(1, kGreen);
        p.setBrush(light);
        p.drawRoundedRect(QRectF(5, 15, 14, 2.4), 1.2, 1.2);
        p.setBrush(QColor(0x3f, 0xd0, 0x74));
        p.drawEllipse(QPointF(18.8, 11.9), 0.9, 0.9);
    });
    icon("actions/fullscreen.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.2));
        p.setBrush(kPaleBlue);
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.setPen(pen(kBlue, 2.0));
        p.setBrush(Qt::NoBrush);
        // Each corner mark is an L whose arms point inward. dx and dy pick the direction by the
        // side of the centre (12) the point is on; (6,7) gets arms running right and down.
        const QPointF corners[4] = {{6, 7}, {18, 7}, {6, 17}, {18, 17}};
        for (const QPointF& c : corners) {
            const qreal dx = c.x() < 12 ? 1 : -1;
            const qreal dy = c.y() < 12 ? 1 : -1;
            QPolygonF l;
            l << c + QPointF(0, dy * 3.5) << c << c + QPointF(dx * 3.5, 0);
            p.drawPolyline(l);
        }
    });
    icon("actions/zoom-fitscreen.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.2));
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(2.5, 2.5, 19, 19), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(kLightBlue);
        p.drawRect(QRectF(8, 8, 8, 8));
        p.setPen(pen(kBlue, 1.6));
        const QPointF in[4][2] = {{{5, 5}, {8.5, 8.5}}, {{19, 5}, {15.5, 8.5}}, {{5, 19}, {8.5, 15.5}},
                                  {{19, 19}, {15.5, 15.5}}};
        for (auto& seg : in) {
            p.drawLine(seg[0], seg[1]);
            const QPointF d = seg[1] - seg[0];
            // The head's angle comes from each segment's own direction. For (5,5)→(8.5,8.5) that
            // is 45°, pointing in toward the square. The pen is reset afterwards because arrowHead
            // leaves a 1.0-wide pen.
            arrowHead(p, seg[1], qRadiansToDegrees(qAtan2(d.y(), d.x())), 3.2, kBlue);
            p.setPen(pen(kBlue, 1.6));
        }
    });
    icon("actions/zoom-fitwidth.png", [](QPainter& p) {
        p.setPen(pen(kInk, 2.0));
        p.drawLine(QPointF(3, 4), QPointF(3, 20));
        p.drawLine(QPointF(21, 4), QPointF(21, 20));
        p.setPen(pen(kBlue, 2.0));
        p.drawLine(QPointF(6.5, 12), QPointF(17.5, 12));
        arrowHead(p, QPointF(5.5, 12), 180, 4.5, kBlue);
        arrowHead(p, QPointF(18.5, 12), 0, 4.5, kBlue);
    });
    icon("actions/zoom-origin.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.2));
        p.setBrush(kPaleBlue);
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2.5, 2.5);
        // If this font family is not installed, Qt substitutes another, so the text's look depends
        // on the machine that runs the tool.
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kBlue.darker(120));
        p.drawText(QRectF(2, 4, 20, 16), Qt::AlignCenter, QStringLiteral("1:1"));
    });
    icon("actions/zoom-in.png", [](QPainter& p) { magnifier(p, +1); });
    icon("actions/zoom-out.png", [](QPainter& p) { magnifier(p, -1); });

    // One drawing for both file icons. next moves the sheet left and the green circle right, and s
    // flips the arrow. With next, the shaft runs from x 14.2 to 19.5 and the chevron's point is at
    // 19.7.
    auto fileArrow = [](QPainter& p, bool next) {
        sheet(p, QRectF(next ? 2.5 : 8.5, 2.5, 13, 17));
        textLines(p, next ? 5 : 11, 8, 7, 3, 3);
        p.setPen(pen(kPaper, 1.0));
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(next ? 17 : 7, 16.5), 5.7, 5.7);
        p.setPen(pen(kPaper, 2.0));
        const qreal cx = next ? 17 : 7;
        const qreal s = next ? 1 : -1;
        p.drawLine(QPointF(cx - 2.8 * s, 16.5), QPointF(cx + 2.5 * s, 16.5));
        QPolygonF head;
        head << QPointF(cx, 13.8) << QPointF(cx + 2.7 * s, 16.5) << QPointF(cx, 19.2);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(head);
    };
    icon("actions/previousfile.png", [&](QPainter& p) { fileArrow(p, false); });
    icon("actions/nextfile.png", [&](QPainter& p) { fileArrow(p, true); });
    auto pageArrow = [](QPainter& p, bool next) {
        p.setPen(pen(kBlue.darker(115), 1.2));
        p.setBrush(kBlue);
        QPolygonF tri;
        if (next)
            tri << QPointF(8, 4.5) << QPointF(18, 12) << QPointF(8, 19.5);
        else
            tri << QPointF(16, 4.5) << QPointF(6, 12) << QPointF(16, 19.5);
        p.drawPolygon(tri);
    };
    icon("actions/previouspage.png", [&](QPainter& p) { pageArrow(p, false); });
    icon("actions/nextpage.png", [&](QPainter& p) { pageArrow(p, true); });
    icon("actions/contrast.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.4));
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setBrush(kInk);
        // The pie starts at 90° and spans 180° anticlockwise, filling the left half of the disc
        // with ink and leaving the right half white.
        p.drawPie(QRectF(3, 3, 18, 18), 90 * 16, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kOrange);
        p.drawEllipse(QPointF(15.5, 12), 2.3, 2.3);
    });
    icon("actions/rotate-anticlockwise.png", [](QPainter& p) { rotateArrow(p, false); });
    icon("actions/rotate-clockwise.png", [](QPainter& p) { rotateArrow(p, true); });
    icon("actions/cut.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.0));
        p.setBrush(kPaleBlue);
        p.drawRect(QRectF(7, 7, 10, 10));
        p.setPen(pen(kBlue, 2.2));
        p.setBrush(Qt::NoBrush);
        QPolygonF a;
        a << QPointF(6, 2.5) << QPointF(6, 18) << QPointF(21.5, 18);
        p.drawPolyline(a);
        QPolygonF b;
        b << QPointF(2.5, 6) << QPointF(18, 6) << QPointF(18, 21.5);
        p.setPen(pen(kInk, 2.2));
        p.drawPolyline(b);
    });
    icon("actions/admin.png", [](QPainter& p) {
        personShape(p, kBlue);
        QPainterPath shield;
        shield.moveTo(17.5, 11);
        shield.lineTo(22, 12.5);
        shield.lineTo(22, 16.5);
        shield.cubicTo(22, 19.5, 19.5, 21.5, 17.5, 22.5);
        shield.cubicTo(15.5, 21.5, 13, 19.5, 13, 16.5);
        shield.lineTo(13, 12.5);
        shield.closeSubpath();
        p.setPen(pen(kPaper, 1.2));
        p.setBrush(kOrange);
        p.drawPath(shield);
        p.setPen(pen(kPaper, 1.4));
        QPolygonF tick;
        tick << QPointF(15.2, 16.6) << QPointF(17, 18.4) << QPointF(20, 14.6);
        p.drawPolyline(tick);
    });
    icon("actions/sortpages.png", [](QPainter& p) {
        sheet(p, QRectF(8, 2, 11, 14));
        // The second sheet is drawn after the first, so it covers it and reads as the front page
        // carrying the number.
        sheet(p, QRectF(4, 6, 11, 14));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(7);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kBlue);
        p.drawText(QRectF(4, 9, 9, 9), Qt::AlignCenter, QStringLiteral("1"));
        p.setPen(pen(kGreen, 1.8));
        p.drawLine(QPointF(20, 12), QPointF(20, 20));
        arrowHead(p, QPointF(20, 22), 90, 4, kGreen);
    });
    icon("action/btnHelp.png", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kPaper);
        p.drawText(QRectF(2, 2.5, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
    });
    icon("action/btnEdit.png", [](QPainter& p) {
        sheet(p, QRectF(3, 2.5, 13, 17));
        textLines(p, 5.5, 8, 7, 3, 3);
        pencil(p, QPointF(10, 21.5), 15, 4);
    });
}

// logo paints on a 64-unit grid scaled by size/64. The ICO uses size 64 (scale 1) and the PNG uses
// 128 (scale 2), so both are drawn from the same shapes.
void drawLogo()
{
    auto logo = [](int size) {
        QImage img = canvas(size, size);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        QLinearGradient bg(0, 0, 64, 64);
        bg.setColorAt(0, QColor(0x3b, 0x82, 0xf0));
        bg.setColorAt(1, QColor(0x1f, 0x4f, 0xb5));
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 13, 13);
        // a page with lines, crossed by the scan light
        QPainterPath page;
        page.moveTo(18, 10);
        page.lineTo(39, 10);
        page.lineTo(47, 18);
        page.lineTo(47, 54);
        page.lineTo(18, 54);
        page.closeSubpath();
        p.setBrush(QColor(255, 255, 255));
        p.drawPath(page);
        p.setBrush(QColor(0xd6, 0xe4, 0xfb));
        QPolygonF fold;
        fold << QPointF(39, 10) << QPointF(39, 18) << QPointF(47, 18);
        p.drawPolygon(fold);
        p.setPen(pen(QColor(0x9d, 0xb9, 0xea), 2.4));
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(23, 24 + i * 6), QPointF(i == 4 ? 34 : 42, 24 + i * 6));
        // The beam fades from fully transparent at y=33 to opaque green at y=40, followed by a
        // solid bar just below it.
        QLinearGradient beam(0, 33, 0, 40);
        beam.setColorAt(0, QColor(0x7d, 0xf5, 0xa5, 0));
        beam.setColorAt(0.6, QColor(0x4a, 0xe0, 0x86, 230));
        beam.setColorAt(1, QColor(0x2f, 0xa8, 0x5a, 255));
        p.setPen(Qt::NoPen);
        p.setBrush(beam);
        p.drawRect(QRectF(11, 33, 42, 7));
        p.setBrush(QColor(0x2f, 0xa8, 0x5a));
        p.drawRoundedRect(QRectF(10, 39, 44, 3), 1.5, 1.5);
        p.end();
        return img;
    };
    const QString path = g_root + "/logo/Kivora_logo1.ico";
    QDir().mkpath(g_root + "/logo");
    // Writing the ICO needs Qt's ico image format plugin. On failure the writer's error text is
    // printed, and the PNG is still written.
    QImageWriter writer(path, "ico");
    if (!writer.write(logo(64).convertToFormat(QImage::Format_ARGB32)))
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    save(logo(128), "logo/Kivora_logo.png");
}

void drawStatusBar()
{
    icon("statusbar/statusBar_admin.png", [](QPainter& p) {
        // personShape is centred on x=10; shifting by 2 centres it at 12, the middle of the
        // 24-pixel square.
        p.translate(2, 0);
        personShape(p, kBlue);
    });
}

} // namespace

int main(int argc, char** argv)
{
    // A QGuiApplication must exist before QPainter can use fonts. It is created before the
    // argument check so Qt can also handle its own options in argv.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <image_rsc folder>\n", argv[0]);
        return 2;
    }
    // The folder is set before any drawing because every save prepends it. The three groups are
    // independent and may run in any order.
    g_root = QString::fromLocal8Bit(argv[1]);
    drawActions();
    drawLogo();
    drawStatusBar();
    return 0;
}
