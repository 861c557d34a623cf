// Pages whose drawing costs without bound for their few bytes: each load
// ends within its road's limits (the thumbnail's, the full load's), drawn or
// refused as damaged with a warning that names the page and the limit
// passed, and the document's other pages still load. The limits are
// lowered through ZT_IMGFMT_PDF_LIMITS to keep each load short, except where
// a row keeps the real ones. Each load runs in a child process of the test,
// which sets the limits first and measures the peak memory of the load and
// of every process it waited for.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <sys/resource.h>

#include "ImgFmtTestSupport.h"
#include "PdfLimitPages.h"
#include "TerminalCapture.h"

namespace {

// The side of a thumbnail in the list, as the list asks for it.
constexpr uint32_t kThumbnailSide = 120;
// A 200-point page at the full load's 200 dpi.
constexpr uint32_t kFullSide = 556;

// The real limits of each road: the thumbnail's 500 MB, the full load's
// image budget.
constexpr long kThumbnailMB = 500;
constexpr long kFullMB = long(ZT_IMAGE_MAX_BYTES / (1024 * 1024));

enum Road { Full, Thumbnail };
enum Outcome { Drawn, StoppedAtMemory, StoppedAtCpu };

// The lowered limits of the rows that lower them: thumbnail CPU seconds and
// megabytes, full load CPU seconds and megabytes; a hostile page passes a
// limit many times over, a sound one stays far below.
const char kLowered[] = "1,400,2,400";
constexpr long kLoweredMB = 400;

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

// What a load in a child found.
struct Load {
    ZtResult first = ZT_RESULT_FAIL;  // the hostile page
    ZtResult second = ZT_RESULT_FAIL; // the sound page beside it, if any
    uint32_t width = 0, height = 0;   // of the first as drawn
    int firstGrey = -1;               // its middle
    int secondGrey = -1;              // the middle of the second, as drawn
    long peakMiB = -1;                // of the load, or of a process it waited for
};

// The grey of the middle pixel of an RGB image.
int middleGrey(ZtImage img)
{
    const ZtImageInfo info = infoOf(img);
    ZtByte* d = nullptr;
    ZtBase_GetImageData(img, &d);
    return d[size_t(info.height / 2) * info.widthStep + 3 * (info.width / 2) + 1];
}

// Loads `file` on `road` with the limits `limits` (empty: the real ones) in
// a child process: the first page, and the second when `pages` is 2 (the
// full load reads both through one reader).
Load loadInChild(const QByteArray& file, Road road, const QByteArray& limits, int pages)
{
    return inChild(
        [&] {
            Load l;
            if (limits.isEmpty())
                qunsetenv("ZT_IMGFMT_PDF_LIMITS");
            else
                qputenv("ZT_IMGFMT_PDF_LIMITS", limits);
            const long before = peakMiB();
            ZtImage img = nullptr;
            if (road == Thumbnail) {
                l.first = ZtImgFmt_LoadImageReduced(file.constData(), 0, kThumbnailSide, nullptr, ZT_IMAGE_TYPE_RGB,
                                                    1, &img);
            } else {
                ZtImgFmtReader reader = nullptr;
                l.first = ZtImgFmt_OpenImageReader(file.constData(), 0, &reader);
                if (l.first == ZT_RESULT_OK) {
                    l.first = ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, ZT_IMAGE_TYPE_RGB, 1, &img);
                    if (pages == 2) {
                        ZtImage second = nullptr;
                        l.second = ZtImgFmt_LoadImageFromReader(reader, 1, nullptr, ZT_IMAGE_TYPE_RGB, 1, &second);
                        if (second)
                            l.secondGrey = middleGrey(second);
                        ZtBase_DestroyImage(second);
                    }
                }
                ZtImgFmt_CloseImageReader(reader);
            }
            if (img) {
                const ZtImageInfo info = infoOf(img);
                l.width = info.width;
                l.height = info.height;
                l.firstGrey = middleGrey(img);
            }
            ZtBase_DestroyImage(img);
            l.peakMiB = std::max(peakMiB() - before, childrenPeakMiB());
            return l;
        },
        Load{});
}

} // namespace

class TestImgFmtPdfLimits : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString write(const QString& name, const QByteArray& pdf)
    {
        const QString file = m_dir.filePath(name);
        return writeAll(file, pdf) ? file : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        usePrivateHome(m_dir);
    }

    // Each page ends within its road's limits: drawn, or refused as damaged
    // with the warning naming the page and the limit it passed (the lowered
    // one, where the row lowers them); its peak memory stays within the
    // limit; a sound page beside it still loads.
    void hostilePagesEndWithinTheirLimits_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("road");
        QTest::addColumn<QByteArray>("limits"); // empty: the real ones
        QTest::addColumn<int>("outcome");
        using namespace kvpdf;
        const QByteArray lowered(kLowered);
        const bool sound = true;
        // Fax and JBIG2 data: one bit (or less) a row for a page of 3.6
        // billion pixels; JPEG 2000: one empty packet for a tile of 400
        // million samples. The library's own check cannot judge these codes.
        QTest::newRow("ccitt g4 60000 x 60000 in 7.5 KB")
            << bytes(imagePagePdf(g4Image(60000), 1, sound)) << int(Full) << lowered << int(StoppedAtCpu);
        QTest::newRow("jbig2 60000 x 60000 in 60 bytes")
            << bytes(imagePagePdf(jbig2Image(60000), 1, sound)) << int(Full) << lowered << int(StoppedAtMemory);
        QTest::newRow("jbig2 60000 x 60000 in 60 bytes, thumbnail")
            << bytes(imagePagePdf(jbig2Image(60000))) << int(Thumbnail) << lowered << int(StoppedAtMemory);
        QTest::newRow("jpx claiming 20000 x 20000")
            << bytes(imagePagePdf(jpxImage(20000), 1, sound)) << int(Full) << lowered << int(StoppedAtMemory);
        // Sound data, drawn without end.
        QTest::newRow("sound 2000 x 2000 image drawn 2000 times")
            << bytes(imagePagePdf(stripesImage(2000), 2000, sound)) << int(Full) << lowered << int(StoppedAtCpu);
        QTest::newRow("sound 2000 x 2000 image drawn 2000 times, thumbnail")
            << bytes(imagePagePdf(stripesImage(2000), 2000)) << int(Thumbnail) << lowered << int(StoppedAtCpu);
        QTest::newRow("forms six deep, each drawing the next ten times")
            << bytes(nestedFormsPdf(6, 10, sound)) << int(Full) << lowered << int(StoppedAtCpu);
        // Flate's bound on what data can make, defeated: twice over, or
        // spent on zeros the JPEG decoder skips to find its start.
        QTest::newRow("flate in flate 40000 x 40000")
            << bytes(imagePagePdf(flateInFlateImage(40000), 1, sound)) << int(Full) << lowered << int(StoppedAtCpu);
        QTest::newRow("2 gib of zeros before a jpeg")
            << bytes(imagePagePdf(jpegAfterZerosImage(uint64_t(2) << 30), 1, sound)) << int(Full) << lowered
            << int(StoppedAtCpu);
        // A bit a block, as a whole page's data must hold, and every
        // block's coefficients kept: 800 MB for the list's thumbnail, at
        // the real limits.
        QTest::newRow("progressive dc-only jpeg 20000 x 20000, thumbnail, real limits")
            << bytes(imagePagePdf(dcOnlyJpegImage(20000))) << int(Thumbnail) << QByteArray() << int(StoppedAtMemory);
    }
    void hostilePagesEndWithinTheirLimits()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, road);
        QFETCH(QByteArray, limits);
        QFETCH(int, outcome);
        const QString file = write("hostile.pdf", pdf);
        QVERIFY(!file.isEmpty());
        const int pages = pdf.contains("/Count 2") ? 2 : 1; // (a sound page beside the costly one)

        const int logged = kvtest::logText().size();
        const Load got = loadInChild(file.toUtf8(), Road(road), limits, pages);
        const QString log = kvtest::logText().mid(logged);

        QVERIFY2(got.peakMiB >= 0, "the load never reported");
        if (outcome == Drawn) {
            QCOMPARE(got.first, ZT_RESULT_OK);
            QVERIFY(got.width > 0 && got.height > 0);
        } else {
            QCOMPARE(got.first, ZT_RESULT_CORRUPT);
            // The limit in force, lowered or not.
            const QList<QByteArray> lowered = limits.split(',');
            const int memory = road == Thumbnail ? 1 : 3;
            const QString limit =
                outcome == StoppedAtMemory
                    ? QString("the memory limit (%1 MB)")
                          .arg(limits.isEmpty() ? (road == Thumbnail ? kThumbnailMB : kFullMB)
                                                : lowered.value(memory).toLong())
                    : QString("the CPU-time limit (%1 s)")
                          .arg(limits.isEmpty() ? (road == Thumbnail ? 5 : 30) : lowered.value(memory - 1).toLong());
            const QString line = " page 1: drawing stopped at " + limit;
            QVERIFY2(log.contains(line), qPrintable(QString("no \"%1\" in the log:\n%2").arg(line, log)));
        }
        if (pages == 2) {
            QCOMPARE(got.second, ZT_RESULT_OK);
            QVERIFY2(qAbs(got.secondGrey - kvpdf::kSoundPageGrey) <= 2, qPrintable(QString::number(got.secondGrey)));
        }
        // Memory is held to the limit; the slack covers the test's own pages
        // a child process shares and what it takes to notice the limit.
        const long limitMB = limits.isEmpty() ? (road == Thumbnail ? kThumbnailMB : kFullMB) : kLoweredMB;
        QVERIFY2(got.peakMiB <= limitMB + limitMB / 4,
                 qPrintable(QString("peak %1 MiB, limit %2 MB").arg(got.peakMiB).arg(limitMB)));
    }

    // The same pages at a size that costs nothing draw as they should, on
    // both roads: what the costly ones cost is their size's, not a damaged
    // page's.
    void smallPagesOfTheSameKindDraw_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("grey"); // of the page's middle
        using namespace kvpdf;
        const bool inverted = true; // drawn black, so a page drawn shows
        QTest::newRow("ccitt g4 600 x 600") << bytes(imagePagePdf(g4Image(600, inverted))) << 0;
        QTest::newRow("jbig2 600 x 600") << bytes(imagePagePdf(jbig2Image(600, inverted))) << 0;
        QTest::newRow("jpx 600 x 600") << bytes(imagePagePdf(jpxImage(600))) << 128;
        QTest::newRow("flate in flate 600 x 600") << bytes(imagePagePdf(flateInFlateImage(600))) << 0;
        QTest::newRow("1 mib of zeros before a jpeg") << bytes(imagePagePdf(jpegAfterZerosImage(1 << 20))) << 128;
        QTest::newRow("progressive dc-only jpeg 600 x 600") << bytes(imagePagePdf(dcOnlyJpegImage(600))) << 128;
    }
    void smallPagesOfTheSameKindDraw()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, grey);
        const QString file = write("small.pdf", pdf);
        QVERIFY(!file.isEmpty());
        for (Road road : {Full, Thumbnail}) {
            const Load got = loadInChild(file.toUtf8(), road, QByteArray(), 1);
            QCOMPARE(got.first, ZT_RESULT_OK);
            if (road == Full)
                QCOMPARE(got.width, kFullSide);
            QVERIFY2(qAbs(got.firstGrey - grey) <= 2, qPrintable(QString::number(got.firstGrey)));
        }
    }

    // A sound page that costs seconds of CPU time (an A4 page filled over
    // and over), opened through a reader: each request gets its road's CPU
    // time from the system, not the second an idle process is held to, and
    // the page loads.
    void soundPageCostingSecondsLoads()
    {
        struct Drawn {
            ZtResult result = ZT_RESULT_FAIL;
            int grey = -1;
            double cpuSeconds = -1; // the drawing process's
        };
        kvpdf::Builder doc;
        std::string content;
        for (int i = 0; i < 200; ++i)
            content += (i % 2 ? "0.25 g" : "0.75 g") + std::string(" 0 0 595 842 re f\n");
        doc.addPage(595, 842, "<< >>", content);
        const QString file = write("costly.pdf", bytes(doc.pdf()));
        QVERIFY(!file.isEmpty());
        const Drawn got = inChild(
            [&] {
                qunsetenv("ZT_IMGFMT_PDF_LIMITS");
                Drawn d;
                ZtImgFmtReader reader = nullptr;
                d.result = ZtImgFmt_OpenImageReader(file.toUtf8().constData(), 0, &reader);
                ZtImage img = nullptr;
                if (d.result == ZT_RESULT_OK)
                    d.result = ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, ZT_IMAGE_TYPE_RGB, 1, &img);
                if (img)
                    d.grey = middleGrey(img);
                ZtBase_DestroyImage(img);
                ZtImgFmt_CloseImageReader(reader);
                childrenPeakMiB(); // (every process waited for)
                struct rusage u {};
                getrusage(RUSAGE_CHILDREN, &u);
                d.cpuSeconds = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
                return d;
            },
            Drawn{});
        QCOMPARE(got.result, ZT_RESULT_OK);
        QVERIFY2(qAbs(got.grey - kvpdf::kSoundPageGrey) <= 2, qPrintable(QString::number(got.grey)));
        // (What the page is for: more than the two seconds at most an idle
        // process is held to.)
        QVERIFY2(got.cpuSeconds > 2, qPrintable(QString::number(got.cpuSeconds)));
    }

    // A JPEG behind a mebibyte of zeros (far enough for the check to hand
    // its reading on to the drawing), drawn on two pages loaded through one
    // reader: each page draws it, the second from a reading of its own.
    void imageBehindZerosDrawnOnTwoPages()
    {
        using namespace kvpdf;
        const Image image = jpegAfterZerosImage(1 << 20);
        Builder doc;
        const int im = doc.add(stream("/Type /XObject /Subtype /Image " + image.dict, image.data));
        for (int page = 0; page < 2; ++page)
            doc.addPage(kPageSide, kPageSide, "<< /XObject << /Im0 " + Builder::ref(im) + " >> >>",
                        "q 200 0 0 200 0 0 cm /Im0 Do Q");
        const QString file = write("twice.pdf", bytes(doc.pdf()));
        QVERIFY(!file.isEmpty());
        const Load got = loadInChild(file.toUtf8(), Full, QByteArray(), 2);
        QCOMPARE(got.first, ZT_RESULT_OK);
        QCOMPARE(got.second, ZT_RESULT_OK);
        QVERIFY2(qAbs(got.firstGrey - 128) <= 2, qPrintable(QString::number(got.firstGrey)));
        QVERIFY2(qAbs(got.secondGrey - 128) <= 2, qPrintable(QString::number(got.secondGrey)));
    }

    // Under the sanitizers an allocation past the memory limit ends the
    // drawing with the sanitizer's report, which can take longer than the
    // watch waits for an answer (here: made to, by sleeping after it, as
    // writing it can on a loaded machine). The memory limit stopped it all
    // the same, and the log says so.
    void allocationRefusedUnderTheSanitizersNamesTheMemoryLimit()
    {
#if !defined(__SANITIZE_ADDRESS__)
        QSKIP("the normal build's allocator refuses at once, with no report");
#else
        const QString file = write("jpx.pdf", bytes(kvpdf::imagePagePdf(kvpdf::jpxImage(20000))));
        QVERIFY(!file.isEmpty());
        const QByteArray options = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", options + (options.isEmpty() ? "" : ":") + "sleep_before_dying=60");
        const int logged = kvtest::logText().size();
        const Load got = loadInChild(file.toUtf8(), Full, kLowered, 1);
        qputenv("ASAN_OPTIONS", options);
        const QString log = kvtest::logText().mid(logged);
        QCOMPARE(got.first, ZT_RESULT_CORRUPT);
        const QString line = QString(" page 1: drawing stopped at the memory limit (%1 MB)").arg(kLoweredMB);
        QVERIFY2(log.contains(line), qPrintable(QString("no \"%1\" in the log:\n%2").arg(line, log)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestImgFmtPdfLimits)
#include "tst_imgfmt_pdf_limits.moc"
