// The window's update and feedback commands with the real version library
// beside it and the stand-in server: the commands are offered, closing for an
// update never loses unsaved pages without asking, and the runner is started
// only once the window may close.
#include "Dialog_Feedback.h"
#include "Dialog_updateProgress.h"
#include "Dialog_upgrade.h"
#include "Dialog_ClrCache.h"
#include "MainWindow.h"
#include "UpdateTestEnv.h"
#include "ZtImgThumb.h"
#include "ui_mainwindow.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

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

    void cleanup() { m_env.reset(); }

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
        m_env->onDialog = [](QDialog* dialog) {
            auto* form = qobject_cast<Dialog_Feedback*>(dialog);
            if (!form)
                return int(QDialog::Rejected);
            form->findChild<QTextEdit*>("textEdit")->setPlainText("Works well");
            form->findChild<QLineEdit*>("lineEdit")->setText("me@example.org");
            form->findChild<QPushButton*>("pbtn_submit")->click();
            return int(QDialog::Rejected);
        };
        w.ui->act_feedback->trigger();
        QCOMPARE(m_env->prompts, (QStringList{"dialog|Dialog_Feedback", "information|tip|submit succeed."}));
        bool found = false;
        for (const QJsonObject& r : m_env->server->requests())
            found |= r.value("path").toString() == "/api/recode"
                     && KvTestServer::jsonValue(r, "content").toString() == "Works well";
        QVERIFY(found);
    }
};

QTEST_MAIN(TestWindowUpdate)
#include "tst_window_update.moc"
