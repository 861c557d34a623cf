// Auto-crop, deskew and border fill on pages the test lays on a dark scanner
// background itself.
#include <QtTest>

#include <thread>

#include <opencv2/imgproc.hpp>

#include "PageFixtures.h"
#include "ZtImgProc.h"

using namespace fixtures;

// Lets fillColour_data use cv::Scalar as a column type.
Q_DECLARE_METATYPE(cv::Scalar)

namespace {

const cv::Size kPage(1200, 1700); // about A4 at 145 dpi
// Canvas becomes 1440 x 1940, with the page starting at (120, 120).
constexpr int kMargin = 120;
// Baseline parameters; each test copies them and changes only the fields it studies.
const ZtImgAutoCropParam kDefaults{1u, 0u, 40.0, 8u, 5u};

struct Run {
    // Starts at FAIL so a Run never filled in cannot pass as OK.
    ZtResult result = ZT_RESULT_FAIL;
    ImagePtr image;
};

Run autoCrop(ZtImage src, bool crop, bool deskew, bool fill, const ZtImgAutoCropParam& param)
{
    ZtImageInfo info{};
    ZtBase_GetImageInfo(src, &info);
    ZtImage dst = nullptr;
    Run run;
    // Passes the source's own width, height and type with a top origin, so only
    // refusesBadArguments sends mismatched values. `dst` stays null when nothing is produced.
    run.result = ZtImgProc_ImageAutoCrop(src, crop, deskew, fill, &param, info.width, info.height, info.type,
                                         ZT_IMAGE_ORIGIN_TOP, &dst);
    run.image.reset(dst);
    return run;
}

// Darkest grey value in a square of `side` pixels at each corner.
int brightestDarkCorner(const cv::Mat& pixels, int side)
{
    cv::Mat grey;
    if (pixels.channels() == 1)
        grey = pixels;
    else
        cv::cvtColor(pixels, grey, pixels.channels() == 3 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY);
    // Takes the minimum over the minima of all four corners, so a high value means every corner is
    // bright throughout. `side` must fit inside the image, or the Rect is out of range.
    double darkest = 255.0;
    for (const cv::Point& at : {cv::Point(0, 0), cv::Point(grey.cols - side, 0), cv::Point(0, grey.rows - side),
                                cv::Point(grey.cols - side, grey.rows - side)}) {
        double lo = 0.0;
        cv::minMaxLoc(grey(cv::Rect(at, cv::Size(side, side))), &lo);
        darkest = std::min(darkest, lo);
    }
    return static_cast<int>(darkest);
}

} // namespace

class tst_AutoCrop : public QObject {
    Q_OBJECT

private slots:
    void straightensCropsAndFills_data();
    void straightensCropsAndFills();
    void cropAloneKeepsTheLean();
    void indentShrinksEachSide();
    void noiseIgnoresBackgroundStreaks();
    void convexAndConcaveFillDifferOnNotch();
    void fillColour_data();
    void fillColour();
    void pageStaysUnchanged_data();
    void pageStaysUnchanged();
    void refusesBadArguments_data();
    void refusesBadArguments();
    void sameResultsOnSeveralThreads();
};

void tst_AutoCrop::straightensCropsAndFills_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<uint>("type");
    // The rows cover every image type and both directions of turn.
    QTest::newRow("colour, 3 deg") << 3.0 << uint(ZT_IMAGE_TYPE_RGB);
    QTest::newRow("colour, -6 deg") << -6.0 << uint(ZT_IMAGE_TYPE_RGB);
    QTest::newRow("grey, 1.5 deg") << 1.5 << uint(ZT_IMAGE_TYPE_GRAY);
    QTest::newRow("grey, -0.7 deg") << -0.7 << uint(ZT_IMAGE_TYPE_GRAY);
    QTest::newRow("alpha, -2.5 deg") << -2.5 << uint(ZT_IMAGE_TYPE_RGBA);
    QTest::newRow("1-bit, 4 deg") << 4.0 << uint(ZT_IMAGE_TYPE_BW);
}

void tst_AutoCrop::straightensCropsAndFills()
{
    QFETCH(double, degrees);
    QFETCH(uint, type);
    const cv::Mat scan = onScannerBackground(textPage(kPage, 4), degrees, kMargin, 300);
    // 150 dpi, so the result's dpi proves it is carried over rather than defaulted.
    ImagePtr src = makeImage(asType(scan, type), type, 150);
    QVERIFY(src);
    // The turn is counter-clockwise with y pointing down, so the measured lean is minus the turn
    // angle.
    QVERIFY(std::abs(ruleLeanDegrees(pixelsOf(src.get())) - (-degrees)) < 0.5); // the fixture leans as meant

    const Run run = autoCrop(src.get(), true, true, true, kDefaults);
    QCOMPARE(run.result, ZT_RESULT_OK);
    QVERIFY(run.image);

    ZtImageInfo info{};
    QCOMPARE(ZtBase_GetImageInfo(run.image.get(), &info), ZT_RESULT_OK);
    QCOMPARE(info.type, uint32_t(type));
    uint32_t xDpi = 0, yDpi = 0;
    ZtBase_GetImageDpi(run.image.get(), &xDpi, &yDpi);
    QCOMPARE(xDpi, 150u);
    QCOMPARE(yDpi, 150u);

    // 2 % allows ±24 pixels of width and ±34 of height around the unturned page.
    QVERIFY2(std::abs(double(info.width) - kPage.width) <= 0.02 * kPage.width, qPrintable(QString::number(info.width)));
    QVERIFY2(std::abs(double(info.height) - kPage.height) <= 0.02 * kPage.height,
             qPrintable(QString::number(info.height)));

    const cv::Mat result = pixelsOf(run.image.get());
    const double lean = ruleLeanDegrees(result);
    QVERIFY2(std::abs(lean) < 0.5, qPrintable(QString::number(lean)));
    const int corner = brightestDarkCorner(result, 24);
    // All four 24-pixel corners above 200 means the fill replaced every bit of background left by
    // straightening.
    QVERIFY2(corner > 200, qPrintable(QString::number(corner)));
}

void tst_AutoCrop::cropAloneKeepsTheLean()
{
    // Without deskew the page is only cut out: it still leans and its
    // corners show the background.
    const cv::Mat scan = onScannerBackground(textPage(kPage, 2), 3.0, kMargin, 0);
    ImagePtr src = makeImage(scan, ZT_IMAGE_TYPE_RGB);
    const Run run = autoCrop(src.get(), true, false, false, kDefaults);
    QCOMPARE(run.result, ZT_RESULT_OK);
    QVERIFY(run.image);
    const cv::Mat result = pixelsOf(run.image.get());
    // Turned by 3°, measured as −3°, as in straightensCropsAndFills.
    QVERIFY(std::abs(ruleLeanDegrees(result) + 3.0) < 0.5);
    // Background is 18; below 40 shows that at least one corner is unfilled background.
    QVERIFY(brightestDarkCorner(result, 8) < 40);
    // The cut is the page's upright bounding box, well inside the canvas.
    QVERIFY(result.cols < scan.cols - kMargin);
    QVERIFY(result.cols > kPage.width);
}

void tst_AutoCrop::indentShrinksEachSide()
{
    const cv::Mat scan = onScannerBackground(textPage(kPage, 2), 0.0, kMargin, 100);
    ImagePtr src = makeImage(scan, ZT_IMAGE_TYPE_RGB);
    ZtImgAutoCropParam param = kDefaults;
    param.indent = 0;
    const Run flush = autoCrop(src.get(), true, false, false, param);
    QVERIFY(flush.image);
    const cv::Mat whole = pixelsOf(flush.image.get());
    // With no indent, the cut matches the page within 4 pixels on each axis.
    QVERIFY(std::abs(whole.cols - kPage.width) <= 4);
    QVERIFY(std::abs(whole.rows - kPage.height) <= 4);

    for (uint32_t indent : {7u, 20u}) {
        param.indent = indent;
        const Run inset = autoCrop(src.get(), true, false, false, param);
        QVERIFY(inset.image);
        const cv::Mat cut = pixelsOf(inset.image.get());
        const int d = static_cast<int>(indent);
        QCOMPARE(cut.cols, whole.cols - 2 * d);
        QCOMPARE(cut.rows, whole.rows - 2 * d);
        // The same pixels, `indent` further in on every side.
        const cv::Mat expected = whole(cv::Rect(d, d, cut.cols, cut.rows));
        // An infinity norm of 0 means every pixel matches exactly.
        QCOMPARE(cv::norm(cut, expected, cv::NORM_INF), 0.0);
    }
}

void tst_AutoCrop::noiseIgnoresBackgroundStreaks()
{
    // A thin bright streak (dirt on the scanner glass) runs down the
    // background, joined to the page by a thin bright line.
    cv::Mat scan = onScannerBackground(textPage(kPage, 2), 0.0, kMargin, 0);
    // A 3-pixel-wide streak at x = 60 runs the full height.
    scan(cv::Rect(kMargin / 2, 0, 3, scan.rows)).setTo(cv::Scalar::all(200));
    // A 3-row bridge from x = 60 to x = 120 reaches the page's left edge at row 520.
    scan(cv::Rect(kMargin / 2, kMargin + 400, kMargin / 2, 3)).setTo(cv::Scalar::all(200));
    ImagePtr src = makeImage(scan, ZT_IMAGE_TYPE_RGB);
    ZtImgAutoCropParam param = kDefaults;
    param.indent = 0;
    const Run ignored = autoCrop(src.get(), true, false, false, param);
    QVERIFY(ignored.image);
    ZtImageInfo info{};
    ZtBase_GetImageInfo(ignored.image.get(), &info);
    QVERIFY2(std::abs(int(info.width) - kPage.width) <= 4, qPrintable(QString::number(info.width)));
    QVERIFY2(std::abs(int(info.height) - kPage.height) <= 4, qPrintable(QString::number(info.height)));
    // Without noise suppression the streak counts as part of the page.
    param.noise = 0;
    const Run taken = autoCrop(src.get(), true, false, false, param);
    QVERIFY(taken.image);
    ZtBase_GetImageInfo(taken.image.get(), &info);
    // Wider than 1240 only if the cut reached out toward the streak at x = 60.
    QVERIFY(int(info.width) > kPage.width + kMargin / 3);
}

void tst_AutoCrop::convexAndConcaveFillDifferOnNotch()
{
    // A straight page with a notch bitten out of its right edge: the notch
    // lies inside the page's convex hull but outside its own outline.
    cv::Mat scan = onScannerBackground(textPage(kPage, 2), 0.0, kMargin, 0);
    // Columns 1170 to 1320, up to the page's right edge, over rows 920 to 1120, painted in the
    // background grey.
    const cv::Rect notch(kMargin + kPage.width - 150, kMargin + 800, 150, 200);
    scan(notch).setTo(cv::Scalar::all(18));
    ImagePtr src = makeImage(scan, ZT_IMAGE_TYPE_RGB);
    const cv::Point inNotch(notch.x + notch.width / 2, notch.y + notch.height / 2);

    ZtImgAutoCropParam param = kDefaults;
    param.convex = 1;
    // Crop and deskew are off; fill alone must leave the size unchanged.
    const Run convex = autoCrop(src.get(), false, false, true, param);
    param.convex = 0;
    const Run concave = autoCrop(src.get(), false, false, true, param);
    QVERIFY(convex.image);
    QVERIFY(concave.image);
    const cv::Mat a = pixelsOf(convex.image.get());
    const cv::Mat b = pixelsOf(concave.image.get());
    QCOMPARE(a.size(), scan.size()); // fill alone keeps the size
    QVERIFY(a.at<cv::Vec3b>(inNotch)[0] < 40);  // convex: notch keeps the background
    QCOMPARE(b.at<cv::Vec3b>(inNotch), cv::Vec3b(255, 255, 255)); // concave: filled
    // Both fill the background around the page and keep the page itself.
    QCOMPARE(a.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 255));
    QCOMPARE(b.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 255));
    const cv::Rect pageInside(kMargin + 20, kMargin + 20, 300, 300);
    // Only the convex result is checked for an untouched page interior.
    QCOMPARE(cv::norm(a(pageInside), scan(pageInside), cv::NORM_INF), 0.0);
}

void tst_AutoCrop::fillColour_data()
{
    QTest::addColumn<uint>("autoColor");
    QTest::addColumn<cv::Scalar>("expected");
    // Paper colour of the page drawn in fillColour; each channel may differ by 3.
    QTest::newRow("auto: the paper's colour") << 1u << cv::Scalar(225, 215, 170);
    QTest::newRow("default: white") << 0u << cv::Scalar(255, 255, 255);
}

void tst_AutoCrop::fillColour()
{
    QFETCH(uint, autoColor);
    QFETCH(cv::Scalar, expected);
    const cv::Mat scan =
        onScannerBackground(textPage(kPage, 4, cv::Scalar(225, 215, 170)), 2.0, kMargin, 50);
    ImagePtr src = makeImage(scan, ZT_IMAGE_TYPE_RGB);
    ZtImgAutoCropParam param = kDefaults;
    param.autoColor = autoColor;
    const Run run = autoCrop(src.get(), true, false, true, param); // corners of the leaning page get filled
    QVERIFY(run.image);
    const cv::Mat result = pixelsOf(run.image.get());
    // Pixel (1, 1) lies in a corner left by the 2° lean, which the fill must cover.
    const cv::Vec3b corner = result.at<cv::Vec3b>(1, 1);
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(corner[c] - expected[c]) <= 3, qPrintable(QString::number(corner[c])));
}

void tst_AutoCrop::pageStaysUnchanged_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("crop");
    QTest::addColumn<bool>("deskew");
    QTest::addColumn<bool>("fill");
    // kind 0: a leaning page on background; 1: all dark; 2: page without background
    QTest::newRow("every flag off") << 0 << false << false << false;
    // Nothing looks like a page, so there is nothing to cut.
    QTest::newRow("no page: all dark") << 1 << true << true << true;
    // The page fills the image, so there is no background to remove.
    QTest::newRow("no background around the page") << 2 << true << true << true;
}

void tst_AutoCrop::pageStaysUnchanged()
{
    QFETCH(int, kind);
    QFETCH(bool, crop);
    QFETCH(bool, deskew);
    QFETCH(bool, fill);
    cv::Mat pixels;
    if (kind == 0)
        pixels = onScannerBackground(textPage(kPage, 2), 3.0, kMargin, 30);
    else if (kind == 1)
        pixels = cv::Mat(kPage, CV_8UC3, cv::Scalar::all(15));
    else
        pixels = textPage(kPage, 4);
    ImagePtr src = makeImage(pixels, ZT_IMAGE_TYPE_RGB);
    // Raw bytes taken before the call prove afterwards that the source was not written.
    const std::vector<uchar> before = rawRows(src.get());
    const Run run = autoCrop(src.get(), crop, deskew, fill, kDefaults);
    QCOMPARE(run.result, ZT_RESULT_OK);
    // OK with no image is the answer for "nothing to change".
    QVERIFY(!run.image);
    QVERIFY(rawRows(src.get()) == before);
}

void tst_AutoCrop::refusesBadArguments_data()
{
    QTest::addColumn<int>("wrong");
    QTest::newRow("null source") << 0;
    QTest::newRow("bottom-up origin") << 1;
    QTest::newRow("width of another image") << 2;
    QTest::newRow("type of another image") << 3;
    QTest::newRow("null result pointer") << 4;
    QTest::newRow("threshold not a number") << 5;
}

void tst_AutoCrop::refusesBadArguments()
{
    QFETCH(int, wrong);
    ImagePtr src = makeImage(onScannerBackground(textPage(kPage, 1), 2.0, kMargin, 0), ZT_IMAGE_TYPE_RGB);
    ZtImgAutoCropParam param = kDefaults;
    // NaN fails every comparison, so the threshold check must reject it explicitly.
    if (wrong == 5)
        param.threshold = std::nan("");
    ZtImage dst = nullptr;
    // Row 4 passes a null result pointer while dst stays null for the check below.
    ZtImage* out = wrong == 4 ? nullptr : &dst;
    // Except where a row breaks one argument, every value matches the 1440 x 1940 RGB canvas.
    const ZtResult r = ZtImgProc_ImageAutoCrop(wrong == 0 ? nullptr : src.get(), 1, 1, 1, &param,
                                               wrong == 2 ? 640 : uint32_t(kPage.width + 2 * kMargin),
                                               uint32_t(kPage.height + 2 * kMargin),
                                               wrong == 3 ? ZT_IMAGE_TYPE_GRAY : ZT_IMAGE_TYPE_RGB,
                                               wrong == 1 ? ZT_IMAGE_ORIGIN_BOTTOM : ZT_IMAGE_ORIGIN_TOP, out);
    QCOMPARE(r, ZT_RESULT_INVALID_ARG);
    // A refused call must leave the result untouched.
    QVERIFY(!dst);
}

void tst_AutoCrop::sameResultsOnSeveralThreads()
{
    // The library keeps no shared state: threads working on one source at
    // once get what a single call gets.
    ImagePtr src = makeImage(onScannerBackground(textPage(kPage, 4), -2.0, kMargin, 200), ZT_IMAGE_TYPE_RGB);
    ZtImgAutoCropParam param = kDefaults;
    param.convex = 0;
    param.autoColor = 1;
    const Run reference = autoCrop(src.get(), true, true, true, param);
    QVERIFY(reference.image);
    const std::vector<uchar> expected = rawRows(reference.image.get());

    constexpr int kThreads = 4;
    std::vector<std::vector<uchar>> got(kThreads);
    // Seeded with 7 so that a 0 afterwards proves each thread's blank check wrote its value.
    uint32_t blank[kThreads] = {7, 7, 7, 7};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                const Run run = autoCrop(src.get(), true, true, true, param);
                // An empty vector when no image comes back makes the comparison below fail.
                got[i] = run.image ? rawRows(run.image.get()) : std::vector<uchar>();
                // Runs the blank check on the same source while other threads crop it.
                ZtImgProc_ImageBlankCheck(src.get(), nullptr, &blank[i]);
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        QVERIFY(got[i] == expected);
        QCOMPARE(blank[i], 0u);
    }
}

QTEST_GUILESS_MAIN(tst_AutoCrop)
#include "tst_AutoCrop.moc"
