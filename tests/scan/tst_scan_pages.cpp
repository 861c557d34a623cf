// Page reception without a scanner: pages put on the page road as the driver
// binding would, into the page list or through a batch profile; the
// decisions on abnormal pages; the space check; the scan end.
#include "Dialog_ClrCache.h"
#include "MainWindow.h"
#include "ProgramLog.h"
#include "Widget_StatusBar.h"
#include "ZtCfgFile.h"
#include "ZtImgFmt.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtPrompt.h"
#include "dialog_log.h"
#include "dialog_wrong_img.h"
#include "scan_fixture.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace scanfx;

class TestScan : public QObject
{
    Q_OBJECT

    QTemporaryDir m_sandbox;
    std::unique_ptr<MainWindow> m_w;
    QStringList m_prompts;
    // Answers a question in a test's own way (the default: Ok).
    std::function<void(const ZtPrompt::Request&, ZtPrompt::Answer&)> m_onPrompt;
    // Questions to save the edited page asked so far (see answerSaveQuestionWhile).
    int m_asked = 0;
    // Every ready() of the road, and those the window's queue delivered.
    std::atomic<int> m_emitted{0};
    int m_delivered = 0;

    MainWindow& w() { return *m_w; }
    QStringList listed()
    {
        QStringList out;
        int count = 0;
        w().m_thumb->getItemCount(&count);
        for (int i = 0; i < count; ++i) {
            QString name;
            w().m_thumb->getItemFileName(i, name);
            out << name;
        }
        return out;
    }
    // Existing files standing in for pages already listed.
    QStringList listFiles(int n)
    {
        QStringList names;
        for (int i = 0; i < n; ++i) {
            const QString name = m_sandbox.filePath(QStringLiteral("old%1.png").arg(i));
            ZtImage page = makePage(ZT_IMAGE_TYPE_GRAY);
            ZtImgFmt_SaveImage(page, 0, nullptr, name.toUtf8().constData());
            ZtBase_DestroyImage(page);
            w().m_thumb->addItem(name);
            names << name;
        }
        return names;
    }
    // A page on the road as the driver's callback puts it there, then
    // everything on the road delivered to the window.
    void feed(uint32_t type, int status = 0, bool blank = false)
    {
        QVERIFY(w().m_road->submitPage(makePage(type, blank), status));
        settle();
    }
    void settle()
    {
        QVERIFY(w().m_road->waitFinished(30000));
        w().on_roadReady();
        QCOMPARE(w().m_road->pending(), 0);
    }
    // A page told apart by its width.
    static ZtImage widthPage(int width)
    {
        ZtImage page = nullptr;
        ZtBase_CreateImage(uint32_t(width), 20, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &page);
        return page;
    }
    // A page told apart by its width, as the driver's callback puts it on
    // the road.
    void submit(int width, int status = 0)
    {
        QVERIFY(w().m_road->submitPage(widthPage(width), status));
    }
    // Answers the question to save the edited page with No, counting the
    // questions in m_asked. While the first one is open, `scanner` runs on a
    // thread of its own as the driver's callbacks do; the question's event
    // loop then runs until what it put on the road is stored and every call
    // for it is delivered.
    void answerSaveQuestionWhile(std::function<void()> scanner)
    {
        m_asked = 0;
        m_emitted = 0;
        m_delivered = 0;
        connect(w().m_road, &ZtPageRoad::ready, this, [this] { ++m_emitted; }, Qt::DirectConnection);
        connect(w().m_road, &ZtPageRoad::ready, this, [this] { ++m_delivered; }, Qt::QueuedConnection);
        m_onPrompt = [this, scanner](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            auto* box = qobject_cast<QMessageBox*>(r.dialog);
            if (!box || box->text() != QStringLiteral("modified, save it?"))
                return;
            a.button = QMessageBox::No;
            a.dialogResult = QMessageBox::No;
            if (++m_asked > 1)
                return;
            std::thread(scanner).join();
            QVERIFY(QTest::qWaitFor([this] { return w().m_road->waitFinished(0) && m_delivered == m_emitted; }, 10000));
        };
    }
    // The widths of the listed pages, 0 for the pages listed before (200
    // wide).
    QList<int> widths()
    {
        QList<int> out;
        for (const QString& name : listed()) {
            ZtImgFmtLoadInfo info = {};
            ZtImage page = nullptr;
            ZtImgFmt_LoadImage(name.toUtf8().constData(), 0, &info, 0, 1, &page);
            ZtBase_DestroyImage(page);
            out << (info.width == 200 ? 0 : int(info.width));
        }
        return out;
    }
    // Keeps every abnormal page waiting for a decision, in scan order.
    void keepAbnormalPages()
    {
        while (!w().m_wrongImgDialogs.empty())
            w().m_wrongImgDialogs.front()->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }
    QString closingRow(int pages)
    {
        return QStringLiteral("done(epicycle scanning images %1 picture)").arg(pages);
    }
    QString status() { return w().m_statusBar->findChild<QLabel*>("lbl_devSts")->text(); }
    QString batchRoot() { return m_sandbox.filePath("batch/"); }
    // Batch scanning into multi-page files doc001.<ext>, ... in batchRoot():
    // `pagesPerFile` pages a file, 0 for one file.
    AquireIntoSaveParam& multiPageProfile(int pagesPerFile = 0, const QString& ext = QStringLiteral("tif"))
    {
        w().m_scanTarget = 2;
        AquireIntoSaveParam& p = w().m_aquireIntoParam;
        p.m_savePath = batchRoot();
        p.m_fileNamePrefix = "doc";
        p.m_fileNameExt = ext;
        p.m_isSaveAsMultiPage = true;
        if (pagesPerFile > 0) {
            p.m_multiPagesType = 1;
            p.m_customMultiPages = pagesPerFile;
        }
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        sandbox(m_sandbox);
        useScript(m_sandbox, QString()); // no scanner at all
        qApp->setQuitOnLastWindowClosed(false);
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            m_prompts << r.title + "|" + r.text;
            ZtPrompt::Answer a;
            a.button = QMessageBox::Ok;
            if (m_onPrompt)
                m_onPrompt(r, a);
            return a;
        });
    }

    void init()
    {
        m_prompts.clear();
        m_onPrompt = nullptr;
        QDir(batchRoot()).removeRecursively();
        m_w = std::make_unique<MainWindow>();
        w().m_confirmClose = false;
    }

    void cleanup()
    {
        m_w.reset();
    }

    void cacheNamesByPageType()
    {
        w().m_scanTarget = 1;
        feed(ZT_IMAGE_TYPE_BW);
        feed(ZT_IMAGE_TYPE_GRAY);
        feed(ZT_IMAGE_TYPE_RGB);
        feed(ZT_IMAGE_TYPE_RGB);
        const QStringList names = listed();
        QCOMPARE(names.size(), 4);
        const QString cache = Dialog_ClrCache::getCachePath();
        QStringList suffixes;
        for (const QString& n : names) {
            QVERIFY2(n.startsWith(cache), qPrintable(n));
            QVERIFY2(QFileInfo(n).isFile(), qPrintable(n));
            suffixes << QFileInfo(n).suffix();
        }
        QCOMPARE(suffixes, QStringList({"bmp", "jpg", "jpg", "jpg"}));
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 4);
        QCOMPARE(w().m_scanPageCount, 4);
    }

    // Scanned pages are readable by their user only, whatever the umask and
    // however open a cache folder left from before was.
    void cachedPagesArePrivate()
    {
        const QString cache = Dialog_ClrCache::getCachePath();
        QVERIFY(QDir().mkpath(cache));
        QVERIFY(QFile::setPermissions(cache, QFileDevice::Permissions(0x7755)));
        const mode_t oldMask = ::umask(022);
        w().m_scanTarget = 1;
        feed(ZT_IMAGE_TYPE_BW);
        feed(ZT_IMAGE_TYPE_RGB);
        ::umask(oldMask);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(cache).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        const QStringList names = listed();
        QCOMPARE(names.size(), 2);
        for (const QString& n : names) {
            QVERIFY(::stat(QFile::encodeName(n).constData(), &st) == 0);
            QCOMPARE(int(st.st_mode & 07777), 0600);
        }
        // Cleaning keeps the folder, still private.
        QDir(cache).removeRecursively();
        Dialog_ClrCache::clrCache(cache);
        QVERIFY(::stat(QFile::encodeName(cache).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
    }

    // A cached page is the only copy of a scanned page: JPEG-coded at the
    // save options' quality, so that an export at that quality puts it into a
    // document as it is, but never below the library's default quality.
    void cachedPagesAtTheSaveQuality_data()
    {
        QTest::addColumn<int>("stored"); // -1: none stored
        QTest::addColumn<uint>("quality");
        QTest::newRow("default save options") << -1 << 85u;
        QTest::newRow("save options at 30") << 30 << 85u;
        QTest::newRow("save options at 95") << 95 << 95u;
    }
    void cachedPagesAtTheSaveQuality()
    {
        QFETCH(int, stored);
        QFETCH(uint, quality);
        if (stored >= 0)
            saveCfgValue("saveParam", "jpegQuality", stored);
        w().m_scanTarget = 1;
        w().prepareRoadForScan();
        saveCfgValue("saveParam", "jpegQuality", 33); // read when the scan starts, not per page
        feed(ZT_IMAGE_TYPE_RGB);
        feed(ZT_IMAGE_TYPE_GRAY);
        const QStringList names = listed();
        QCOMPARE(names.size(), 2);
        for (const QString& name : names) {
            for (uint q : {quality, quality + 7}) {
                const ZtImgFmtSaveInfo save{q, 0, 0};
                uint32_t keeps = 9;
                QCOMPARE(ZtImgFmt_WriterKeepsFile(ZT_IMGFMT_TYPE_PDF, name.toUtf8().constData(), &save, &keeps),
                         ZT_RESULT_OK);
                QCOMPARE(keeps, q == quality ? 1u : 0u);
            }
        }
        saveCfgValue("saveParam", "jpegQuality", 80);
    }

    void insertPositions_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("positions"); // where the two new pages end up
        QTest::addColumn<int>("after");
        QTest::newRow("append") << -1 << QList<int>{3, 4} << -1;
        QTest::newRow("front") << 0 << QList<int>{0, 1} << 2;
        QTest::newRow("middle") << 2 << QList<int>{2, 3} << 4;
    }
    void insertPositions()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, positions);
        QFETCH(int, after);
        listFiles(3);
        w().m_scanTarget = 1;
        w().m_insertIndex = start;
        feed(ZT_IMAGE_TYPE_RGB);
        feed(ZT_IMAGE_TYPE_GRAY);
        const QStringList names = listed();
        QCOMPARE(names.size(), 5);
        QVERIFY(names.at(positions[0]).endsWith(".jpg"));
        QVERIFY(names.at(positions[1]).endsWith(".jpg"));
        QVERIFY(positions[0] < positions[1]);
        QCOMPARE(w().m_insertIndex, after);
    }

    // Several pages taken off the road at once, as a busy window takes
    // them: listed in scan order from the chosen position, each abnormal
    // page kept right after the pages scanned before it, the insert position
    // moved past all of them, and the scan log's closing row counting the
    // pages listed.
    void pagesTakenTogether_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("statuses"); // one page status per page, widths 40, 41, ...
        QTest::addColumn<QList<int>>("expected"); // widths listed after keeping every abnormal page
        QTest::newRow("append: normal, abnormal, normal") << -1 << "020" << QList<int>{0, 0, 40, 41, 42};
        QTest::newRow("insert: normal, abnormal, normal") << 1 << "020" << QList<int>{0, 40, 41, 42, 0};
        QTest::newRow("insert: abnormal between runs") << 0 << "00300" << QList<int>{40, 41, 42, 43, 44, 0, 0};
        QTest::newRow("insert: three normal") << 1 << "000" << QList<int>{0, 40, 41, 42, 0};
    }
    void pagesTakenTogether()
    {
        QFETCH(int, start);
        QFETCH(QString, statuses);
        QFETCH(QList<int>, expected);
        listFiles(2);
        w().m_scanTarget = 1;
        w().m_insertIndex = start;
        w().m_isScanning = true;
        w().m_road->submitMarker(ZtRoadItem::Working, QStringLiteral("working"), 0);
        for (int i = 0; i < statuses.size(); ++i)
            submit(40 + i, statuses.at(i).digitValue());
        w().m_road->submitMarker(ZtRoadItem::Finished, QStringLiteral("done"), 0);
        settle();
        const int normal = statuses.count(QLatin1Char('0'));
        QCOMPARE(rows(w().m_dlgLog).last(), closingRow(normal));
        keepAbnormalPages();
        QCOMPARE(widths(), expected);
        QCOMPARE(w().m_insertIndex, start == -1 ? -1 : start + statuses.size());
    }

    // Listing a page can ask a question (here: save the edited page before
    // it?) while the scanner goes on; pages that arrive while it is open,
    // and the scan's end, are listed after the pages taken before it.
    void questionWhileListing_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("append") << -1 << QList<int>{0, 0, 40, 41, 42, 43, 44};
        QTest::newRow("insert") << 1 << QList<int>{0, 40, 41, 42, 43, 44, 0};
    }
    void questionWhileListing()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, expected);
        listFiles(2);
        w().m_thumb->setCurrItem(1);
        QTRY_VERIFY(!w().isPageLoading() && w().m_view->hasImage());
        w().m_isModified = true; // the shown page was edited
        w().m_scanTarget = 1;
        w().m_insertIndex = start;
        w().m_isScanning = true;

        // The scanner delivers two more pages and ends while the question is
        // open.
        answerSaveQuestionWhile([this] {
            for (int width : {43, 44})
                w().m_road->submitPage(widthPage(width), 0);
            w().m_road->submitMarker(ZtRoadItem::Finished, QStringLiteral("done"), 0);
        });
        w().m_road->submitMarker(ZtRoadItem::Working, QStringLiteral("working"), 0);
        submit(40);
        submit(41, 2); // a double feed, kept below
        submit(42);
        settle();
        QCOMPARE(m_asked, 1);
        QCOMPARE(rows(w().m_dlgLog).last(), closingRow(4));
        QVERIFY(!w().m_isScanning);
        keepAbnormalPages();
        QCOMPARE(widths(), expected);
        QCOMPARE(w().m_insertIndex, start == -1 ? -1 : start + 5);
    }

    // Keeping an abnormal page can ask a question too (the shown page was
    // edited meanwhile); pages arriving while it is open wait, are listed
    // after the kept page and ask nothing more.
    void questionWhileKeepingAbnormalPage()
    {
        listFiles(2);
        w().m_scanTarget = 1;
        w().m_insertIndex = 1;
        w().m_isScanning = true;
        submit(40);
        submit(41, 3);
        settle();
        QCOMPARE(int(w().m_wrongImgDialogs.size()), 1);
        QTRY_VERIFY(!w().isPageLoading() && w().m_view->hasImage());
        w().m_isModified = true; // the shown page was edited
        // Two more pages arrive while the question is open.
        answerSaveQuestionWhile([this] {
            for (int width : {42, 43})
                w().m_road->submitPage(widthPage(width), 0);
        });
        keepAbnormalPages();
        QCOMPARE(m_asked, 1);
        QCOMPARE(widths(), (QList<int>{0, 40, 41, 42, 43, 0}));
        QCOMPARE(w().m_insertIndex, 5);
    }

    void pageBeforeAnyScanIsDiscarded()
    {
        const QStringList cached = tree(Dialog_ClrCache::getCachePath());
        feed(ZT_IMAGE_TYPE_RGB);
        QVERIFY(listed().isEmpty());
        QCOMPARE(tree(Dialog_ClrCache::getCachePath()), cached);
    }

    // Two abnormal pages at insert position 1; decided in either order, the
    // first scanned page ends before the second, and a normal page that came
    // between them follows them both.
    void abnormalPagesKeepScanOrder_data()
    {
        QTest::addColumn<bool>("firstFirst");
        QTest::newRow("keep first, then second") << true;
        QTest::newRow("keep second, then first") << false;
    }
    void abnormalPagesKeepScanOrder()
    {
        QFETCH(bool, firstFirst);
        const QStringList old = listFiles(2);
        w().m_scanTarget = 1;
        w().m_insertIndex = 1;
        feed(ZT_IMAGE_TYPE_RGB, 3);
        feed(ZT_IMAGE_TYPE_RGB, 2);
        QCOMPARE(int(w().m_wrongImgDialogs.size()), 2);
        dialog_wrong_img* a = w().m_wrongImgDialogs[0];
        dialog_wrong_img* b = w().m_wrongImgDialogs[1];
        QCOMPARE(a->index(), 1);
        QCOMPARE(b->index(), 1);
        QCOMPARE(a->windowTitle(), QString::fromUtf8("卡纸图片，请确认是否要保留"));
        QCOMPARE(b->windowTitle(), QString::fromUtf8("双张图片，请确认是否要保留"));
        QVERIFY(a->isVisible() && !a->isModal());
        const QString fileA = a->image_file(), fileB = b->image_file();
        feed(ZT_IMAGE_TYPE_RGB, 0); // a normal page goes on at the insert position
        QCOMPARE(listed().at(1).endsWith(".jpg"), true);
        const QString normal = listed().at(1);

        QDialogButtonBox* boxA = a->findChild<QDialogButtonBox*>("buttonBox");
        QDialogButtonBox* boxB = b->findChild<QDialogButtonBox*>("buttonBox");
        if (firstFirst) {
            boxA->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(b->index(), 2);
            boxB->button(QDialogButtonBox::Ok)->click();
        } else {
            boxB->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(a->index(), 1);
            boxA->button(QDialogButtonBox::Ok)->click();
        }
        QVERIFY(w().m_wrongImgDialogs.empty());
        QCOMPARE(listed(), QStringList({old[0], fileA, fileB, normal, old[1]}));
        QCOMPARE(w().m_insertIndex, 4);
        QPointer<dialog_wrong_img> gone(a);
        QTRY_VERIFY(gone.isNull());
    }

    void abnormalPageDropped_data()
    {
        QTest::addColumn<int>("how"); // 0 Cancel, 1 window closed, 2 Escape
        QTest::newRow("cancel") << 0;
        QTest::newRow("closed") << 1;
        QTest::newRow("escape") << 2;
    }
    void abnormalPageDropped()
    {
        QFETCH(int, how);
        w().m_scanTarget = 1;
        feed(ZT_IMAGE_TYPE_GRAY, 5);
        QCOMPARE(int(w().m_wrongImgDialogs.size()), 1);
        dialog_wrong_img* dlg = w().m_wrongImgDialogs[0];
        QCOMPARE(dlg->windowTitle(), QString::fromUtf8("异常（5）图片，请确认是否要保留"));
        const QString file = dlg->image_file();
        QVERIFY(QFileInfo(file).isFile());
        if (how == 0)
            dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        else if (how == 1)
            dlg->close();
        else
            QTest::keyClick(dlg, Qt::Key_Escape);
        QVERIFY(w().m_wrongImgDialogs.empty());
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(listed().isEmpty());
    }

    void batchRouter_data()
    {
        QTest::addColumn<QString>("pages");   // per page: c colour, g grey, w black-and-white, b blank grey
        QTest::addColumn<int>("oddEven");
        QTest::addColumn<bool>("blankFolders");
        QTest::addColumn<bool>("colourFolders");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        QTest::newRow("all pages") << "cgw" << 0 << false << false << 3 << 7 << none
                                   << QStringList{"scan007.png", "scan008.png", "scan009.png"};
        QTest::newRow("odd pages") << "ccccc" << 1 << false << false << 3 << 1 << none
                                   << QStringList{"scan001.png", "scan002.png", "scan003.png"};
        QTest::newRow("even pages") << "ccccc" << 2 << false << false << 3 << 1 << none
                                    << QStringList{"scan001.png", "scan002.png"};
        QTest::newRow("blank pages open batch folders")
            << "cbbccbc" << 0 << true << false << 3 << 1 << none
            << QStringList{"batch1/scan001.png", "batch2/scan002.png", "batch2/scan003.png", "batch3/scan004.png"};
        QTest::newRow("colour folders") << "gwc" << 0 << false << true << 2 << 1 << none
                                        << QStringList{QString::fromUtf8("彩色/scan03.png"),
                                                       QString::fromUtf8("灰度/scan01.png"),
                                                       QString::fromUtf8("黑白/scan02.png")};
        QTest::newRow("blank and colour folders") << "gbc" << 0 << true << true << 3 << 1 << none
                                                  << QStringList{QString::fromUtf8("batch1/灰度/scan001.png"),
                                                                 QString::fromUtf8("batch2/彩色/scan002.png")};
        QTest::newRow("taken names skipped") << "cc" << 0 << false << false << 3 << 1
                                             << QStringList{"scan001.png", "scan003.png"}
                                             << QStringList{"scan001.png", "scan002.png", "scan003.png", "scan004.png"};
        QTest::newRow("more digits than asked") << "c" << 0 << false << false << 3 << 1234 << none
                                                << QStringList{"scan1234.png"};
    }
    void batchRouter()
    {
        QFETCH(QString, pages);
        QFETCH(int, oddEven);
        QFETCH(bool, blankFolders);
        QFETCH(bool, colourFolders);
        QFETCH(int, digits);
        QFETCH(int, startIndex);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, expected);

        QDir().mkpath(batchRoot());
        for (const QString& name : taken) {
            QFile f(batchRoot() + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        w().m_scanTarget = 2;
        w().m_batchNewFolder = true;
        AquireIntoSaveParam& p = w().m_aquireIntoParam;
        p.m_savePath = batchRoot();
        p.m_fileNamePrefix = "scan";
        p.m_fileNameExt = "png";
        p.m_fileNameDigits = digits;
        p.m_fileNameStartIndex = startIndex;
        p.m_fileNameOddEvenType = oddEven;
        p.m_isUseSubfolderByBlankPages = blankFolders;
        p.m_isUseSubfolderByColor = colourFolders;

        for (QChar kind : pages) {
            const char k = kind.toLatin1();
            feed(k == 'w' ? ZT_IMAGE_TYPE_BW : k == 'c' ? ZT_IMAGE_TYPE_RGB : ZT_IMAGE_TYPE_GRAY, 0, k == 'b');
        }
        QCOMPARE(tree(batchRoot()), expected);
        // Every written file is listed; the counter counts stored pages only.
        const int written = expected.size() - taken.size();
        QCOMPARE(listed().size(), written);
        QCOMPARE(w().m_scanPageCount, written);
        for (const QString& n : listed())
            QVERIFY2(QFileInfo(n).isFile(), qPrintable(n));
    }

    // A target folder whose path is past 510 bytes takes its pages like any
    // other, in each kind of sub-folder; nothing lands in the working folder.
    void longTargetFolders_data()
    {
        QTest::addColumn<bool>("blankFolders");
        QTest::addColumn<bool>("colourFolders");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("files") << false << false << false << QStringList{"p01.png", "p02.png"};
        QTest::newRow("blank-page folders") << true << false << false << QStringList{"batch1/p01.png", "batch1/p02.png"};
        QTest::newRow("colour folders") << false << true << false
                                        << QStringList{QString::fromUtf8("彩色/p01.png"), QString::fromUtf8("彩色/p02.png")};
        QTest::newRow("multi-page file") << false << false << true << QStringList{"p01.tif"};
    }
    void longTargetFolders()
    {
        QFETCH(bool, blankFolders);
        QFETCH(bool, colourFolders);
        QFETCH(bool, multi);
        QFETCH(QStringList, expected);
        QString root = batchRoot();
        while (root.toUtf8().size() < 510)
            root += QString(std::min(100, 510 - int(root.toUtf8().size()) - 1), QLatin1Char('d')) + "/";
        QVERIFY(root.toUtf8().size() >= 510);
        const QDir here = QDir::current();
        const QStringList before = here.entryList(QDir::Files);
        w().m_scanTarget = 2;
        w().m_batchNewFolder = true;
        AquireIntoSaveParam& p = w().m_aquireIntoParam;
        p.m_savePath = root;
        p.m_fileNamePrefix = "p";
        p.m_fileNameExt = multi ? "tif" : "png";
        p.m_fileNameDigits = 2;
        p.m_fileNameStartIndex = 1;
        p.m_isSaveAsMultiPage = multi;
        p.m_isUseSubfolderByBlankPages = blankFolders;
        p.m_isUseSubfolderByColor = colourFolders;
        feed(ZT_IMAGE_TYPE_RGB);
        feed(ZT_IMAGE_TYPE_RGB);
        w().finishBatchFile();
        QCOMPARE(tree(root), expected);
        QCOMPARE(w().m_scanPageCount, 2);
        QCOMPARE(here.entryList(QDir::Files), before);
        QVERIFY(!status().contains("save failed"));
    }

    void multiPageFilesClosedWhenFullAndOnStop()
    {
        multiPageProfile(3);
        for (int i = 0; i < 7; ++i)
            feed(i % 2 ? ZT_IMAGE_TYPE_GRAY : ZT_IMAGE_TYPE_BW);
        w().on_scan_finish("done", 0);
        QCOMPARE(tree(batchRoot()), QStringList({"doc001.tif", "doc002.tif"}));
        QCOMPARE(listed().size(), 2);
        w().on_stopScan(); // no scan runs: the open file is finished and listed
        QCOMPARE(tree(batchRoot()), QStringList({"doc001.tif", "doc002.tif", "doc003.tif"}));
        QCOMPARE(listed().size(), 3);
        QList<uint32_t> counts;
        for (const QString& n : listed()) {
            ZtImgFmtReader reader = nullptr;
            QCOMPARE(ZtImgFmt_OpenImageReader(n.toUtf8().constData(), 0, &reader), 0);
            uint32_t count = 0;
            ZtImgFmt_GetImagePageCount(reader, &count);
            ZtImgFmt_CloseImageReader(reader);
            counts << count;
        }
        QCOMPARE(counts, QList<uint32_t>({3, 3, 1}));
        // The next scan starts a new, empty file numbered one higher.
        feed(ZT_IMAGE_TYPE_GRAY);
        QCOMPARE(int(w().m_scanFilePages.size()), 1);
        QCOMPARE(w().m_scanFileName, batchRoot() + "doc004.tif");
    }

    // A stop while a page is still being stored leaves the open batch file
    // to that page and finishes it after it, never under it.
    void stopWhilePageIsStored()
    {
        multiPageProfile();
        w().prepareRoadForScan();
        feed(ZT_IMAGE_TYPE_GRAY);
        QSemaphore gate;
        w().m_road->setStore(
            [this, &gate](ZtImage page, ZtRoadItem& item) {
                gate.tryAcquire(1, 20000);
                w().storeOnRoad(page, item);
            },
            true);
        QVERIFY(w().m_road->submitPage(makePage(ZT_IMAGE_TYPE_GRAY), 0));
        // The stop does not wait for the page: it returns while the page is
        // still being stored (a stop that waited would find it stored).
        std::thread disk([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            gate.release();
        });
        w().on_stopScan();
        QCOMPARE(w().m_road->pending(), 1);
        QVERIFY(w().m_scanImgFmtWriter);
        disk.join();
        QTRY_COMPARE(listed().size(), 1);
        QCOMPARE(w().m_road->pending(), 0);
        QCOMPARE(tree(batchRoot()), QStringList{"doc001.tif"});
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader((batchRoot() + "doc001.tif").toUtf8().constData(), 0, &reader), 0);
        uint32_t count = 0;
        ZtImgFmt_GetImagePageCount(reader, &count);
        ZtImgFmt_CloseImageReader(reader);
        QCOMPARE(count, 2u);
        QVERIFY(!w().m_scanImgFmtWriter);
    }

    void openMultiPageFileFinishedOnClose()
    {
        multiPageProfile(0, "pdf");
        feed(ZT_IMAGE_TYPE_RGB);
        feed(ZT_IMAGE_TYPE_RGB);
        QVERIFY(tree(batchRoot()).isEmpty());
        QVERIFY(w().close());
        QCOMPARE(tree(batchRoot()), QStringList({"doc001.pdf"}));
    }

    void tiffCompressionByPageType_data()
    {
        QTest::addColumn<uint32_t>("type");
        QTest::addColumn<int>("choice");
        QTest::addColumn<uint32_t>("expected");
        QTest::newRow("bw none") << ZT_IMAGE_TYPE_BW << 0 << uint32_t(ZT_IMGFMT_TIFF_COMPRESSION_NONE);
        QTest::newRow("bw lzw") << ZT_IMAGE_TYPE_BW << 1 << uint32_t(ZT_IMGFMT_TIFF_COMPRESSION_LZW);
        QTest::newRow("bw g4") << ZT_IMAGE_TYPE_BW << 2 << uint32_t(ZT_IMGFMT_TIFF_COMPRESSION_G4);
        QTest::newRow("grey jpeg") << ZT_IMAGE_TYPE_GRAY << 2 << uint32_t(ZT_IMGFMT_TIFF_COMPRESSION_JPEG);
        QTest::newRow("colour lzw") << ZT_IMAGE_TYPE_RGB << 1 << uint32_t(ZT_IMGFMT_TIFF_COMPRESSION_LZW);
        QTest::newRow("colour other") << ZT_IMAGE_TYPE_RGB << 9 << uint32_t(ZT_IMGFMT_TIFF_COMPRESSION_NONE);
    }
    void tiffCompressionByPageType()
    {
        QFETCH(uint32_t, type);
        QFETCH(int, choice);
        QFETCH(uint32_t, expected);
        AquireIntoSaveParam& p = w().m_aquireIntoParam;
        // The other page kind's choice must not leak in.
        p.m_tiffCompressionBW = type == ZT_IMAGE_TYPE_BW ? choice : 7;
        p.m_tiffCompression = type == ZT_IMAGE_TYPE_BW ? 7 : choice;
        p.m_jpegQuality = 61;
        p.m_tiffQuality = 42;
        ZtImage page = makePage(type);
        const ZtImgFmtSaveInfo info = w().batchSaveInfo(page);
        ZtBase_DestroyImage(page);
        QCOMPARE(info.tiffCompression, expected);
        QCOMPARE(info.jpegQuality, 61u);
        QCOMPARE(info.tiffJpegQuality, 42u);
    }

    // A page that could not be written stops the scan with one message
    // naming the page, its place and the cause (scan log, status bar,
    // program log, a box), and is not counted as scanned, whatever its
    // target. Tests run as root: the fixtures are ones root cannot write
    // either (a path under a regular file, a folder where the file goes, a
    // file size limit standing in for a full disk).
    void failedPageReportedNotCounted_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("place"); // below the sandbox; "cache": the page cache folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("page list: cache folder under a file")
            << 1 << false << "under a file" << "blocker/cache" << "Not a directory";
        QTest::newRow("page list: cache file too large") << 1 << false << "too large" << "cache" << "File too large";
        QTest::newRow("batch: single-page file's folder under a file")
            << 2 << false << "under a file" << "blocker/out" << "Not a directory";
        QTest::newRow("batch: multi-page file's folder under a file")
            << 2 << true << "under a file" << "blocker/out" << "Not a directory";
        QTest::newRow("batch: colour subfolder taken by a file")
            << 2 << false << "subfolder taken" << QString::fromUtf8("out/彩色") << "Not a directory";
        QTest::newRow("batch: single-page file's name taken by a folder")
            << 2 << false << "name taken" << "out/x001.jpg" << "Is a directory";
        QTest::newRow("batch: single-page file too large")
            << 2 << false << "too large" << "out/x001.jpg" << "File too large";
    }
    void failedPageReportedNotCounted()
    {
        QFETCH(int, target);
        QFETCH(bool, multi);
        QFETCH(QString, fixture);
        QFETCH(QString, place);
        QFETCH(QString, reason);
        // (Rows that share a place and cause write the same line: only this
        // row's part of the log counts.)
        const kvtest::LogMark mark;
        // A file where the folder should be: nothing can be written below it.
        QVERIFY(writeFile(m_sandbox.filePath("blocker")));
        QVERIFY(QDir(m_sandbox.filePath("out")).removeRecursively());
        QVERIFY(QDir().mkpath(m_sandbox.filePath("out")));
        const QString out = m_sandbox.filePath(fixture == "under a file" ? "blocker/out/" : "out/");
        w().m_scanTarget = target;
        w().m_cacheFolder = fixture == "under a file" ? m_sandbox.filePath("blocker/cache/") : Dialog_ClrCache::getCachePath();
        AquireIntoSaveParam& p = w().m_aquireIntoParam;
        p.m_savePath = out;
        p.m_fileNamePrefix = "x";
        p.m_fileNameExt = multi ? "tif" : "jpg";
        p.m_isSaveAsMultiPage = multi;
        p.m_isUseSubfolderByColor = fixture == "subfolder taken";
        if (fixture == "subfolder taken")
            QVERIFY(writeFile(out + QString::fromUtf8("彩色")));
        if (fixture == "name taken")
            QVERIFY(QDir().mkpath(out + "x001.jpg"));
        w().m_dlgLog->addLog(QStringLiteral("working"), false, dialog_log::RowScanHeader);
        {
            // The size limit holds only while the page is stored: the log
            // files are written on the GUI thread once it is off the road.
            FileSizeLimit limit(fixture == "too large" ? 64 : -1);
            QVERIFY(w().m_road->submitPage(makePage(ZT_IMAGE_TYPE_RGB), 0));
            QVERIFY(w().m_road->waitFinished(30000));
        }
        // The device stopped at the stop's word: its end follows the page.
        w().m_road->submitMarker(ZtRoadItem::Finished, QStringLiteral("scan cancelled"), SANE_STATUS_CANCELLED);
        QVERIFY(w().m_road->waitFinished(30000));
        w().on_roadReady();
        QCOMPARE(w().m_scanPageCount, 0);
        QCOMPARE(p.m_fileNameStartIndex, 1);
        QVERIFY(listed().isEmpty());
        QVERIFY(w().m_wrongImgDialogs.empty());
        const QString where = place == "cache" ? QDir::cleanPath(Dialog_ClrCache::getCachePath()) : m_sandbox.filePath(place);
        const QString told = QStringLiteral("Page 1 could not be saved to %1: %2. The scan has stopped; the remaining "
                                            "sheets are still in the feeder.")
                                 .arg(where, reason);
        // The closing row says why the scan ended, not the device's words.
        QCOMPARE(rows(w().m_dlgLog).mid(rows(w().m_dlgLog).size() - 2),
                 (QStringList{told, "The scan stopped at page 1, which could not be saved.(epicycle scanning images 0 "
                                    "picture)"}));
        QVERIFY(rows(w().m_dlgLog).contains(QStringLiteral("working"))); // no page count on the header
        QCOMPARE(status(), told);
        QCOMPARE(m_prompts, QStringList{"Warning|" + told});
        // The system's own words, with the error's number: written before
        // the stop was shown, so looked at once.
        const QString log = mark.since();
        QVERIFY2(log.contains(QStringLiteral("Page 1 could not be saved to %1: %2 (errno ").arg(where, reason)),
                 qPrintable(log.right(600)));
        // The road halted at the page: the next one is not stored until the
        // next run starts.
        QVERIFY(w().m_road->isHalted());
        w().prepareRoadForScan();
        QVERIFY(!w().m_road->isHalted());
    }

    // A multi-page batch file that cannot be finished stops the scan as a
    // page that cannot be stored does, whether the next file or a stop
    // closes it: the message names its first page, the file and the cause,
    // and the pages lost with it; nothing is listed. Told at once when no
    // scan runs (finishing the batch), else at the scan's end.
    void unfinishedBatchFileReported_data()
    {
        QTest::addColumn<bool>("stop"); // else the next page finds the file full
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("told");
        QTest::newRow("full: the next file's page not stored either")
            << false << 2
            << " The scan has stopped; the remaining sheets are still in the feeder. Pages 2 had already been "
               "scanned and were not saved; feed them again.";
        QTest::newRow("finished after the scan: its pages named") << true << 3
            << " Pages 2–3 had already been scanned and were not saved; feed them again.";
    }
    void unfinishedBatchFileReported()
    {
        QFETCH(bool, stop);
        QFETCH(int, pages);
        QFETCH(QString, told);
        const kvtest::LogMark mark;
        multiPageProfile(stop ? 0 : 1);
        w().prepareRoadForScan();
        // The file's name is taken by a folder: it cannot be put in place.
        QVERIFY(QDir().mkpath(batchRoot() + "doc001.tif"));
        for (int i = 0; i < pages; ++i)
            feed(ZT_IMAGE_TYPE_RGB);
        if (stop) {
            w().on_stopScan();
        } else {
            w().m_road->submitMarker(ZtRoadItem::Finished, QStringLiteral("scan cancelled"), SANE_STATUS_CANCELLED);
            settle();
        }
        QVERIFY(listed().isEmpty());
        const QString message = "Page 1 could not be saved to " + batchRoot() + "doc001.tif: Is a directory." + told;
        QCOMPARE(m_prompts, QStringList{"Warning|" + message});
        QCOMPARE(status(), message);
        QVERIFY(rows(w().m_dlgLog).contains(message));
        QVERIFY(!rows(w().m_dlgLog).join('\n').contains("save failed"));
        const QString log = mark.since();
        QVERIFY2(log.contains("Page 1 could not be saved to " + batchRoot() + "doc001.tif: Is a directory (errno "),
                 qPrintable(log.right(600)));
    }

    // A multi-page file that cannot be finished even at its whole pages
    // (no room for its end, after the failed page is cut off) loses them:
    // the message says how many, and nothing of the file is left. Grey GIF
    // pages are written as they are given, so the bound meets the third.
    void pagesLostWithTheFileCounted()
    {
        multiPageProfile(0, "gif");
        w().prepareRoadForScan();
        feed(ZT_IMAGE_TYPE_GRAY);
        feed(ZT_IMAGE_TYPE_GRAY);
        {
            FileSizeLimit limit(64);
            QVERIFY(w().m_road->submitPage(makePage(ZT_IMAGE_TYPE_GRAY), 0));
            QVERIFY(w().m_road->waitFinished(30000));
        }
        w().m_road->submitMarker(ZtRoadItem::Finished, QStringLiteral("scan cancelled"), SANE_STATUS_CANCELLED);
        settle();
        const QString told = "Page 3 could not be saved to " + batchRoot() +
                             "doc001.gif: File too large. The pages before it in that file are lost with it: 2. The "
                             "scan has stopped; the remaining sheets are still in the feeder.";
        QCOMPARE(m_prompts, QStringList{"Warning|" + told});
        QCOMPARE(status(), told);
        QCOMPARE(QDir(batchRoot()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(listed().isEmpty());
    }

    // Pages stored by several workers at once are numbered and listed in
    // the order they were scanned.
    void batchFilesNumberedInScanOrder()
    {
        w().m_scanTarget = 2;
        AquireIntoSaveParam& p = w().m_aquireIntoParam;
        p.m_savePath = batchRoot();
        p.m_fileNamePrefix = "p";
        p.m_fileNameExt = "png";
        p.m_fileNameDigits = 2;
        p.m_fileNameStartIndex = 1;
        w().prepareRoadForScan();
        const int pages = 12;
        std::thread driver([this] {
            for (int i = 0; i < pages; ++i) {
                ZtImage page = nullptr;
                ZtBase_CreateImage(uint32_t(40 + i), 20, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &page);
                w().m_road->submitPage(page, 0);
            }
        });
        QTRY_COMPARE(listed().size(), pages);
        driver.join();
        settle();
        for (int i = 0; i < pages; ++i) {
            const QString name = batchRoot() + QStringLiteral("p%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
            QCOMPARE(listed().at(i), name);
            ZtImgFmtLoadInfo info = {};
            ZtImage page = nullptr;
            QCOMPARE(ZtImgFmt_LoadImage(name.toUtf8().constData(), 0, &info, 0, 1, &page), ZT_RESULT_OK);
            ZtBase_DestroyImage(page);
            QCOMPARE(int(info.width), 40 + i);
        }
        QCOMPARE(w().m_scanPageCount, pages);
    }

    // Pages still on the road when the window closes or goes are stored or
    // freed, never left behind; a close finishes the open batch file after
    // the last of them.
    void pagesInFlightAtClose_data()
    {
        QTest::addColumn<bool>("closed"); // false: destroyed without a close
        QTest::newRow("closed") << true;
        QTest::newRow("destroyed") << false;
    }
    void pagesInFlightAtClose()
    {
        QFETCH(bool, closed);
        multiPageProfile().m_fileNameDigits = 1;
        w().prepareRoadForScan();
        for (int i = 0; i < 3; ++i)
            QVERIFY(w().m_road->submitPage(makePage(ZT_IMAGE_TYPE_GRAY), 0));
        if (closed) {
            QVERIFY(w().close());
            QVERIFY(w().m_road->isShut());
            QCOMPARE(w().m_road->pending(), 0);
            QCOMPARE(w().m_road->discarded(), 0);
            QCOMPARE(tree(batchRoot()), QStringList{"doc1.tif"});
            ZtImgFmtReader reader = nullptr;
            QCOMPARE(ZtImgFmt_OpenImageReader((batchRoot() + "doc1.tif").toUtf8().constData(), 0, &reader),
                     ZT_RESULT_OK);
            uint32_t count = 0;
            ZtImgFmt_GetImagePageCount(reader, &count);
            ZtImgFmt_CloseImageReader(reader);
            QCOMPARE(count, 3u);
        }
        m_w.reset();
    }

    void spaceCheckVolume_data()
    {
        const QString base = m_sandbox.filePath("vol");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<qint64>("expected"); // bytes of the chosen root (its index * 100), -1 none
        // Roots listed with their index; the chosen volume's bytes are index * 100 + 1.
        QTest::newRow("longest mount point wins, not the first")
            << base + "/a/new/folder/" << QStringList{"/", base, base + "/a"} << qint64(201);
        QTest::newRow("nearest existing folder decides") << base + "/b/not/yet/" << QStringList{"/", base + "/a", base}
                                                         << qint64(201);
        QTest::newRow("a prefix must end at a separator")
            << base + "/ab/x" << QStringList{"/", base + "/a"} << qint64(1);
        QTest::newRow("no volume holds it") << base + "/a" << QStringList{base + "/z"} << qint64(-1);
    }
    void spaceCheckVolume()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, roots);
        QFETCH(qint64, expected);
        QDir().mkpath(m_sandbox.filePath("vol/a"));
        QDir().mkpath(m_sandbox.filePath("vol/b"));
        QList<QPair<QString, qint64>> volumes;
        for (int i = 0; i < roots.size(); ++i)
            volumes.append(qMakePair(QFileInfo(roots[i]).canonicalFilePath().isEmpty()
                                         ? roots[i]
                                         : QFileInfo(roots[i]).canonicalFilePath(),
                                     qint64(i) * 100 + 1));
        QCOMPARE(MainWindow::bytesAvailableFor(target, volumes), expected);
    }

    void spaceThreshold_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("room");
        QTest::newRow("exactly 64 MiB") << qint64(67108864) << true;
        QTest::newRow("one byte less") << qint64(67108863) << false;
        QTest::newRow("no volume") << qint64(-1) << false;
    }
    void spaceThreshold()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, room);
        QCOMPARE(MainWindow::hasRoomFor(bytes), room);
    }

    // A page the driver hands over in a form the application cannot take is
    // reported, never dropped without a word.
    void untakeablePageReported()
    {
        std::vector<unsigned char> pixels(64, 0);
        ScanImageRecord record = {};
        record.params.format = SANE_FRAME_RGB;
        record.params.depth = 7;
        record.params.pixels_per_line = 8;
        record.params.bytes_per_line = 8;
        record.params.lines = 8;
        record.data = pixels.data();
        unsigned int len = sizeof(record);
        w().m_scanTarget = 1;
        MainWindow::sane_ex_callback(nullptr, SCAN_EVENT_IMAGE, &record, &len, &w());
        QTRY_VERIFY(rows(w().m_dlgLog).last().contains(QStringLiteral("could not be taken")));
        QCOMPARE(status(), rows(w().m_dlgLog).last());
        QVERIFY(listed().isEmpty());
    }

    void spaceCheckOnRealVolume()
    {
        // The sandbox has room; a folder that does not exist yet is measured
        // on its parent's volume.
        QVERIFY(MainWindow::bytesAvailableFor(m_sandbox.filePath("not/yet/there/")) > 0);
        QVERIFY(w().judgeDiskSpace(m_sandbox.filePath("not/yet/there/")));
        QVERIFY(m_prompts.isEmpty());
    }

    void scanEnd_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("normal end") << 0 << QColor(Qt::black);
        QTest::newRow("jam") << 6 << QColor(Qt::red);
    }
    void scanEnd()
    {
        QFETCH(int, err);
        QFETCH(QColor, colour);
        w().m_isScanning = true;
        w().m_scanTarget = 1;
        w().m_scanPageCount = 4;
        w().m_thumb->setAcceptDrops(false);
        w().on_scan_finish(QStringLiteral("scan over"), err);
        QVERIFY(!w().m_isScanning);
        QCOMPARE(w().m_scanPageCount, 0);
        QVERIFY(w().m_thumb->acceptDrops());
        auto* label = w().m_statusBar->findChild<QLabel*>("lbl_devSts");
        QCOMPARE(label->text(), QStringLiteral("scan over"));
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
        QVERIFY(rows(w().m_dlgLog).last().startsWith(QStringLiteral("scan over")));
    }

    void pendingDecisionsCountAsUnsavedAtClose()
    {
        w().m_confirmClose = true;
        w().m_scanTarget = 1;
        feed(ZT_IMAGE_TYPE_GRAY, 3);
        const QString file = w().m_wrongImgDialogs[0]->image_file();
        QVERIFY(listed().isEmpty()); // no listed cached page: only the pending decision
        QVERIFY(!w().close()); // the answer "Ok" is not "yes": the window stays
        QCOMPARE(m_prompts.last().section('|', 0, 0), QStringLiteral("Question"));
        QVERIFY(QFileInfo(file).isFile());
    }
};

QTEST_MAIN(TestScan)
#include "tst_scan_pages.moc"
