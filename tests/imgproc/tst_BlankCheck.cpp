// The blank-page check on a table of pages.
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include "PageFixtures.h"
#include "ZtImgProc.h"

using namespace fixtures;

// Registering cv::Scalar lets QTest::addColumn<cv::Scalar> and QFETCH keep the paper colour in a
// data-table cell.
Q_DECLARE_METATYPE(cv::Scalar)

namespace {

const cv::Size kA4At200(1654, 2339);

// Nothing, DustAndNoise and EdgeShadows appear only in rows expected to be blank; every other kind
// appears only in rows expected not to be blank.
enum Content {
    Nothing,
    DustAndNoise,    // sensor noise, dust specks, a short hair-thin fibre
    EdgeShadows,     // dark bands along the sheet's edges
    OneTextLine,     // a single line of text
    SmallWord,       // one short word of small print
    Stamp,           // a red stamp
    PencilNote,      // a light grey handwritten-like stroke
    FooterNumber,    // only a page number, 10 mm above the bottom edge
};

// The page is filled with the paper colour, then one kind of content is drawn on it. The RNG has a
// fixed seed, so the noise and the speck positions are the same on every run and a verdict cannot
// flip between runs.
cv::Mat page(const cv::Scalar& paper, Content content, cv::Size size = kA4At200)
{
    cv::Mat m(size, CV_8UC3, paper);
    cv::RNG rng(1234);
    switch (content) {
    case Nothing:
        break;
    case DustAndNoise: {
        cv::Mat noisy;
        // The page goes to signed 16-bit first so that zero-mean Gaussian noise (sigma 6) can go
        // below 0 or above 255. The convertTo back to 8-bit then saturates instead of wrapping
        // around.
        m.convertTo(noisy, CV_16SC3);
        cv::Mat n(size, CV_16SC3);
        rng.fill(n, cv::RNG::NORMAL, 0, 6);
        noisy += n;
        noisy.convertTo(m, CV_8UC3);
        // Sixty filled dots at grey 70 have a radius of 1 or 2, because uniform() excludes its
        // upper bound of 3.
        for (int i = 0; i < 60; ++i)
            cv::circle(m, cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)), rng.uniform(1, 3),
                       cv::Scalar::all(70), cv::FILLED);
        break;
    }
    case EdgeShadows:
        // The dark bands are the top 30 rows at 40, the left 25 columns at 60 and the right 20
        // columns at 50. The bottom edge gets no band.
        m(cv::Rect(0, 0, size.width, 30)).setTo(cv::Scalar::all(40));
        m(cv::Rect(0, 0, 25, size.height)).setTo(cv::Scalar::all(60));
        m(cv::Rect(size.width - 20, 0, 20, size.height)).setTo(cv::Scalar::all(50));
        break;
    case OneTextLine:
        // The text is dark grey (30), starts at one fifth of the width and has its baseline at
        // half the height.
        cv::putText(m, "Payment received with thanks", cv::Point(size.width / 5, size.height / 2),
                    cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar::all(30), 2, cv::LINE_AA);
        break;
    case SmallWord:
        cv::putText(m, "Copy", cv::Point(size.width / 3, size.height / 3), cv::FONT_HERSHEY_SIMPLEX, 0.6,
                    cv::Scalar::all(40), 1, cv::LINE_AA);
        break;
    case Stamp:
        // The stamp is a ring of radius 90 and 6 px thick, centred at two thirds of the width and
        // three quarters of the height.
        cv::circle(m, cv::Point(size.width * 2 / 3, size.height * 3 / 4), 90, cv::Scalar(200, 30, 40), 6,
                   cv::LINE_AA);
        break;
    case PencilNote:
        // There are two joined 2 px strokes at grey 190, so they are only about 60 levels darker
        // than the white paper at 250.
        cv::line(m, cv::Point(400, 900), cv::Point(700, 960), cv::Scalar::all(190), 2, cv::LINE_AA);
        cv::line(m, cv::Point(700, 960), cv::Point(760, 880), cv::Scalar::all(190), 2, cv::LINE_AA);
        break;
    case FooterNumber:
        // The baseline sits 10/297 of the height above the bottom: 2339 * 10 / 297 = 78 in integer
        // division, so y = 2261 and x = 827 - 30 = 797.
        cv::putText(m, "- 3 -", cv::Point(size.width / 2 - 30, size.height - size.height * 10 / 297),
                    cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar::all(30), 2, cv::LINE_AA);
        break;
    }
    return m;
}

} // namespace

class tst_BlankCheck : public QObject {
    Q_OBJECT

private slots:
    void pages_data();
    void pages();
    void refusesBadArguments();
};

// Each row gives the paper colour, the content kind (stored as int because the enum is not a
// registered metatype), the image type, the dpi and the expected verdict.
void tst_BlankCheck::pages_data()
{
    QTest::addColumn<cv::Scalar>("paper");
    QTest::addColumn<int>("content");
    QTest::addColumn<uint>("type");
    QTest::addColumn<uint>("dpi");
    QTest::addColumn<bool>("blank");

    const cv::Scalar white(250, 250, 248), grey(175, 175, 175), pink(250, 215, 220), blue(190, 215, 245);
    const uint rgb = ZT_IMAGE_TYPE_RGB, gray = ZT_IMAGE_TYPE_GRAY, bw = ZT_IMAGE_TYPE_BW, rgba = ZT_IMAGE_TYPE_RGBA;

    QTest::newRow("white colour page") << white << int(Nothing) << rgb << 200u << true;
    QTest::newRow("white page, dust and noise") << white << int(DustAndNoise) << rgb << 200u << true;
    QTest::newRow("white page, edge shadows") << white << int(EdgeShadows) << gray << 200u << true;
    QTest::newRow("grey paper") << grey << int(Nothing) << gray << 200u << true;
    QTest::newRow("grey paper with noise") << grey << int(DustAndNoise) << rgb << 200u << true;
    QTest::newRow("pink paper") << pink << int(DustAndNoise) << rgb << 200u << true;
    QTest::newRow("blue paper, alpha") << blue << int(Nothing) << rgba << 200u << true;
    QTest::newRow("1-bit white page with specks") << white << int(DustAndNoise) << bw << 200u << true;
    // The same noisy white page as the 200 dpi row, but with dpi 0, must still be checked and get
    // the same verdict.
    QTest::newRow("page without dpi") << white << int(DustAndNoise) << rgb << 0u << true;

    QTest::newRow("one line of text") << white << int(OneTextLine) << rgb << 200u << false;
    QTest::newRow("one line of text, grey page") << white << int(OneTextLine) << gray << 200u << false;
    QTest::newRow("one line of text, 1-bit") << white << int(OneTextLine) << bw << 200u << false;
    QTest::newRow("one line on grey paper") << grey << int(OneTextLine) << gray << 200u << false;
    QTest::newRow("one line on blue paper") << blue << int(OneTextLine) << rgba << 200u << false;
    QTest::newRow("one small word") << white << int(SmallWord) << rgb << 200u << false;
    QTest::newRow("red stamp") << white << int(Stamp) << rgb << 200u << false;
    QTest::newRow("only a page number in the footer") << white << int(FooterNumber) << gray << 200u << false;
    QTest::newRow("light pencil note") << white << int(PencilNote) << gray << 200u << false;
}

void tst_BlankCheck::pages()
{
    QFETCH(cv::Scalar, paper);
    QFETCH(int, content);
    QFETCH(uint, type);
    QFETCH(uint, dpi);
    QFETCH(bool, blank);
    // asType converts the drawn 3-channel page to the row's image type before it is wrapped, so
    // one drawing serves 1-bit, grey, colour and alpha rows.
    ImagePtr image = makeImage(asType(page(paper, Content(content)), type), type, dpi);
    QVERIFY(image);
    // The output starts at 7, neither 0 nor 1, so an output that the call never wrote would fail
    // the comparison.
    uint32_t isBlank = 7;
    QCOMPARE(ZtImgProc_ImageBlankCheck(image.get(), nullptr, &isBlank), ZT_RESULT_OK);
    QCOMPARE(isBlank, blank ? 1u : 0u);
}

// Each refused call must return INVALID_ARG and also set the output to 0, which is why it is reset
// to 7 before each call.
void tst_BlankCheck::refusesBadArguments()
{
    ImagePtr image = makeImage(page(cv::Scalar::all(255), Nothing, cv::Size(100, 100)), ZT_IMAGE_TYPE_RGB);
    uint32_t isBlank = 7;
    QCOMPARE(ZtImgProc_ImageBlankCheck(nullptr, nullptr, &isBlank), ZT_RESULT_INVALID_ARG);
    QCOMPARE(isBlank, 0u);
    isBlank = 7;
    // The second argument must be null; a pointer to any value is refused.
    const int reserved = 1;
    QCOMPARE(ZtImgProc_ImageBlankCheck(image.get(), &reserved, &isBlank), ZT_RESULT_INVALID_ARG);
    QCOMPARE(isBlank, 0u);
    QCOMPARE(ZtImgProc_ImageBlankCheck(image.get(), nullptr, nullptr), ZT_RESULT_INVALID_ARG);
    // A tiny page is checked whole.
    QCOMPARE(ZtImgProc_ImageBlankCheck(image.get(), nullptr, &isBlank), ZT_RESULT_OK);
    QCOMPARE(isBlank, 1u);
}

QTEST_GUILESS_MAIN(tst_BlankCheck)
#include "tst_BlankCheck.moc"
