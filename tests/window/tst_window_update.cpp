// The window's update and feedback commands with the real version library
// beside it and the stand-in server: the commands are offered, closing for an
// update never loses unsaved pages without asking, and the runner is started
// only once the window may close. The window keeps answering while the
// commands wait on the server or on dpkg-deb, and says so when the
// installation has no update service at all.
#include "Dialog_Feedback.h"
#include "Dialog_updateProgress.h"
#include "Dialog_upgrade.h"
#include "Dialog_ClrCache.h"
#include "LoopGaps.h"
#include "QueuedInput.h"
#include "MainWindow.h"
#include "UpdateTestEnv.h"
#include "ZtUpdateCheck.h"
#include "ZtImgThumb.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <memory>

class TestWindowUpdate : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<UpdateTestEnv> m_env;
    QString m_runnerFolder;

    QString argsFile() const { return m_runnerFolder + "/args"; }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/libKvVersion.so"),
                 "the window loads the version library from beside its executable");
        qApp->setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        m_env = std::make_unique<UpdateTestEnv>();
        QVERIFY(m_env->init());
        qputenv("KVSANE_SCRIPT", m_env->env.path("no-such.script").toUtf8()); // no scanner
        m_runnerFolder = m_env->env.path("install");
        QDir().mkpath(m_runnerFolder);
        QVERIFY(UpdateTestEnv::installRunner(m_runnerFolder));
        const QByteArray package = m_env->makeDeb("scanner-driver-kivora", "1.3.0.0", 2000);
        m_env->setVersions({UpdateTestEnv::entry("1.3.0.0", m_env->servePackage("k.deb", package),
                                                 UpdateTestEnv::md5(package), package.size())});
        m_env->onDialog = [](QDialog* dialog) {
            if (auto* upgrade = qobject_cast<Dialog_upgrade*>(dialog)) {
                upgrade->findChild<QPushButton*>("pbtn_upgrade")->click();
                return upgrade->result();
            }
            if (auto* progress = qobject_cast<Dialog_updateProgress*>(dialog)) {
                if (!QTest::qWaitFor([&] { return progress->result() == QDialog::Accepted; }, 15000))
                    qWarning("the dialog did not get there in time");
                return progress->result();
            }
            return int(QDialog::Rejected);
        };
    }

    void cleanup()
    {
        m_env.reset();
        ZtUpdateCheck::setPackageReader("/usr/bin/dpkg-deb");
    }

    // Types the feedback form and submits it.
    static int submitFeedback(QDialog* dialog)
    {
        auto* form = qobject_cast<Dialog_Feedback*>(dialog);
        if (!form)
            return int(QDialog::Rejected);
        form->show();
        if (!QTest::qWaitForWindowExposed(form))
            qWarning("the feedback form was not shown");
        form->findChild<QTextEdit*>("textEdit")->setPlainText("Works well");
        auto* contact = form->findChild<QLineEdit*>("lineEdit");
        contact->setText("me@example.org");
        contact->setFocus();
        form->findChild<QPushButton*>("pbtn_submit")->click();
        return int(QDialog::Rejected);
    }

    void commandsOffered()
    {
        MainWindow w;
        QTRY_VERIFY(w.m_versionDll); // the binding is made off the GUI thread
        w.updateActionStatus();
        QVERIFY(w.ui->actionact_update->isVisible());
        QVERIFY(w.ui->actionact_update->isEnabled());
        QVERIFY(w.ui->act_feedback->isVisible());
        QVERIFY(w.ui->act_feedback->isEnabled());
    }

    void closeForUpdate_data()
    {
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("started");

        QTest::newRow("nothing unsaved") << false << int(QMessageBox::No) << false << true;
        QTest::newRow("unsaved pages kept") << true << int(QMessageBox::No) << true << false;
        QTest::newRow("unsaved pages given up") << true << int(QMessageBox::Yes) << true << true;
    }

    void closeForUpdate()
    {
        QFETCH(bool, unsaved);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, started);

        MainWindow w;
        QTRY_VERIFY(w.m_versionDll);
        w.m_runnerFolder = m_runnerFolder;
        w.show();
        const QString cache = Dialog_ClrCache::getCachePath();
        QVERIFY(QDir().mkpath(cache));
        if (unsaved) {
            QFile page(cache + "0f0e2a9c-1d3b-4c5e-8f70-123456789abc.jpg");
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.close();
            QCOMPARE(w.m_thumb->addItems({page.fileName()}), 0u);
        }
        m_env->answer = QMessageBox::StandardButton(answer);

        w.ui->actionact_update->trigger();

        const QStringList questions = m_env->prompts.filter(QRegularExpression("^question\\|"));
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked)
            QVERIFY(questions.first().startsWith("question|Question|There are pictures that have not been saved."));
        // The window's own closing question is never asked on this road.
        QVERIFY(!m_env->prompts.contains("dialog|QMessageBox"));
        QCOMPARE(w.isVisible(), !started);
        QCOMPARE(QFileInfo::exists(cache), !started);
        QCOMPARE(w.m_confirmClose, !started);
        if (started) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(argsFile()), 10000);
            const QStringList args = UpdateTestEnv::runnerArgs(m_runnerFolder);
            QCOMPARE(args.mid(0, 2), (QStringList{"-type=upgrade", "-appName=Scanner"}));
        } else {
            QVERIFY(!QFileInfo::exists(argsFile()));
        }
        QDir(cache).removeRecursively();
    }

    void feedback()
    {
        MainWindow w;
        QTRY_VERIFY(w.m_versionDll);
        m_env->onDialog = submitFeedback;
        w.ui->act_feedback->trigger();
        QCOMPARE(m_env->prompts, (QStringList{"dialog|Dialog_Feedback", "information|tip|submit succeed."}));
        bool found = false;
        for (const QJsonObject& r : m_env->server->requests())
            found |= r.value("path").toString() == "/api/recode"
                     && KvTestServer::jsonValue(r, "content").toString() == "Works well";
        QVERIFY(found);
    }

    // With no update server in the installation settings (as shipped) both
    // commands say that no update service is set up: nothing is wrong with
    // the network, and nothing is sent.
    void noUpdateService_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("prompts");
        QTest::newRow("check for updates")
            << "update"
            << QStringList{"information|tip|This installation has no update service set up, so no update can be "
                           "looked for."};
        QTest::newRow("feedback")
            << "feedback"
            << QStringList{"dialog|Dialog_Feedback",
                           "information|tip|This installation has no update service set up, so feedback cannot "
                           "be sent."};
    }

    void noUpdateService()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, prompts);
        m_env->env.writeInstallIni("");
        MainWindow w;
        QTRY_VERIFY(w.m_versionDll);
        QVERIFY(w.ui->actionact_update->isVisible());
        m_env->onDialog = submitFeedback;
        m_env->server->clearRequests();
        (command == "update" ? w.ui->actionact_update : w.ui->act_feedback)->trigger();
        QCOMPARE(m_env->prompts, prompts);
        QCOMPARE(m_env->server->requests().size(), 0);
    }

    // While a command waits on a server that accepts and never answers, or on
    // a slow dpkg-deb or dpkg, the window takes input (queued as a window
    // system queues it, once the slow wait has begun) and acts on it at once:
    // a click opens the File menu, typing goes into the feedback form. The
    // cursor is busy, and the command cannot be started again (the update
    // action is off; the feedback form's submit and cancel are off and it
    // does not close); afterwards it can.
    void windowTakesInputWhileWaiting_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::addColumn<QString>("message"); // the last prompt
        QTest::newRow("version list from a silent server")
            << "list" << "warning|tip|The update service could not be reached, so no update could be looked for. "
                         "Check the network connection and try again later.";
        QTest::newRow("package checked by a slow dpkg-deb") << "dpkg-deb" << "";
        QTest::newRow("installed version told by a slow dpkg") << "dpkg" << "";
        QTest::newRow("feedback to a silent server")
            << "feedback" << "critical|error|submit failed.\nThe update service did not answer. Check the network "
                             "connection and submit again later.";
    }

    void windowTakesInputWhileWaiting()
    {
        QFETCH(QString, wait);
        QFETCH(QString, message);
        if (wait == "dpkg") {
            // Without reports the window's own question is the only one that
            // asks the package tool (a report asks it for the version it sends).
            m_env->server->setRoute("/api/ver/setting", QJsonObject{{"json", QJsonObject{{"code", 1}}}});
        }
        MainWindow w;
        QVERIFY(prepareWait(wait, w));
        const bool feedback = wait == "feedback";
        // The package tools tell when they start and end: the input is given
        // once the slow one runs and must be acted on before it ends, not
        // by whatever loop runs after it (the download's, say).
        auto slowWaitBegun = [&]() {
            if (wait == "dpkg-deb")
                return QFileInfo::exists(readerStarted());
            if (wait == "dpkg")
                return QFileInfo::exists(dpkgStarted());
            return true;
        };
        auto slowWaitOver = [&]() {
            if (wait == "dpkg-deb")
                return QFileInfo::exists(readerEnded());
            if (wait == "dpkg")
                return QFileInfo::exists(dpkgEnded());
            return false;
        };
        QAction* action = feedback ? w.ui->act_feedback : w.ui->actionact_update;
        auto form = [&]() { return w.findChild<Dialog_Feedback*>(); };
        // The command that must not start again: the update action, or the
        // feedback form's submit button (and its cancel).
        auto commandEnabled = [&]() {
            if (!feedback)
                return w.ui->actionact_update->isEnabled();
            return form() && (form()->findChild<QPushButton*>("pbtn_submit")->isEnabled()
                              || form()->findChild<QPushButton*>("pbtn_cancel")->isEnabled());
        };

        int enabledTicks = 0;
        int busyTicks = 0;
        int step = 0; // 0: input not yet given, 1: given, 2: acted on
        // The feedback command waits from its submit on; until then the form
        // is being shown and filled in (slow on a busy machine), and input
        // given then would not fall into the wait.
        auto waiting = [&]() {
            return !feedback
                   || (form() && form()->findChild<QLineEdit*>("lineEdit")->text().startsWith("me@example.org"));
        };
        const kvtest::LoopGaps gaps = kvtest::measureLoopGaps([&] { action->trigger(); }, [&] {
            if (!waiting())
                return;
            enabledTicks += commandEnabled() ? 1 : 0;
            busyTicks += QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
            if (step == 0 && slowWaitBegun()) {
                step = 1;
                if (feedback) {
                    form()->close(); // stays open while its answer is awaited
                    kvtest::queueTyping(form(), "x");
                } else {
                    // Qt emits triggered even for an action that is off:
                    // the command itself must refuse a second wait.
                    action->trigger();
                    const QRect title = w.menuBar()->actionGeometry(w.ui->menu_file->menuAction());
                    kvtest::queueClick(w.menuBar(), title.center());
                }
            } else if (step == 1) {
                const bool actedOn = feedback ? form()->findChild<QLineEdit*>("lineEdit")->text() == "me@example.orgx"
                                              : w.ui->menu_file->isVisible();
                if (actedOn && slowWaitOver()) {
                    step = 3; // only after the wait
                } else if (actedOn) {
                    step = 2;
                    if (feedback)
                        QVERIFY(form()->isVisible());
                    else
                        kvtest::queueKey(w.ui->menu_file, Qt::Key_Escape);
                }
            }
        });

        if (!feedback) // the trigger while it waited started no second update
            QCOMPARE(versionListRequests(), 1);
        // It did wait, longer than the loop may stand still: a window that
        // waited on its GUI thread would hold the loop for the whole wait; a
        // loaded machine under the sanitizers may leave a turning loop still
        // for a second.
        QVERIFY2(gaps.took > 3500, qPrintable(QString::number(gaps.took)));
        QVERIFY2(gaps.maxGap < 3000, qPrintable(QString("the event loop stood still for %1 ms").arg(gaps.maxGap)));
        QCOMPARE(step, 2);
        QVERIFY(busyTicks > 0);
        QCOMPARE(enabledTicks, 0);
        QVERIFY(action->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
        if (message.isEmpty()) {
            // The check passed and the runner was started.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(argsFile()), 10000);
        } else {
            QCOMPARE(m_env->prompts.last(), message);
        }
    }

    // Closing the window while the update command waits ends the command
    // when the wait ends (within the request's or dpkg-deb's own bound):
    // nothing more is asked, nothing downloaded or started. The window is
    // closed once the wait named has begun.
    void closedWhileWaiting_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::newRow("version list from a silent server") << "list";
        QTest::newRow("package checked by a slow dpkg-deb") << "dpkg-deb";
    }

    void closedWhileWaiting()
    {
        QFETCH(QString, wait);
        auto w = std::make_unique<MainWindow>();
        QVERIFY(prepareWait(wait, *w));
        auto dialogs = m_env->onDialog;
        m_env->onDialog = [dialogs](QDialog* dialog) {
            if (qobject_cast<QMessageBox*>(dialog))
                return int(QMessageBox::Yes); // the closing question
            return dialogs(dialog);
        };
        bool closed = false;
        int promptsAtClose = -1;
        const kvtest::LoopGaps gaps = kvtest::measureLoopGaps([&] { w->ui->actionact_update->trigger(); }, [&] {
            if (!closed && (wait != "dpkg-deb" || QFileInfo::exists(readerStarted()))) {
                closed = true;
                promptsAtClose = m_env->prompts.size();
                w->close();
            }
        });
        QVERIFY(closed);
        QVERIFY(!w->isVisible());
        QVERIFY2(gaps.took < 12000, qPrintable(QString::number(gaps.took)));
        // Only the closing question was asked.
        QCOMPARE(m_env->prompts.size(), promptsAtClose + 1);
        QCOMPARE(m_env->prompts.last(), QStringLiteral("dialog|QMessageBox"));
        QVERIFY(!QApplication::overrideCursor());
        w.reset();
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(argsFile()));
    }

private:
    // Made by the slow dpkg-deb and the slow dpkg when they start and when
    // their wait is over.
    QString readerStarted() const { return m_env->env.path("slow-dpkg-deb-started"); }
    QString readerEnded() const { return m_env->env.path("slow-dpkg-deb-ended"); }
    QString dpkgStarted() const { return m_env->env.path("slow-dpkg-started"); }
    QString dpkgEnded() const { return m_env->env.path("slow-dpkg-ended"); }

    int versionListRequests() const
    {
        int count = 0;
        for (const QJsonObject& r : m_env->server->requests())
            count += r.value("path").toString() == "/api/ver";
        return count;
    }

    // Sets up the wait of a command: a silent server route, or a slow package
    // tool; then binds the window to the library and shows it.
    bool prepareWait(const QString& wait, MainWindow& w)
    {
        const QJsonObject silent{{"silent", true}};
        if (wait == "list")
            m_env->server->setRoute("/api/ver", silent);
        else if (wait == "feedback")
            m_env->server->setRoute("/api/recode", silent);
        else if (wait == "dpkg-deb") {
            // Tells the package's fields, but slowly.
            const QString reader = m_env->env.path("slow-dpkg-deb");
            QFile f(reader);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write("#!/bin/sh\n: > \"$0-started\"\nsleep 4\n: > \"$0-ended\"\nprintf 'Package: scanner-driver-kivora\\nVersion: "
                    "1.3.0.0\\n'\n");
            f.close();
            if (!f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                return false;
            ZtUpdateCheck::setPackageReader(reader);
        }
        if (!QTest::qWaitFor([&] { return w.m_versionDll != nullptr; }, 5000))
            return false;
        w.m_runnerFolder = m_runnerFolder;
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        if (wait == "dpkg") {
            // The installed version, told slowly by the package tool on PATH.
            QFile f(m_env->env.path("bin/dpkg"));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            f.write("#!/bin/sh\n: > '" + dpkgStarted().toUtf8() + "'\nsleep 4\n: > '" + dpkgEnded().toUtf8()
                    + "'\nexec /bin/cat \"$FAKE_DPKG_OUTPUT\"\n");
        }
        if (wait == "feedback")
            m_env->onDialog = submitFeedback;
        return true;
    }
};

QTEST_MAIN(TestWindowUpdate)
#include "tst_window_update.moc"
