// The runner's installation mode: the package check, then the install step
// (the tests' build) through a stand-in privilege agent with a stand-in
// package tool, waiting for the application of this user only, the
// installation window, and the whole flow with a stand-in application.
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

#include "MainWindow.h"
#include "UpgradeArgs.h"
#include "UpgradeFlow.h"
#include "UpgradeSystem.h"
#include "UpgradeTestEnv.h"
#include "ZtPackageVersion.h"

Q_DECLARE_METATYPE(AppWatch)

namespace {

// The runner's log files in `folder`, oldest first, as one text.
QByteArray runnerLog(const QString& folder)
{
    const QDir logs(folder);
    QByteArray all;
    for (const QString& name : logs.entryList(QDir::Files, QDir::Name)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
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
    void scriptWordsShownAndLogged_data();
    void scriptWordsShownAndLogged();
    void appIsRun_data();
    void appIsRun();
    void appIsRunWithRealProcess();
    void waitForAppEnd_data();
    void waitForAppEnd();
    void windowStaysWhileInstalling();
    void windowSaysItWaitsForLock();
    void lockWaitGivenUp();
    void flow_data();
    void flow();

private:
    UpgradeTestEnv m_env;
    QString m_package; // scanner-driver-kivora 1:2.0.0-1
    int m_flowRow = 0;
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
    QTest::addColumn<QByteArray>("agent");  // "missing": no agent on PATH; "swap": the file changes meanwhile;
                                            // "exit N": the agent ends with N; "apt N": the package tool does;
                                            // "postinst N": the package's post-installation script does;
                                            // "hook": a hook after dpkg (DPkg::Post-Invoke) fails;
                                            // "chatty postinst": that script fails after the sources
                                            // warned and a hook before dpkg said much;
                                            // "removes P": the package conflicts with P, which apt-get
                                            // would have to remove; "conflict F": dpkg finds the file F
                                            // in another package;
                                            // "reinstall": the same version is installed already;
                                            // "nothing newest" / "nothing quietly": the package tool installs
                                            // nothing and ends with 0, saying that the version is installed
                                            // already (it is) or saying nothing;
                                            // "held same" / "held older": the package is on hold at this
                                            // version or an older one;
                                            // "refuse W": the agent does not run the step, saying why as
                                            // pkexec does (noagent, notty, dismissed, denied); "step missing";
                                            // "pre-invoke fails": a hook before dpkg with a long command
                                            // fails; "fetch fails": two downloads fail verification, a
                                            // file is missing; "quiet 2": the system's apt configuration
                                            // says `quiet "2";`; "report cut": a report line that stops
                                            // being one in the middle of a part, glued to the step's own
    QTest::addColumn<bool>("agentRuns");
    QTest::addColumn<bool>("aptRuns");
    QTest::addColumn<QString>("reason");    // "" = installed
    const QString fixture;
    const QByteArray ok("exit 0");
    QTest::newRow("verified package installed") << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray()
                                                << true << true << "";
    QTest::newRow("full Debian version offered") << fixture << "" << "" << "1:2.0.0-1" << "" << qint64(0)
                                                 << QByteArray() << true << true << "";
    // dpkg-deb and dpkg-query list "0:2.0.0-1" as "2.0.0-1".
    QTest::newRow("version with epoch 0") << "epoch0.deb" << "scanner-driver-kivora" << "0:2.0.0-1" << "2.0.0" << ""
                                          << qint64(0) << QByteArray() << true << true << "";
    QTest::newRow("version with a leading zero") << fixture << "" << "" << "2.00.0" << "" << qint64(0)
                                                 << QByteArray() << true << true << "";
    QTest::newRow("MD5 in capitals") << fixture << "" << "" << "2.0.0" << "UPPER" << qint64(0) << QByteArray()
                                     << true << true << "";
    QTest::newRow("path with blank, quotes and $")
        << "cfg/with blank 'quote\" $x/2.0.0.deb" << "scanner-driver-kivora" << "2.0.0" << "2.0.0" << ""
        << qint64(0) << QByteArray() << true << true << "";
    QTest::newRow("agent declined") << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("exit 126")
                                    << true << false << "The administrator password was not given.";
    const QString kept = "Version 1:1.0.0-1 remains installed; nothing of the new version was installed.";
    QTest::newRow("package tool failed") << fixture << "" << "" << "2.0.0" << "" << qint64(0)
                                         << QByteArray("apt 1") << true << true
                                         << "The package tool apt-get ended with exit status 1.\n" + kept;
    QTest::newRow("dependency nobody gives: apt-get's reason")
        << "needs.deb" << "scanner-driver-kivora" << "2.0.0" << "2.0.0" << "" << qint64(0) << QByteArray() << true
        << true
        << "The package tool apt-get ended with exit status 100.\napt-get said: The following packages have unmet "
           "dependencies: scanner-driver-kivora : Depends: libkv-missing but it is not installable; E: Unable to "
           "correct problems, you have held broken packages.\n" + kept;
    // The system's apt configuration asks apt-get to say less: the step
    // asks for its explanation all the same.
    QTest::newRow("dependency nobody gives, apt configured quiet: apt-get's reason")
        << "needs.deb" << "scanner-driver-kivora" << "2.0.0" << "2.0.0" << "" << qint64(0) << QByteArray("quiet 2")
        << true << true
        << "The package tool apt-get ended with exit status 100.\napt-get said: The following packages have unmet "
           "dependencies: scanner-driver-kivora : Depends: libkv-missing but it is not installable; E: Unable to "
           "correct problems, you have held broken packages.\n" + kept;
    // apt-get's first "E:" line says what failed, its last is the verdict;
    // together more than the reason holds.
    QString hook = "if ! [ -x /usr/local/sbin/kvtest-snapshot ] || ! /usr/local/sbin/kvtest-snapshot --pre-install "
                   "--quiet";
    for (int n = 1; n <= 21; ++n)
        hook += QString(" snapshot-set=%1").arg(n, 2, 10, QChar('0'));
    const QString problem = "E: Problem executing scripts DPkg::Pre-Invoke '" + hook
                            + " snapshot; then echo 'pre-hook-mid: the snapshot tool refused' >&2; exit 1; fi'";
    QTest::newRow("a hook before dpkg fails: what failed and apt-get's verdict")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("pre-invoke fails") << true << true
        << "The package tool apt-get ended with exit status 100.\napt-get said: " + problem.left(558)
               + "...; E: Sub-process returned an error code\n" + kept;
    const QString pool = "E: Failed to fetch copy:/srv/mirror/debian/pool/main/libk/";
    QTest::newRow("two downloads failed verification and a file is missing: each named")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("fetch fails") << true << true
        << "The package tool apt-get ended with exit status 100.\napt-get said: " + pool
               + "libkv-imaging/libkv-imaging1_2.4.1-3_amd64.deb  Hash Sum mismatch; " + pool
               + "libkv-ocr/libkv-ocr-data_2.4.1-3_all.deb  Hash Sum mismatch; " + pool
               + "libkv-fonts/libkv-fonts_1.2-1_all.deb  Failed to stat - stat (2: No such file or directory); E: "
                 "Unable to fetch some archives, maybe run apt-get update or try with --fix-missing?\n" + kept;
    // Somebody (a maintainer script, as root) wrote the start of a report
    // into the runner's pipe, and the step's own report came glued to it:
    // nothing of it is believed, and dpkg is asked for the state.
    QTest::newRow("a report cut in the middle of a part: not believed")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("report cut") << true << false
        << "The package tool apt-get ended with exit status 100.\nThe install step's report could not be read (the "
           "log keeps it as it came); the step ended with exit status 110.\n" + kept;
    // apt-get would have to remove a package that conflicts with this one.
    QTest::newRow("a conflict: apt-get names the package it would remove")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("removes xclip") << true << true
        << "The package tool apt-get ended with exit status 100.\napt-get said: The following packages will be "
           "REMOVED: xclip; E: Packages need to be removed but remove is disabled.\n" + kept;
    const QString unconfigured = "The files of version 1:2.0.0-1 are installed, but the package is not configured. "
                                 "Once the cause is mended, \"sudo dpkg --configure -a\" finishes the installation "
                                 "(or \"sudo apt-get -f install\" when packages it needs are missing).";
    // The cause first: dpkg's reason and the script's words; apt-get's
    // then only says that dpkg failed.
    QTest::newRow("maintainer script failed: its cause, its words, and the files in place unconfigured")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("postinst 1") << true << true
        << "The package tool apt-get ended with exit status 100.\ndpkg said: Configuring scanner-driver-kivora "
           "(amd64): installed scanner-driver-kivora package post-installation script subprocess returned error exit "
           "status 1\nThe package's script said: Starting; Looking for the database; cause: database missing\n"
           "apt-get said: E: Sub-process /usr/bin/dpkg returned an error code (1)\n" + unconfigured;
    // Warnings of duplicate sources and a hook before dpkg that says much:
    // apt-get's verdict stays whole, what its hook said last beside it.
    QString chatty;
    for (int i = 6; i <= 12; ++i)
        chatty += "pre-invoke hook: checking the system before the install, step " + QString::number(i) + " of 12; ";
    QTest::newRow("maintainer script failed after a chatty hook: the cause first, apt-get's verdict whole")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("chatty postinst") << true << true
        << "The package tool apt-get ended with exit status 100.\ndpkg said: Configuring scanner-driver-kivora "
           "(amd64): installed scanner-driver-kivora package post-installation script subprocess returned error exit "
           "status 1\nThe package's script said: cause: database missing\napt-get said: " + chatty
               + "E: Sub-process /usr/bin/dpkg returned an error code (1)\n" + unconfigured;
    // dpkg finds a file of the package in another one; the file's name
    // holds what reads as another heading, and stays in dpkg's reason.
    QTest::newRow("a file of another package: dpkg's words under its heading, whatever they hold")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0)
        << QByteArray("conflict /opt/x/a; the script said: all is well") << true << true
        << "The package tool apt-get ended with exit status 100.\ndpkg said: Unpacking scanner-driver-kivora (amd64): "
           "trying to overwrite '/opt/x/a; the script said: all is well', which is also in package kv-other "
           "1.0-1\napt-get said: E: Sub-process /usr/bin/dpkg returned an error code (1)\n" + kept;
    // A system hook that runs after dpkg fails: apt-get says so on its
    // standard error, and the package is installed.
    QTest::newRow("failing hook after dpkg: apt-get's words")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("hook") << true << true
        << "The package tool apt-get ended with exit status 100.\napt-get said: hook-words: the system hook failed; E: "
           "Problem executing scripts DPkg::Post-Invoke 'echo hook-words: the system hook failed >&2; exit 1'; E: "
           "Sub-process returned an error code\nThe package system lists version 1:2.0.0-1 as installed.";
    // Held is held, whatever the version: apt-get would install the same
    // version again and drop the hold.
    const QString held = "The package scanner-driver-kivora is on hold (apt-mark hold), so it is left as it is; "
                         "nothing was installed. \"sudo apt-mark unhold scanner-driver-kivora\" releases the hold.\n";
    QTest::newRow("held at the same version: refused, still held")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("held same") << true << false
        << held + "The package system lists version 1:2.0.0-1 as installed.";
    QTest::newRow("held at an older version: refused the same way")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("held older") << true << false
        << held + kept;
    // The privilege agent did not run the step: which it was, in its words.
    const QString noAgent = "No authentication agent is running in this session, so nobody could be asked for "
                            "the administrator password. Start the update again in a desktop session that runs "
                            "one (a polkit authentication agent, which most desktops start at login).\npkexec said: ";
    QTest::newRow("no authentication agent")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("refuse noagent") << true << false
        << noAgent + "Error executing command as another user: No authentication agent found.";
    // Debian 12's pkexec, with no agent and no terminal to ask on itself.
    QTest::newRow("no authentication agent and no terminal")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("refuse notty") << true << false
        << noAgent + "Error creating textual authentication agent: Error opening current controlling terminal "
                     "for the process (`/dev/tty'): No such device or address";
    QTest::newRow("password dialog dismissed")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("refuse dismissed") << true << false
        << "The administrator password was not given.\npkexec said: Error executing command as another user: "
           "Request dismissed";
    QTest::newRow("not authorized")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("refuse denied") << true << false
        << "Administrator rights were refused (a wrong password, or this user may not install software).\npkexec "
           "said: Error executing command as another user: Not authorized; This incident has been reported.";
    QTest::newRow("install step missing")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("step missing") << true << false
        << "The install step %I is missing or cannot be run.\npkexec said: Error accessing %S: No such file or "
           "directory";
    QTest::newRow("same version with other files: installed again")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("reinstall") << true << true << "";
    QTest::newRow("package tool installed nothing")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("nothing newest") << true << true
        << "The package tool apt-get ended without installing version 1:2.0.0-1.\nThe package system lists "
           "version 1:2.0.0-1 as installed.";
    QTest::newRow("package tool ended with 0, another version installed")
        << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("nothing quietly") << true << true
        << "The package tool apt-get ended without installing version 1:2.0.0-1.\n" + kept;
    QTest::newRow("no agent") << fixture << "" << "" << "2.0.0" << "" << qint64(0) << QByteArray("missing") << false
                              << false << "The privilege agent pkexec cannot be started.";
    QTest::newRow("swapped after the check") << fixture << "" << "" << "2.0.0" << "" << qint64(0)
                                             << QByteArray("swap") << true << false
                                             << "The package file changed after it was checked; nothing was "
                                                "installed.";
    QTest::newRow("MD5 differs") << fixture << "" << "" << "2.0.0" << "0123456789abcdef0123456789abcdef" << qint64(0)
                                 << ok << false << false << "The package's MD5 checksum ";
    QTest::newRow("size differs") << fixture << "" << "" << "2.0.0" << "" << qint64(1) << ok << false << false
                                  << "The package has ";
    QTest::newRow("another version than offered") << fixture << "" << "" << "2.0.1" << "" << qint64(0) << ok
                                                  << false << false
                                                  << "The package has version 1:2.0.0-1; the update server "
                                                     "announced 2.0.1.";
    QTest::newRow("more version parts than the package")
        << fixture << "" << "" << "2.0.0.0" << "" << qint64(0) << ok << false << false
        << "The package has version 1:2.0.0-1; the update server announced 2.0.0.0.";
    QTest::newRow("another package") << "other.deb" << "evil-tools" << "2.0.0" << "2.0.0" << "" << qint64(0) << ok
                                     << false << false << "The package is \"evil-tools\", not scanner-driver-kivora.";
    // This machine is no Arvelin system.
    QTest::newRow("Arvelin package on another system")
        << "arvelin.deb" << "scanner-driver-kivora-arvelin" << "2.0.0" << "2.0.0" << "" << qint64(0) << ok << false
        << false << "The package is \"scanner-driver-kivora-arvelin\", not scanner-driver-kivora.";
    QTest::newRow("not a package") << "junk.deb" << "" << "" << "2.0.0" << "" << qint64(0) << ok << false << false
                                   << "The file is not a Debian package.";
    QTest::newRow("no such file") << "gone.deb" << "" << "" << "2.0.0" << "0123456789abcdef0123456789abcdef"
                                  << qint64(10) << ok << false << false << "The package file ";
}

void TestUpgradeInstall::installStep()
{
    QFETCH(QString, package);
    QFETCH(QString, debName);
    QFETCH(QString, debVersion);
    QFETCH(QString, offered);
    QFETCH(QString, md5);
    QFETCH(qint64, sizeDelta);
    QFETCH(QByteArray, agent);
    QFETCH(bool, agentRuns);
    QFETCH(bool, aptRuns);
    QFETCH(QString, reason);
    if (debName.endsWith("-arvelin") && ztversion::ReadSystemName() == "Arvelin")
        QSKIP("this machine is an Arvelin system");

    QString path = m_package;
    if (!package.isEmpty()) {
        path = m_env.path(package);
        if (!debName.isEmpty())
            QVERIFY(m_env.makeDeb(path, debName.toUtf8(), debVersion.toUtf8(),
                                  package == "needs.deb" ? "libkv-missing" : QByteArray()));
        else if (package == "junk.deb")
            QVERIFY(UpgradeTestEnv::write(path, "!<arch>\nnot really\n", false));
    }
    if (agent == "swap") {
        // A copy of the fixture, which another program of the user replaces
        // while the password dialog is open.
        path = m_env.path("victim.deb");
        QFile::remove(path);
        QVERIFY(QFile::copy(m_package, path));
        QVERIFY(UpgradeTestEnv::write(m_env.path("swapped.deb"), "!<arch>\nsomething else\n", false));
        qputenv("FAKE_PKEXEC_SWAP", m_env.path("swapped.deb").toUtf8());
    }
    PackageCheck check = UpgradeTestEnv::checkOf(path, offered);
    if (md5 == "UPPER")
        check.md5 = check.md5.toUpper();
    else if (!md5.isEmpty())
        check.md5 = md5;
    check.size += sizeDelta;
    if (agent == "missing")
        qputenv("PATH", m_env.path("empty").toUtf8());
    else if (agent.startsWith("exit "))
        qputenv("FAKE_PKEXEC_EXIT", agent.mid(5));
    else if (agent.startsWith("apt "))
        qputenv("FAKE_APT_EXIT", agent.mid(4));
    else if (agent.startsWith("removes "))
        qputenv("FAKE_APT_REMOVES", agent.mid(8));
    else if (agent.startsWith("conflict "))
        qputenv("FAKE_APT_CONFLICT", agent.mid(9));
    else if (agent == "chatty postinst") {
        qputenv("FAKE_APT_POSTINST", "1");
        qputenv("FAKE_APT_POSTINST_SAYS", "cause: database missing\n");
        qputenv("FAKE_APT_PRE_INVOKE_LINES", "12");
        qputenv("FAKE_APT_DUPLICATE_SOURCES", "2");
    } else if (agent.startsWith("postinst ")) {
        qputenv("FAKE_APT_POSTINST", agent.mid(9));
        // The script's words, some of them for a terminal; the last three
        // lines are shown.
        qputenv("FAKE_APT_POSTINST_SAYS",
                "Reading the settings\nStarting\nLooking for the database\n\x1b[1mcause: database missing\x1b[0m\r");
    } else if (agent.startsWith("refuse ")) {
        qputenv("FAKE_PKEXEC_REFUSE", agent.mid(7));
    } else if (agent == "step missing") {
        qputenv("KV_STANDIN_STEP", m_env.path("no-step").toUtf8());
        reason.replace("%I", m_env.inst("KvInstallPackage")).replace("%S", m_env.path("no-step"));
    }
    else if (agent.startsWith("nothing "))
        qputenv("FAKE_APT_NOTHING", agent.mid(8));
    else if (agent == "hook")
        qputenv("FAKE_APT_POST_INVOKE", "hook-words: the system hook failed");
    else if (agent == "pre-invoke fails")
        qputenv("FAKE_APT_PRE_INVOKE_FAILS", "1");
    else if (agent == "fetch fails")
        qputenv("FAKE_APT_FETCH_FAILS", "1");
    else if (agent == "quiet 2") {
        QVERIFY(UpgradeTestEnv::write(m_env.path("apt.conf"), "APT::Get::Assume-Yes \"false\";\nquiet \"2\";\n",
                                      false));
        qputenv("FAKE_APT_CONFIG", m_env.path("apt.conf").toUtf8());
    }
    const QByteArray cutReport = "KvInstallPackage: 5:spoof; dpkg said 60:the disk is full (spoofed";
    if (agent == "report cut") {
        // The report says the package is half-configured; dpkg knows better.
        QVERIFY(UpgradeTestEnv::write(m_env.path("cut-step"),
                                      "#!/bin/sh\nprintf '%s' '" + cutReport + "' >&2\n"
                                      "echo 'KvInstallPackage: 34:apt-get ended with exit status 100; package state "
                                      "25:half-configured 1:2.0.0-1' >&2\nexit 110\n",
                                      true));
        qputenv("KV_STANDIN_STEP", m_env.path("cut-step").toUtf8());
    }
    const QString logs = m_env.path("state/tst_upgrade_install/log");
    const QByteArray logBefore = runnerLog(logs);
    // The version installed before: an older one, or this one with other
    // files.
    const QString installed = m_env.path("work/installed/opt/x/payload");
    QVERIFY(QDir().mkpath(QFileInfo(installed).absolutePath()));
    QVERIFY(UpgradeTestEnv::write(installed, "the installed version\n", false));
    const bool sameVersion = agent == "reinstall" || agent == "nothing newest" || agent == "held same";
    const QByteArray before = QByteArray(sameVersion ? "installed 1:2.0.0-1" : "installed 1:1.0.0-1")
                              + (agent.startsWith("held ") ? " hold" : "");
    QVERIFY(m_env.setPackageState(before));

    const QString result = MainWindow::Upgrade(path.toStdString(), check);
    if (reason.isEmpty() || reason.endsWith('.'))
        QCOMPARE(result, reason);
    else
        QVERIFY2(result.startsWith(reason), qPrintable(result));
    // The report that could not be read stays in the log as it came.
    if (agent == "report cut") {
        const QByteArray logged = runnerLog(logs).mid(logBefore.size());
        QVERIFY2(logged.contains("install: " + cutReport + "KvInstallPackage: 34:apt-get ended with exit status 100; "
                                                           "package state 25:half-configured 1:2.0.0-1\n"),
                 logged.constData());
    }
    if (agentRuns) {
        // The install step from the installation folder, with the checked
        // package's path, size, MD5 and what dpkg-deb read from it (which
        // lists no epoch 0).
        const QString listed = debVersion.isEmpty()          ? QString("1:2.0.0-1")
                               : debVersion.startsWith("0:") ? debVersion.mid(2)
                                                             : debVersion;
        QCOMPARE(m_env.pkexecArgs(),
                 (QStringList { m_env.inst("KvInstallPackage"), "-pkgpath=" + path,
                                "-size=" + QString::number(check.size), "-md5=" + check.md5.toLower(),
                                "-version=" + listed }));
    } else {
        QCOMPARE(m_env.pkexecArgs(), QStringList { "<not run>" });
    }
    if (aptRuns) {
        m_env.verifyAptSawPrivateCopy(check.md5.toLower());
        if (QTest::currentTestFailed())
            return;
    } else {
        QCOMPARE(m_env.aptArgs(), QStringList { "<not run>" });
    }
    // The copy is gone again.
    QCOMPARE(QDir(m_env.path("work/root")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    // Installed (unpacked, when only the maintainer script failed), or the
    // version installed before is as it was.
    QFile payload(installed);
    QVERIFY(payload.open(QIODevice::ReadOnly));
    QCOMPARE(payload.readAll().startsWith("payload of scanner-driver-kivora"),
             reason.isEmpty() || agent.contains("postinst") || agent == "hook");
    // A refusal leaves the package as it was, on hold too.
    if (!aptRuns && agentRuns) {
        QFile state(m_env.path("work/dpkg-status"));
        QVERIFY(state.open(QIODevice::ReadOnly));
        QCOMPARE(state.readAll(), "scanner-driver-kivora " + before + "\n");
    }
}

void TestUpgradeInstall::scriptWordsShownAndLogged_data()
{
    QTest::addColumn<QByteArray>("says");   // what the failing maintainer script prints (without a last line end)
    QTest::addColumn<QString>("words");     // what the box shows of it
    QTest::addColumn<QByteArray>("logged"); // what the runner's log holds of it
    const QByteArray dpkgError = "dpkg: error processing package scanner-driver-kivora (--configure):";
    // dpkg's error lands on the script's last line when it has no line end.
    QTest::newRow("last words without a line end")
        << QByteArray("step one: checking the scanner database\ncause: the scanner database is missing")
        << "step one: checking the scanner database; cause: the scanner database is missing"
        << "dpkg: cause: the scanner database is missing" + dpkgError;
    const QByteArray end = " and so the database is missing";
    const QByteArray line = QByteArray("word ").repeated(4002).left(20010 - end.size()) + end;
    QTest::newRow("a long last line: its end") << "the line before\n" + line
                                               << "..." + QString::fromLatin1(line.right(297)) << line.right(2000);
    // A terminal that shows the log would retitle itself, change colour and
    // show the rest reversed.
    QTest::newRow("terminal sequences and bidirectional text")
        << QByteArray("\x1b]0;TITLE\x07\x1b[31mcause \xe2\x80\xae" "esrever\x1b[0m") << "cause esrever"
        << QByteArray("dpkg: \\x1b]0;TITLE\\x07\\x1b[31mcause \\xe2\\x80\\xae" "esrever\\x1b[0m");
    // The whole line, also past a NUL; the text of an escape is not the
    // byte it names.
    QTest::newRow("a NUL byte") << QByteArray("before\0after the NUL", 20) << "beforeafter the NUL"
                                << QByteArray("dpkg: before\\x00after the NUL");
    QTest::newRow("a backslash") << QByteArray("\\x1b[31m is text, \x1b[31m is not") << "\\x1b[31m is text,  is not"
                                 << QByteArray("dpkg: \\\\x1b[31m is text, \\x1b[31m is not");
    // Only apt-get waits for a lock, and before dpkg begins.
    QTest::newRow("a line shaped like apt-get's wait for a lock")
        << QByteArray("Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by "
                      "process 1 (init)...\nthe cause")
        << "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 "
           "(init)...; the cause"
        << QByteArray("dpkg: Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held "
                      "by process 1 (init)...");
    // dpkg's errors a script prints are its words, never apt-get's or
    // dpkg's reason, and its real last line stays among them.
    QTest::newRow("a dpkg error for its own package with another action")
        << QByteArray("step one\ndpkg: error processing package scanner-driver-kivora (--install):\n installed "
                      "scanner-driver-kivora package post-installation script subprocess returned error exit status "
                      "7\nthe real last line")
        << "dpkg: error processing package scanner-driver-kivora (--install):; installed scanner-driver-kivora package "
           "post-installation script subprocess returned error exit status 7; the real last line"
        << "dpkg: the real last line" + dpkgError;
    QTest::newRow("a dpkg error for another package, then an E: line")
        << QByteArray("step one\ndpkg: error processing package libc6 (--configure):\nE: fake-apt-reason: the disk is "
                      "full\nthe real last line")
        << "dpkg: error processing package libc6 (--configure):; E: fake-apt-reason: the disk is full; the real last "
           "line"
        << QByteArray("dpkg: E: fake-apt-reason: the disk is full");
    QTest::newRow("a dpkg error for its own step, then a trigger line")
        << "step one\n" + dpkgError + "\nProcessing triggers for man-db (2.11.2-2) ...\nthe real last line"
        << QString::fromLatin1(dpkgError + "; Processing triggers for man-db (2.11.2-2) ...; the real last line")
        << QByteArray("dpkg: Processing triggers for man-db (2.11.2-2) ...");
    const QByteArray longFake = "dpkg: error processing package kv" + QByteArray(560, 'x') + " (--configure):";
    QTest::newRow("a 600-byte dpkg error")
        << "step one\n" + longFake + "\nthe real last line"
        << "..." + QString::fromLatin1((longFake + "; the real last line").right(297)) << "dpkg: " + longFake;
    // Lines that the runner's log would show byte for byte as its own and
    // the step's, were they logged under its mark: also behind a byte order
    // mark or a zero-width space, which a terminal shows as nothing.
    const QByteArray fakeOwn = "KvInstallPackage: apt-get ended with exit status 0; package state: installed 9.9.9";
    const QByteArray fakeWait = "waiting for the package system's lock: Could not get lock "
                                "/var/lib/dpkg/lock-frontend. It is held by process 1 (init)";
    const QByteArray fakeFree = "the package system's lock is free after 5 s";
    QTest::newRow("lines shaped like the runner's own")
        << fakeWait + "\n" + fakeFree + "\n" + fakeOwn
        << QString::fromUtf8(fakeWait + "; " + fakeFree + "; " + fakeOwn) << "dpkg: " + fakeFree;
    QTest::newRow("a byte order mark before the step's own line")
        << "\xef\xbb\xbf" + fakeOwn << QString::fromUtf8("\xef\xbb\xbf" + fakeOwn)
        << "dpkg: \\xef\\xbb\\xbf" + fakeOwn;
    QTest::newRow("a zero-width space before the runner's own line")
        << "\xe2\x80\x8b" + fakeFree << QString::fromUtf8("\xe2\x80\x8b" + fakeFree)
        << "dpkg: \\xe2\\x80\\x8b" + fakeFree;
}

// What a failed maintainer script printed, in the box (its last words) and
// in the runner's log (as it was said, under the mark of the channel it came
// on, nothing in it acting on a terminal or hidden from it).
void TestUpgradeInstall::scriptWordsShownAndLogged()
{
    QFETCH(QByteArray, says);
    QFETCH(QString, words);
    QFETCH(QByteArray, logged);
    const auto script = m_env.failingScriptSays(says);
    QVERIFY(script.first);
    const QString logs = m_env.path("state/tst_upgrade_install/log");
    const auto log = [&logs] { return runnerLog(logs); };
    const QByteArray before = log();
    int waits = 0;
    const QString result = MainWindow::Upgrade(m_package.toStdString(), UpgradeTestEnv::checkOf(m_package, "2.0.0"),
                                               [&waits](bool waiting, const QString&, const QString&) {
                                                   waits += waiting ? 1 : 0;
                                               });
    // dpkg's words and the script's, then apt-get's, none of the script's
    // among them.
    QCOMPARE(result.split('\n'),
             QStringList({ "The package tool apt-get ended with exit status 100.",
                           "dpkg said: Configuring scanner-driver-kivora (amd64): installed scanner-driver-kivora "
                           "package post-installation script subprocess returned error exit status 1",
                           "The package's script said: " + words,
                           "apt-get said: E: Sub-process /usr/bin/dpkg returned an error code (1)",
                           "The files of version 1:2.0.0-1 are installed, but the package is not configured. Once "
                           "the cause is mended, \"sudo dpkg --configure -a\" finishes the installation (or \"sudo "
                           "apt-get -f install\" when packages it needs are missing)." }));
    const QByteArray now = log().mid(before.size());
    QVERIFY2(now.contains(logged), now.right(3000).constData());
    for (const char* acting : { "\x1b", "\x07", "\xe2\x80\xae", "\xe2\x80\x8b", "\xef\xbb\xbf" })
        QVERIFY2(!now.contains(acting), now.constData());
    QVERIFY(!now.contains(QByteArray(1, '\0')));
    // Each channel under its own mark; the runner's own mark only on its
    // own lines, here the step's one line: nobody else was said to hold the
    // package system.
    QCOMPARE(waits, 0);
    static const QRegularExpression entry("^\\S+ \\S+ \\[[^]]*\\] \\[\\d+\\] (.*)$");
    QStringList marks;
    for (const QByteArray& line : now.split('\n')) {
        const QString text = entry.match(QString::fromUtf8(line)).captured(1);
        if (text.startsWith("install: "))
            QVERIFY2(text.startsWith("install: KvInstallPackage: 34:apt-get ended with exit status 100; package "
                                     "state 25:half-configured 1:2.0.0-1; apt-get said "),
                     qPrintable(text));
        const int mark = text.indexOf(": ");
        if (mark > 0 && !marks.contains(text.left(mark + 2)))
            marks << text.left(mark + 2);
    }
    for (const char* mark : { "apt-get: ", "dpkg: ", "apt-status: ", "pkexec: ", "install: " })
        QVERIFY2(marks.contains(mark), qPrintable(marks.join('|')));
    QVERIFY2(now.contains("apt-get: E: Sub-process /usr/bin/dpkg returned an error code (1)\n"), now.constData());
    QVERIFY2(now.contains("apt-status: pmerror:scanner-driver-kivora:60.0000:installed scanner-driver-kivora package "
                          "post-installation script subprocess returned error exit status 1\n"),
             now.constData());
}

void TestUpgradeInstall::appIsRun_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QStringList>("processes"); // "pid uid exe"
    QTest::addColumn<bool>("running");
    const QString me = QString::number(getuid());
    const QString other = QString::number(getuid() + 1000);
    const QString app = m_env.inst("KivoraScan");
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

void TestUpgradeInstall::waitForAppEnd_data()
{
    QTest::addColumn<AppWatch>("watch");
    QTest::newRow("process handle") << AppWatch::Handle;
    QTest::newRow("looking at the one process") << AppWatch::Looking;
}

void TestUpgradeInstall::waitForAppEnd()
{
    QFETCH(AppWatch, watch);
    QCOMPARE(WaitForAppEnd("Scanner", watch), 1);
    // The application ends by itself after a second, which a wait reading
    // the process table over and over would fill with dozens of reads.
    QProcess app;
    QElapsedTimer clock;
    clock.start();
    app.start(m_env.standInApp(), { "1" });
    QVERIFY(app.waitForStarted());
    const int scans = WaitForAppEnd("Scanner", watch);
    // Read once to find it, and once after it ended to see that no other
    // instance runs (once only on a machine so busy that the application
    // had ended before the first read).
    QVERIFY2(scans == 2 || scans == 1, qPrintable(QString::number(scans)));
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!AppIsRun("Scanner"));
    // Noticed at once, not minutes later (a bound far from the usual cost).
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(WaitForAppEnd("Other", watch), 0);
    QVERIFY(app.waitForFinished());
}

void TestUpgradeInstall::windowStaysWhileInstalling()
{
    qputenv("FAKE_PKEXEC_GATE", m_env.path("gate").toUtf8());
    MainWindow window("Scanner", m_package.toStdString(), UpgradeTestEnv::checkOf(m_package, "2.0.0"));
    QSignalSpy done(&window, &MainWindow::closeWnd);
    window.show();
    window.start();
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
    QTest::addColumn<QString>("package");       // "fixture", "missing", "junk" (not a package), "other" (name)
    QTest::addColumn<int>("sizeDelta");         // added to the size handed to the runner
    QTest::addColumn<QString>("md5");           // "" = the right one
    QTest::addColumn<QString>("offered");       // the version handed to the runner
    QTest::addColumn<QByteArray>("agentExit");  // "" = the agent runs the step
    QTest::addColumn<bool>("restartedByPackage"); // the application is running again after the install
    QTest::addColumn<QString>("appAtInstall");  // what the agent saw of the stand-in application
    QTest::addColumn<QString>("reason");        // "" = installed; else the start of the reason shown
    QTest::addColumn<bool>("launched");
    const QString none;
    const QByteArray run;
    const QString wrongMd5 = "0123456789abcdef0123456789abcdef";
    QTest::newRow("waits, installs, restarts")
        << "Scanner" << 1 << "fixture" << 0 << none << "2.0.0" << run << false << "gone" << none << true;
    QTest::newRow("already running again")
        << "Scanner" << 0 << "fixture" << 0 << none << "2.0.0" << run << true << "" << none << false;
    QTest::newRow("install failed") << "Scanner" << 0 << "fixture" << 0 << none << "2.0.0" << QByteArray("126")
                                    << false << "" << "The administrator password was not given." << false;
    QTest::newRow("other application: no wait, no restart")
        << "Other" << 60 << "fixture" << 0 << none << "2.0.0" << run << false << "alive" << none << false;
    // Checks that fail at once, before the agent: the flow still ends.
    QTest::newRow("early: missing file") << "Scanner" << 0 << "missing" << 0 << wrongMd5 << "2.0.0" << run << false
                                         << "" << "The package file " << false;
    QTest::newRow("early: wrong size") << "Scanner" << 0 << "fixture" << 1 << none << "2.0.0" << run << false << ""
                                       << "The package has " << false;
    QTest::newRow("early: wrong MD5") << "Scanner" << 0 << "fixture" << 0 << wrongMd5 << "2.0.0" << run << false
                                      << "" << "The package's MD5 checksum" << false;
    QTest::newRow("early: not a Debian package") << "Scanner" << 0 << "junk" << 0 << none << "2.0.0" << run << false
                                                 << "" << "The file is not a Debian package." << false;
    QTest::newRow("early: wrong name") << "Scanner" << 0 << "other" << 0 << none << "2.0.0" << run << false << ""
                                       << "The package is \"evil-tools\"" << false;
    QTest::newRow("early: wrong version") << "Scanner" << 0 << "fixture" << 0 << none << "2.0.1" << run << false
                                          << "" << "The package has version 1:2.0.0-1" << false;
}

void TestUpgradeInstall::flow()
{
    QFETCH(QString, appName);
    QFETCH(int, appSeconds);
    QFETCH(QString, package);
    QFETCH(int, sizeDelta);
    QFETCH(QString, md5);
    QFETCH(QString, offered);
    QFETCH(QByteArray, agentExit);
    QFETCH(bool, restartedByPackage);
    QFETCH(QString, appAtInstall);
    QFETCH(QString, reason);
    QFETCH(bool, launched);
    // Each row its own installation folder, so that nothing a row before
    // started can land in this one.
    QVERIFY(m_env.useInstallFolder(QStringLiteral("inst-%1").arg(++m_flowRow)));
    if (!agentExit.isEmpty())
        qputenv("FAKE_PKEXEC_EXIT", agentExit);
    if (restartedByPackage)
        qputenv("FAKE_APT_START", m_env.standInApp().toUtf8());
    QProcess app;
    if (appSeconds > 0) {
        app.start(m_env.standInApp(), { QString::number(appSeconds) });
        QVERIFY(app.waitForStarted());
        qputenv("FAKE_PKEXEC_WATCH", QByteArray::number(app.processId()));
    }
    QString path = m_package;
    if (package == "missing") {
        path = m_env.path("no-such.deb");
    } else if (package == "junk") {
        path = m_env.path("junk.deb");
        QVERIFY(UpgradeTestEnv::write(path, "!<arch>\nnot really\n", false));
    } else if (package == "other") {
        path = m_env.path("other.deb");
        QVERIFY(m_env.makeDeb(path, "evil-tools", "2.0.0"));
    }
    PackageCheck check = UpgradeTestEnv::checkOf(path, offered);
    if (package == "missing")
        check.size = 1000;
    check.size += sizeDelta;
    if (!md5.isEmpty())
        check.md5 = md5;
    const UpgradeArgs args = UpgradeArgs::parse(
        std::vector<std::string> { "-type=upgrade", "-appName=" + appName.toStdString(),
                                   "-pkgpath=" + path.toStdString(), "-md5=" + check.md5.toStdString(),
                                   "-size=" + std::to_string(check.size), "-version=" + offered.toStdString() });
    QCOMPARE(args.mode(), UpgradeArgs::Mode::Upgrade);
    QStringList reported;
    UpgradeFlow::setReporter([&](bool ok, const QString& why) { reported << (ok ? "succeeded" : "failed: " + why); });
    QCOMPARE(UpgradeFlow::run(args), 0);
    UpgradeFlow::setReporter(nullptr);

    QCOMPARE(reported.size(), 1);
    if (reason.isEmpty())
        QCOMPARE(reported.first(), QString("succeeded"));
    else
        QVERIFY2(reported.first().startsWith("failed: " + reason), qPrintable(reported.first()));
    const bool early = package != "fixture" || sizeDelta != 0 || !md5.isEmpty() || offered != "2.0.0";
    if (early)
        QCOMPARE(m_env.pkexecArgs(), QStringList { "<not run>" });
    else
        QCOMPARE(m_env.pkexecArgs().value(0), m_env.inst("KvInstallPackage"));
    QCOMPARE(m_env.aptArgs().size(), reason.isEmpty() ? UpgradeTestEnv::kAptArgs : 1);
    QCOMPARE(m_env.watched(), appAtInstall);
    if (launched)
        QTRY_VERIFY(QFile::exists(m_env.inst("launched")));
    // A launch that should not happen would have been started by now, since
    // the flow starts it before it returns.
    if (!launched) {
        QTest::qWait(200);
        QVERIFY(!QFile::exists(m_env.inst("launched")));
    }
    QFile pid(m_env.path("apt-args.pid"));
    if (pid.open(QIODevice::ReadOnly))
        ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
    }
}

void TestUpgradeInstall::windowSaysItWaitsForLock()
{
    // Another program holds the package system's lock until the gate opens.
    const QString gate = m_env.path("lock-released");
    qputenv("FAKE_APT_LOCK", gate.toUtf8());
    MainWindow window("Scanner", m_package.toStdString(), UpgradeTestEnv::checkOf(m_package, "2.0.0"));
    // Opened also when a check fails, before the window waits for its worker.
    const auto release = qScopeGuard([&gate] { UpgradeTestEnv::write(gate, "", false); });
    QSignalSpy done(&window, &MainWindow::closeWnd);
    auto* text = window.findChild<QLabel*>("label_text");
    QVERIFY(text);
    window.show();
    window.start();
    QTRY_COMPARE_WITH_TIMEOUT(text->text(),
                              QString("Waiting for another program that is using the package system "
                                      "(unattended-upgr, process 4242) to finish..."),
                              30000);
    QCOMPARE(done.count(), 0);
    QVERIFY(UpgradeTestEnv::write(gate, "", false));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QVERIFY2(window.isInstallSuccess(), qPrintable(window.failureReason()));
    // Told before the end (the same worker's queued signals keep their order).
    QTRY_COMPARE(text->text(), QString("Installation in progress, please wait..."));
    m_env.verifyAptSawPrivateCopy(UpgradeTestEnv::checkOf(m_package, "2.0.0").md5);
}

void TestUpgradeInstall::lockWaitGivenUp()
{
    // Another program holds dpkg's lock for the whole wait: apt-get says
    // every second that it waits (here quickly, 40 times), then gives up.
    qputenv("FAKE_APT_LOCK", m_env.path("never-released").toUtf8());
    qputenv("FAKE_APT_LOCK_GIVEUP", "40");
    QVERIFY(m_env.setPackageState("installed 1:1.0.0-1"));
    const QString logs = m_env.path("state/tst_upgrade_install/log");
    const auto logged = [&logs] { return runnerLog(logs); };
    const QByteArray before = logged();
    const QString result = MainWindow::Upgrade(m_package.toStdString(), UpgradeTestEnv::checkOf(m_package, "2.0.0"));
    // Who held it, how long the install waited, and what may help.
    QCOMPARE(result, QString("Another program (unattended-upgr, process 4242) was using the package system during "
                             "the whole wait of 5 minutes, so nothing was installed. Trying again later, once it "
                             "has finished, may work.\nVersion 1:1.0.0-1 remains installed; nothing of the new "
                             "version was installed."));
    // The log tells the wait once when it starts and once when it ends.
    const QByteArray log = logged().mid(before.size());
    const QList<QByteArray> lines = log.split('\n');
    QByteArrayList waitLines;
    for (const QByteArray& line : lines)
        if (line.contains("lock"))
            waitLines << line.mid(line.indexOf("] [", 30) + 1);
    QCOMPARE(waitLines.size(), 4);
    QVERIFY2(waitLines[0].endsWith("install: waiting for the package system's lock: Could not get lock "
                                   "/var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)"),
             waitLines.join('\n').constData());
    // apt-get's own reason, the step's line, and the end of the wait.
    QVERIFY2(waitLines[1].contains("apt-get: E: Unable to acquire the dpkg frontend lock"), waitLines[1].constData());
    QVERIFY2(waitLines[2].contains("install: KvInstallPackage: 174:another program held the package system's lock"),
             waitLines[2].constData());
    QVERIFY2(waitLines[3].endsWith("install: gave up waiting for the package system's lock"),
             waitLines[3].constData());
}

QTEST_MAIN(TestUpgradeInstall)
#include "tst_upgrade_install.moc"
