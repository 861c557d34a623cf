// PDF pages are drawn in a process of the library's own (rudUzUruRaz-pdf):
// what it sends back is taken only when it is exactly what was asked, the
// road's limits stop a page that passes them, a process that is gone is
// started again for the next page, and one document's page in a slow draw
// makes no other document's page wait. The process misbehaves on request
// through ZT_IMGFMT_PDF_CHILD_FAULT, read when it starts: this test runs
// beside the drawing program's test-only build, which honours it, and its
// own copy of the library (the installed program reads no such setting:
// tst_imgfmt). The limits are lowered through ZT_IMGFMT_PDF_LIMITS.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>

#include "EarlierRows.h"
#include "ImgFmtTestSupport.h"
#include "TerminalCapture.h"

namespace {

// Runs `f` when the scope is left, also by a failed check.
struct AtExit {
    std::function<void()> f;
    ~AtExit() { f(); }
};

// A two-page document: the first page `side` points square drawing
// `content` (Flate-compressed) with the resources `resources` (the objects
// `more` from number 7 on), the second 200 x 200 points, its left half
// black.
QByteArray twoPages(int side, const QByteArray& content, const QByteArray& resources = "<< >>",
                    const QList<QByteArray>& more = {})
{
    const QByteArray zlib = qCompress(content, 9).mid(4); // (without Qt's length)
    const QByteArray s = QByteArray::number(side);
    const QByteArray half = "0 0 0 rg 0 0 100 200 re f";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + s + " " + s + "] /Resources " + resources +
            " /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
        "<< /Length " + QByteArray::number(zlib.size()) + " /Filter /FlateDecode >>\nstream\n" + zlib +
            "\nendstream",
        "<< /Length " + QByteArray::number(half.size()) + " >>\nstream\n" + half + "\nendstream",
    };
    return kvtest::pdfOf(objects + more);
}

// A first page that costs memory in proportion to its drawn size: 2880
// points square, 8000 x 8000 pixels at 200 dpi.
QByteArray largePage()
{
    return twoPages(2880, "0 0 1 rg 0 0 2880 2880 re f");
}

// A first page of 200 points that draws a 2 x 2 image 5000 points square,
// 13900 pixels at 200 dpi: the renderer scales the image whole, into one
// RGB bitmap of 580 MB, before it clips it, and leaves the image out when
// it cannot have that.
QByteArray imageDrawnHuge()
{
    const QByteArray pixels("\x00\xff\xff\x00", 4);
    return twoPages(200, "q 5000 0 0 5000 0 0 cm /Im0 Do Q", "<< /XObject << /Im0 7 0 R >> >>",
                    {"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8 /Length 4 >>\nstream\n" +
                     pixels + "\nendstream"});
}

// A first page that costs CPU time at any size: the whole page filled
// 200000 times over, in a few kilobytes.
QByteArray busyPage()
{
    QByteArray content;
    for (int i = 0; i < 200000; ++i)
        content += "0 0 200 200 re f\n";
    return twoPages(200, content);
}

// The second page of `reader`, as twoPages() draws it: 200 dpi, left half
// black, right half white.
void secondPageLoads(ZtImgFmtReader reader)
{
    ZtImage img = nullptr;
    QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 1, nullptr, ZT_IMAGE_TYPE_GRAY, 1, &img), ZT_RESULT_OK);
    ImagePtr page(img);
    const ZtImageInfo info = infoOf(img);
    QCOMPARE(info.width, 556u);
    QCOMPARE(info.height, 556u);
    ZtByte* px = nullptr;
    ZtBase_GetImageData(img, &px);
    const ZtByte* middle = px + size_t(info.height / 2) * info.widthStep;
    QCOMPARE(int(middle[100]), 0);
    QCOMPARE(int(middle[450]), 255);
}

// This process's children, running or ended and not yet waited for.
QStringList childProcesses()
{
    QStringList children;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list("/proc/self/task/" + task + "/children");
        if (list.open(QIODevice::ReadOnly))
            children += QString::fromLatin1(list.readAll()).split(' ', Qt::SkipEmptyParts);
    }
    return children;
}

// Those that run the library's drawing program.
QStringList drawingProcesses()
{
    QStringList drawers;
    for (const QString& pid : childProcesses())
        if (QFileInfo("/proc/" + pid + "/exe").symLinkTarget().endsWith("/rudUzUruRaz-pdf"))
            drawers << pid;
    return drawers;
}

// CPU seconds of this process's children that have ended and been waited
// for, all of them so far (the library waits for those it ends in the
// background: call once nothing of earlier rows is left).
double endedChildrenCpuSeconds()
{
    struct rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds process `pid` has used so far; -1 when it is gone.
double cpuSecondsOf(const QString& pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // (After the name, which may hold anything: state, then utime and
    // stime as the 12th and 13th fields.)
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Whether `log` holds a line about page `page` (from 1) that tells `cause`.
bool loggedFor(const QString& log, int page, const QString& cause)
{
    const QString where = QString("page %1: ").arg(page);
    for (const QString& line : log.split('\n'))
        if (line.contains(where) && line.contains(cause))
            return true;
    return false;
}

// The first page of `reader` refused as damaged, the second loading after it.
void firstRefusedSecondLoads(ZtImgFmtReader reader)
{
    ZtImage img = nullptr;
    QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_CORRUPT);
    QVERIFY(!img);
    secondPageLoads(reader);
}

} // namespace

class TestImgFmtPdfChild : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QByteArray write(const QString& name, const QByteArray& bytes)
    {
        const QString file = m_dir.filePath(name);
        return writeAll(file, bytes) ? file.toUtf8() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        usePrivateHome(m_dir);
    }
    // Rows count this program's drawing processes and what its children
    // spent: those an earlier row made to end are gone first.
    void init()
    {
        QString left;
        QVERIFY2(kvtest::earlierRowsEnded(&left), qPrintable(left));
        QVERIFY2(drawingProcesses().isEmpty(), qPrintable("drawing processes left running: " +
                                                           drawingProcesses().join(' ')));
    }

    // A reply that is not exactly what was asked, or none at all, refuses
    // the page as damaged, with a warning; the process is started again and
    // the document's next page loads.
    void repliesOtherThanAskedAreRefused_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("warning");
        const QString other = "the drawing process answered other than asked";
        QTest::newRow("rows of another size") << QByteArray("size:1") << other;
        // Each of these passes every check of the reply but one.
        QTest::newRow("rows of another shape, as many bytes") << QByteArray("shape:1") << other;
        QTest::newRow("a byte count other than the rows'") << QByteArray("bytes:1") << other;
        QTest::newRow("a reply to another request") << QByteArray("seq:1") << other;
        QTest::newRow("a trailer of another request") << QByteArray("trailer:1") << other;
        QTest::newRow("rows cut short") << QByteArray("short:1")
                                         << "the drawing process ended (exit code 1)";
        QTest::newRow("bytes past the rows") << QByteArray("long:1") << other;
        QTest::newRow("garbage for a reply") << QByteArray("garbage:1") << other;
        QTest::newRow("rows where nothing lies") << QByteArray("where:1") << other;
        QTest::newRow("rows laid out otherwise") << QByteArray("stride:1") << other;
        QTest::newRow("process ends while drawing") << QByteArray("exit:1")
                                                     << "the drawing process ended (exit code 1)";
        QTest::newRow("a status no process gives")
            << QByteArray("status:1") << other + ": a status the library does not know (77)";
        QTest::newRow("a page drawn said locked")
            << QByteArray("locked:1") << other + ": the status \"locked\", which a page's drawing cannot have";
        // (Killed by the library once it saw the socket closed: its cause is
        // the closing, not the kill's signal.)
        QTest::newRow("socket closed mid-page")
            << QByteArray("close:1") << "the drawing process closed its socket before its answer was whole";
        // (The process may draw on: the box is the document's word.)
        QTest::newRow("a page box of no number") << QByteArray("nan:1") << "the page's box has no size (nan x 200 points)";
        QTest::newRow("a page box without end")
            << QByteArray("infinite:1") << "the page's box has no size (200 x inf points)";
    }
    void repliesOtherThanAskedAreRefused()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, warning);
        const QByteArray file = write("faulty.pdf", twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
        const int before = kvtest::logText().size();
        ZtImgFmtReader reader = nullptr;
        {
            EnvSetting faulty("ZT_IMGFMT_PDF_CHILD_FAULT", fault);
            QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        }
        firstRefusedSecondLoads(reader);
        ZtImgFmt_CloseImageReader(reader);
        const QString log = kvtest::logText().mid(before);
        QVERIFY2(loggedFor(log, 1, warning), qPrintable(log));
    }

    // A document is not opened on a word that cannot be true, nor by a
    // process that could not bound itself, and the log says why: a page
    // count past the document's bytes, and a process whose list of what it
    // may read did not come whole.
    void openingRefusedWithItsCause_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("told");
        QTest::newRow("more pages than bytes")
            << QByteArray("count:1") << int(ZT_RESULT_CORRUPT)
            << "refused.pdf: 4294967295 pages counted in a document of %1 bytes: refused as impossible";
        QTest::newRow("what it may read not listed whole")
            << QByteArray("folders:1") << int(ZT_RESULT_FAIL)
            << "refused.pdf: the drawing process cannot bound itself (the list of what it may read did not come whole)";
        // Its end seen before its hello: the road of a process that never
        // started tells the bound too.
        QTest::newRow("unbound, ended before its hello")
            << QByteArray("silent:1") << int(ZT_RESULT_FAIL)
            << "refused.pdf: the drawing process cannot bound itself (the list of what it may read did not come whole)";
        QTest::newRow("no pages")
            << QByteArray("empty:1") << int(ZT_RESULT_CORRUPT)
            << "refused.pdf: the drawing process answered other than asked: a document of 0 pages";
    }
    void openingRefusedWithItsCause()
    {
        QFETCH(QByteArray, fault);
        QFETCH(int, result);
        QFETCH(QString, told);
        const QByteArray pdf = twoPages(200, "0 0 0 rg 0 0 200 200 re f");
        const QByteArray file = write("refused.pdf", pdf);
        EnvSetting faulty("ZT_IMGFMT_PDF_CHILD_FAULT", fault);
        const int before = kvtest::logText().size();
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(int(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader)), result);
        QVERIFY(!reader);
        const QString log = kvtest::logText().mid(before);
        QVERIFY2(log.contains(told.contains("%1") ? told.arg(pdf.size()) : told), qPrintable(log));
    }

    // A new process that counts other pages than the first did (here one
    // more, after the first was killed while idle) is not believed, and the
    // log says so.
    void recountOtherThanTheFirstIsRefused()
    {
        const QByteArray file = write("recounted.pdf", twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        AtExit closing{[&] { ZtImgFmt_CloseImageReader(reader); }};
        const QStringList drawing = drawingProcesses();
        QCOMPARE(drawing.size(), 1);
        QCOMPARE(::kill(pid_t(drawing[0].toInt()), SIGKILL), 0);
        QTRY_VERIFY([&] {
            QFile stat("/proc/" + drawing[0] + "/stat");
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        }());
        EnvSetting faulty("ZT_IMGFMT_PDF_CHILD_FAULT", "more:1");
        const int before = kvtest::logText().size();
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_CORRUPT);
        const QString log = kvtest::logText().mid(before);
        QVERIFY2(log.contains("recounted.pdf: 3 pages counted where 2 were before: refused"), qPrintable(log));
    }

    // Rows that come over the socket, as where the system does not let the
    // library read them where they lie, make the same page.
    void rowsSentOverTheSocketMakeTheSamePage()
    {
        const QByteArray file = write("sent.pdf", twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
        ZtImgFmtReader reader = nullptr;
        {
            EnvSetting sent("ZT_IMGFMT_PDF_CHILD_FAULT", "socket:2");
            QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        }
        AtExit closing{[&] { ZtImgFmt_CloseImageReader(reader); }};
        secondPageLoads(reader);
    }

    // The drawing is laid on the white paper as poppler's own device lays
    // it, to the byte: bare paper, ink, and what is partly covered (edges
    // smoothed, translucent fills, text), in rows whose width is no
    // multiple of the runs taken at once.
    void pageLaidOnPaperAsSplashLaysIt_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("resources");
        const QByteArray translucent = "<< /ExtGState << /GS0 << /ca 0.37 /CA 0.6 >> >> >>";
        QTest::newRow("shapes, edges smoothed")
            << QByteArray("0.2 0.5 0.9 rg 10 10 120 80 re f 1 0 0 RG 3 w 5 5 m 190 170 l S "
                          "0 0.6 0 rg 150 150 m 200 160 l 170 200 l f")
            << QByteArray("<< >>");
        QTest::newRow("translucent fills over ink and paper")
            << QByteArray("0 0 0 rg 20 20 80 80 re f q /GS0 gs 0.9 0.1 0.3 rg 60 40 100 100 re f "
                          "0 0 1 RG 8 w 10 190 m 195 120 l S Q")
            << translucent;
        // (Splash leaves black under it: the paper must be laid back.)
        QTest::newRow("a fill of no opacity")
            << QByteArray("0.5 0.5 0 rg 30 30 90 90 re f q /GS0 gs 1 0 0 rg 0 0 203 203 re f Q")
            << QByteArray("<< /ExtGState << /GS0 << /ca 0 >> >> >>");
        QTest::newRow("text") << QByteArray("0 0 0 rg BT /F1 31 Tf 7 120 Td (Laid on paper) Tj ET "
                                            "q /GS0 gs 0.1 0.3 0.8 rg BT /F1 47 Tf 3 40 Td (gl 0) Tj ET Q")
                              << QByteArray("<< /Font << /F1 7 0 R >> /ExtGState << /GS0 << /ca 0.5 >> >> >>");
    }
    void pageLaidOnPaperAsSplashLaysIt()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, resources);
        // 203 points at 200 dpi: 564 pixels a row.
        const QByteArray file = write("paper.pdf", twoPages(203, content, resources,
                                                            {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
        const auto page = [&](const QByteArray& fault) {
            EnvSetting faulty("ZT_IMGFMT_PDF_CHILD_FAULT", fault);
            ZtImage img = nullptr;
            const ZtResult r = ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &img);
            ImagePtr hold(img);
            if (r != ZT_RESULT_OK)
                return QByteArray();
            const ZtImageInfo info = infoOf(img);
            ZtByte* px = nullptr;
            ZtBase_GetImageData(img, &px);
            return QByteArray(reinterpret_cast<const char*>(px), int(info.widthStep * info.height));
        };
        const QByteArray ours = page(QByteArray());
        const QByteArray splash = page("splash:1");
        QCOMPARE(ours.size(), 564 * 3 * 564);
        // Something other than black and white is drawn (the text row's
        // font may be missing where the tests run).
        int between = 0;
        for (char c : ours)
            between += uchar(c) != 0 && uchar(c) != 255;
        QVERIFY(between > 100);
        QVERIFY(ours == splash);
    }

    // The drawing process keeps what it has loaded for one page (fonts,
    // glyphs drawn) for the document's next: a page drawn after others, at
    // another size, comes out the same to the byte as drawn first in a
    // process of its own, our last step or Splash's.
    void pageDrawnAfterOthersAsDrawnAlone()
    {
        // Three pages sharing a system font and a Type 3 font of two
        // glyphs (drawn once and then taken from Splash's glyph cache), at
        // sizes that differ and the same: the third the second's drawing on
        // a page of the first's size.
        const QByteArray first = "0 0 0 rg BT /F1 31 Tf 7 120 Td (Laid on paper) Tj ET "
                                 "q /GS0 gs 0.1 0.3 0.8 rg BT /T3 40 Tf 10 40 Td (ABBA) Tj ET Q";
        const QByteArray second = "BT /F1 12 Tf 5 200 Td (A second page, other sizes) Tj /F1 20 Tf 0 -40 Td (Twenty) "
                                  "Tj ET BT /T3 40 Tf 10 60 Td (BABA) Tj /T3 13 Tf 0 -30 Td (AB) Tj ET";
        const auto stream = [](const QByteArray& body) {
            return "<< /Length " + QByteArray::number(body.size()) + " >>\nstream\n" + body + "\nendstream";
        };
        const QByteArray resources = "<< /Font << /F1 8 0 R /T3 9 0 R >> /ExtGState << /GS0 << /ca 0.5 >> >> >>";
        const auto pageOf = [&](const char* box, int contents) -> QByteArray {
            return "<< /Type /Page /Parent 2 0 R /MediaBox [" + QByteArray(box) + "] /Resources " + resources +
                   " /Contents " + QByteArray::number(contents) + " 0 R >>";
        };
        const QByteArray file = write("in-turn.pdf", kvtest::pdfOf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
            pageOf("0 0 203 203", 6),
            pageOf("0 0 150 250", 7),
            pageOf("0 0 203 203", 7),
            stream(first),
            stream(second),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            "/CharProcs << /a 10 0 R /b 11 0 R >> /Encoding << /Type /Encoding /Differences [65 /a /b] >> "
            "/FirstChar 65 /LastChar 66 /Widths [900 900] /Resources << >> >>",
            stream("900 0 50 0 850 1000 d1 50 0 m 850 0 l 450 1000 l f"),
            stream("900 0 50 0 850 1000 d1 50 0 800 1000 re 250 250 400 500 re f*"),
        }));
        const auto bytesOf = [](ZtImgFmtReader reader, uint32_t index) {
            ZtImage img = nullptr;
            if (ZtImgFmt_LoadImageFromReader(reader, index, nullptr, 0, 1, &img) != ZT_RESULT_OK)
                return QByteArray();
            ImagePtr hold(img);
            const ZtImageInfo info = infoOf(img);
            ZtByte* px = nullptr;
            ZtBase_GetImageData(img, &px);
            return QByteArray::number(info.width) + "x" + QByteArray::number(info.height) + ":" +
                   QByteArray(reinterpret_cast<const char*>(px), int(info.widthStep * info.height));
        };
        const auto alone = [&](uint32_t index) {
            ZtImgFmtReader reader = nullptr;
            if (ZtImgFmt_OpenImageReader(file.constData(), 0, &reader) != ZT_RESULT_OK)
                return QByteArray();
            AtExit closing{[&] { ZtImgFmt_CloseImageReader(reader); }};
            return bytesOf(reader, index);
        };
        const QByteArray drawnAlone[] = {alone(0), alone(1), alone(2)};
        for (const QByteArray& page : drawnAlone)
            QVERIFY(!page.isEmpty());
        QVERIFY(drawnAlone[0] != drawnAlone[2] && drawnAlone[0].size() == drawnAlone[2].size());
        // (Splash's own last step for the second page: the next is ours again.)
        for (const QByteArray& fault : {QByteArray(), QByteArray("splash:2")}) {
            ZtImgFmtReader reader = nullptr;
            {
                EnvSetting faulty("ZT_IMGFMT_PDF_CHILD_FAULT", fault);
                QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
            }
            AtExit closing{[&] { ZtImgFmt_CloseImageReader(reader); }};
            QStringList first;
            for (uint32_t index : {0u, 1u, 2u, 0u, 1u, 1u, 2u, 2u, 0u}) {
                QVERIFY2(bytesOf(reader, index) == drawnAlone[index],
                         qPrintable(QString("page %1, %2").arg(index + 1).arg(QString(fault))));
                if (first.isEmpty())
                    first = drawingProcesses();
            }
            // (All of them drawn by one process: none started since.)
            for (const QString& pid : drawingProcesses())
                QVERIFY2(first.contains(pid), qPrintable(pid));
        }
    }

    // A page's rows come into a page that was not filled first: the padding
    // after each row is zero all the same, for a writer storing whole rows,
    // however the rows came.
    void rowPaddingIsZero_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("rows read where they lie") << QByteArray();
        QTest::newRow("rows sent over the socket") << QByteArray("socket:1");
    }
    void rowPaddingIsZero()
    {
        QFETCH(QByteArray, fault);
        // 3 points at 200 dpi: 9 pixels, 27 bytes a row in rows of 28.
        const QByteArray file = write("narrow.pdf", twoPages(3, "0 0 0 rg 0 0 3 3 re f"));
        ZtImgFmtReader reader = nullptr;
        {
            EnvSetting faulty("ZT_IMGFMT_PDF_CHILD_FAULT", fault);
            QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        }
        AtExit closing{[&] { ZtImgFmt_CloseImageReader(reader); }};
        for (int i = 0; i < 8; ++i) { // memory the page may be given, dirtied
            std::vector<uint8_t> junk(28 * 9, 0xAB);
            QVERIFY(junk[0] == 0xAB);
        }
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ImagePtr page(img);
        const ZtImageInfo info = infoOf(img);
        QCOMPARE(info.width, 9u);
        QCOMPARE(info.widthStep, 28u);
        ZtByte* px = nullptr;
        ZtBase_GetImageData(img, &px);
        QCOMPARE(int(px[4 * 28 + 13]), 0); // (drawn black)
        for (uint32_t y = 0; y < info.height; ++y)
            QCOMPARE(int(px[size_t(y) * 28 + 27]), 0);
    }

    // A page that passes its road's memory or CPU-time limit is refused as
    // damaged with a warning naming the page and the road's limit, on the
    // thumbnail road and on the full load alike; after a full load's refusal
    // the document's next page loads. Memory a process took past the
    // address-space limit it was given is stopped by the library's watch of
    // its resident memory.
    void pagePastALimitIsRefused_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<uint>("minSide"); // 0: the full load
        QTest::addColumn<QString>("cause");
        const QByteArray none;
        QTest::newRow("full load past the memory limit")
            << largePage() << none << QByteArray("5,500,30,150") << 0u << "stopped at the memory limit (150 MB)";
        // (A page whose one allocation past the limit the renderer would
        // take as an image to leave out, drawing the rest.)
        QTest::newRow("full load, one allocation past the memory limit")
            << imageDrawnHuge() << none << QByteArray("5,500,30,400") << 0u
            << "stopped at the memory limit (400 MB)";
        QTest::newRow("full load past the CPU-time limit")
            << busyPage() << none << QByteArray("5,500,0.5,1536") << 0u << "stopped at the CPU-time limit (0.5 s)";
        // (A thumbnail as large as the whole page, so that only the road's
        // lower limit is passed.)
        QTest::newRow("thumbnail past the memory limit")
            << largePage() << none << QByteArray("5,150,30,1536") << 8000u << "stopped at the memory limit (150 MB)";
        QTest::newRow("thumbnail past the CPU-time limit")
            << busyPage() << none << QByteArray("0.5,500,30,1536") << 256u << "stopped at the CPU-time limit (0.5 s)";
        // Memory the allocator never sees: where the address-space limit
        // holds (the normal build) the process ends there, and under the
        // sanitizers the watch of resident memory alone stops it.
        QTest::newRow("thumbnail, memory taken past the address-space limit")
            << twoPages(200, "0 0 0 rg 0 0 200 200 re f") << QByteArray("grab:1:300") << QByteArray("5,150,30,1536")
            << 256u << "stopped at the memory limit (150 MB)";
    }
    void pagePastALimitIsRefused()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, fault);
        QFETCH(QByteArray, limits);
        QFETCH(uint, minSide);
        QFETCH(QString, cause);
        QVERIFY(pdf.size() < 16384);
        const QByteArray file = write("costly.pdf", pdf);
        EnvSetting lowered("ZT_IMGFMT_PDF_LIMITS", limits);
        const int before = kvtest::logText().size();
        ZtImgFmtReader reader = nullptr;
        AtExit closing{[&] { ZtImgFmt_CloseImageReader(reader); }};
        ZtImage img = nullptr;
        {
            EnvSetting faulty("ZT_IMGFMT_PDF_CHILD_FAULT", fault);
            if (minSide > 0)
                QCOMPARE(ZtImgFmt_LoadImageReduced(file.constData(), 0, minSide, nullptr, 0, 1, &img),
                         ZT_RESULT_CORRUPT);
            else
                QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        }
        if (!reader) {
            QVERIFY(!img);
        } else {
            QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_CORRUPT);
            QVERIFY(!img);
        }
        const QString log = kvtest::logText().mid(before);
        // Where the address-space limit cannot be raised, it is the bound
        // itself.
        if (log.contains("grab: the address-space limit holds"))
            QSKIP("the process's address-space limit is the bound in this build (the watch alone, under the sanitizers)");
        QVERIFY2(loggedFor(log, 1, cause), qPrintable(log));
        // The caller is told the same, the limit as a number.
        ZtImgFmtFailure failure{};
        QCOMPARE(ZtImgFmt_GetThreadFailure(&failure), ZT_RESULT_OK);
        QCOMPARE(failure.result, ZT_RESULT_CORRUPT);
        const QRegularExpressionMatch told = QRegularExpression("the (memory|CPU-time) limit \\(([0-9.]+) ").match(cause);
        QVERIFY(told.hasMatch());
        QCOMPARE(failure.cause, told.captured(1) == "memory" ? ZT_IMGFMT_CAUSE_MEMORY_LIMIT : ZT_IMGFMT_CAUSE_CPU_LIMIT);
        QCOMPARE(failure.limit, told.captured(2).toDouble());
        if (reader)
            secondPageLoads(reader);
    }

    // A refused page's cause reaches the caller as the warning names it, and
    // stays told until the thread's next reading call (closing the reader
    // keeps it); a reply other than asked names none beyond the result.
    void refusalsTellTheirCause_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<uint>("cause");
        const QByteArray plain = twoPages(200, "0 0 0 rg 0 0 200 200 re f");
        QTest::newRow("process ends while drawing") << plain << QByteArray("exit:1") << ZT_IMGFMT_CAUSE_PROCESS_ENDED;
        QTest::newRow("rows of another size") << plain << QByteArray("size:1") << ZT_IMGFMT_CAUSE_NONE;
        // 3000 bytes of rows for 20000 x 20000 colour pixels.
        QTest::newRow("an image claiming more than its data holds")
            << twoPages(200, "q 200 0 0 200 0 0 cm /Im0 Do Q", "<< /XObject << /Im0 7 0 R >> >>",
                        {"<< /Type /XObject /Subtype /Image /Width 20000 /Height 20000 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /Length 3000 >>\nstream\n" +
                         QByteArray(3000, '\x80') + "\nendstream"})
            << QByteArray() << ZT_IMGFMT_CAUSE_IMAGE_CLAIM;
    }
    void refusalsTellTheirCause()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, fault);
        QFETCH(uint, cause);
        const QByteArray file = write("refused.pdf", pdf);
        ZtImgFmtReader reader = nullptr;
        AtExit closing{[&] { ZtImgFmt_CloseImageReader(reader); }};
        {
            EnvSetting faulty("ZT_IMGFMT_PDF_CHILD_FAULT", fault);
            QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        }
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_CORRUPT);
        uint32_t count = 0;
        QCOMPARE(ZtImgFmt_GetImagePageCount(reader, &count), ZT_RESULT_OK);
        ZtImgFmt_CloseImageReader(reader);
        reader = nullptr;
        ZtImgFmtFailure failure{};
        QCOMPARE(ZtImgFmt_GetThreadFailure(&failure), ZT_RESULT_OK);
        QCOMPARE(failure.result, ZT_RESULT_CORRUPT);
        QCOMPARE(failure.cause, cause);
        QCOMPARE(failure.limit, 0.0);
        // Told to this thread only.
        ZtImgFmtFailure other{ZT_RESULT_FAIL, ZT_IMGFMT_CAUSE_IMAGE_CLAIM, 1};
        std::thread([&other] { ZtImgFmt_GetThreadFailure(&other); }).join();
        QCOMPARE(other.result, ZT_RESULT_OK);
        QCOMPARE(other.cause, ZT_IMGFMT_CAUSE_NONE);
        // The next reading call forgets it.
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_GetThreadFailure(&failure), ZT_RESULT_OK);
        QCOMPARE(failure.result, ZT_RESULT_OK);
        QCOMPARE(failure.cause, ZT_IMGFMT_CAUSE_NONE);
        QCOMPARE(ZtImgFmt_GetThreadFailure(nullptr), ZT_RESULT_INVALID_ARG);
    }

    // A page past the CPU-time limit is stopped by the library's watch, at
    // the limit and not at the kernel's limit, which counts the process's
    // whole seconds from its start: the limit is chosen so that the kernel's
    // falls most of a second after it. How far past the limit the watch
    // looks depends on when the library's thread gets a core: on a loaded
    // machine the process may draw on for half a second first.
    void cpuTimeStoppedAtTheLimitNotTheKernelsSecond()
    {
        const QByteArray file = write("busy.pdf", busyPage());
        const double cpuBefore = endedChildrenCpuSeconds();
        ZtImgFmtReader reader = nullptr;
        const AtExit closing{[&] {
            qunsetenv("ZT_IMGFMT_PDF_LIMITS");
            ZtImgFmt_CloseImageReader(reader);
        }};
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        const QStringList drawers = drawingProcesses();
        QCOMPARE(drawers.size(), 1);
        const double started = cpuSecondsOf(drawers.first()); // its own start and the document's reading
        QVERIFY(started >= 0);
        // The process's time at the limit: 0.15 s past a whole second.
        const double limit = std::round((std::floor(started) + 1.15 - started) * 100) / 100;
        const QByteArray seconds = QByteArray::number(limit); // (as the log writes it)
        qputenv("ZT_IMGFMT_PDF_LIMITS", "5,500," + seconds + ",1536");
        const int before = kvtest::logText().size();
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_CORRUPT);
        QVERIFY(!img);
        const QString log = kvtest::logText().mid(before);
        QVERIFY2(loggedFor(log, 1, "stopped at the CPU-time limit (" + seconds + " s)"), qPrintable(log));
        QString left;
        QVERIFY2(kvtest::earlierRowsEnded(&left), qPrintable(left)); // (the stopped process reaped)
        const double drawing = endedChildrenCpuSeconds() - cpuBefore - started;
        // The whole second the kernel would stop it at, less a tenth: the
        // CPU time a process stopped there is counted at shows a little short.
        const double kernels = std::floor(started) + 2 - 0.1;
        const QString spent = QString("%1 s of CPU time for a limit of %2 s, from %3 s")
                                  .arg(drawing).arg(seconds.constData()).arg(started);
        QVERIFY2(drawing > limit - 0.05, qPrintable(spent));
        QVERIFY2(started + drawing < kernels, qPrintable(spent));
        qunsetenv("ZT_IMGFMT_PDF_LIMITS");
        secondPageLoads(reader);
    }

    // One document's page held in a slow draw does not keep another
    // document's page from loading meanwhile; the held page loads once its
    // draw goes on.
    void documentsDrawWithoutWaitingOnEachOther()
    {
        const QByteArray held = write("held.pdf", twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
        const QByteArray other = write("other.pdf", twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
        const QString release = m_dir.filePath("release");
        const int before = kvtest::logText().size();
        ZtImgFmtReader heldReader = nullptr, otherReader = nullptr;
        {
            EnvSetting holding("ZT_IMGFMT_PDF_CHILD_FAULT", "hold:1:" + release.toUtf8());
            QCOMPARE(ZtImgFmt_OpenImageReader(held.constData(), 0, &heldReader), ZT_RESULT_OK);
        }
        QCOMPARE(ZtImgFmt_OpenImageReader(other.constData(), 0, &otherReader), ZT_RESULT_OK);

        std::atomic<int> heldResult{-1}, otherResult{-1};
        std::thread heldLoad, otherLoad;
        // Whatever fails below, the held draw goes on and both loads end.
        const auto released = [&] {
            QFile(release).open(QIODevice::WriteOnly);
            for (std::thread* t : {&heldLoad, &otherLoad})
                if (t->joinable())
                    t->join();
        };
        const AtExit cleanup{[&] {
            released();
            ZtImgFmt_CloseImageReader(heldReader);
            ZtImgFmt_CloseImageReader(otherReader);
        }};
        heldLoad = std::thread([&] {
            ZtImage img = nullptr;
            heldResult = ZtImgFmt_LoadImageFromReader(heldReader, 0, nullptr, 0, 1, &img);
            ZtBase_DestroyImage(img);
        });
        QTRY_VERIFY(kvtest::logText().mid(before).contains("held until " + release));
        otherLoad = std::thread([&] {
            ZtImage img = nullptr;
            otherResult = ZtImgFmt_LoadImageFromReader(otherReader, 0, nullptr, 0, 1, &img);
            ZtBase_DestroyImage(img);
        });
        QTRY_COMPARE_WITH_TIMEOUT(otherResult.load(), int(ZT_RESULT_OK), 20000);
        QCOMPARE(heldResult.load(), -1);
        released();
        QCOMPARE(heldResult.load(), int(ZT_RESULT_OK));
    }

    // A load that waits for a place, every one busy with a page held in its
    // draw, asks meanwhile whether it is still wanted: no longer wanted, it
    // ends at once, while the held pages still hold their places.
    void unwantedWhileWaitingForAPlace()
    {
        const QString release = m_dir.filePath("place-release");
        const int places = int(ZT_IMGFMT_PDF_FULL_PROCESSES);
        const QByteArray waiting = write("waiting.pdf", twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
        ZtImgFmtReader waitingReader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(waiting.constData(), 0, &waitingReader), ZT_RESULT_OK);
        std::vector<ZtImgFmtReader> held(size_t(places), nullptr);
        std::vector<std::thread> heldLoads;
        std::atomic<int> wanted{1}, result{-1};
        std::thread waitingLoad;
        const AtExit cleanup{[&] {
            QFile(release).open(QIODevice::WriteOnly);
            for (std::thread& t : heldLoads)
                t.join();
            if (waitingLoad.joinable())
                waitingLoad.join();
            for (ZtImgFmtReader r : held)
                ZtImgFmt_CloseImageReader(r);
            ZtImgFmt_CloseImageReader(waitingReader);
        }};
        const int before = kvtest::logText().size();
        for (int i = 0; i < places; ++i) {
            const QByteArray file = write(QStringLiteral("held%1.pdf").arg(i), twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
            EnvSetting holding("ZT_IMGFMT_PDF_CHILD_FAULT", "hold:1:" + release.toUtf8());
            QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &held[size_t(i)]), ZT_RESULT_OK);
        }
        for (int i = 0; i < places; ++i)
            heldLoads.emplace_back([&, i] {
                ZtImage img = nullptr;
                ZtImgFmt_LoadImageFromReader(held[size_t(i)], 0, nullptr, 0, 1, &img);
                ZtBase_DestroyImage(img);
            });
        QTRY_COMPARE(kvtest::logText().mid(before).count("held until " + release), places);
        waitingLoad = std::thread([&] {
            ZtImgFmt_SetThreadWanted([](void* flag) { return static_cast<std::atomic<int>*>(flag)->load(); },
                                     &wanted);
            ZtImage img = nullptr;
            result = ZtImgFmt_LoadImageFromReader(waitingReader, 1, nullptr, 0, 1, &img);
            ZtBase_DestroyImage(img);
            ZtImgFmt_SetThreadWanted(nullptr, nullptr);
        });
        QTest::qWait(200);
        QCOMPARE(result.load(), -1); // (waiting)
        wanted = 0;
        QTRY_COMPARE_WITH_TIMEOUT(result.load(), int(ZT_RESULT_CANCELLED), 5000);
        QVERIFY(!QFile::exists(release));
    }

    // A process that neither answers nor uses CPU time, which neither the
    // watch of CPU time nor that of memory sees, is stopped by the wait's
    // bound on the wall clock (four times the CPU-time limit and 10 s); the
    // document's next page loads.
    void silentIdleProcessIsStopped()
    {
        const QByteArray file = write("silent.pdf", twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
        const QString release = m_dir.filePath("silent-release");
        EnvSetting lowered("ZT_IMGFMT_PDF_LIMITS", "5,500,0.5,1536");
        ZtImgFmtReader reader = nullptr;
        {
            EnvSetting holding("ZT_IMGFMT_PDF_CHILD_FAULT", "hold:1:" + release.toUtf8());
            QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        }
        // A wait without that bound would never end: the process is let go
        // on after 30 s, and draws the page.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread letGo([&] {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
                QFile(release).open(QIODevice::WriteOnly);
        });
        const AtExit cleanup{[&] {
            {
                const std::lock_guard<std::mutex> lock(m);
                done = true;
            }
            cv.notify_all();
            letGo.join();
            ZtImgFmt_CloseImageReader(reader);
        }};
        const int before = kvtest::logText().size();
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_CORRUPT);
        QVERIFY(!img);
        const QString log = kvtest::logText().mid(before);
        QVERIFY2(loggedFor(log, 1, "no answer in 12 s"), qPrintable(log));
        secondPageLoads(reader);
    }

    // A document that needs a password is told apart from a damaged one.
    void lockedDocumentIsUnsupported()
    {
        const QByteArray id = "<00112233445566778899aabbccddeeff>";
        QByteArray pdf = kvtest::pdfOf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
            // (No empty user password gives this /U.)
            "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, '1') + "> /U <" + QByteArray(64, '2') +
                "> >>",
        });
        pdf.replace("/Root 1 0 R >>", "/Root 1 0 R /Encrypt 4 0 R /ID [" + id + id + "] >>");
        const QByteArray file = write("locked.pdf", pdf);
        ZtPdfReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenPdfReader(file.constData(), &reader), ZT_RESULT_UNSUPPORTED);
        QVERIFY(!reader);
    }

    // Closing a document ends its process and waits for it (in the
    // background): none is left behind, not even one that has ended and
    // was never waited for.
    void closedDocumentLeavesNoProcess()
    {
        const QByteArray file = write("closed.pdf", twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        const QStringList started = childProcesses();
        QCOMPARE(started.size(), 1);
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
        QCOMPARE(ZtImgFmt_CloseImageReader(reader), ZT_RESULT_OK);
        QTRY_VERIFY_WITH_TIMEOUT(!childProcesses().contains(started.first()), 10000);
    }

    // The drawing process holds only the descriptors it was given, whatever
    // the program leaves open to its children: its standard ones and the
    // socket (it closes the document once mapped).
    void processHoldsOnlyItsOwnDescriptors()
    {
        const QByteArray file = write("fds.pdf", twoPages(200, "0 0 0 rg 0 0 200 200 re f"));
        const int leaked = ::open(file.constData(), O_RDONLY); // without O_CLOEXEC
        QVERIFY(leaked > 4);
        ZtImgFmtReader reader = nullptr;
        const ZtResult opened = ZtImgFmt_OpenImageReader(file.constData(), 0, &reader);
        ::close(leaked);
        QCOMPARE(opened, ZT_RESULT_OK);
        const AtExit closing{[&] { ZtImgFmt_CloseImageReader(reader); }};
        const QStringList drawers = drawingProcesses();
        QCOMPARE(drawers.size(), 1);
        const QStringList fds = QDir("/proc/" + drawers.first() + "/fd").entryList(QDir::Files | QDir::System);
        QCOMPARE(fds, QStringList({"0", "1", "2", "4"}));
        QCOMPARE(QFileInfo("/proc/" + drawers.first() + "/fd/0").symLinkTarget(), QString("/dev/null"));
    }

    // A thumbnail is drawn at the size the list shows: the longer side at
    // least the asked pixels (never above 200 dpi), with its resolution;
    // what is found about the page describes it as stored.
    void thumbnailDrawnAtTheListSize_data()
    {
        QTest::addColumn<QByteArray>("page");  // the page's own entries
        QTest::addColumn<uint>("minSide");
        QTest::addColumn<QSize>("size");       // of the thumbnail
        QTest::addColumn<uint>("dpi");         // of the thumbnail
        QTest::addColumn<QSize>("stored");     // at 200 dpi
        QTest::newRow("A4 portrait") << QByteArray("/MediaBox [0 0 595 842]") << 256u << QSize(181, 256) << 22u
                                     << QSize(1653, 2339);
        QTest::newRow("landscape") << QByteArray("/MediaBox [0 0 842 595]") << 256u << QSize(256, 181) << 22u
                                   << QSize(2339, 1653);
        QTest::newRow("portrait turned a quarter") << QByteArray("/MediaBox [0 0 595 842] /Rotate 90") << 256u
                                                   << QSize(256, 181) << 22u << QSize(2339, 1653);
        QTest::newRow("small page, at most 200 dpi") << QByteArray("/MediaBox [0 0 72 36]") << 512u
                                                     << QSize(200, 100) << 200u << QSize(200, 100);
    }
    void thumbnailDrawnAtTheListSize()
    {
        QFETCH(QByteArray, page);
        QFETCH(uint, minSide);
        QFETCH(QSize, size);
        QFETCH(uint, dpi);
        QFETCH(QSize, stored);
        const QByteArray file = write("thumb.pdf", kvtest::pdfOf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R " + page + " >>",
        }));
        ZtImgFmtLoadInfo info{};
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageReduced(file.constData(), 0, minSide, &info, 0, 1, &img), ZT_RESULT_OK);
        ImagePtr thumb(img);
        const ZtImageInfo got = infoOf(img);
        QCOMPARE(QSize(int(got.width), int(got.height)), size);
        uint32_t xDpi = 0, yDpi = 0;
        ZtBase_GetImageDpi(img, &xDpi, &yDpi);
        QCOMPARE(xDpi, dpi);
        QCOMPARE(yDpi, dpi);
        QCOMPARE(QSize(int(info.width), int(info.height)), stored);
        QCOMPARE(info.xDpi, 200u);
    }
};

QTEST_GUILESS_MAIN(TestImgFmtPdfChild)
#include "tst_imgfmt_pdf_child.moc"
