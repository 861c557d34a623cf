// Batch rotation: the choice of pages, turning one file in place (formats,
// resolution, compression, quality), files left alone, and the worker with
// its progress, stop and failures.
#include "Dialog_MultiRotate.h"
#include "Dialog_MultiRotateImageFile.h"
#include "ToolsTestSupport.h"

#include <QDialogButtonBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using ttest::infoOf;
using ttest::load;
using ttest::path8;

namespace {

// The pixel (x, y) of a grey or colour page as one number (first channel).
int sample(ZtImage image, uint32_t x, uint32_t y)
{
    const ZtImageInfo info = infoOf(image);
    ZtByte* data = nullptr;
    ZtBase_GetImageData(image, &data);
    if (info.type == ZT_IMAGE_TYPE_BW)
        return (data[y * info.widthStep + x / 8] >> (7 - x % 8)) & 1;
    // Grey has one byte per pixel, RGB three, and any other type is read as four; only the first
    // channel of the pixel is returned.
    const uint32_t channels = info.type == ZT_IMAGE_TYPE_GRAY ? 1 : info.type == ZT_IMAGE_TYPE_RGB ? 3 : 4;
    return data[y * info.widthStep + x * channels];
}

// Writes one page made by the support helper and reports success only when the save returns 0; the
// page is destroyed either way. tiffCompression is a TIFF compression tag value, 5 by default.
bool writePage(const QString& path, uint32_t type, uint32_t w, uint32_t h, uint32_t tiffCompression = 5,
               uint32_t xDpi = 300, uint32_t yDpi = 300)
{
    ZtImage page = ttest::makePage(type, w, h, xDpi, yDpi);
    ZtImgFmtSaveInfo info = {95, tiffCompression, 95};
    const bool ok = ZtImgFmt_SaveImage(page, 0, &info, path8(path).c_str()) == 0;
    ZtBase_DestroyImage(page);
    return ok;
}

// Writes `pages` grey 40x30 pages through one writer, so formats that hold several pages get a
// multi-page file. Success depends only on opening and closing the writer.
bool writePages(const QString& path, int pages)
{
    ZtImgFmtWriter writer = nullptr;
    if (ZtImgFmt_OpenImageWriter(path8(path).c_str(), 0, &writer) != 0)
        return false;
    for (int i = 0; i < pages; ++i) {
        ZtImage page = ttest::makePage(ZT_IMAGE_TYPE_GRAY, 40, 30);
        ZtImgFmt_SaveImageToWriter(writer, page, nullptr);
        ZtBase_DestroyImage(page);
    }
    return ZtImgFmt_CloseImageWriter(writer) == 0;
}

// Returns the compression recorded for the file as a TIFF, or 0 when it cannot be opened as one,
// which matches none of the codes the tests expect.
uint16_t tiffCompression(const QString& path)
{
    ZtTiffReader reader = nullptr;
    if (ZtImgFmt_OpenTiffReader(path8(path).c_str(), &reader) != 0)
        return 0;
    ZtTiffLoadInfo info = {};
    ZtImgFmt_LoadImageFromTiffReader(reader, 0, &info, 0, 1, nullptr);
    ZtImgFmt_CloseTiffReader(reader);
    return info.compression;
}

// Runs the progress dialog for real and returns when it closed.
int runBatch(Dialog_MultiRotateImageFile& dialog)
{
    // exec blocks in the dialog's own event loop until the batch closes it, so signals and timers
    // run meanwhile.
    return dialog.exec();
}

} // namespace

class TestBatchRotate : public QObject
{
    Q_OBJECT

private:
    // Each test gets a fresh sandbox from init() and drops it in cleanup(), so files never carry
    // over between tests.
    std::unique_ptr<ttest::Sandbox> m_box;
    QString file(const QString& name) const { return m_box->in() + "/" + name; }

private slots:
    void init() { m_box.reset(new ttest::Sandbox); }
    void cleanup()
    {
        // The start hook is static; clearing it keeps the blocking hook of stop() from running in
        // later batches.
        Dialog_MultiRotateImageFile::setFileStartHook({});
        m_box.reset();
    }

    void chosenPositions_data()
    {
        QTest::addColumn<int>("pageType");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("expected");
        // Arguments are (page choice, 5 pages, current index, selected indices). Choice 0 yields
        // the current page alone, and nothing when there is none (-1), even if pages are selected.
        // Choice 1 yields the selection sorted ascending. Choices 2 and 3 count pages from 1, so
        // odd pages are indices 0, 2, 4. Choice 4 yields all, and an unknown choice yields none.
        QTest::newRow("current") << 0 << 3 << QList<int>{} << QList<int>{3};
        QTest::newRow("no current page") << 0 << -1 << QList<int>{1} << QList<int>{};
        QTest::newRow("selected, in list order") << 1 << 0 << QList<int>{4, 1} << QList<int>{1, 4};
        QTest::newRow("none selected") << 1 << 2 << QList<int>{} << QList<int>{};
        QTest::newRow("odd pages: 1, 3, 5") << 2 << 0 << QList<int>{} << QList<int>{0, 2, 4};
        QTest::newRow("even pages: 2, 4") << 3 << 0 << QList<int>{} << QList<int>{1, 3};
        QTest::newRow("all") << 4 << 0 << QList<int>{} << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("unknown choice") << 7 << 0 << QList<int>{} << QList<int>{};
    }
    void chosenPositions()
    {
        QFETCH(int, pageType);
        QFETCH(int, current);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, expected);
        QCOMPARE(Dialog_MultiRotate::chosenPositions(pageType, 5, current, selected), expected);
    }

    void choiceDialogIds()
    {
        Dialog_MultiRotate dialog;
        // Both groups start at id 0. The clicks below show the ids the buttons carry: the
        // anticlockwise button gives rotation 2, and the button named for even pages gives choice
        // 2, the odd pages of chosenPositions.
        QCOMPARE(dialog.m_rotationType, 0);
        QCOMPARE(dialog.m_pageType, 0);
        dialog.findChild<QRadioButton*>("rbtn_anticlockwise")->click();
        dialog.findChild<QRadioButton*>("rbtn_evenPage")->click(); // its text says odd pages
        QCOMPARE(dialog.m_rotationType, 2);
        QCOMPARE(dialog.m_pageType, 2);
        QCOMPARE(dialog.findChild<QRadioButton*>("rbtn_evenPage")->text(), QString("All odd pages"));
    }

    void turnOneFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("type");
        QTest::addColumn<uint>("compression");
        QTest::addColumn<int>("rotation");
        // Rotation codes for rotateFile: 0 is a quarter turn counter-clockwise, 1 a half turn, 2 a
        // quarter turn clockwise. Compression 0 means a non-TIFF file; the TIFF rows use codes 4
        // (G4) and 1 (none).
        QTest::newRow("png grey, a quarter left") << "a.png" << uint(ZT_IMAGE_TYPE_GRAY) << 0u << 0;
        QTest::newRow("png colour, a quarter right") << "a.png" << uint(ZT_IMAGE_TYPE_RGB) << 0u << 2;
        QTest::newRow("bmp black and white, half") << "a.bmp" << uint(ZT_IMAGE_TYPE_BW) << 0u << 1;
        QTest::newRow("tiff G4, a quarter left") << "a.tif" << uint(ZT_IMAGE_TYPE_BW) << 4u << 0;
        QTest::newRow("tiff uncompressed colour, right") << "a.tiff" << uint(ZT_IMAGE_TYPE_RGB) << 1u << 2;
        QTest::newRow("gif grey, half") << "a.gif" << uint(ZT_IMAGE_TYPE_GRAY) << 0u << 1;
    }
    void turnOneFile()
    {
        QFETCH(QString, name);
        QFETCH(uint, type);
        QFETCH(uint, compression);
        QFETCH(int, rotation);
        const QString path = file(name);
        // The page is 100x200 at 300x200 dpi, unequal on both axes, so a quarter turn can be told
        // apart from no turn by both size and resolution.
        QVERIFY(writePage(path, type, 100, 200, compression ? compression : 5, 300, 200));
        ZtImage before = load(path);
        QVERIFY(before);
        QCOMPARE(Dialog_MultiRotateImageFile::rotateFile(path, rotation), ZT_RESULT_OK);
        ZtImage after = load(path);
        QVERIFY(after);
        const ZtImageInfo info = infoOf(after);
        QCOMPARE(info.type, infoOf(before).type);
        // Only the half turn (1) keeps width and height; the quarter turns swap 100 and 200.
        const bool quarter = rotation != 1;
        QCOMPARE(info.width, quarter ? 200u : 100u);
        QCOMPARE(info.height, quarter ? 100u : 200u);
        // Pixels moved as the turn says (lossless formats: exactly).
        for (uint32_t y = 0; y < 200; y += 37)
            for (uint32_t x = 0; x < 100; x += 23) {
                // The samples form a grid of x = 0, 23, ..., 92 and y = 0, 37, ..., 185. For
                // example, a counter-clockwise turn sends (23, 37) to (37, 99 - 23) = (37, 76).
                uint32_t ax = x, ay = y;
                if (rotation == 0) { ax = y; ay = 99 - x; }       // counter-clockwise
                else if (rotation == 2) { ax = 199 - y; ay = x; } // clockwise
                else { ax = 99 - x; ay = 199 - y; }
                QCOMPARE(sample(after, ax, ay), sample(before, x, y));
            }
        // The resolution check is skipped for GIF.
        if (name != "a.gif") {
            uint32_t xDpi = 0, yDpi = 0;
            ZtBase_GetImageDpi(after, &xDpi, &yDpi);
            QCOMPARE(xDpi, quarter ? 200u : 300u); // the axes swap with the page
            QCOMPARE(yDpi, quarter ? 300u : 200u);
        }
        // For TIFF rows, the rewritten file must keep the compression it was written with.
        if (compression)
            QCOMPARE(uint(tiffCompression(path)), compression);
        ZtBase_DestroyImage(before);
        ZtBase_DestroyImage(after);
        // The directory must hold exactly the original name, so any side file written during the
        // turn must be gone.
        QCOMPARE(QDir(m_box->in()).entryList(QDir::Files), QStringList{name}); // no temporary file left
    }

    void tiffJpegKeepsItsCompression()
    {
        const QString path = file("j.tif");
        QVERIFY(writePage(path, ZT_IMAGE_TYPE_RGB, 64, 48, 7));
        QCOMPARE(Dialog_MultiRotateImageFile::rotateFile(path, 0), ZT_RESULT_OK);
        // Code 7 is JPEG-in-TIFF; the rotation must not switch it to another compression.
        QCOMPARE(tiffCompression(path), uint16_t(7));
    }

    void jpegSurvivesFourTurns()
    {
        // A smooth page, as scanned paper is.
        const QString path = file("photo.jpg");
        ZtImage page = nullptr;
        // The page is filled with smooth sine, cosine and ramp gradients, which JPEG compresses
        // with little loss.
        ZtBase_CreateImage(400, 300, ZT_IMAGE_TYPE_RGB, 1, &page);
        ZtByte* data = nullptr;
        ZtBase_GetImageData(page, &data);
        const ZtImageInfo pi = infoOf(page);
        for (uint32_t y = 0; y < 300; ++y)
            for (uint32_t x = 0; x < 400; ++x) {
                ZtByte* p = data + y * pi.widthStep + x * 3;
                p[0] = ZtByte(128 + 100 * std::sin(x / 30.0));
                p[1] = ZtByte(128 + 100 * std::cos(y / 25.0));
                p[2] = ZtByte((x + y) / 3);
            }
        ZtImgFmtSaveInfo save = {92, 0, 0};
        QVERIFY(ZtImgFmt_SaveImage(page, 0, &save, path8(path).c_str()) == 0);
        ZtBase_DestroyImage(page);
        ZtImage original = load(path);
        // Four clockwise quarter turns restore the original orientation, so the result can be
        // compared pixel by pixel with the first decode. Each turn decodes and re-encodes the
        // JPEG.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(Dialog_MultiRotateImageFile::rotateFile(path, 2), ZT_RESULT_OK);
        ZtImage turned = load(path);
        QCOMPARE(infoOf(turned).width, 400u);
        ZtByte* a = nullptr;
        ZtByte* b = nullptr;
        ZtBase_GetImageData(original, &a);
        ZtBase_GetImageData(turned, &b);
        double squared = 0;
        const ZtImageInfo ia = infoOf(original), ib = infoOf(turned);
        for (uint32_t y = 0; y < 300; ++y)
            for (uint32_t x = 0; x < 1200; ++x) {
                const double d = double(a[y * ia.widthStep + x]) - double(b[y * ib.widthStep + x]);
                squared += d * d;
            }
        // PSNR from the mean squared error over all 360000 bytes. For example, a mean squared
        // error of 10 gives 10 * log10(65025 / 10), about 38.1 dB, just over the bar.
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (300.0 * 1200.0)));
        QVERIFY2(psnr > 38, qPrintable(QString("PSNR %1 dB").arg(psnr)));
        ZtBase_DestroyImage(original);
        ZtBase_DestroyImage(turned);
    }

    void filesLeftAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pages");
        // pages > 0 writes that many pages through the writer, 0 writes a damaged JPEG, and -1
        // creates nothing.
        QTest::newRow("three-page tiff") << "m.tif" << 3;
        QTest::newRow("two-page gif") << "m.gif" << 2;
        QTest::newRow("one-page pdf") << "one.pdf" << 1;
        QTest::newRow("one-page ofd") << "one.ofd" << 1;
        QTest::newRow("damaged jpeg") << "bad.jpg" << 0;
        QTest::newRow("missing file") << "gone.png" << -1;
    }
    void filesLeftAlone()
    {
        QFETCH(QString, name);
        QFETCH(int, pages);
        const QString path = file(name);
        if (pages > 0)
            QVERIFY(writePages(path, pages));
        else if (pages == 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xff\xd8\xff\xe0 not really a jpeg");
        }
        const QByteArray before = ttest::bytesOf(path);
        // Each of these must be refused and left byte for byte as it was. A missing file must stay
        // missing rather than be created.
        QVERIFY(Dialog_MultiRotateImageFile::rotateFile(path, 0) != ZT_RESULT_OK);
        QCOMPARE(ttest::bytesOf(path), before);
        QCOMPARE(QFileInfo::exists(path), pages >= 0);
    }

    void batchTurnsOnePageFilesOnly()
    {
        QStringList files;
        // Three one-page grey 30x60 files that rotation 0 turns to 60 wide, plus a three-page TIFF
        // that must be skipped.
        for (const char* name : {"1.png", "2.jpg", "3.tif"}) {
            files << file(name);
            QVERIFY(writePage(files.last(), ZT_IMAGE_TYPE_GRAY, 30, 60));
        }
        files << file("multi.tif");
        QVERIFY(writePages(files.last(), 3));
        const QByteArray multi = ttest::bytesOf(files.last());

        Dialog_MultiRotateImageFile dialog(files, 0);
        QSignalSpy refreshed(&dialog, &Dialog_MultiRotateImageFile::refreshImageFile);
        QSignalSpy progress(&dialog, &Dialog_MultiRotateImageFile::updateProgress);
        runBatch(dialog);
        QVERIFY(dialog.finished());
        QVERIFY(!dialog.isVisible()); // closed by itself
        // Only the three one-page files count as rotated and are reported, in list order, by path.
        QCOMPARE(dialog.rotatedCount(), 3);
        QCOMPARE(refreshed.count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(refreshed.at(i).at(0).toString(), files.at(i));
            ZtImage page = load(files.at(i));
            QCOMPARE(infoOf(page).width, 60u);
            ZtBase_DestroyImage(page);
        }
        // Progress is emitted once per file, four times in all, with values 0 to 3 for the four
        // files.
        QCOMPARE(progress.count(), 4);
        QCOMPARE(progress.last().at(0).toInt(), 3); // 0 .. 3 of 4
        QCOMPARE(ttest::bytesOf(files.last()), multi);
    }

    void failuresAreSkipped()
    {
        // An undecodable file and a missing one sit before each good file, showing that a failure
        // neither ends the batch nor gets reported.
        const QStringList files{file("bad.png"), file("ok.png"), file("missing.bmp"), file("ok2.bmp")};
        QFile bad(files.at(0));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("garbage");
        bad.close();
        QVERIFY(writePage(files.at(1), ZT_IMAGE_TYPE_RGB, 10, 20));
        QVERIFY(writePage(files.at(3), ZT_IMAGE_TYPE_BW, 16, 40));
        // Rotation 2 turns each good file a quarter clockwise.
        Dialog_MultiRotateImageFile dialog(files, 2);
        QSignalSpy refreshed(&dialog, &Dialog_MultiRotateImageFile::refreshImageFile);
        runBatch(dialog);
        QCOMPARE(refreshed.count(), 2);
        QCOMPARE(refreshed.at(0).at(0).toString(), files.at(1));
        QCOMPARE(refreshed.at(1).at(0).toString(), files.at(3));
        QCOMPARE(ttest::bytesOf(files.at(0)), QByteArray("garbage"));
    }

    void stop_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop button") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window closed") << "close";
    }
    void stop()
    {
        QFETCH(QString, how);
        QStringList files;
        // Six 10x20 grey pages, so that files remain after the one in progress when the stop
        // comes.
        for (int i = 0; i < 6; ++i) {
            files << file(QString("p%1.png").arg(i));
            QVERIFY(writePage(files.last(), ZT_IMAGE_TYPE_GRAY, 10, 20));
        }
        // Set after construction, because the timer lambda needs the dialog and captures this
        // pointer by reference.
        Dialog_MultiRotateImageFile* running = nullptr;
        // While the second file is being turned, the user stops the batch.
        QSemaphore started, stopped;
        // The hook runs as each file starts, with its index. For file 1 it signals `started` and
        // then blocks until the GUI side has asked to stop, so the stop always lands while that
        // file is in progress.
        Dialog_MultiRotateImageFile::setFileStartHook([&](Dialog_MultiRotateImageFile*, int i) {
            if (i == 1) {
                started.release();
                stopped.acquire();
            }
        });
        // Rotation 1 is a half turn.
        Dialog_MultiRotateImageFile dialog(files, 1);
        running = &dialog;
        QSignalSpy refreshed(&dialog, &Dialog_MultiRotateImageFile::refreshImageFile);
        // Runs inside exec's event loop. It waits until file 1 has begun, stops the batch one of
        // three ways, checks that the dialog stays open while that file is still in progress, and
        // then lets the worker go on.
        QTimer::singleShot(0, [&] {
            started.acquire();
            if (how == "button")
                running->findChild<QPushButton*>("pushButton")->click();
            else if (how == "escape")
                QTest::keyClick(running, Qt::Key_Escape);
            else
                running->close();
            QVERIFY(running->isVisible()); // waits for the file in progress
            stopped.release();
        });
        runBatch(dialog);
        QVERIFY(dialog.finished());
        // Files 0 and 1 are reported; none after the stop are started.
        QCOMPARE(refreshed.count(), 2); // the file in progress was finished and reported
        ZtImage second = load(files.at(1));
        // A half turn of the 10x20 page moves the pixel at (9, 19) to (0, 0); the expected value
        // is built from that corner. Untouched pages hold 0 at (0, 0).
        QCOMPARE(sample(second, 0, 0), int(((9 * 7) + 19 * 13) & 0xff)); // turned
        ZtBase_DestroyImage(second);
        for (int i = 2; i < 6; ++i) {
            ZtImage page = load(files.at(i));
            QCOMPARE(sample(page, 0, 0), 0); // untouched
            ZtBase_DestroyImage(page);
        }
    }
};

QTEST_MAIN(TestBatchRotate)
#include "tst_batch_rotate.moc"
