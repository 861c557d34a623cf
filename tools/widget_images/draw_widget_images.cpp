// Draws the images of the two image widgets (scroll-bar pieces and the
// thumbnail placeholder) into app/scanner/image_rsc/scroll/.
//
// Build and run from the source root:
//   g++ -std=c++17 -fPIC tools/widget_images/draw_widget_images.cpp -o /tmp/draw_widget_images \
//       $(pkg-config --cflags --libs Qt5Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/draw_widget_images app/scanner/image_rsc/scroll

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Renders scroll-bar and placeholder images with QPainter and writes each as a PNG into the folder
// named on the command line. Every helper starts from a transparent image made by blank; main
// draws arrows and sliders once per look, then the tracks, corner and placeholder. save results
// are ANDed so every file is still attempted and the exit code shows whether any write failed.
// kBar is the side of each button and the thickness of each bar.
const int kBar = 16;

// name is the file-name suffix and, by its first letter, picks the slider alpha; face fills arrow
// buttons, mark strokes chevrons and tints sliders.
struct Look {
    const char* name;
    QColor face;
    QColor mark;
};

const Look kLooks[3] = {
    {"Normal", QColor(226, 228, 232), QColor(110, 114, 122)},
    {"Hot", QColor(204, 210, 220), QColor(60, 66, 76)},
    {"Push", QColor(168, 178, 194), QColor(30, 34, 40)},
};

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// An arrow button: a rounded face with a chevron pointing `dir` (0 left,
// 1 right, 2 up, 3 down).
QImage arrow(const Look& look, int dir)
{
    QImage image = blank(kBar, kBar);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look.face);
    p.drawRoundedRect(QRectF(1, 1, kBar - 2, kBar - 2), 3, 3);
    QPainterPath path;
    // c is the centre (8 for kBar 16) and a the chevron's half-span, so the left chevron runs
    // (9.5, 5) to (6.5, 8) to (9.5, 11).
    const double c = kBar / 2.0, a = 3.0;
    switch (dir) {
    case 0:
        path.moveTo(c + a / 2, c - a);
        path.lineTo(c - a / 2, c);
        path.lineTo(c + a / 2, c + a);
        break;
    case 1:
        path.moveTo(c - a / 2, c - a);
        path.lineTo(c + a / 2, c);
        path.lineTo(c - a / 2, c + a);
        break;
    case 2:
        path.moveTo(c - a, c + a / 2);
        path.lineTo(c, c - a / 2);
        path.lineTo(c + a, c + a / 2);
        break;
    // Any dir other than 0 to 2 draws the downward chevron.
    default:
        path.moveTo(c - a, c - a / 2);
        path.lineTo(c, c + a / 2);
        path.lineTo(c + a, c - a / 2);
        break;
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(look.mark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    return image;
}

// A slider: a rounded bar whose ends (4 pixels) keep their shape when the
// middle stretches.
QImage slider(const Look& look, bool horizontal)
{
    const int longSide = 200;
    QImage image = horizontal ? blank(longSide, kBar) : blank(kBar, longSide);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = look.mark;
    // First letter 'N' gives alpha 150, 'H' gives 190, anything else 230, so the looks darken in
    // that order.
    fill.setAlpha(look.name[0] == 'N' ? 150 : (look.name[0] == 'H' ? 190 : 230));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The bar is inset 4 pixels on each long edge, leaving 8 for kBar 16, and half a pixel at the
    // ends so the antialiased caps are not clipped.
    const QRectF r = horizontal ? QRectF(0.5, 4, longSide - 1, kBar - 8) : QRectF(4, 0.5, kBar - 8, longSide - 1);
    p.drawRoundedRect(r, 4, 4);
    return image;
}

QImage track(bool horizontal)
{
    QImage image = horizontal ? blank(32, kBar) : blank(kBar, 32);
    // A 32-pixel tile of track grey with a darker one-pixel line on its top or left edge.
    image.fill(QColor(241, 242, 244));
    QPainter p(&image);
    p.setPen(QColor(225, 227, 231));
    if (horizontal)
        p.drawLine(0, 0, 31, 0);
    else
        p.drawLine(0, 0, 0, 31);
    return image;
}

QImage corner()
{
    QImage image = blank(kBar, kBar);
    image.fill(QColor(241, 242, 244));
    return image;
}

// The placeholder shown until a page's thumbnail is ready: a sheet of paper
// with grey text lines.
QImage placeholder()
{
    QImage image = blank(261, 196);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF sheet(70, 12, 121, 172);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    // The shadow is drawn first, shifted by 3, so the sheet hides all but its bottom-right rim.
    p.drawRoundedRect(sheet.translated(3, 3), 4, 4);
    p.setBrush(QColor(255, 255, 255));
    p.setPen(QPen(QColor(200, 204, 210), 1.5));
    p.drawRoundedRect(sheet, 4, 4);
    p.setPen(QPen(QColor(214, 218, 224), 5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 9; ++i) {
        const double y = sheet.top() + 28 + i * 15;
        const double right = (i % 3 == 2) ? sheet.right() - 45 : sheet.right() - 18;
        p.drawLine(QPointF(sheet.left() + 18, y), QPointF(right, y));
    }
    return image;
}

bool save(const QImage& image, const QString& dir, const QString& name)
{
    const QString path = dir + "/" + name;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // A usage error exits with 2, apart from 1 for a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The mkpath result is not checked, so a folder that cannot be made shows up as save failures.
    QDir().mkpath(dir);
    bool ok = true;
    const char* arrowNames[4] = {"left", "right", "top", "bottom"};
    for (int d = 0; d < 4; ++d)
        for (const Look& look : kLooks)
            ok &= save(arrow(look, d), dir, QString("%1_%2.png").arg(arrowNames[d], look.name));
    for (const Look& look : kLooks) {
        ok &= save(slider(look, true), dir, QString("hScrollSlider_%1.png").arg(look.name));
        ok &= save(slider(look, false), dir, QString("vScrollSlider_%1.png").arg(look.name));
    }
    ok &= save(track(true), dir, "hScrollImage.png");
    ok &= save(track(false), dir, "vScrollImage.png");
    ok &= save(corner(), dir, "nullScrollImage.png");
    ok &= save(placeholder(), dir, "defItemImage.png");
    return ok ? 0 : 1;
}
