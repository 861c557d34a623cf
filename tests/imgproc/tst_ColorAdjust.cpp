// Brightness, contrast and gamma through the lookup table.
#include <QtTest>

#include <opencv2/core.hpp>

#include "PageFixtures.h"
#include "ZtImgProc.h"

using namespace fixtures;

namespace {

// Every grey value once, 0..255 left to right.
ImagePtr greyRamp()
{
    // The ramp has pixel i set to i, so after an adjustment pixel i is exactly the table entry for
    // input i.
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        ramp.at<uchar>(0, i) = static_cast<uchar>(i);
    return makeImage(ramp, ZT_IMAGE_TYPE_GRAY);
}

// The table the library applies, read off the ramp.
std::vector<int> tableFor(int brightness, int contrast, float gamma)
{
    ImagePtr src = greyRamp();
    // The destination is a zeroed image of the same size and type. If the call fails, an empty
    // vector is returned, and the size check in tableRisesWithInput reports it.
    ImagePtr dst = makeImage(cv::Mat::zeros(1, 256, CV_8UC1), ZT_IMAGE_TYPE_GRAY);
    if (ZtImgProc_ImageAdjustColors(src.get(), dst.get(), brightness, contrast, gamma) != ZT_RESULT_OK)
        return {};
    const cv::Mat out = pixelsOf(dst.get());
    return std::vector<int>(out.begin<uchar>(), out.end<uchar>());
}

// The fixed seed 99 gives the same pattern on every call. UNIFORM over [0, 256) can yield every
// byte value.
cv::Mat noise(int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(99);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The empty image copies the source's width, height and type, so it passes the size and type
// checks that refusesBadArguments shows the adjustment makes.
ImagePtr blankLike(ZtImage src)
{
    ZtImageInfo info{};
    ZtBase_GetImageInfo(src, &info);
    ZtImage image = nullptr;
    ZtBase_CreateImage(info.width, info.height, info.type, ZT_IMAGE_ORIGIN_TOP, &image);
    return ImagePtr(image);
}

} // namespace

class tst_ColorAdjust : public QObject {
    Q_OBJECT

private slots:
    void identityIsExact_data();
    void identityIsExact();
    void tableRisesWithInput();
    void monotonyInEachValue();
    void clampsValuesAndOutput();
    void alphaUntouched();
    void oneBitPages_data();
    void oneBitPages();
    void inPlace();
    void refusesBadArguments();
};

void tst_ColorAdjust::identityIsExact_data()
{
    QTest::addColumn<uint>("type");
    QTest::newRow("1-bit, odd width") << uint(ZT_IMAGE_TYPE_BW);
    QTest::newRow("grey") << uint(ZT_IMAGE_TYPE_GRAY);
    QTest::newRow("colour") << uint(ZT_IMAGE_TYPE_RGB);
    QTest::newRow("colour with alpha") << uint(ZT_IMAGE_TYPE_RGBA);
}

// Brightness 0, contrast 0 and gamma 1 must reproduce every raw byte, including the padding at the
// end of 1-bit rows. The dpi must also carry over to the destination.
void tst_ColorAdjust::identityIsExact()
{
    QFETCH(uint, type);
    // The 37 x 53 size is odd in both directions, so the rows of the 1-bit image end part-way
    // through a byte.
    ImagePtr src = makeImage(noise(37, 53, matTypeOf(type)), type, 300);
    ImagePtr dst = blankLike(src.get());
    QCOMPARE(ZtImgProc_ImageAdjustColors(src.get(), dst.get(), 0, 0, 1.0f), ZT_RESULT_OK);
    QVERIFY(rawRows(dst.get()) == rawRows(src.get()));
    uint32_t x = 0, y = 0;
    ZtBase_GetImageDpi(dst.get(), &x, &y);
    QCOMPARE(x, 300u);
    QCOMPARE(y, 300u);
}

void tst_ColorAdjust::tableRisesWithInput()
{
    // This sweeps 4 x 5 x 5 = 100 parameter sets, including both gamma limits and both contrast
    // limits. Each resulting table must be non-decreasing from input 0 to input 255.
    for (int b : {-200, -40, 0, 90})
        for (int c : {-127, -60, 0, 60, 127})
            for (float g : {0.01f, 0.4f, 1.0f, 2.2f, 5.0f}) {
                const std::vector<int> t = tableFor(b, c, g);
                QCOMPARE(t.size(), size_t(256));
                for (int i = 1; i < 256; ++i)
                    QVERIFY2(t[i] >= t[i - 1], qPrintable(QString("b %1 c %2 g %3 at %4").arg(b).arg(c).arg(g).arg(i)));
            }
}

void tst_ColorAdjust::monotonyInEachValue()
{
    // Brightness and gamma lift every value; contrast pushes values above
    // the middle up and those below it down.
    std::vector<int> last = tableFor(-255, 0, 1.0f);
    // Brightness runs from -250 to 255 in steps of 5. Each table must be at least as high as the
    // previous one at every input.
    for (int b = -250; b <= 255; b += 5) {
        const std::vector<int> t = tableFor(b, 0, 1.0f);
        for (int i = 0; i < 256; ++i)
            QVERIFY(t[i] >= last[i]);
        last = t;
    }
    QVERIFY(tableFor(40, 0, 1.0f)[100] > tableFor(0, 0, 1.0f)[100]);

    // Gamma steps by 0.1 from 0.1 up to about 5, starting from the 0.01 floor. A larger gamma
    // never lowers an entry, and gamma 2 lifts 100 above 100.
    last = tableFor(0, 0, 0.01f);
    for (float g = 0.1f; g <= 5.0f; g += 0.1f) {
        const std::vector<int> t = tableFor(0, 0, g);
        for (int i = 0; i < 256; ++i)
            QVERIFY(t[i] >= last[i]);
        last = t;
    }
    QVERIFY(tableFor(0, 0, 2.0f)[100] > 100);
    QVERIFY(tableFor(0, 0, 0.5f)[100] < 100);

    // Contrast pivots on input 128: that input stays at 128 for every contrast, inputs above it
    // never fall and inputs below it never rise as contrast grows.
    last = tableFor(0, -127, 1.0f);
    for (int c = -120; c <= 127; c += 7) {
        const std::vector<int> t = tableFor(0, c, 1.0f);
        for (int i = 0; i < 256; ++i) {
            if (i > 128)
                QVERIFY(t[i] >= last[i]);
            else if (i < 128)
                QVERIFY(t[i] <= last[i]);
            else
                QCOMPARE(t[i], 128);
        }
        last = t;
    }
    QVERIFY(tableFor(0, 60, 1.0f)[200] > 200);
    QVERIFY(tableFor(0, 60, 1.0f)[50] < 50);
}

void tst_ColorAdjust::clampsValuesAndOutput()
{
    // Brightness of ±255 saturates the whole table. Values beyond that are clamped to ±255,
    // contrast is clamped to ±127, and gamma is clamped to the range 0.01 to 5, with 0 and
    // negatives treated as 0.01.
    QCOMPARE(tableFor(255, 0, 1.0f), std::vector<int>(256, 255));
    QCOMPARE(tableFor(-255, 0, 1.0f), std::vector<int>(256, 0));
    QCOMPARE(tableFor(1000, 0, 1.0f), tableFor(255, 0, 1.0f));
    QCOMPARE(tableFor(-1000, 0, 1.0f), tableFor(-255, 0, 1.0f));
    QCOMPARE(tableFor(10, 500, 1.0f), tableFor(10, 127, 1.0f));
    QCOMPARE(tableFor(10, -500, 1.0f), tableFor(10, -127, 1.0f));
    QCOMPARE(tableFor(0, 0, 50.0f), tableFor(0, 0, 5.0f));
    QCOMPARE(tableFor(0, 0, 0.0f), tableFor(0, 0, 0.01f));
    QCOMPARE(tableFor(0, 0, -3.0f), tableFor(0, 0, 0.01f));
    // Full contrast leaves only the two ends.
    for (int v : tableFor(0, 127, 1.0f))
        QVERIFY(v == 0 || v == 255 || v == 128);
}

// Channel 3 (alpha) must come through byte for byte. The colour channels are spot-checked at row
// 5, column 7 against the table read off the grey ramp.
void tst_ColorAdjust::alphaUntouched()
{
    const cv::Mat pixels = noise(20, 31, CV_8UC4);
    ImagePtr src = makeImage(pixels, ZT_IMAGE_TYPE_RGBA);
    ImagePtr dst = blankLike(src.get());
    QCOMPARE(ZtImgProc_ImageAdjustColors(src.get(), dst.get(), 120, 80, 0.3f), ZT_RESULT_OK);
    const cv::Mat out = pixelsOf(dst.get());
    cv::Mat alphaIn, alphaOut;
    cv::extractChannel(pixels, alphaIn, 3);
    cv::extractChannel(out, alphaOut, 3);
    QCOMPARE(cv::norm(alphaIn, alphaOut, cv::NORM_INF), 0.0);
    // The colour channels did change, by the same table as grey.
    const std::vector<int> table = tableFor(120, 80, 0.3f);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(int(out.at<cv::Vec4b>(5, 7)[c]), table[pixels.at<cv::Vec4b>(5, 7)[c]]);
}

void tst_ColorAdjust::oneBitPages_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("contrast");
    // The expected value is a code (0, 1 or 2) rather than pixels, because a 1-bit page can only
    // keep its pixels or be forced to a single value.
    QTest::addColumn<int>("expected"); // 0 all black, 1 as before, 2 all white
    QTest::newRow("mild: unchanged") << 60 << 30 << 1;
    QTest::newRow("full brightness: all white") << 255 << 0 << 2;
    QTest::newRow("no brightness: all black") << -255 << 0 << 0;
}

void tst_ColorAdjust::oneBitPages()
{
    QFETCH(int, brightness);
    QFETCH(int, contrast);
    QFETCH(int, expected);
    const cv::Mat pixels = noise(9, 21, CV_8UC1); // 21: padding bits in every row
    ImagePtr src = makeImage(pixels, ZT_IMAGE_TYPE_BW, 600);
    ImagePtr dst = blankLike(src.get());
    QCOMPARE(ZtImgProc_ImageAdjustColors(src.get(), dst.get(), brightness, contrast, 1.0f), ZT_RESULT_OK);
    const cv::Mat before = pixelsOf(src.get());
    const cv::Mat after = pixelsOf(dst.get());
    if (expected == 1)
        QCOMPARE(cv::norm(before, after, cv::NORM_INF), 0.0);
    else
        QCOMPARE(cv::countNonZero(after), expected == 2 ? int(after.total()) : 0);
    // Padding stays clear, so the rows compare equal to a fresh image's.
    ImagePtr fresh = makeImage(after, ZT_IMAGE_TYPE_BW);
    QVERIFY(rawRows(dst.get()) == rawRows(fresh.get()));
    ZtImageInfo info{};
    ZtByte* data = nullptr;
    ZtBase_GetImageInfo(dst.get(), &info);
    ZtBase_GetImageData(dst.get(), &data);
    QCOMPARE(int(data[2] & 0x07), 0);
    uint32_t x = 0, y = 0;
    ZtBase_GetImageDpi(dst.get(), &x, &y);
    QCOMPARE(x, 600u);
}

// Source and destination are the same image. Every channel must still equal the grey table's entry
// for its original value, so each value is read before its place is overwritten.
void tst_ColorAdjust::inPlace()
{
    const cv::Mat pixels = noise(16, 16, CV_8UC3);
    ImagePtr image = makeImage(pixels, ZT_IMAGE_TYPE_RGB);
    QCOMPARE(ZtImgProc_ImageAdjustColors(image.get(), image.get(), -30, 20, 1.4f), ZT_RESULT_OK);
    const std::vector<int> table = tableFor(-30, 20, 1.4f);
    const cv::Mat out = pixelsOf(image.get());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(int(out.at<cv::Vec3b>(y, x)[c]), table[pixels.at<cv::Vec3b>(y, x)[c]]);
}

// Refused cases are null source, null destination, grey into colour, 8 into 9 columns and a NaN
// gamma. The colour image is used as a destination in two refused calls, so its bytes are compared
// afterwards.
void tst_ColorAdjust::refusesBadArguments()
{
    ImagePtr grey = makeImage(noise(8, 8, CV_8UC1), ZT_IMAGE_TYPE_GRAY);
    ImagePtr colour = makeImage(noise(8, 8, CV_8UC3), ZT_IMAGE_TYPE_RGB);
    ImagePtr wider = makeImage(noise(8, 9, CV_8UC1), ZT_IMAGE_TYPE_GRAY);
    const std::vector<uchar> before = rawRows(colour.get());
    QCOMPARE(ZtImgProc_ImageAdjustColors(nullptr, grey.get(), 0, 0, 1.0f), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtImgProc_ImageAdjustColors(grey.get(), nullptr, 0, 0, 1.0f), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtImgProc_ImageAdjustColors(grey.get(), colour.get(), 0, 0, 1.0f), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtImgProc_ImageAdjustColors(grey.get(), wider.get(), 0, 0, 1.0f), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtImgProc_ImageAdjustColors(colour.get(), colour.get(), 0, 0, std::nanf("")), ZT_RESULT_INVALID_ARG);
    QVERIFY(rawRows(colour.get()) == before);
}

QTEST_GUILESS_MAIN(tst_ColorAdjust)
#include "tst_ColorAdjust.moc"
