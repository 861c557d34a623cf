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
#include "MainWindow.h"
#include "UpdateTestEnv.h"
#include "ZtUpdateCheck.h"
#include "ZtImgThumb.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>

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
        form->findChild<QTextEdit*>("textEdit")->setPlainText("Works well");
        form->findChild<QLineEdit*>("lineEdit")->setText("me@example.org");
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
    // a slow dpkg-deb, the window's event loop keeps turning (a timer keeps
    // ticking), the cursor is busy and the command cannot be started again;
    // afterwards it can.
    void windowAnswersWhileWaiting_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::addColumn<QString>("message"); // the last prompt
        QTest::newRow("version list from a silent server")
            << "list" << "warning|tip|The update service could not be reached, so no update could be looked for. "
                         "Check the network connection and try again later.";
        QTest::newRow("package checked by a slow dpkg-deb") << "dpkg-deb" << "";
        QTest::newRow("installed version told by a slow dpkg") << "dpkg" << "";
        QTest::newRow("feedback to a silent server") << "feedback" << "critical|error|submit failed.";
    }

    void windowAnswersWhileWaiting()
    {
        QFETCH(QString, wait);
        QFETCH(QString, message);
        const QJsonObject silent{{"silent", true}};
        if (wait == "list")
            m_env->server->setRoute("/api/ver", silent);
        else if (wait == "feedback")
            m_env->server->setRoute("/api/recode", silent);
        else if (wait == "dpkg-deb") {
            // Tells the package's fields, but slowly.
            const QString reader = m_env->env.path("slow-dpkg-deb");
            QFile f(reader);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nsleep 3\nprintf 'Package: scanner-driver-kivora\\nVersion: 1.3.0.0\\n'\n");
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            ZtUpdateCheck::setPackageReader(reader);
        }
        MainWindow w;
        QTRY_VERIFY(w.m_versionDll);
        w.m_runnerFolder = m_runnerFolder;
        w.show();
        if (wait == "dpkg") {
            // The installed version, told slowly by the package tool on PATH.
            QFile f(m_env->env.path("bin/dpkg"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("#!/bin/sh\nsleep 3\nexec /bin/cat \"$FAKE_DPKG_OUTPUT\"\n");
        }
        if (wait == "feedback")
            m_env->onDialog = submitFeedback;
        QAction* action = wait == "feedback" ? w.ui->act_feedback : w.ui->actionact_update;
        // The command that must not start again: the update action, or the
        // feedback form's submit button.
        auto commandEnabled = [&]() {
            if (wait != "feedback")
                return w.ui->actionact_update->isEnabled();
            auto* form = w.findChild<Dialog_Feedback*>();
            return form && form->findChild<QPushButton*>("pbtn_submit")->isEnabled();
        };

        int enabledTicks = 0;
        int busyTicks = 0;
        const kvtest::LoopGaps gaps = kvtest::measureLoopGaps([&] { action->trigger(); }, [&] {
            enabledTicks += commandEnabled() ? 1 : 0;
            busyTicks += QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        const qint64 took = gaps.took;
        const qint64 maxGap = gaps.maxGap;

        QVERIFY2(took > 2500, qPrintable(QString::number(took))); // it did wait
        QVERIFY2(maxGap < 1000, qPrintable(QString("the event loop stood still for %1 ms").arg(maxGap)));
        QVERIFY(busyTicks > 0);
        QCOMPARE(enabledTicks, 0);
        QVERIFY(action->isEnabled());
        if (message.isEmpty()) {
            // The check passed and the runner was started.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(argsFile()), 10000);
        } else {
            QCOMPARE(m_env->prompts.last(), message);
        }
    }
};

QTEST_MAIN(TestWindowUpdate)
#include "tst_window_update.moc"
