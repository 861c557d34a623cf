// The scan-area tool: the drawing's paper geometry and units, its mouse
// rules, and the dialog's fields with the bounds of typed values.
#include "CutPaperTool.h"
#include "cutDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// Sends one synthetic mouse event straight to the widget, synchronously. The global position is
// mapped from the local one so that handlers reading either position agree.
void mouse(QWidget* w, QEvent::Type type, const QPointF& pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos.toPoint()), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Hovers at `from`, presses there, drags to `to` and releases.
void drag(cutDialog& w, const QPointF& from, const QPointF& to)
{
    // A move with no button comes first so the drawing sees the hover, which picks the edge,
    // corner or body under the pointer before the press. The cursor check in dragging shows this.
    mouse(&w, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    mouse(&w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(&w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(&w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Uses an absolute tolerance, 0.001 by default. The tests widen it to 0.01 for pixel sizes that
// carry rounding from the millimetre factor.
bool near(double a, double b, double eps = 0.001)
{
    return std::fabs(a - b) < eps;
}

// Joins the four area fields with spaces in the order x, y, width, height, so one comparison
// covers everything the dialog shows.
QString edits(const CutPaperTool& t)
{
    QStringList out;
    for (const char* name : {"startXEdt", "startYEdt", "rectWidth", "rectHeight"})
        out << t.findChild<QLineEdit*>(name)->text();
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestScanArea : public QObject
{
    Q_OBJECT

private slots:
    // Paper names to view geometry and the paper's size in millimetres.
    void paperGeometry_data()
    {
        QTest::addColumn<QStringList>("papers"); // set in this order, the last one counts
        QTest::addColumn<int>("viewWidth");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("fixed");
        QTest::addColumn<int>("step");
        QTest::addColumn<QSizeF>("mm");
        // A4 at 300 view pixels: the height follows the paper's ratio, 300 * 297 / 210 = 424.2857,
        // and the widget is fixed 4 pixels larger each way, at 304 by 428. Landscape A4 does not
        // keep the width of 300; it comes out 318.18 wide.
        QTest::newRow("A4") << QStringList{"A4"} << 300 << 300.0 << 424.2857 << 0.7 << QSize(304, 428) << 4
                            << QSizeF(210, 297);
        QTest::newRow("A4 landscape") << QStringList{"A4横向"} << 300 << 318.1818 << 224.9770 << 0.933428
                                      << QSize(322, 228) << 4 << QSizeF(297, 210);
        QTest::newRow("A3") << QStringList{"A3"} << 300 << 300.0 << 424.2424 << 0.99 << QSize(304, 428) << 2
                            << QSizeF(297, 420);
        QTest::newRow("16 kai") << QStringList{"16开"} << 300 << 300.0 << 426.3158 << 0.633333 << QSize(304, 430)
                                << 8 << QSizeF(190, 270);
        QTest::newRow("LEGAL") << QStringList{"LEGAL"} << 300 << 300.0 << 494.4444 << 0.72 << QSize(304, 498) << 4
                               << QSizeF(216, 356);
        QTest::newRow("match the original") << QStringList{"匹配原始尺寸"} << 300 << 300.0 << 848.6741 << 0.99
                                            << QSize(304, 852) << 4 << QSizeF(297, 840.19);
        // An unknown name after A5 keeps A5 and takes only the new width, so the height is 200 *
        // 210 / 148 = 283.78. An empty name before any paper gives 210 by 295.14 mm, so the height
        // is 300 * 295.14 / 210 = 421.62.
        QTest::newRow("unknown name keeps the paper at a new width")
            << QStringList{"A5", "Postcard"} << 200 << 200.0 << 283.7838 << 0.74 << QSize(204, 287) << 4
            << QSizeF(148, 210);
        QTest::newRow("empty name before any paper") << QStringList{""} << 300 << 300.0 << 421.6216 << 0.7
                                                     << QSize(304, 425) << 4 << QSizeF(210, 295.14);
    }
    void paperGeometry()
    {
        QFETCH(QStringList, papers);
        QFETCH(int, viewWidth);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, scale);
        QFETCH(QSize, fixed);
        QFETCH(int, step);
        QFETCH(QSizeF, mm);
        cutDialog d;
        for (const QString& p : papers)
            d.setPaperSize(p, papers.size() == 1 ? viewWidth : (p == papers.last() ? viewWidth : 300));
        QVERIFY2(near(d.viewWidth(), w), qPrintable(QString::number(d.viewWidth())));
        QVERIFY2(near(d.viewHeight(), h), qPrintable(QString::number(d.viewHeight(), 'f', 4)));
        QVERIFY2(near(d.scale(), scale, 1e-5), qPrintable(QString::number(d.scale(), 'f', 6)));
        QCOMPARE(d.size(), fixed);
        QCOMPARE(d.rulerStep(), step);
        const QPair<double, double> size = d.getPaperSize();
        QVERIFY2(near(size.first, mm.width(), 0.01) && near(size.second, mm.height(), 0.01),
                 qPrintable(QString("%1 x %2").arg(size.first).arg(size.second)));
    }

    // A4 at 200 dpi, with 0.03937 inches per millimetre: 210 mm is 8.2677 in and 1653.54 px. The
    // size label rounds inches to two decimals but cuts pixels to whole numbers, 1653 rather than
    // 1654.
    void unitsOfThePaper_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QString>("label");
        QTest::newRow("millimetres") << int(SIZETYPE_MM) << QSizeF(210, 297) << "(210 * 297)";
        QTest::newRow("inches") << int(SIZETYPE_INCH) << QSizeF(8.2677, 11.69289) << "(8.27 * 11.69)";
        QTest::newRow("pixels at 200 dpi") << int(SIZETYPE_PIXEL) << QSizeF(1653.54, 2338.578) << "(1653 * 2338)";
    }
    void unitsOfThePaper()
    {
        QFETCH(int, unit);
        QFETCH(QSizeF, size);
        QFETCH(QString, label);
        CutPaperTool t;
        t.setPaperType(200, "A4", 300);
        // The unit combo's index order is millimetres, inches, pixels, the same order as the unit
        // texts below.
        t.findChild<QComboBox*>("comboBox_2")->setCurrentIndex(unit);
        const QPair<double, double> paper = t.drawing()->getPaperSize();
        QVERIFY(near(paper.first, size.width()) && near(paper.second, size.height()));
        QCOMPARE(t.findChild<QLabel*>("sizeLabel")->text(), label);
        const QString unitText = QStringList{"mm", "in", "px"}.at(unit);
        QCOMPARE(t.findChild<QLabel*>("xLabel")->text(), unitText);
        QCOMPARE(t.findChild<QLabel*>("hLabel")->text(), unitText);
        // The whole paper, reported in the new unit.
        const QString w = unit == SIZETYPE_INCH ? "8.27" : QString::number(int(size.width()));
        QCOMPARE(t.findChild<QLineEdit*>("rectWidth")->text(), w);
    }

    // A resolution of 0 never becomes a divisor: the former one stays.
    void zeroResolutionKeepsTheFormer()
    {
        CutPaperTool t;
        // A resolution of 0 on the first call leaves the label at 200, and the area is still the
        // whole A4 in 200-dpi pixels.
        t.setPaperType(0, "A4", 300);
        QCOMPARE(t.findChild<QLabel*>("dpiLab")->text(), QStringLiteral("200"));
        const QRectF r = t.getCutRectPixel();
        QVERIFY(near(r.width(), 1653.54, 0.01) && near(r.height(), 2338.578, 0.01));
        // Zero is set directly on the drawing, then the unit switches to pixels, which converts
        // through the resolution. The start must stay finite and the width must keep 1653.54.
        t.drawing()->setDpiValue(0);
        t.drawing()->setSizeType(SIZETYPE_PIXEL);
        QVERIFY(std::isfinite(t.drawing()->getCutRectStartPos().first));
        QVERIFY(near(t.getCutRectPixel().width(), 1653.54, 0.01));
    }

    void dialogShowsTheAreaInMillimetres()
    {
        CutPaperTool t;
        // The dialog is 225 wide before any paper and 344 once the 304-wide A4 drawing is laid
        // out.
        QCOMPARE(t.width(), 225);
        t.setPaperType(200, "A4", 300);
        QCOMPARE(t.drawing()->size(), QSize(304, 428));
        QCOMPARE(t.width(), 344);
        QCOMPARE(t.findChild<QLabel*>("paperLab")->text(), QStringLiteral("A4"));
        // 1653 by 2338 pixels at 7.874 pixels per millimetre show as 209.931 by 296.927 mm, with
        // three decimals. The pixels come back within 0.001.
        QRectF area(0, 0, 1653, 2338);
        t.setCutRect(area);
        QCOMPARE(edits(t), QStringLiteral("0 0 209.931 296.927"));
        const QRectF back = t.getCutRectPixel();
        QVERIFY(near(back.width(), 1653) && near(back.height(), 2338));

        // The reset button gives the whole paper: 210 by 297 mm, or 1653.54 by 2338.578 pixels
        // from the origin.
        t.findChild<QPushButton*>("pbtn_init")->click();
        QCOMPARE(edits(t), QStringLiteral("0 0 210 297"));
        const QRectF whole = t.getCutRectPixel();
        QVERIFY(near(whole.x(), 0) && near(whole.y(), 0) && near(whole.width(), 1653.54, 0.01)
                && near(whole.height(), 2338.578, 0.01));
    }

    // An area from the caller that leaves the paper is cut to it; one with
    // nothing on the paper becomes the whole paper.
    void areaFromTheCallerLiesOnThePaper_data()
    {
        QTest::addColumn<QRectF>("given");
        QTest::addColumn<QRectF>("kept");
        QTest::newRow("inside") << QRectF(100, 200, 300, 400) << QRectF(100, 200, 300, 400);
        // The area is cut to the paper's 1653.54 by 2338.578 pixels: 1653.54 - 1000 = 653.54 wide
        // and 2338.578 - 2000 = 338.578 high. A negative start drops the part off the paper, so
        // (-50, -20, 300, 400) keeps 250 by 380 from the origin. An inverted area, or one entirely
        // off the paper, becomes the whole paper.
        QTest::newRow("past the right and bottom") << QRectF(1000, 2000, 2000, 2000)
                                                   << QRectF(1000, 2000, 653.54, 338.578);
        QTest::newRow("negative start") << QRectF(-50, -20, 300, 400) << QRectF(0, 0, 250, 380);
        QTest::newRow("inverted") << QRectF(500, 500, -100, -100) << QRectF(0, 0, 1653.54, 2338.578);
        QTest::newRow("off the paper") << QRectF(3000, 100, 50, 50) << QRectF(0, 0, 1653.54, 2338.578);
    }
    void areaFromTheCallerLiesOnThePaper()
    {
        QFETCH(QRectF, given);
        QFETCH(QRectF, kept);
        CutPaperTool t;
        t.setPaperType(200, "A4", 300);
        t.setCutRect(given);
        const QRectF r = t.getCutRectPixel();
        QVERIFY2(near(r.x(), kept.x(), 0.01) && near(r.y(), kept.y(), 0.01) && near(r.width(), kept.width(), 0.01)
                     && near(r.height(), kept.height(), 0.01),
                 qPrintable(QString("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    }

    // Typed values: the area starts on the paper, keeps a size and never
    // reaches past the paper; anything else leaves the area as it was.
    void typedValuesAreBounded_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("mm"); // the area afterwards
        // This is the area before each edit, in millimetres, on A4 (210 by 297), with its right
        // edge at 120 and its bottom at 230.
        const QRectF start(20, 30, 100, 200);
        // A new left keeps the right edge, so 50 gives a width of 120 - 50 = 70, while 125 would
        // pass that edge and is ignored. Text that is not a number reads as 0, giving x 0 and
        // width 120.
        QTest::newRow("left inside") << 0 << "startXEdt" << "50" << QRectF(50, 30, 70, 200);
        QTest::newRow("left negative") << 0 << "startXEdt" << "-5" << start;
        QTest::newRow("left past the right edge") << 0 << "startXEdt" << "125" << start;
        QTest::newRow("left not a number") << 0 << "startXEdt" << "abc" << QRectF(0, 30, 120, 200);
        QTest::newRow("top negative") << 0 << "startYEdt" << "-0.5" << start;
        QTest::newRow("top inside") << 0 << "startYEdt" << "100" << QRectF(20, 100, 100, 130);
        QTest::newRow("width zero") << 0 << "rectWidth" << "0" << start;
        QTest::newRow("width negative") << 0 << "rectWidth" << "-10" << start;
        // The width may reach the paper's edge but not pass it: 20 + 190 = 210 is kept, and 20 +
        // 191 = 211 is ignored. Likewise 30 + 268 = 298 passes the paper's height of 297.
        QTest::newRow("width past the paper") << 0 << "rectWidth" << "191" << start;
        QTest::newRow("width to the paper's edge") << 0 << "rectWidth" << "190" << QRectF(20, 30, 190, 200);
        QTest::newRow("height past the paper") << 0 << "rectHeight" << "268" << start;
        QTest::newRow("height empty") << 0 << "rectHeight" << "" << start;
        QTest::newRow("height inside") << 0 << "rectHeight" << "50" << QRectF(20, 30, 100, 50);
        // In pixels, a fractional left reads as 0, while a fractional width is refused.
        QTest::newRow("pixels: a fraction reads as 0") << 2 << "startXEdt" << "12.5" << QRectF(0, 30, 120, 200);
        QTest::newRow("pixels: a fractional width is refused") << 2 << "rectWidth" << "100.5" << start;
        // One inch is 1 / 0.03937 = 25.4001 mm.
        QTest::newRow("inches: width") << 1 << "rectWidth" << "1" << QRectF(20, 30, 25.4001, 200);
    }
    void typedValuesAreBounded()
    {
        QFETCH(int, unit);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QRectF, mm);
        CutPaperTool t;
        t.setPaperType(200, "A4", 300);
        // 200 dpi times 0.03937 inches per millimetre gives 7.874 scan pixels per millimetre, the
        // factor used to convert the result back to millimetres.
        const double ppm = 200 * 0.03937;
        QRectF area(20 * ppm, 30 * ppm, 100 * ppm, 200 * ppm);
        t.setCutRect(area);
        t.findChild<QComboBox*>("comboBox_2")->setCurrentIndex(unit);
        // One edit of the whole value, as when it is pasted.
        auto* edit = t.findChild<QLineEdit*>(field);
        // Selecting all and inserting replaces the text in one edit, so no half-typed value is
        // seen along the way.
        edit->selectAll();
        edit->insert(text);
        QCOMPARE(edit->text(), text); // an ignored value stays where it was typed
        const QRectF r = t.getCutRectPixel();
        const QRectF got(r.x() / ppm, r.y() / ppm, r.width() / ppm, r.height() / ppm);
        QVERIFY2(near(got.x(), mm.x(), 0.01) && near(got.y(), mm.y(), 0.01) && near(got.width(), mm.width(), 0.01)
                     && near(got.height(), mm.height(), 0.01),
                 qPrintable(QString("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // The mouse on the drawing (A4, 300 view pixels wide, 200 dpi).
    void dragging_data()
    {
        QTest::addColumn<QRectF>("start"); // view pixels
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<int>("cursor"); // at `from` before the press
        QTest::addColumn<QRectF>("end");
        // The rows use a rectangle from view x 50 to 150 and y 60 to 180. Dragging the right edge
        // to within 10 pixels of the left edge (58), or past it, leaves the rectangle unchanged.
        const QRectF r(50, 60, 100, 120);
        QTest::newRow("right edge") << r << QPointF(150, 100) << QPointF(200, 100) << int(Qt::SizeHorCursor)
                                    << QRectF(50, 60, 150, 120);
        QTest::newRow("right edge within 10 of the left") << r << QPointF(150, 100) << QPointF(58, 100)
                                                          << int(Qt::SizeHorCursor) << r;
        QTest::newRow("right edge past the left") << r << QPointF(150, 100) << QPointF(20, 100)
                                                  << int(Qt::SizeHorCursor) << r;
        // A corner is grabbed within a few pixels, and 3 away still counts. The left-edge row
        // shows that an edge is picked by its x alone, even 50 pixels above the top.
        QTest::newRow("top-left corner 3 pixels away") << r << QPointF(53, 63) << QPointF(30, 40)
                                                       << int(Qt::SizeFDiagCursor) << QRectF(30, 40, 120, 140);
        QTest::newRow("bottom-left corner") << r << QPointF(50, 180) << QPointF(40, 200) << int(Qt::SizeBDiagCursor)
                                            << QRectF(40, 60, 110, 140);
        QTest::newRow("left edge's line far above") << r << QPointF(52, 10) << QPointF(70, 20)
                                                    << int(Qt::SizeHorCursor) << QRectF(70, 60, 80, 120);
        QTest::newRow("whole rectangle") << r << QPointF(100, 100) << QPointF(110, 90) << int(Qt::SizeAllCursor)
                                         << QRectF(60, 50, 100, 120);
        // A move that would push the left side off the drawing (2 - 10) leaves x at 2, while y
        // still moves by 10.
        QTest::newRow("against the left border") << QRectF(2, 60, 100, 120) << QPointF(50, 100) << QPointF(40, 110)
                                                 << int(Qt::SizeAllCursor) << QRectF(2, 70, 100, 120);
        QTest::newRow("outside moves nothing") << r << QPointF(250, 300) << QPointF(200, 250)
                                               << int(Qt::ArrowCursor) << r;
        // The bottom edge stops at the drawing's height plus 0.5, so the height is 424.2857 + 0.5
        // - 60 = 364.7857.
        QTest::newRow("bottom edge past the paper") << r << QPointF(100, 180) << QPointF(100, 500)
                                                    << int(Qt::SizeVerCursor) << QRectF(50, 60, 100, 364.7857);
    }
    void dragging()
    {
        QFETCH(QRectF, start);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(int, cursor);
        QFETCH(QRectF, end);
        CutPaperTool t;
        t.setPaperType(200, "A4", 300);
        cutDialog& d = *t.drawing();
        // 7.874 scan pixels per millimetre times the drawing's scale, 0.7 for A4 at 300, gives
        // 5.5118 scan pixels per view pixel.
        const double k = 0.03937 * 200 * d.scale(); // scan pixels per view pixel
        // Vertical values are scaled by viewHeight / (viewHeight + 0.5) so that viewRect reads
        // back the start rectangle, which the next check confirms for x and height.
        const double fh = d.viewHeight() + 0.5;
        QRectF px(start.x() * k, start.y() * d.viewHeight() * k / fh, start.width() * k,
                  start.height() * d.viewHeight() * k / fh);
        d.setCutRectPixel(px);
        QVERIFY(near(d.viewRect().x(), start.x()) && near(d.viewRect().height(), start.height()));

        mouse(&d, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        // Hovering alone must set the cursor for the handle under the pointer.
        QCOMPARE(int(d.cursor().shape()), cursor);
        drag(d, from, to);
        const QRectF v = d.viewRect();
        QVERIFY2(near(v.x(), end.x()) && near(v.y(), end.y()) && near(v.width(), end.width())
                     && near(v.height(), end.height()),
                 qPrintable(QString("%1 %2 %3 %4").arg(v.x()).arg(v.y()).arg(v.width()).arg(v.height())));
    }

    // While dragging the fields follow: whole pixels, or two decimals.
    void dragReportsInTheUnit_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("shown");
        // In millimetres, x is 50 * 0.7 = 35 and the width is 150 * 0.7 = 105. The height left
        // from the 1000 pixels, 127 mm, is 127 - 41.95 = 85.05. Pixels are cut, not rounded: 105 *
        // 7.874 = 826.77 shows as 826. Inches are rounded: 35 * 0.03937 = 1.378 shows as 1.38.
        QTest::newRow("millimetres") << 0 << "35 41.95 105 85.05";
        QTest::newRow("inches") << 1 << "1.38 1.65 4.13 3.35";
        QTest::newRow("pixels") << 2 << "275 330 826 669";
    }
    void dragReportsInTheUnit()
    {
        QFETCH(int, unit);
        QFETCH(QString, shown);
        CutPaperTool t;
        t.setPaperType(200, "A4", 300);
        t.findChild<QComboBox*>("comboBox_2")->setCurrentIndex(unit);
        cutDialog& d = *t.drawing();
        // This is view x 50 and width 150, expressed in scan pixels. The area starts at the top
        // and is 1000 pixels, or 127 mm, high.
        QRectF px(50 * d.scale() * 7.874, 0, 150 * d.scale() * 7.874, 1000);
        d.setCutRectPixel(px);
        // The top edge dragged down to view pixel 60 of the 424.79 the
        // paper's 297 mm take: 41.95 mm.
        drag(d, QPointF(100, 0), QPointF(100, 60));
        QCOMPARE(edits(t), shown);
    }
};

QTEST_MAIN(TestScanArea)
#include "tst_scan_area.moc"
