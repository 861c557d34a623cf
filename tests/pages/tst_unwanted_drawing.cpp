// A PDF page drawn for something nobody waits for any more ends its drawing
// at once, not at its road's CPU-time limit: the view's page loader when
// another page is asked for, the load is cancelled or its owner goes, and an
// export when the user stops it, on each road its pages are read.
#include "Dialog_ExportImageFile.h"
#include "DrawingProcesses.h"
#include "PagesTestSupport.h"
#include "ProgramLog.h"
#include "ZtKeptPdf.h"
#include "ZtPageLoader.h"
#include "ZtUIGlobal.h"

#include <QtTest>

#include <memory>

using ptest::Sandbox;

class TestUnwantedDrawing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Sandbox> m_box;
    int m_logged = 0;

    QString slowPdf(const QString& name, int quickPages = 0)
    {
        const QString path = m_box->in() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(kvtest::slowPdf(quickPages)) <= 0)
            qWarning("could not write %s", qPrintable(path));
        return path;
    }
    // The drawing was ended, not stopped at a limit of its road.
    void noLimitReached()
    {
        const QString log = kvtest::programLog().mid(m_logged);
        QVERIFY2(!log.contains("limit"), qPrintable(log));
    }

private slots:
    void init()
    {
        m_box.reset(new Sandbox);
        QString left; // (none left over from a case before)
        QVERIFY2(kvtest::noDrawingLeft(&left), qPrintable(left));
        m_logged = kvtest::programLog().size();
    }
    void cleanup()
    {
        Dialog_ExportImageFile::setFileStartHook({});
        m_box.reset();
    }

    void pageLoaderEndsWhatIsNoLongerWanted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("another page asked for") << "supersede";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("its owner gone") << "stop";
    }
    void pageLoaderEndsWhatIsNoLongerWanted()
    {
        QFETCH(QString, how);
        const std::string slow = getStdString(slowPdf("slow.pdf"));
        const std::string quick = getStdString(m_box->in() + "/quick.png");
        QVERIFY(ptest::writePages(QString::fromStdString(quick), {ZT_IMAGE_TYPE_RGB}));
        QObject owner;
        ZtPageLoader loader(&owner);
        QStringList delivered;
        loader.load(slow, 0, [&](ZtImgView::Prepared page) { delivered << (page.isValid() ? "slow" : "none"); });
        QTRY_VERIFY_WITH_TIMEOUT(kvtest::drawingBusily(), 10000);
        if (how == "supersede")
            loader.load(quick, 0, [&](ZtImgView::Prepared page) { delivered << (page.isValid() ? "quick" : "none"); });
        else if (how == "cancel")
            loader.cancel();
        else
            loader.stop();
        QVERIFY2(kvtest::drawingEndsWithin(3000), qPrintable(kvtest::drawingProcessesDescribed()));
        noLimitReached();
        if (how == "supersede")
            QTRY_COMPARE_WITH_TIMEOUT(delivered, QStringList{"quick"}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!loader.pending(), 10000);
        QTest::qWait(50); // (nothing else arrives)
        QCOMPARE(delivered, how == "supersede" ? QStringList{"quick"} : QStringList());
        if (how == "stop") {
            // A stopped loader starts nothing: no page would be delivered.
            loader.load(slow, 0, [&](ZtImgView::Prepared) { delivered << "after stop"; });
            QVERIFY(!loader.pending());
        }
    }

    // The view's document keeps its reader, and its drawing process,
    // between pages; a page of it nobody wants any more still ends its
    // drawing at once, the reader draws the next page in a new process, and
    // the process ends with the document.
    void keptReaderStillEndsWhatIsNoLongerWanted()
    {
        const std::string slow = getStdString(slowPdf("slow.pdf", 1));
        const auto kept = std::make_shared<ZtKeptPdf>();
        kept->keepFor(slow);
        const ZtPageLoader::Decoder decode = [kept](const std::string& path, int index, int* pages) {
            return Dialog_ExportImageFile::loadKeptPage(path, index, pages, kept.get());
        };
        QObject owner;
        ZtPageLoader loader(&owner);
        QStringList delivered;
        const auto receive = [&delivered](ZtImgView::Prepared page) { delivered << (page.isValid() ? "page" : "none"); };
        loader.load(slow, 1, receive, decode);
        QTRY_COMPARE_WITH_TIMEOUT(delivered, QStringList{"page"}, 10000);
        QCOMPARE(kvtest::drawingProcesses().size(), 1); // kept for the next page

        loader.load(slow, 0, receive, decode);
        QTRY_VERIFY_WITH_TIMEOUT(kvtest::drawingBusily(), 10000);
        loader.cancel();
        QVERIFY2(kvtest::drawingEndsWithin(3000), qPrintable(kvtest::drawingProcessesDescribed()));
        noLimitReached();
        QTRY_VERIFY_WITH_TIMEOUT(!loader.pending(), 10000);

        loader.load(slow, 1, receive, decode);
        QTRY_COMPARE_WITH_TIMEOUT(delivered, (QStringList{"page", "page"}), 10000);
        QCOMPARE(kvtest::drawingProcesses().size(), 1);
        kept->drop();
        QVERIFY2(kvtest::drawingEndsWithin(3000), qPrintable(kvtest::drawingProcessesDescribed()));
    }

    // A stop ends the page being read, wherever the export reads it: its
    // worker (one file per page), the read-ahead's job for a document of
    // one page, or the reading thread of a document of several.
    // A PDF that does not open as damaged is read once for a page load, not
    // again by the general reader, which would only fail the same way at
    // the same cost (up to its reading's limits); the receiver is told why.
    void damagedPdfIsReadOnce()
    {
        const QString path = m_box->in() + "/damaged.pdf";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
        f.close();
        const auto readings = [&path](const QString& log) { return log.count(" " + path + ": "); };
        QObject owner;
        ZtPageLoader loader(&owner);
        ZtImgFmtFailure told{ZT_RESULT_OK, ZT_IMGFMT_CAUSE_NONE, 0};
        bool delivered = false;
        loader.load(getStdString(path), 0, [&](ZtImgView::Prepared page) {
            delivered = !page.isValid();
            told = loader.failure();
        });
        QTRY_VERIFY_WITH_TIMEOUT(delivered, 10000);
        QCOMPARE(told.result, ZT_RESULT_CORRUPT);
        QCOMPARE(loader.failure().result, ZT_RESULT_OK); // (told while the receiver runs only)
        const int loaded = readings(kvtest::programLog().mid(m_logged));
        QVERIFY(loaded > 0);
        // One reading of the document, for comparison.
        const int before = kvtest::programLog().size();
        ZtPdfReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenPdfReader(getStdString(path).c_str(), &reader), ZT_RESULT_CORRUPT);
        QCOMPARE(loaded, readings(kvtest::programLog().mid(before)));
    }

    void stoppedExportEndsItsDrawing_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<int>("quickPages");
        QTest::newRow("one file per page, the document's last page") << false << 0;
        QTest::newRow("multi-page, a document of one page") << true << 0;
        QTest::newRow("multi-page, a document of two pages") << true << 1;
    }
    void stoppedExportEndsItsDrawing()
    {
        QFETCH(bool, multi);
        QFETCH(int, quickPages);
        const QStringList files{slowPdf("slow.pdf", quickPages)};
        const auto write = [](ZtImage image, const ZtImgFmtSaveInfo* info, bool, const char* name) {
            return int(ZtImgFmt_SaveImage(image, ZT_IMGFMT_TYPE_UNKNOWN, info, name));
        };
        Dialog_ExportImageFile d(m_box->out() + "/", "scan", ".tif", multi, 80, 1, 1, 80, false, files, write);
        QTRY_VERIFY_WITH_TIMEOUT(kvtest::drawingBusily(), 10000);
        d.requestStop();
        QVERIFY2(kvtest::drawingEndsWithin(3000), qPrintable(kvtest::drawingProcessesDescribed()));
        noLimitReached();
        QTRY_VERIFY_WITH_TIMEOUT(!m_box->requests.isEmpty(), 10000);
        QVERIFY(d.wasStopped());
        QCOMPARE(d.pagesWritten(), 0);
    }
};

QTEST_MAIN(TestUnwantedDrawing)
#include "tst_unwanted_drawing.moc"
