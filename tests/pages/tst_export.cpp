// The export worker: names of the written files, the TIFF compression chosen
// per page, every format in both modes, the final message, and stop and
// close in the middle of an export.
#include "Dialog_ExportImageFile.h"
#include "FileContents.h"
#include "FileSizeLimit.h"
#include "MainWindow.h"
#include "PagesTestSupport.h"
#include "ProgramLog.h"
#include "TiffBytes.h"
#include "TiffLayouts.h"
#include "ZtPageAhead.h"

#include <QSemaphore>
#include <QtTest>

#include <map>
#include <memory>
#include <mutex>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using ptest::Sandbox;

class TestExport : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Sandbox> m_box;

    // Source files in the sandbox: one per entry, with that many RGB pages
    // (0 = a damaged file no reader opens).
    QStringList makeSources(const QList<int>& pageCounts, const QString& ext = ".tif")
    {
        QStringList files;
        int n = 0;
        for (int pages : pageCounts) {
            const QString path = m_box->in() + QString("/src%1%2").arg(++n).arg(pages == 1 ? ".jpg" : ext);
            if (pages == 0) {
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write("not an image at all");
            } else {
                ptest::writePages(path, std::vector<uint32_t>(pages, ZT_IMAGE_TYPE_RGB));
            }
            files.append(path);
        }
        return files;
    }

    // Runs an export to completion and returns its final message.
    QString runExport(const QStringList& files, const QString& ext, bool multi, int bw = 1, int clr = 1,
                      ZtPrompt::Kind* kind = nullptr)
    {
        m_box->requests.clear();
        Dialog_ExportImageFile d(m_box->out() + "/", "scan", ext, multi, 80, bw, clr, 80, false, files,
                                   &MainWindow::saveImage);
        if (!QTest::qWaitFor([this] { return !m_box->requests.isEmpty(); }, 60000))
            return "no message";
        if (kind)
            *kind = m_box->requests.first().kind;
        return m_box->requests.first().text;
    }

private slots:
    void init() { m_box.reset(new Sandbox); }
    void cleanup()
    {
        Dialog_ExportImageFile::setFileStartHook({});
        m_box.reset();
    }

    void naming_data()
    {
        QTest::addColumn<QList<int>>("pageCounts");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("two single pages") << QList<int>{1, 1} << QStringList{"scan001.jpg", "scan002.jpg"}
                                          << "export succeed\npages written: 2, files written: 2";
        QTest::newRow("one single page") << QList<int>{1} << QStringList{"scan.jpg"}
                                         << "export succeed\npages written: 1, files written: 1";
        QTest::newRow("one file of three pages")
            << QList<int>{3} << QStringList{"scan001.jpg", "scan002.jpg", "scan003.jpg"}
            << "export succeed\npages written: 3, files written: 3";
        QTest::newRow("unreadable file is not counted")
            << QList<int>{0, 2} << QStringList{"scan001.jpg", "scan002.jpg"}
            << "export incomplete\npages written: 2, files written: 2\npages not exported: 1";
    }
    void naming()
    {
        QFETCH(QList<int>, pageCounts);
        QFETCH(QStringList, expected);
        QFETCH(QString, message);
        const QStringList files = makeSources(pageCounts);
        QCOMPARE(runExport(files, ".jpg", false), message);
        QCOMPARE(ptest::filesIn(m_box->out()), expected);
        for (const QString& name : expected)
            QCOMPARE(ptest::pagesIn(m_box->out() + "/" + name), 1);

        // The names the window checks beforehand are those written.
        QList<int> counts;
        for (const QString& f : files)
            counts.append(Dialog_ExportImageFile::pageCount(f));
        QStringList planned;
        for (const QString& p : Dialog_ExportImageFile::targetNames(m_box->out() + "/", "scan", ".jpg", false, counts))
            planned.append(QFileInfo(p).fileName());
        QCOMPARE(planned, expected);
    }

    void counterPastThreeDigits()
    {
        const QStringList names = Dialog_ExportImageFile::targetNames("/t/", "scan", ".png", false, {999, 1});
        QCOMPARE(names.size(), 1000);
        QCOMPARE(names.at(998), QString("/t/scan999.png"));
        QCOMPARE(names.last(), QString("/t/scan1000.png"));
        QCOMPARE(Dialog_ExportImageFile::targetNames("/t/", "all", ".pdf", true, {3, 4}),
                 QStringList{"/t/all.pdf"});
    }

    void compressionMapping_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("bw");
        QTest::addColumn<int>("clr");
        QTest::addColumn<uint>("expected");
        QTest::newRow("bw lzw") << uint(ZT_IMAGE_TYPE_BW) << 1 << 2 << 5u;
        QTest::newRow("bw g4") << uint(ZT_IMAGE_TYPE_BW) << 2 << 1 << 4u;
        QTest::newRow("bw none") << uint(ZT_IMAGE_TYPE_BW) << 0 << 2 << 1u;
        QTest::newRow("bw unknown choice") << uint(ZT_IMAGE_TYPE_BW) << 7 << 2 << 1u;
        QTest::newRow("grey lzw") << uint(ZT_IMAGE_TYPE_GRAY) << 2 << 1 << 5u;
        QTest::newRow("colour jpeg") << uint(ZT_IMAGE_TYPE_RGB) << 2 << 2 << 7u;
        QTest::newRow("colour none") << uint(ZT_IMAGE_TYPE_RGB) << 1 << 0 << 1u;
    }
    void compressionMapping()
    {
        QFETCH(uint, type);
        QFETCH(int, bw);
        QFETCH(int, clr);
        QFETCH(uint, expected);
        QCOMPARE(uint(Dialog_ExportImageFile::tiffCompressionFor(type, bw, clr)), expected);
    }

    // A real multi-page TIFF mixing a black-and-white and a colour page.
    void mixedTiff_data()
    {
        QTest::addColumn<int>("bw");
        QTest::addColumn<int>("clr");
        QTest::addColumn<QVector<int>>("compressions");
        QTest::newRow("g4 and jpeg") << 2 << 2 << QVector<int>{4, 7, 7};
        QTest::newRow("none") << 0 << 0 << QVector<int>{1, 1, 1};
        QTest::newRow("lzw") << 1 << 1 << QVector<int>{5, 5, 5};
    }
    void mixedTiff()
    {
        QFETCH(int, bw);
        QFETCH(int, clr);
        QFETCH(QVector<int>, compressions);
        const QString bwFile = m_box->in() + "/bw.tif";
        const QString colourFile = m_box->in() + "/colour.tif";
        QVERIFY(ptest::writePages(bwFile, {ZT_IMAGE_TYPE_BW}, 4));
        QVERIFY(ptest::writePages(colourFile, {ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_GRAY}));
        QCOMPARE(runExport({bwFile, colourFile}, ".tif", true, bw, clr),
                 QString("export succeed\npages written: 3, files written: 1"));
        const auto pages = ptest::tiffPages(m_box->out() + "/scan.tif");
        QCOMPARE(pages.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(int(pages[i].compression), compressions[i]);
        QCOMPARE(int(pages[0].bits), 1);
    }

    void everyFormat_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("multi");
        for (const char* ext : {".jpg", ".bmp", ".png", ".tif", ".pdf", ".ofd", ".gif"})
            QTest::newRow(ext) << QString(ext) << false;
        for (const char* ext : {".tif", ".pdf", ".ofd", ".gif"})
            QTest::newRow(QByteArray("multi ") + ext) << QString(ext) << true;
    }
    void everyFormat()
    {
        QFETCH(QString, ext);
        QFETCH(bool, multi);
        const QString tiff = m_box->in() + "/three.tif";
        QVERIFY(ptest::writePages(tiff, {ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB}));
        const QString jpeg = m_box->in() + "/one.jpg";
        QVERIFY(ptest::writePages(jpeg, {ZT_IMAGE_TYPE_RGB}));
        const QString pdf = m_box->in() + "/two.pdf";
        QVERIFY(ptest::writePages(pdf, {ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_BW}));

        ZtPrompt::Kind kind = ZtPrompt::Kind::Critical;
        const QString text = runExport({tiff, jpeg, pdf}, ext, multi, 2, 2, &kind);
        QCOMPARE(kind, ZtPrompt::Kind::Information);
        const QStringList written = ptest::filesIn(m_box->out());
        if (multi) {
            QCOMPARE(text, QString("export succeed\npages written: 6, files written: 1"));
            QCOMPARE(written, QStringList{"scan" + ext});
            QCOMPARE(ptest::pagesIn(m_box->out() + "/scan" + ext), 6);
        } else {
            QCOMPARE(text, QString("export succeed\npages written: 6, files written: 6"));
            QCOMPARE(written.size(), 6);
            for (const QString& name : written)
                QCOMPARE(ptest::pagesIn(m_box->out() + "/" + name), 1);
        }
    }

    // JPEG pages stored at the export's quality go into a PDF or OFD as
    // they are; pages at another quality and pages of other files are coded
    // again; the order is the list's whatever each page needed.
    void documentsKeepJpegPagesOfTheirQuality_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("pdf") << ".pdf";
        QTest::newRow("ofd") << ".ofd";
    }
    void documentsKeepJpegPagesOfTheirQuality()
    {
        QFETCH(QString, ext);
        auto jpeg = [this](const QString& name, uint32_t quality, uint32_t type) {
            const QString path = m_box->in() + "/" + name;
            const ZtImgFmtSaveInfo save{quality, 0, 0};
            const bool ok = kvtest::writePagesMadeBy(path, 1, [type](int) { return ptest::makePage(type, 120, 90); }, &save);
            return ok ? path : QString();
        };
        const QString same = jpeg("same.jpg", 80, ZT_IMAGE_TYPE_RGB);
        const QString grey = jpeg("grey.jpg", 80, ZT_IMAGE_TYPE_GRAY);
        const QString other = jpeg("other.jpg", 95, ZT_IMAGE_TYPE_RGB);
        const QString tiff = m_box->in() + "/two.tif";
        QVERIFY(ptest::writePages(tiff, {ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_BW}));
        const QStringList files{other, same, tiff, grey, same};
        QCOMPARE(runExport(files, ext, true), QString("export succeed\npages written: 6, files written: 1"));

        // The coded images of the document, in page order.
        QList<QByteArray> images;
        const QString doc = m_box->out() + "/scan" + ext;
        if (ext == ".pdf") {
            images = kvtest::imageStreams(kvtest::readAll(doc));
        } else {
            for (int i = 0; i < 6; ++i) {
                const QByteArray entry = QString("Doc_0/Res/Image_%1.%2").arg(i).arg(i == 3 ? "png" : "jpg").toUtf8();
                images.append(kvtest::zipEntry(doc, entry.constData()));
            }
        }
        QCOMPARE(images.size(), 6);
        const QVector<bool> kept{false, true, false, false, true, true};
        const QStringList sourceOf{other, same, QString(), QString(), grey, same};
        for (int i = 0; i < 6; ++i) {
            if (kept[i])
                QCOMPARE(images[i], kvtest::readAll(sourceOf[i]));
            else if (!sourceOf[i].isEmpty())
                QVERIFY(images[i] != kvtest::readAll(sourceOf[i]));
        }
        QCOMPARE(ptest::pagesIn(doc), 6);
    }

    // A PDF page too large for 200 dpi is rendered smaller, and the page
    // says so: its resolution is the scale it was rendered at.
    void hugePdfPageKeepsItsTrueSize()
    {
        const QString file = m_box->in() + "/huge.pdf";
        QVERIFY(kvtest::writeAll(file, kvtest::blankPdf(7000, "0 0 0 rg 0 0 3000 7000 re f")));

        ZtImage page = Dialog_ExportImageFile::loadPage(QFile::encodeName(file).toStdString(), 0);
        QVERIFY(page);
        ZtImageInfo info = {};
        ZtBase_GetImageInfo(page, &info);
        uint32_t xDpi = 0, yDpi = 0;
        ZtBase_GetImageDpi(page, &xDpi, &yDpi);
        ZtBase_DestroyImage(page);
        QVERIFY(xDpi < 200);
        QCOMPARE(yDpi, xDpi);
        QVERIFY(qAbs(double(info.width) / xDpi - 7000.0 / 72) < 0.6); // inches
    }

    // A multi-page export into one of its own sources reads every source
    // before the finished file replaces it.
    void multiPageTargetIsASource()
    {
        const QString target = m_box->out() + "/scan.tif";
        QVERIFY(ptest::writePages(target, {ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB}));
        const QStringList sources = QStringList{target} + makeSources({1});
        QCOMPARE(runExport(sources, ".tif", true), QString("export succeed\npages written: 3, files written: 1"));
        QCOMPARE(ptest::pagesIn(target), 3);
        QCOMPARE(ptest::filesIn(m_box->out()), QStringList{"scan.tif"});
    }

    void nothingWritten_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("empty list") << false << false;
        QTest::newRow("empty list, multi") << true << false;
        QTest::newRow("unreadable sources") << false << true;
        QTest::newRow("unreadable sources, multi") << true << true;
    }
    void nothingWritten()
    {
        QFETCH(bool, multi);
        QFETCH(bool, unreadable);
        const QStringList files = unreadable ? makeSources({0, 0}) : QStringList();
        ZtPrompt::Kind kind = ZtPrompt::Kind::Information;
        QCOMPARE(runExport(files, ".tif", multi, 1, 1, &kind), QString("export failed: no page was written"));
        QCOMPARE(kind, ZtPrompt::Kind::Critical);
        QVERIFY(ptest::filesIn(m_box->out()).isEmpty());
    }

    // A page of a file whose coded data is cut short is reported as not
    // exported, as any page that does not load, in both modes; the file's
    // other pages are exported. Striped pages are read row by row, tiled
    // ones through libtiff's general decoding.
    void damagedPageIsNotExported_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<bool>("tiled");
        QTest::addColumn<QString>("message");
        const QString single = "export incomplete\npages written: 2, files written: 2\npages not exported: 1";
        const QString multi = "export incomplete\npages written: 2, files written: 1\npages not exported: 1";
        QTest::newRow("one file per page") << false << false << single;
        QTest::newRow("multi-page") << true << false << multi;
        QTest::newRow("one file per page, tiled") << false << true << single;
        QTest::newRow("multi-page, tiled") << true << true << multi;
    }
    void damagedPageIsNotExported()
    {
        QFETCH(bool, multi);
        QFETCH(bool, tiled);
        QFETCH(QString, message);
        // Two pages, the second's data cut short: JPEG-coded strips, or LZW
        // tiles.
        const QString tiff = m_box->in() + "/cut.tif";
        QByteArray bytes;
        if (tiled) {
            const kvtest::TiffLayout layout{"tiled RGB LZW", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, true};
            bytes = kvtest::makeTiffLayout(layout, tiff, 2);
            QVERIFY(kvtest::damageBlock(bytes, 1, 1, kvtest::TiffBlockDamage::CutShort));
        } else {
            QVERIFY(ptest::writePages(tiff, {ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_GRAY}, ZT_IMGFMT_TIFF_COMPRESSION_JPEG));
            bytes = kvtest::readAll(tiff);
            QVERIFY(kvtest::cutStripShort(bytes, 1));
        }
        QVERIFY(kvtest::writeAll(tiff, bytes));
        const QStringList files = QStringList{tiff} + makeSources({1});

        ZtPrompt::Kind kind = ZtPrompt::Kind::Information;
        QCOMPARE(runExport(files, ".tif", multi, 1, 1, &kind), message);
        QCOMPARE(kind, ZtPrompt::Kind::Warning);
        if (multi)
            QCOMPARE(ptest::pagesIn(m_box->out() + "/scan.tif"), 2);
        else
            QCOMPARE(ptest::filesIn(m_box->out()), (QStringList{"scan001.tif", "scan002.tif"}));
    }

    // Stop pressed while the third file starts: the pages written so far
    // stay complete, nothing of the third file is written, and the message
    // says the export stopped.
    void stopKeepsFinishedFiles_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::newRow("one file per page") << false;
        QTest::newRow("multi-page") << true;
    }
    void stopKeepsFinishedFiles()
    {
        QFETCH(bool, multi);
        const QStringList files = makeSources({2, 2, 2, 2});
        Dialog_ExportImageFile::setFileStartHook([](Dialog_ExportImageFile* d, int i) {
            if (i == 2)
                d->requestStop();
        });
        ZtPrompt::Kind kind = ZtPrompt::Kind::Information;
        const QString text = runExport(files, ".tif", multi, 1, 1, &kind);
        QCOMPARE(kind, ZtPrompt::Kind::Warning);
        if (multi) {
            QCOMPARE(text, QString("export stopped\npages written: 4, files written: 1"));
            QCOMPARE(ptest::tiffPages(m_box->out() + "/scan.tif").size(), 4);
        } else {
            QCOMPARE(text, QString("export stopped\npages written: 4, files written: 4"));
            QCOMPARE(ptest::filesIn(m_box->out()),
                     (QStringList{"scan001.tif", "scan002.tif", "scan003.tif", "scan004.tif"}));
            for (const QString& name : ptest::filesIn(m_box->out()))
                QCOMPARE(ptest::pagesIn(m_box->out() + "/" + name), 1);
        }
    }

    // The read-ahead reads a file of several pages through one reader:
    // every entry of the list is opened once, however many pages it holds
    // and however many pages are read ahead, and the pages still come in
    // list and page order. Page widths tell the pages apart.
    void readAheadOpensEachFileOnce_data()
    {
        QTest::addColumn<unsigned>("ahead");
        QTest::newRow("one page ahead") << 1u;
        QTest::newRow("four pages ahead") << 4u;
    }
    void readAheadOpensEachFileOnce()
    {
        QFETCH(unsigned, ahead);
        auto widths = [this](const QString& name, int pages, uint32_t first) {
            const QString path = m_box->in() + "/" + name;
            const bool ok = kvtest::writePagesMadeBy(path, pages, [first](int i) {
                return ptest::makePage(ZT_IMAGE_TYPE_GRAY, first + 2 * uint32_t(i), 12);
            });
            return ok ? QFile::encodeName(path).toStdString() : std::string();
        };
        const std::string tiff = widths("six.tif", 6, 10);
        const std::string gif = widths("three.gif", 3, 40);
        const std::string pdf = widths("two.pdf", 2, 60);
        const std::string jpeg = widths("one.jpg", 1, 80);
        const std::string lone = widths("one.tif", 1, 90);
        const std::string broken = QFile::encodeName(m_box->in() + "/broken.tif").toStdString();
        QFile damaged(QString::fromStdString(broken));
        QVERIFY(damaged.open(QIODevice::WriteOnly) && damaged.write("II*\0 not really") > 0);
        damaged.close();
        for (const std::string& path : {tiff, gif, pdf, jpeg, lone})
            QVERIFY(!path.empty());

        std::mutex lock;
        std::map<std::string, int> opens;
        const ZtPageAhead::Opener counting = [&](const std::string& path, ZtImgFmtReader* reader) {
            {
                std::lock_guard<std::mutex> guard(lock);
                ++opens[path];
            }
            return ZtImgFmt_OpenImageReader(path.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, reader);
        };
        const std::vector<std::string> files{tiff, jpeg, gif, broken, lone, pdf, tiff};
        const ZtImgFmtSaveInfo save{80, 0, 0};

        // (file, page, width; 0 = unreadable) of every item, in order.
        QList<QVector<int>> items;
        {
            ZtPageAhead walk(files, 0, save, ahead, counting);
            ZtPageAhead::Item item;
            while (walk.next(&item)) {
                ZtImageInfo info = {};
                if (item.kind == ZtPageAhead::Item::Page)
                    ZtBase_GetImageInfo(item.image, &info);
                items.append({item.file, item.page, int(info.width)});
                ZtBase_DestroyImage(item.image);
            }
            QVERIFY(walk.atEnd());
        }
        QList<QVector<int>> expected;
        for (int p = 0; p < 6; ++p)
            expected.append({0, p, 10 + 2 * p});
        expected.append({1, 0, 80});
        for (int p = 0; p < 3; ++p)
            expected.append({2, p, 40 + 2 * p});
        expected.append({3, 0, 0});
        expected.append({4, 0, 90});
        // PDF pages are rendered at 200 dpi: 60 and 62 pixels at 150 dpi.
        expected.append({5, 0, 80});
        expected.append({5, 1, 83});
        for (int p = 0; p < 6; ++p)
            expected.append({6, p, 10 + 2 * p});
        QCOMPARE(items, expected);
        const std::map<std::string, int> once{{tiff, 2}, {gif, 1}, {pdf, 1}, {jpeg, 1}, {lone, 1}, {broken, 1}};
        QCOMPARE(opens, once);

        // Stopped in the middle of a file, with its pages asked for: the
        // walk ends without reading them (the sanitizer build sees the
        // reader and the pages freed).
        {
            ZtPageAhead walk({tiff, gif}, 0, save, ahead, counting);
            for (int page = 0; page < 2; ++page) {
                ZtPageAhead::Item item;
                QVERIFY(walk.next(&item));
                ZtBase_DestroyImage(item.image);
                QCOMPARE(item.page, page);
            }
        }
    }

    // A page the export could not write is told with its cause: on screen
    // one line per cause naming the first file it struck and how many more,
    // and in the program log one line per page naming its file. (Tests may
    // run as root, who writes into a read-only folder: those rows are
    // skipped then; a folder under a regular file, or a folder where a file
    // is to go, fails for anyone.)
    void writeFailureToldWithItsCause_data()
    {
        QTest::addColumn<QString>("mode"); // one file per page, multi-page, or on writer threads
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("cause");
        QTest::newRow("one file per page, under a regular file") << "single" << "file" << "Not a directory";
        QTest::newRow("multi-page, under a regular file") << "multi" << "file" << "Not a directory";
        QTest::newRow("writer threads, under a regular file") << "writers" << "file" << "Not a directory";
        QTest::newRow("one file per page, read-only folder") << "single" << "read-only" << "Permission denied";
        QTest::newRow("multi-page, read-only folder") << "multi" << "read-only" << "Permission denied";
        QTest::newRow("one file per page, a folder in the way") << "single" << "taken" << "Is a directory";
    }
    void writeFailureToldWithItsCause()
    {
        QFETCH(QString, mode);
        QFETCH(QString, where);
        QFETCH(QString, cause);
        const QStringList files = makeSources({1, 1, 1});
        QString folder = m_box->out();
        if (where == "file") {
            QVERIFY(ptest::writePages(m_box->out() + "/regular.png", {ZT_IMAGE_TYPE_RGB}));
            folder = m_box->out() + "/regular.png";
        } else if (where == "taken") {
            QVERIFY(QDir().mkpath(m_box->out() + "/scan002.jpg"));
        } else {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                QSKIP("this user writes into a read-only folder (root); the rows under a regular file cover it");
            }
        }
        // One line per page, naming the file it was to go to, with the
        // system's own text of the cause beside its number.
        const bool multi = mode == "multi";
        QStringList targets;
        if (where == "taken")
            targets << "scan002.jpg";
        else if (multi)
            targets << "scan.tif"; // the one file is refused before any page goes in
        else
            targets << "scan001.jpg" << "scan002.jpg" << "scan003.jpg";
        QStringList logged;
        for (const QString& target : targets)
            logged << "a page could not be exported to " + folder + "/" + target + ": " + cause + " (errno ";
        QList<int> loggedBefore;
        for (const QString& line : logged)
            loggedBefore << kvtest::programLog().count(line);
        const QString ext = multi ? ".tif" : ".jpg";
        m_box->requests.clear();
        {
            std::unique_ptr<Dialog_ExportImageFile> d;
            if (mode == "writers")
                d.reset(new Dialog_ExportImageFile(folder + "/", "scan", ext, false, 80, 1, 1, 80, true, files,
                                                   Dialog_ExportImageFile::PageWriterFactory(&MainWindow::pageWriter)));
            else
                d.reset(new Dialog_ExportImageFile(folder + "/", "scan", ext, multi, 80, 1, 1, 80, false, files,
                                                   &MainWindow::saveImage));
            QVERIFY(QTest::qWaitFor([this] { return !m_box->requests.isEmpty(); }, 60000));
        }
        QFile::setPermissions(m_box->out(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QString told;
        if (where == "taken") {
            told = "export incomplete\npages written: 2, files written: 2\npages not exported: 1\ncannot write "
                   + folder + "/scan002.jpg: " + cause;
        } else if (multi) {
            told = "export failed: no page was written\ncannot write " + folder + "/scan.tif: " + cause;
        } else {
            told = "export failed: no page was written\ncannot write " + folder + "/scan001.jpg and 2 more files: "
                   + cause;
        }
        QCOMPARE(m_box->requests.size(), 1);
        QCOMPARE(m_box->requests.first().text, told);
        QCOMPARE(m_box->requests.first().kind, where == "taken" ? ZtPrompt::Kind::Warning : ZtPrompt::Kind::Critical);
        for (int i = 0; i < logged.size(); ++i)
            QTRY_COMPARE(kvtest::programLog().count(logged.at(i)) - loggedBefore.at(i), 1);
    }

    // Export into one multi-page file on a place that fills: the whole pages
    // written before the failed one are kept in the file, and the failure is
    // told once, with its cause, whichever call met it (pages coded in the
    // background reach the file later). The place is a file size bound (a
    // full disk) that holds two pages and not three, measured by exporting
    // one and two of the same pages first.
    void multiPageExportKeepsWhatFits_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("TIFF (LZW, coded in the background)") << ".tif";
        QTest::newRow("PDF") << ".pdf";
        QTest::newRow("GIF") << ".gif";
        QTest::newRow("OFD") << ".ofd";
    }
    void multiPageExportKeepsWhatFits()
    {
        QFETCH(QString, ext);
        QStringList files;
        for (int i = 0; i < 5; ++i) {
            const QString path = m_box->in() + QString("/same%1.png").arg(i);
            QVERIFY(kvtest::writePages(path, {kvtest::PageShape{600, 400, ZT_IMAGE_TYPE_RGB, 200, 200}}));
            files << path;
        }
        const auto exportTo = [&](const QString& folder, const QStringList& pages) {
            QDir().mkpath(folder);
            m_box->requests.clear();
            Dialog_ExportImageFile d(folder + "/", "scan", ext, true, 80, 1, 1, 80, false, pages,
                                     &MainWindow::saveImage);
            if (!QTest::qWaitFor([this] { return !m_box->requests.isEmpty(); }, 60000))
                return qint64(-1);
            return QFileInfo(folder + "/scan" + ext).size();
        };
        const qint64 one = exportTo(m_box->out() + "/one", files.mid(0, 1));
        const qint64 two = exportTo(m_box->out() + "/two", files.mid(0, 2));
        QVERIFY2(two - one > 4096, qPrintable(QString("%1 %2").arg(two).arg(one)));

        const QString folder = m_box->out() + "/filled";
        {
            kvtest::FileSizeLimit bound(two + (two - one) / 2);
            exportTo(folder, files);
        }
        QCOMPARE(m_box->requests.size(), 1);
        QCOMPARE(m_box->requests.first().text,
                 "export incomplete\npages written: 2, files written: 1\npages not exported: 3\ncannot write " +
                     folder + "/scan" + ext + ": File too large");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"scan" + ext});
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(QFile::encodeName(folder + "/scan" + ext).constData(), 0, &reader),
                 ZT_RESULT_OK);
        uint32_t count = 0;
        QCOMPARE(ZtImgFmt_GetImagePageCount(reader, &count), ZT_RESULT_OK);
        ZtImgFmt_CloseImageReader(reader);
        QCOMPARE(count, 2u);
    }

    // Closing the dialog while the second file starts waits for the worker:
    // the first file's pages are complete and nothing more is written.
    void closeDuringExport()
    {
        const QStringList files = makeSources({3, 3, 3});
        QSemaphore reached;
        Dialog_ExportImageFile::setFileStartHook([&reached](Dialog_ExportImageFile* d, int i) {
            if (i != 1)
                return;
            reached.release();
            QDeadlineTimer deadline(30000);
            while (!d->stopRequested() && !deadline.hasExpired())
                QThread::msleep(1);
        });
        {
            Dialog_ExportImageFile d(m_box->out() + "/", "scan", ".png", false, 80, 1, 1, 80, false, files,
                                     &MainWindow::saveImage);
            d.show();
            QVERIFY(reached.tryAcquire(1, 30000));
            d.close();
            QVERIFY(d.isHidden());
            QCOMPARE(d.pagesWritten(), 3);
            QVERIFY(d.wasStopped());
        }
        QCOMPARE(ptest::filesIn(m_box->out()), (QStringList{"scan001.png", "scan002.png", "scan003.png"}));
        for (const QString& name : ptest::filesIn(m_box->out()))
            QCOMPARE(ptest::pagesIn(m_box->out() + "/" + name), 1);
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
