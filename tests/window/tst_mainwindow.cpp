// The main window: start-up with and without its catalogue and version
// library, the action-state rule, the close decision, and the PDF pages
// being drawn for the view and the list when their document or the window
// goes.
#include "Dialog_ClrCache.h"
#include "DrawingProcesses.h"
#include "MainWindow.h"
#include "Widget_StatusBar.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtLineEdit.h"
#include "ZtPrompt.h"
#include "dialog_log.h"
#include "ui_mainwindow.h"

#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTranslator>
#include <QValidator>
#include <QtTest>

#include <memory>

// Every case builds its own MainWindow inside a sandbox set up once by initTestCase. The version
// library writes its calls to m_log, and every question the window asks goes to the answerer,
// which records it in m_prompts and replies with m_answer. init resets the log, the prompts and
// the library before each case, so each case sees only its own calls and questions.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Holds the redirected home, config, state and tmp directories, the call log and every page
    // file. QTemporaryDir deletes it when the test object is destroyed.
    QTemporaryDir m_sandbox;
    // Exported as FAKE_VERSION_LOG, so the library copied beside the application appends its call
    // lines to this file.
    QString m_log;
    QStringList m_prompts; // "title|text" of every question asked
    // Used both as the button and as the dialog result for every question. closeDecision sets it
    // per row, including QDialog::Rejected for a box that is shut without an answer.
    int m_answer = QMessageBox::No;

    // versionLibrary shows the window offering update and feedback exactly when a file is at this
    // path.
    QString libraryBesideApp() const { return QCoreApplication::applicationDirPath() + "/libKvVersion.so"; }
    // Removes any old copy first because QFile::copy does not overwrite an existing file. A
    // failing QVERIFY here returns only from this helper, not from the calling test.
    void useFakeLibrary(bool present)
    {
        QFile::remove(libraryBesideApp());
        if (present)
            QVERIFY(QFile::copy(FAKE_FULL, libraryBesideApp()));
    }
    // A missing log reads as an empty list, which is what the rows without a library compare
    // against. SkipEmptyParts drops the empty piece after the final newline.
    QStringList calls() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // moveTo is read through its member because the lookups below go by object name. Menus are
    // tried before actions. An unknown name stops the run with qFatal rather than counting as
    // disabled, so a misspelt entry in the data cannot pass.
    static bool entryEnabled(MainWindow& w, const QString& name)
    {
        if (name == "moveTo")
            return w.m_actMoveTo->isEnabled();
        if (auto* menu = w.findChild<QMenu*>(name))
            return menu->isEnabled();
        auto* action = w.findChild<QAction*>(name);
        if (!action)
            qFatal("no entry %s", qPrintable(name));
        return action->isEnabled();
    }

    // Whether the window listens to the entry (menus and the context menu's
    // own entries always count). Disconnecting tells, so the window is not
    // used afterwards.
    static bool entryHandled(MainWindow& w, const QString& name)
    {
        // Only direct children are searched, so actions owned by a submenu or by the context menu
        // are not found and count as handled. disconnect returns true only if some connection from
        // triggered to the window existed, and it removes that connection.
        auto* action = w.findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
        if (name == "moveTo" || !action)
            return true;
        return QObject::disconnect(action, SIGNAL(triggered(bool)), &w, nullptr);
    }

    // The page list takes only files that exist.
    QString pageFile(const QString& name) const
    {
        // Files go under elsewhere/, away from the page cache that closing deletes. Opening for
        // writing creates an empty file, or empties an existing one; the content does not matter
        // to the list.
        const QString path = m_sandbox.filePath("elsewhere/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

    static QString deviceStatus(MainWindow& w)
    {
        // The result is dereferenced without a check, so renaming lbl_devSts makes this crash
        // instead of failing a comparison.
        return w.m_statusBar->findChild<QLabel*>("lbl_devSts")->text();
    }

private slots:
    // Every variable is set before any MainWindow exists, so settings, state, the cache and
    // temporary files all land in the sandbox.
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        for (const char* dir : {"home", "config", "state", "tmp"})
            QDir().mkpath(m_sandbox.filePath(dir));
        qputenv("HOME", m_sandbox.filePath("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_sandbox.filePath("config").toUtf8());
        qputenv("XDG_STATE_HOME", m_sandbox.filePath("state").toUtf8());
        qputenv("TMPDIR", m_sandbox.filePath("tmp").toUtf8());
        // No scanner: the window's state stays the test's own.
        qputenv("KVSANE_SCRIPT", m_sandbox.filePath("no-such.script").toUtf8());
        // The path is fixed for the whole run; init only deletes the file between cases.
        m_log = m_sandbox.filePath("calls.log");
        qputenv("FAKE_VERSION_LOG", m_log.toUtf8());
        // Closing a window (the File > Exit row, an accepted closeDecision) must not end the test
        // application.
        qApp->setQuitOnLastWindowClosed(false);
        // Replaces every dialog. For a message box with a Yes button, the box's own text and its
        // Yes/No labels are recorded, giving "title|text|yes/no" as closeDecision expects. A box
        // that has Yes is assumed to have No as well.
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            QString text = r.text;
            if (auto* box = qobject_cast<QMessageBox*>(r.dialog)) {
                text = box->text();
                if (box->button(QMessageBox::Yes))
                    text += "|" + box->button(QMessageBox::Yes)->text() + "/" + box->button(QMessageBox::No)->text();
            }
            m_prompts << r.title + "|" + text;
            a.button = QMessageBox::StandardButton(m_answer);
            a.dialogResult = m_answer;
            return a;
        });
    }

    // Leaves no library beside the application for the next run, and gives dialogs back their
    // normal behaviour.
    void cleanupTestCase()
    {
        QFile::remove(libraryBesideApp());
        ZtPrompt::setAnswerer({});
    }

    // Removing the log and the library means a case that wants the library must copy it in again
    // itself.
    void init()
    {
        QFile::remove(m_log);
        m_prompts.clear();
        useFakeLibrary(false);
    }

    // Rows pin the size rule and the centring. For full HD, a 950x720 window is placed at
    // ((1920-950)/2, (1080-720)/2) = (485, 180). An exactly 950x720 screen, or a 1920x700 one,
    // gets 800x600, so the large size needs a screen taller than 720. On the wide, low screen that
    // gives (560, 50).
    void initialSize_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("exactly 950x720") << QSize(950, 720) << QSize(800, 600) << QPoint(75, 60);
        // On a 951x721 screen the 950x720 window is placed at (0, 0): the halves of the 1-pixel
        // margins are truncated to 0.
        QTest::newRow("951x721") << QSize(951, 721) << QSize(950, 720) << QPoint(0, 0);
        QTest::newRow("wide but low") << QSize(1920, 700) << QSize(800, 600) << QPoint(560, 50);
        QTest::newRow("full HD") << QSize(1920, 1080) << QSize(950, 720) << QPoint(485, 180);
        QTest::newRow("Xvfb 1600x1000") << QSize(1600, 1000) << QSize(950, 720) << QPoint(325, 140);
    }

    void initialSize()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, position);
        QCOMPARE(MainWindow::initialSize(screen), window);
        QCOMPARE(MainWindow::centredPosition(screen, window), position);
    }

    // Without a catalogue the untranslated source texts show, which is why the first row holds
    // words like act_open.
    void catalogues_data()
    {
        QTest::addColumn<bool>("translated");
        // title, act_open, update, menuRotate, menu_file, device status, a question's title
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("without catalogue") << false
                                           << QStringList{"KivoraScan", "act_open", "act_update", "menuRotate",
                                                          "menu_file", "nodevice", "Question"};
        QTest::newRow("with catalogue") << true
                                        << QStringList{QStringLiteral("基沃拉扫描软件"), QStringLiteral("打开..."),
                                                       QStringLiteral("检查更新..."), QStringLiteral("旋转"),
                                                       QStringLiteral("文件"), QStringLiteral("没有发现扫描仪"),
                                                       QStringLiteral("询问")};
    }

    // initResources makes the ":translation" resources loadable. The application's catalogue is
    // installed last, so it is searched before Qt's own.
    void catalogues()
    {
        QFETCH(bool, translated);
        QFETCH(QStringList, texts);
        MainWindow::initResources();
        QTranslator app, qt;
        if (translated) {
            QVERIFY(qt.load(":translation/qt_zh_CN.qm"));
            QVERIFY(app.load(":translation/Scanner_zh_CN.qm"));
            QCoreApplication::installTranslator(&qt);
            QCoreApplication::installTranslator(&app);
            // Qt's own catalogue names its parts; the base part must be there too
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        }
        {
            // The window lives in its own block so it is gone before the translators are removed.
            MainWindow w;
            QCOMPARE(w.windowTitle(), texts[0]);
            QCOMPARE(w.ui->act_open->text(), texts[1]);
            QCOMPARE(w.ui->actionact_update->text(), texts[2]);
            QCOMPARE(w.ui->menu_Rotate->title(), texts[3]);
            QCOMPARE(w.ui->menu_file->title(), texts[4]);
            QCOMPARE(deviceStatus(w), texts[5]);
            // The first scan-log row ends with the start-up device status, so that status reaches
            // the log in the same language as the status bar.
            const QString logRow = w.m_dlgLog->findChild<QListWidget*>()->item(0)->text();
            QVERIFY2(logRow.endsWith("]  " + texts[5]), qPrintable(logRow));
            // The closing and page-change questions are titled as questions,
            // as the other dialogs' are.
            m_prompts.clear();
            m_answer = QMessageBox::No;
            // Each method asks exactly once when answered No, which the count of 2 below relies
            // on.
            w.askDropUnsaved();
            w.saveEditedOnPageChange();
            QCOMPARE(m_prompts.size(), 2);
            for (const QString& prompt : qAsConst(m_prompts))
                QCOMPARE(prompt.section('|', 0, 0), texts[6]);
        }
        QCoreApplication::removeTranslator(&app);
        QCoreApplication::removeTranslator(&qt);
    }

    void versionLibrary_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("without library") << false;
        QTest::newRow("with library") << true;
    }

    // With the library the start is reported and update and feedback are
    // offered; without it they are hidden and the window works all the same.
    // The device close goes out at the end even when no device was opened.
    void versionLibrary()
    {
        QFETCH(bool, present);
        // Runs once with the library beside the application and once without it.
        useFakeLibrary(present);
        {
            MainWindow w;
            w.show();
            // The binding is made off the GUI thread and taken when it is ready.
            QTRY_VERIFY(w.m_versionDll);
            QCOMPARE(w.ui->actionact_update->isVisible(), present);
            QCOMPARE(w.ui->act_feedback->isVisible(), present);
            QVERIFY(w.ui->act_help->isVisible());
            QVERIFY(w.ui->act_about->isVisible());
            // After start-up only the manager creation and the open report, for the application
            // name Scanner, have gone out.
            QCOMPARE(calls(), present ? (QStringList{"CreateMgr", "PostUserOpenInfo|mgr|Scanner"}) : QStringList{});
        }
        // Destroying the window adds a device close report with four empty fields and then
        // releases the manager, in that order.
        QCOMPARE(calls(), present ? (QStringList{"CreateMgr", "PostUserOpenInfo|mgr|Scanner",
                                                 "PostDeviceCloseInfo|mgr||||", "DestroyMgr|mgr"})
                                  : QStringList{});
    }

    // A version library that keeps the window waiting for its manager (an
    // update server that never answers) does not hold the window back: it
    // is built and shown without update and feedback, and nothing is
    // reported through a binding that is not there yet.
    void startDoesNotWaitForTheVersionLibrary()
    {
        useFakeLibrary(true);
        // A ten-minute delay in CreateMgr outlasts the whole case, so the binding never arrives
        // while the window lives.
        qputenv("FAKE_VERSION_CREATE_DELAY_MS", "600000");
        {
            MainWindow w;
            w.show();
            // Checked straight after show, with no waiting, so the window must already be usable
            // without the binding.
            QVERIFY(!w.m_versionDll);
            QVERIFY(!w.ui->actionact_update->isVisible());
            QVERIFY(!w.ui->act_feedback->isVisible());
            QVERIFY(w.ui->act_about->isVisible());
        }
        // Unset before later cases, which expect CreateMgr to return at once.
        qunsetenv("FAKE_VERSION_CREATE_DELAY_MS");
        // CreateMgr logs only after its delay, so no open report can be in the log, and none may
        // have been sent without a manager.
        QVERIFY(!calls().contains(QStringLiteral("PostUserOpenInfo|mgr|Scanner")));
        useFakeLibrary(false);
    }

    void layoutAtStart()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QToolBar* bar = w.ui->toolBar;
        // The page box sits at toolbar index 16, between previous page (15) and next page (17).
        QCOMPARE(bar->actions().size(), 21);
        QCOMPARE(bar->actions().at(16), w.m_pageEditEntry);
        QCOMPARE(bar->widgetForAction(bar->actions().at(16)), static_cast<QWidget*>(w.m_pageEdit));
        QCOMPARE(bar->actions().at(15), w.ui->act_previousPage);
        QCOMPARE(bar->actions().at(17), w.ui->act_nextPage);
        // With nothing open the box is hidden and reads 0/0.
        QVERIFY(!w.m_pageEdit->isVisible());
        QCOMPARE(w.m_pageEdit->text(), QStringLiteral("0/0"));

        QCOMPARE(w.ui->dockWidget->widget(), static_cast<QWidget*>(w.m_thumb));
        QCOMPARE(w.ui->dockWidget->features(), QDockWidget::NoDockWidgetFeatures);
        QVERIFY(!w.ui->dockWidget->titleBarWidget()->isVisible());
        QCOMPARE(w.dockWidgetArea(w.ui->dockWidget), Qt::LeftDockWidgetArea);
        QCOMPARE(w.m_view->parentWidget(), w.ui->centralwidget);

        // every icon the form names is embedded
        QVERIFY(!w.windowIcon().pixmap(32).isNull());
        for (const char* name : {"act_open", "act_save", "act_saveAs", "act_closeFile", "act_closeAll",
                                 "act_scannerSettings", "act_acquire", "act_fullscreen", "act_fitWindowSize",
                                 "act_fitWindowWidth", "act_realSize", "act_zoomIn", "act_zoomOut", "act_previous",
                                 "act_next", "act_previousPage", "act_nextPage", "act_adjust", "act_90Left",
                                 "act_90Right", "act_autoCrop", "act_signIn", "act_help", "act_imageEdit",
                                 "act_sortPages"})
            QVERIFY2(!w.findChild<QAction*>(name)->icon().pixmap(24).isNull(), name);
        QVERIFY(!QPixmap(":images/image_rsc/statusbar/statusBar_admin.png").isNull());

        QVERIFY(!w.ui->act_consume->isVisible());
        QVERIFY(w.ui->act_autoSave->isCheckable() && !w.ui->act_autoSave->isChecked());
        const QList<QAction*> context = w.m_thumbMenu->actions();
        // The thumbnail context menu holds 8 entries: close file first, move-to fifth, a submenu
        // sixth that includes insert-from-scanner, and a checkable, unchecked entry last.
        QCOMPARE(context.size(), 8);
        QCOMPARE(context.at(0), w.ui->act_closeFile);
        QCOMPARE(context.at(4), w.m_actMoveTo);
        QVERIFY(context.at(5)->menu() && context.at(5)->menu()->actions().contains(w.ui->act_insertFromScanner));
        QVERIFY(context.at(7)->isCheckable() && !context.at(7)->isChecked());
        QVERIFY(!w.m_dlgLog->isVisible());

        // the page box takes digits, commas and hyphens only
        QString slash = QStringLiteral("3/12");
        // pos is not checked; validate only needs a variable to take by reference.
        int pos = 0;
        // The box's own "n/m" display text is rejected as input; only page lists such as 1,3-5 are
        // accepted.
        QCOMPARE(w.m_pageEdit->validator()->validate(slash, pos), QValidator::Invalid);
        QString pages = QStringLiteral("1,3-5");
        QCOMPARE(w.m_pageEdit->validator()->validate(pages, pos), QValidator::Acceptable);

        // double-clicking the device status opens the scan log
        QTest::mouseDClick(w.m_statusBar->findChild<QLabel*>("lbl_devSts"), Qt::LeftButton);
        QVERIFY(w.m_dlgLog->isVisible());
    }

    // Columns give the state pushed into the window: whether an image is in the view, the list
    // size and selected item, device online, scanning, administrator, the current item, page count
    // and page index of a multi-page file. Then come the entries that must be enabled and
    // disabled, and the page box's visibility and text. The box reads index + 1 over count, e.g.
    // page 3 of 4 gives "4/4".
    void actionStates_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected"); // index of the selected item, -1 none
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("cur");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("disabled");
        QTest::addColumn<bool>("boxVisible");
        QTest::addColumn<QString>("boxText");

        // With nothing open and no device, only open, insert, the device menu, sign-in, exit,
        // help, about and the toolbar toggle are on.
        QTest::newRow("start") << false << 0 << -1 << false << false << false << -1 << 0 << -1
                               << "act_open,act_insert,menu_device,act_signIn,act_exit,act_help,act_about,act_toolBar"
                               << "act_save,act_saveAs,act_Export,act_closeFile,act_closeAll,act_imageInfo,"
                                  "menu_multiPages,act_previous,act_next,act_first,act_last,act_openPageNum,"
                                  "act_previousPage,act_nextPage,act_firstPage,act_lastPage,act_sortPages,"
                                  "act_imageEdit,act_zoomIn,act_zoomOut,act_fullscreen,act_fitWindowSize,"
                                  "act_fitWindowWidth,act_realSize,act_90Left,act_90Right,act_180,"
                                  "menu_Auto_Image_Size,act_adjust,act_multiRotate,menu_Rotate,act_autoCrop,"
                                  "act_passwordChange,act_signOut,act_log,act_clrCache,act_consume,act_clearRoller,"
                                  "act_acquireInto,act_acquireSingle,act_acquire,act_scannerSettings,"
                                  "act_insertFromScanner,menu_scan,act_device_log,act_driver_log,moveTo"
                               << false << "0/0";
        QTest::newRow("pages, none current")
            << false << 3 << -1 << false << false << false << -1 << 0 << -1
            << "act_previous,act_next,act_first,act_last,act_openPageNum,act_Export,act_closeAll,act_sortPages,"
               "act_multiRotate,menu_Rotate"
            << "act_fullscreen,act_imageInfo,act_closeFile,moveTo,act_save,act_saveAs" << false << "0/0";
        // A single-page image at the first of three items: forward moves are on, backward moves
        // and all multi-page entries are off, and the box stays hidden.
        QTest::newRow("first of three") << true << 3 << -1 << false << false << false << 0 << 1 << 0
                                        << "act_next,act_last,act_save,act_saveAs,act_fullscreen,act_imageInfo,"
                                           "act_zoomIn,act_adjust,menu_Rotate"
                                        << "act_previous,act_first,menu_multiPages,act_previousPage,act_nextPage,"
                                           "act_firstPage,act_lastPage"
                                        << false << "1/1";
        QTest::newRow("last of three") << true << 3 << -1 << false << false << false << 2 << 1 << 0
                                       << "act_previous,act_first,act_save" << "act_next,act_last" << false << "1/1";
        QTest::newRow("multi-page file, first page")
            << true << 3 << -1 << false << false << false << 1 << 4 << 0
            << "menu_multiPages,act_nextPage,act_lastPage,act_saveAs"
            << "act_save,act_previousPage,act_firstPage" << true << "1/4";
        QTest::newRow("multi-page file, last page")
            << true << 3 << -1 << false << false << false << 1 << 4 << 3
            << "act_previousPage,act_firstPage" << "act_nextPage,act_lastPage,act_save" << true << "4/4";
        // While a scan runs with the device online, file, navigation, editing and scanning entries
        // are off, but zooming, fitting, left rotation and save-as stay on.
        QTest::newRow("scanning")
            << true << 3 << 1 << true << true << false << 1 << 4 << 1
            << "act_zoomIn,act_zoomOut,act_90Left,act_saveAs,act_fitWindowSize,act_signIn"
            << "act_open,act_insert,act_Export,act_closeFile,act_closeAll,act_save,act_imageInfo,menu_multiPages,"
               "act_previous,act_next,act_fullscreen,act_sortPages,act_multiRotate,menu_Rotate,menu_device,"
               "act_acquire,menu_scan,act_scannerSettings,act_insertFromScanner,moveTo,"
               "act_imageEdit,act_adjust,act_autoCrop"
            << false << "2/4";
        // Once the device drops mid-scan, file entries come back while scanning and editing stay
        // off, and the page box is shown again.
        QTest::newRow("device gone during scan")
            << true << 3 << 1 << false << true << false << 1 << 4 << 1
            << "act_open,act_Export,act_closeFile,menu_device,moveTo,menu_Rotate,act_fullscreen"
            << "act_acquire,menu_scan,act_scannerSettings,act_acquireSingle,act_imageEdit,act_adjust,act_autoCrop,"
               "act_multiRotate"
            << true << "2/4";
        QTest::newRow("device ready")
            << false << 0 << -1 << true << false << false << -1 << 0 << -1
            << "act_acquire,act_acquireSingle,act_acquireInto,act_scannerSettings,act_insertFromScanner,"
               "menu_scan,act_open"
            << "act_device_log,act_driver_log,act_clearRoller" << false << "0/0";
        QTest::newRow("administrator without device")
            << false << 0 << -1 << false << false << true << -1 << 0 << -1
            << "act_passwordChange,act_signOut,act_log,act_clrCache,act_clearRoller,act_driver_log"
            << "act_signIn,act_device_log" << false << "0/0";
        QTest::newRow("administrator with device")
            << false << 0 << -1 << true << false << true << -1 << 0 << -1 << "act_device_log,act_driver_log"
            << "act_signIn" << false << "0/0";
        QTest::newRow("selection") << false << 3 << 2 << false << false << false << -1 << 0 << -1
                                   << "act_closeFile,moveTo" << "act_saveAs" << false << "0/0";
    }

    void actionStates()
    {
        QFETCH(bool, image);
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(bool, online);
        QFETCH(bool, scanning);
        QFETCH(bool, admin);
        QFETCH(int, cur);
        QFETCH(int, pages);
        QFETCH(int, page);
        QFETCH(QString, enabled);
        QFETCH(QString, disabled);
        QFETCH(bool, boxVisible);
        QFETCH(QString, boxText);

        // The window is shown so that isVisible on the page box reflects the state.
        MainWindow w;
        w.show();
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << pageFile(QStringLiteral("page%1.jpg").arg(i));
        // addItems and selectItem return 0 on success.
        if (count)
            QCOMPARE(w.m_thumb->addItems(files), 0u);
        for (int i = 0; i < count; ++i)
            QCOMPARE(w.m_thumb->selectItem(i, i == selected), 0u);
        // After the list: a new current item loads its own page into the view.
        if (image) {
            // The image is added only after the list, so loading it is not undone by a
            // current-item change.
            ZtImage img = nullptr;
            QCOMPARE(ZtBase_CreateImage(40, 30, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_ORIGIN_TOP, &img), ZT_RESULT_OK);
            QCOMPARE(w.m_view->addImage(img), 0u);
            ZtBase_DestroyImage(img);
        }
        // State is written straight into the members and then recomputed by updateActionStatus,
        // without going through a device or a scan.
        w.m_saneDev.set_online(online);
        w.m_isScanning = scanning;
        w.m_isAdmin = admin;
        w.m_currIndex = cur;
        w.m_multiPageCount = pages;
        w.m_multiIndex = page;
        w.updateActionStatus();

        for (const QString& name : enabled.split(',')) {
            // The rule's word holds for actions with a handler; one without
            // stays disabled whatever the state.
            const bool wired = entryHandled(w, name);
            // entryHandled disconnects the entry, but each entry is checked once and the window is
            // not triggered afterwards.
            QVERIFY2(entryEnabled(w, name) == wired,
                     qPrintable(name + (wired ? " should be enabled" : " has no handler yet and should be disabled")));
        }
        // Disabled entries must be off whether or not they have a handler.
        for (const QString& name : disabled.split(','))
            QVERIFY2(!entryEnabled(w, name), qPrintable(name + " should be disabled"));
        QCOMPARE(w.m_pageEditEntry->isVisible(), boxVisible);
        QCOMPARE(w.m_pageEdit->text(), boxText);
    }

    // scanning, the close-confirmation flag, whether a cached page is in the list and whether an
    // edited page exists elsewhere; then the answer given, the one question expected, and whether
    // the close goes through.
    void closeDecision_data()
    {
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("cachedPage");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("prompt"); // what was asked, empty for nothing
        QTest::addColumn<bool>("closed");

        const QString warning = "Warning|Device is Running!\nPlease finish scanning first.";
        const QString unsaved = "Question|There are pictures that have not been saved.\nAre you sure to close?|yes/no";
        const QString plain = "tips|Are you sure to close?|yes/no";
        // Scanning refuses the close with a warning even when confirmation is off. An unsaved
        // page, cached or edited, turns the plain question into the unsaved one. A box shut with
        // Rejected counts as a refusal.
        const int yes = QMessageBox::Yes, no = QMessageBox::No;
        QTest::newRow("scanning") << true << true << true << true << yes << warning << false;
        QTest::newRow("nothing unsaved, yes") << false << true << false << false << yes << plain << true;
        QTest::newRow("nothing unsaved, no") << false << true << false << false << no << plain << false;
        QTest::newRow("box closed") << false << true << false << false << int(QDialog::Rejected) << plain << false;
        QTest::newRow("cached page, yes") << false << true << true << false << yes << unsaved << true;
        QTest::newRow("edited page elsewhere, no") << false << true << false << true << no << unsaved << false;
        // With confirmation off nothing is asked and the window closes despite the cached and
        // edited pages.
        QTest::newRow("closing for an update") << false << false << true << true << no << "" << true;
        QTest::newRow("closing for an update while scanning") << true << false << false << false << yes << warning
                                                              << false;
    }

    // Every accepted close removes the page cache and is reported; a refused
    // close leaves everything as it was.
    void closeDecision()
    {
        QFETCH(bool, scanning);
        QFETCH(bool, confirm);
        QFETCH(bool, cachedPage);
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(QString, prompt);
        QFETCH(bool, closed);

        useFakeLibrary(true);
        MainWindow w;
        w.show();
        // The manager must exist, or the close report checked below could not be sent.
        QTRY_VERIFY(w.m_versionDll); // made off the GUI thread
        // The cache path lies under the sandbox because HOME and the XDG variables were
        // redirected.
        const QString cache = Dialog_ClrCache::getCachePath();
        QVERIFY2(cache.startsWith(m_sandbox.path()) && cache.endsWith("/Cache/"), qPrintable(cache));
        QVERIFY(QDir().mkpath(cache));
        // The page is created in the cache on every row; only cachedPage puts it into the list.
        QFile page(cache + "0f0e2a9c-1d3b-4c5e-8f70-123456789abc.jpg");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.close();
        QStringList items{pageFile("a.jpg")};
        if (cachedPage)
            items << page.fileName();
        QCOMPARE(w.m_thumb->addItems(items), 0u);
        w.m_isScanning = scanning;
        w.m_confirmClose = confirm;
        w.m_isModified = modified;
        m_answer = answer;

        // close returns whether the window accepted the close event.
        QCOMPARE(w.close(), closed);
        QCOMPARE(m_prompts, prompt.isEmpty() ? QStringList{} : QStringList{prompt});
        // The whole cache directory goes only with an accepted close.
        QCOMPARE(QFileInfo::exists(cache), !closed);
        QCOMPARE(calls().contains("PostUserCloseInfo|mgr|Scanner"), closed);
        // Closing must leave the confirmation flag as it was, whatever the outcome.
        QCOMPARE(w.m_confirmClose, confirm);
        // Refused closes leave the cache behind, so it is removed here for the next row.
        QDir(cache).removeRecursively();
    }

    // A document closed, the list emptied or the window closed while its
    // PDF page is drawn for the view and for its thumbnail: both drawing
    // processes end at once, not at their roads' CPU-time limits (the
    // window's close ends them before the program waits for its threads).
    void closingEndsThePagesBeingDrawn_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("the document closed") << "act_closeFile";
        QTest::newRow("Close all") << "act_closeAll";
        QTest::newRow("File > Exit") << "act_exit";
    }
    // Two drawing processes are expected because the slow PDF is current both in the view and in
    // its thumbnail.
    void closingEndsThePagesBeingDrawn()
    {
        QFETCH(QString, command);
        QString left; // (none left over from a case before)
        // Fails if a process from an earlier row is still drawing, which would spoil the count
        // below.
        QVERIFY2(kvtest::noDrawingLeft(&left), qPrintable(left));
        const QString slow = pageFile("slow.pdf");
        QFile pdf(slow);
        // pageFile created slow.pdf empty; the slow PDF's bytes are written into it.
        QVERIFY(pdf.open(QIODevice::WriteOnly) && pdf.write(kvtest::slowPdf()) > 0);
        pdf.close();
        const QString other = pageFile("other.png");
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        QVERIFY(picture.save(other));
        MainWindow w;
        w.show();
        // Confirmation is off so that File > Exit closes without asking, which the empty prompt
        // list then checks.
        w.m_confirmClose = false;
        QCOMPARE(w.m_thumb->addItems({slow, other}), 0u);
        QCOMPARE(w.m_thumb->setCurrItem(0), 0u);
        // Waits up to 10 s until both processes are busy, so the command arrives in the middle of
        // drawing.
        QTRY_VERIFY_WITH_TIMEOUT(kvtest::drawingProcesses().size() == 2 && kvtest::drawingBusily(), 10000);
        auto* action = w.findChild<QAction*>(command);
        QVERIFY(action && action->isEnabled());
        action->trigger();
        // 3 s is the bound for both processes to end after the command.
        QVERIFY2(kvtest::drawingEndsWithin(3000), qPrintable(kvtest::drawingProcessesDescribed()));
        QCOMPARE(m_prompts, QStringList());
        int count = -1;
        w.m_thumb->getItemCount(&count);
        // Closing the document leaves other.png (1 item), Close all leaves 0, and Exit leaves both
        // items because only the window closes.
        QCOMPARE(count, command == "act_closeFile" ? 1 : command == "act_closeAll" ? 0 : 2);
        QCOMPARE(w.isVisible(), command != "act_exit");
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
