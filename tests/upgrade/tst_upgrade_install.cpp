// The runner's installation mode: the package check and install step with a
// stand-in privilege agent, waiting for the application of this user only,
// the installation window, and the whole flow with a stand-in application.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

#include "MainWindow.h"
#include "UpgradeArgs.h"
#include "UpgradeFlow.h"
#include "UpgradeSystem.h"
#include "UpgradeTestEnv.h"

namespace {

PackageCheck checkOf(const QString& file, const QString& version)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    PackageCheck check;
    check.md5 = QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
    check.size = quint64(f.size());
    check.version = version;
    return check;
}

} // namespace

class TestUpgradeInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void installStep_data();
    void installStep();
    void appIsRun_data();
    void appIsRun();
    void appIsRunWithRealProcess();
    void windowStaysWhileInstalling();
    void flow_data();
    void flow();

private:
    UpgradeTestEnv m_env;
    QString m_package; // scanner-driver-kivora 2.0.0-1
};

void TestUpgradeInstall::initTestCase()
{
    Q_INIT_RESOURCE(Upgrade);
    QVERIFY(m_env.init());
    QDir().mkpath(m_env.path("cfg/with blank 'quote\" $x"));
    m_package = m_env.path("cfg/2.0.0.deb");
    QVERIFY(m_env.makeDeb(m_package, "scanner-driver-kivora", "1:2.0.0-1"));
}

void TestUpgradeInstall::init()
{
    QVERIFY(m_env.init());
    m_env.clearPkexecArgs();
}

void TestUpgradeInstall::installStep_data()
{
    QTest::addColumn<QString>("package");  // "" = the fixture package; else made with (name, version)
    QTest::addColumn<QString>("debName");
    QTest::addColumn<QString>("debVersion");
    QTest::addColumn<QString>("offered");   // the version the application verified
    QTest::addColumn<QString>("md5");       // "" = the right one; "UPPER" = the right one in capitals
    QTest::addColumn<qint64>("sizeDelta");
    QTest::addColumn<QByteArray>("agentExit"); // "missing": no agent on PATH
    QTest::addColumn<bool>("agentRuns");
    QTest::addColumn<bool>("result");
    const QString fixture;
    QTest::newRow("verified package installed") << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("0")
                                                << true << true;
    QTest::newRow("full Debian version offered") << fixture << "" << "" << "1:2.0.0-1" << "" << qint64(0)
                                                 << QByteArray("0") << true << true;
    QTest::newRow("MD5 in capitals") << fixture << "" << "" << "2.0.0" << "UPPER" << qint64(0) << QByteArray("0")
                                     << true << true;
    QTest::newRow("path with blank, quotes and $")
        << "cfg/with blank 'quote\" $x/2.0.0.deb" << "scanner-driver-kivora" << "2.0.0" << "2.0.0" << ""
        << qint64(0) << QByteArray("0") << true << true;
    QTest::newRow("agent declined") << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("126") << true
                                    << false;
    QTest::newRow("package tool failed") << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("1")
                                         << true << false;
    QTest::newRow("no agent") << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("missing") << false
                              << false;
    QTest::newRow("MD5 differs") << fixture << "" << "" << "2.0.0" << "0123456789abcdef0123456789abcdef" << qint64(0)
                                 << QByteArray("0") << false << false;
    QTest::newRow("size differs") << fixture << "" << "" << "2.0.0" << "" << qint64(1) << QByteArray("0") << false
                                  << false;
    QTest::newRow("another version than offered") << fixture << "" << "" << "2.0.1" << "" << qint64(0)
                                                  << QByteArray("0") << false << false;
    QTest::newRow("another package") << "other.deb" << "evil-tools" << "2.0.0" << "2.0.0" << "" << qint64(0)
                                     << QByteArray("0") << false << false;
    QTest::newRow("not a package") << "junk.deb" << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("0") << false
                                   << false;
    QTest::newRow("no such file") << "gone.deb" << "" << "" << "2.0.0" << "0123456789abcdef0123456789abcdef"
                                  << qint64(10) << QByteArray("0") << false << false;
}

void TestUpgradeInstall::installStep()
{
    QFETCH(QString, package);
    QFETCH(QString, debName);
    QFETCH(QString, debVersion);
    QFETCH(QString, offered);
    QFETCH(QString, md5);
    QFETCH(qint64, sizeDelta);
    QFETCH(QByteArray, agentExit);
    QFETCH(bool, agentRuns);
    QFETCH(bool, result);

    QString path = m_package;
    if (!package.isEmpty()) {
        path = m_env.path(package);
        if (!debName.isEmpty())
            QVERIFY(m_env.makeDeb(path, debName.toUtf8(), debVersion.toUtf8()));
        else if (package == "junk.deb")
            QVERIFY(UpgradeTestEnv::write(path, "!<arch>\nnot really\n", false));
    }
    PackageCheck check = checkOf(path, offered);
    if (md5 == "UPPER")
        check.md5 = check.md5.toUpper();
    else if (!md5.isEmpty())
        check.md5 = md5;
    check.size += sizeDelta;
    if (agentExit == "missing")
        qputenv("PATH", m_env.path("empty").toUtf8());
    else
        qputenv("FAKE_PKEXEC_EXIT", agentExit);

    QCOMPARE(MainWindow::Upgrade(path.toStdString(), check), result);
    if (agentRuns) {
        // The package tool by its absolute path, the package as one
        // argument after "--", exactly as received.
        QCOMPARE(m_env.pkexecArgs(), (QStringList { "/usr/bin/dpkg", "-i", "--", path }));
    } else {
        QCOMPARE(m_env.pkexecArgs(), QStringList { "<not run>" });
    }
}

void TestUpgradeInstall::appIsRun_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QStringList>("processes"); // "pid uid exe"
    QTest::addColumn<bool>("running");
    const QString me = QString::number(getuid());
    const QString other = QString::number(getuid() + 1000);
    const QString app = m_env.path("inst/KivoraScan");
    QTest::newRow("this user's application") << "Scanner" << QStringList { "7 " + me + " /usr/bin/bash",
                                                                            "8 " + me + " " + app }
                                             << true;
    QTest::newRow("another user's application only") << "Scanner" << QStringList { "8 " + other + " " + app } << false;
    QTest::newRow("replaced while running") << "Scanner" << QStringList { "9 " + me + " " + app + " (deleted)" }
                                            << true;
    QTest::newRow("same name elsewhere") << "Scanner" << QStringList { "9 " + me + " /tmp/x/KivoraScan" } << false;
    QTest::newRow("longer name") << "Scanner" << QStringList { "9 " + me + " " + app + "Old" } << false;
    QTest::newRow("other application name") << "scanner" << QStringList { "8 " + me + " " + app } << false;
    QTest::newRow("nothing running") << "Scanner" << QStringList() << false;
}

void TestUpgradeInstall::appIsRun()
{
    QFETCH(QString, appName);
    QFETCH(QStringList, processes);
    QFETCH(bool, running);
    QTemporaryDir proc(m_env.path("proc-XXXXXX"));
    QDir().mkpath(proc.path() + "/self");
    for (const QString& p : processes) {
        const QStringList f = p.split(' ');
        const QString folder = proc.path() + "/" + f[0];
        QDir().mkpath(folder);
        QVERIFY(UpgradeTestEnv::write(folder + "/status",
                                      "Name:\tx\nUid:\t" + f[1].toUtf8() + "\t0\t0\t0\nGid:\t0\n", false));
        QVERIFY(QFile::link(f.mid(2).join(' '), folder + "/exe"));
    }
    QCOMPARE(AppIsRun(appName.toStdString(), proc.path()), running);
}

void TestUpgradeInstall::appIsRunWithRealProcess()
{
    QProcess app;
    app.start(m_env.standInApp(), { "60" });
    QVERIFY(app.waitForStarted());
    QVERIFY(AppIsRun("Scanner"));
    QVERIFY(!AppIsRun("Other"));
    app.kill();
    QVERIFY(app.waitForFinished());
    QVERIFY(!AppIsRun("Scanner"));
}

void TestUpgradeInstall::windowStaysWhileInstalling()
{
    qputenv("FAKE_PKEXEC_GATE", m_env.path("gate").toUtf8());
    MainWindow window("Scanner", m_package.toStdString(), checkOf(m_package, "2.0.0"));
    QSignalSpy done(&window, &MainWindow::closeWnd);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QString("Installation"));
    QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
    // The agent is busy: the window manager's close is refused.
    QTRY_VERIFY(QFile::exists(m_env.path("pkexec-args")));
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(UpgradeTestEnv::write(m_env.path("gate"), "go", false));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(window.isInstallSuccess());
}

void TestUpgradeInstall::flow_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<int>("appSeconds");        // the stand-in application runs this long first (0: not at all)
    QTest::addColumn<QByteArray>("agentExit");
    QTest::addColumn<bool>("restartedByAgent"); // the application is running again after the install
    QTest::addColumn<QString>("appAtInstall");  // what the agent saw of the stand-in application
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("launched");
    QTest::newRow("waits, installs, restarts") << "Scanner" << 1 << QByteArray("0") << false << "gone" << true << true;
    QTest::newRow("already running again") << "Scanner" << 0 << QByteArray("0") << true << "" << true << false;
    QTest::newRow("install failed") << "Scanner" << 0 << QByteArray("126") << false << "" << false << false;
    QTest::newRow("other application: no wait, no restart")
        << "Other" << 60 << QByteArray("0") << false << "alive" << true << false;
}

void TestUpgradeInstall::flow()
{
    QFETCH(QString, appName);
    QFETCH(int, appSeconds);
    QFETCH(QByteArray, agentExit);
    QFETCH(bool, restartedByAgent);
    QFETCH(QString, appAtInstall);
    QFETCH(bool, success);
    QFETCH(bool, launched);
    qputenv("FAKE_PKEXEC_EXIT", agentExit);
    if (restartedByAgent)
        qputenv("FAKE_PKEXEC_START", m_env.standInApp().toUtf8());
    QProcess app;
    if (appSeconds > 0) {
        app.start(m_env.standInApp(), { QString::number(appSeconds) });
        QVERIFY(app.waitForStarted());
        qputenv("FAKE_PKEXEC_WATCH", QByteArray::number(app.processId()));
    }
    const PackageCheck check = checkOf(m_package, "2.0.0");
    const UpgradeArgs args = UpgradeArgs::parse(
        std::vector<std::string> { "-type=upgrade", "-appName=" + appName.toStdString(),
                                   "-pkgpath=" + m_package.toStdString(), "-md5=" + check.md5.toStdString(),
                                   "-size=" + std::to_string(check.size), "-version=2.0.0" });
    QCOMPARE(args.mode(), UpgradeArgs::Mode::Upgrade);
    QList<bool> reported;
    UpgradeFlow::setReporter([&](bool ok) { reported << ok; });
    QCOMPARE(UpgradeFlow::run(args), 0);
    UpgradeFlow::setReporter(nullptr);

    QCOMPARE(reported, QList<bool> { success });
    QCOMPARE(m_env.pkexecArgs(), (QStringList { "/usr/bin/dpkg", "-i", "--", m_package }));
    QCOMPARE(m_env.watched(), appAtInstall);
    if (launched)
        QTRY_VERIFY(QFile::exists(m_env.path("inst/launched")));
    // A launch that should not happen would have been started by now, since
    // the flow starts it before it returns.
    if (!launched) {
        QTest::qWait(200);
        QVERIFY(!QFile::exists(m_env.path("inst/launched")));
    }
    QFile pid(m_env.path("pkexec-args.pid"));
    if (pid.open(QIODevice::ReadOnly))
        ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
    }
}

QTEST_MAIN(TestUpgradeInstall)
#include "tst_upgrade_install.moc"
