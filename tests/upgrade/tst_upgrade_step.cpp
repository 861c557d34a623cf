// The install step that runs as root, driven through the stand-in privilege
// agent (the tests' build of the step, a work folder of the sandbox, the
// stand-in package tool apt-get): what it accepts, what it refuses and with
// which status, that the package tool only ever sees its private copy, that
// only the suite's own package is installed, and that nothing of the caller's
// environment or descriptors reaches the package tool.
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "KvAptOutput.h"
#include "KvOutputLines.h"
#include "UpgradeTestEnv.h"

class TestUpgradeStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void step_data();
    void step();
    void suitePackageOnly_data();
    void suitePackageOnly();
    void cleanState();
    void cleanSignals();
    void runnerGoneMidInstall();
    void scriptWords_data();
    void scriptWords();
    void toolReason_data();
    void toolReason();
    void outputFilter_data();
    void outputFilter();
    void outputLines_data();
    void outputLines();
    void longScriptLine_data();
    void longScriptLine();
    void longScript();
    void aptGetOnlyBeforeDpkg_data();
    void aptGetOnlyBeforeDpkg();
    void installedOrHeld_data();
    void installedOrHeld();
    void downloadLock_data();
    void downloadLock();

private:
    struct Result {
        int status = -1;
        int lines = 0; // lines of the step's own on standard error
        QString line;  // the step's one line on standard error
    };
    // Runs the step through the stand-in agent for the package at `path`,
    // told `told`; `wrapper` (when given) is put in front of the agent.
    Result runStep(const QStringList& args, const QString& path, const PackageCheck& told,
                   const QStringList& wrapper = QStringList());
    // To run the step for the fixture package without the agent: the
    // environment the stand-in agent gives it, and its arguments.
    QProcessEnvironment stepEnvironment();
    QStringList stepArgs(const PackageCheck& told) const;

    UpgradeTestEnv m_env;
    QString m_package; // scanner-driver-kivora 1:2.0.0-1
};

TestUpgradeStep::Result TestUpgradeStep::runStep(const QStringList& args, const QString& path,
                                                 const PackageCheck& told, const QStringList& wrapper)
{
    QStringList stepArgs = wrapper;
    stepArgs << QStringLiteral(KV_STANDIN_AGENT_DIR "/pkexec") << m_env.inst("KvInstallPackage");
    for (QString a : args)
        stepArgs << a.replace("%P", path).replace("%S", QString::number(told.size)).replace("%M", told.md5)
                        .replace("%m", told.md5.toUpper());
    QProcess agent;
    agent.start(stepArgs.takeFirst(), stepArgs);
    Result result;
    if (!agent.waitForFinished(60000) || agent.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = agent.exitCode();
    const QStringList lines = QString::fromUtf8(agent.readAllStandardError())
                                  .split('\n', Qt::SkipEmptyParts)
                                  .filter(QRegularExpression("^KvInstallPackage: "));
    result.lines = lines.size();
    result.line = lines.join(" // ");
    return result;
}

void TestUpgradeStep::initTestCase()
{
    QVERIFY(m_env.init());
    m_package = m_env.path("2.0.0.deb");
    QVERIFY(m_env.makeDeb(m_package, "scanner-driver-kivora", "1:2.0.0-1"));
}

void TestUpgradeStep::init()
{
    QVERIFY(m_env.init());
    m_env.clearPkexecArgs();
    QDir(m_env.path("work")).removeRecursively();
}

void TestUpgradeStep::step_data()
{
    QTest::addColumn<QStringList>("args");  // %P package path, %S size, %M MD5
    QTest::addColumn<QString>("file");      // what lies at %P: "deb", "other", "newer", "junk", "folder",
                                            // "link", "fifo", "none", "needs" (a dependency the sources
                                            // cannot give), "needs given" (one they can)
    QTest::addColumn<QString>("work");      // the work folder: "private", "open", "link"
    QTest::addColumn<QByteArray>("aptExit");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");      // in the one line on standard error

    const QStringList good { "-pkgpath=%P", "-size=%S", "-md5=%M", "-version=1:2.0.0-1" };
    const auto with = [&](int index, const QString& arg) {
        QStringList a = good;
        a[index] = arg;
        return a;
    };
    QTest::newRow("installed through the package tool") << good << "deb" << "private" << QByteArray("0") << 0 << "";
    QTest::newRow("MD5 in capitals") << with(2, "-md5=%m") << "deb" << "private" << QByteArray("0") << 0 << "";
    QTest::newRow("dependency from the sources") << good << "needs given" << "private" << QByteArray("0") << 0
                                                 << "";
    QTest::newRow("dependency nobody gives: nothing unpacked, apt's reason")
        << good << "needs" << "private" << QByteArray("0") << 110
        << "apt-get ended with exit status 100; package state: not-installed; apt-get said: scanner-driver-kivora : "
           "Depends: libkv-missing but it is not installable; E: Unable to correct problems, you have held broken "
           "packages.";
    QTest::newRow("package tool fails") << good << "deb" << "private" << QByteArray("2") << 12
                                        << "apt-get ended with exit status 2";
    QTest::newRow("package name from the caller")
        << QStringList(good) + QStringList { "-name=evil-tools" } << "deb" << "private" << QByteArray("0") << 2
        << "unknown argument \"-name=evil-tools\"";
    QTest::newRow("relative path") << with(0, "-pkgpath=2.0.0.deb") << "deb" << "private" << QByteArray("0") << 2
                                   << "not absolute";
    QTest::newRow("option for a path") << with(0, "--pkgpath=%P") << "deb" << "private" << QByteArray("0") << 2
                                       << "unknown argument";
    QTest::newRow("unknown argument") << QStringList(good) + QStringList { "--force-all" } << "deb" << "private"
                                      << QByteArray("0") << 2 << "unknown argument \"--force-all\"";
    QTest::newRow("argument twice") << QStringList(good) + QStringList { "-pkgpath=/etc/passwd" } << "deb"
                                    << "private" << QByteArray("0") << 2 << "given twice";
    QTest::newRow("version missing") << QStringList(good.mid(0, 3)) << "deb" << "private" << QByteArray("0") << 2
                                     << "-version= is missing";
    QTest::newRow("size not a number") << with(1, "-size=12k") << "deb" << "private" << QByteArray("0") << 2
                                       << "size";
    QTest::newRow("MD5 not hexadecimal") << with(2, "-md5=%M;") << "deb" << "private" << QByteArray("0") << 2
                                         << "MD5";
    QTest::newRow("no such file") << good << "none" << "private" << QByteArray("0") << 3 << "cannot be opened";
    QTest::newRow("a folder") << good << "folder" << "private" << QByteArray("0") << 3 << "not a regular file";
    QTest::newRow("a symbolic link to the package") << good << "link" << "private" << QByteArray("0") << 3
                                                    << "cannot be opened";
    QTest::newRow("a named pipe") << good << "fifo" << "private" << QByteArray("0") << 3 << "not a regular file";
    QTest::newRow("size differs") << with(1, "-size=1") << "deb" << "private" << QByteArray("0") << 5 << "bytes";
    QTest::newRow("MD5 differs") << with(2, "-md5=0123456789abcdef0123456789abcdef") << "deb" << "private"
                                 << QByteArray("0") << 5 << "MD5";
    QTest::newRow("not a Debian package") << good << "junk" << "private" << QByteArray("0") << 6
                                          << "not a Debian package";
    QTest::newRow("another package") << good << "other" << "private" << QByteArray("0") << 6
                                     << "is \"evil-tools\", not \"scanner-driver-kivora\"";
    QTest::newRow("another version") << good << "newer" << "private" << QByteArray("0") << 6
                                     << "has version 1:2.0.1-1, not 1:2.0.0-1";
    QTest::newRow("work folder open to others") << good << "deb" << "open" << QByteArray("0") << 4
                                                << "not a private folder";
    QTest::newRow("work folder a symbolic link") << good << "deb" << "link" << QByteArray("0") << 4
                                                 << "not a private folder";
}

void TestUpgradeStep::step()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(QString, work);
    QFETCH(QByteArray, aptExit);
    QFETCH(int, status);
    QFETCH(QString, said);

    const QString path = m_env.path("cfg/package.deb");
    QDir(m_env.path("cfg")).removeRecursively();
    QDir().mkpath(m_env.path("cfg"));
    if (file == "deb") {
        QVERIFY(QFile::copy(m_package, path));
    } else if (file == "other") {
        QVERIFY(m_env.makeDeb(path, "evil-tools", "1:2.0.0-1"));
    } else if (file == "newer") {
        QVERIFY(m_env.makeDeb(path, "scanner-driver-kivora", "1:2.0.1-1"));
    } else if (file == "needs") {
        QVERIFY(m_env.makeDeb(path, "scanner-driver-kivora", "1:2.0.0-1", "libkv-present (>= 1), libkv-missing"));
    } else if (file == "needs given") {
        QVERIFY(m_env.makeDeb(path, "scanner-driver-kivora", "1:2.0.0-1", "libkv-present (>= 1)"));
    } else if (file == "junk") {
        QVERIFY(UpgradeTestEnv::write(path, "!<arch>\nnot really\n", false));
    } else if (file == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (file == "link") {
        QVERIFY(QFile::link(m_package, path));
    } else if (file == "fifo") {
        QCOMPARE(mkfifo(path.toUtf8().constData(), 0600), 0);
    }
    // What the step is told is what the fixture is, unless a row says otherwise.
    const bool ownFixture = file == "other" || file == "newer" || file == "junk" || file.startsWith("needs");
    const PackageCheck told = UpgradeTestEnv::checkOf(ownFixture ? path : m_package, QString());
    const QString root = m_env.path("work/root");
    if (work == "open") {
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther));
    } else if (work == "link") {
        QVERIFY(QDir().mkpath(m_env.path("elsewhere")));
        QVERIFY(QFile::setPermissions(m_env.path("elsewhere"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(m_env.path("work")));
        QVERIFY(QFile::link(m_env.path("elsewhere"), root));
    }
    qputenv("FAKE_APT_EXIT", aptExit);
    qputenv("FAKE_APT_AVAILABLE", "libkv-present");

    const Result result = runStep(args, path, told);
    QVERIFY2(result.status == status, qPrintable(result.line));
    QCOMPARE(result.lines, status == 0 ? 0 : 1);
    QVERIFY2(result.line.contains(said), qPrintable(result.line));

    if (status == 0 || status > 10) {
        m_env.verifyAptSawPrivateCopy(told.md5);
        if (QTest::currentTestFailed())
            return;
    } else {
        QCOMPARE(m_env.aptArgs(), QStringList { "<not run>" });
    }
    QCOMPARE(QFile::exists(m_env.path("work/installed/opt/x/payload")), status == 0);
    if (work == "private") {
        QCOMPARE(QFileInfo(root).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther
                                                   | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup),
                 QFile::Permissions());
        // No copy is left behind.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
    // The user's file is as it was.
    if (file == "deb") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(quint64(f.size()), told.size);
    }
}

void TestUpgradeStep::suitePackageOnly_data()
{
    QTest::addColumn<QByteArray>("issue");    // the system's issue file
    QTest::addColumn<QByteArray>("setting");  // [version] arvelin_package ("" none)
    QTest::addColumn<bool>("openSettings");   // others may change the installation settings
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("refusal");     // "" = installed
    const QByteArray debian("Debian GNU/Linux 12 \\n \\l\n");
    const QByteArray arvelin("Arvelin OS 3\n");
    const QByteArray defaultName("scanner-driver-kivora-arvelin");
    QTest::newRow("suite's package") << debian << QByteArray() << false << QByteArray("scanner-driver-kivora") << "";
    QTest::newRow("another name") << debian << QByteArray() << false << QByteArray("kivora-tools")
                                  << "is \"kivora-tools\", not \"scanner-driver-kivora\"";
    QTest::newRow("Arvelin name on another system") << debian << QByteArray() << false << defaultName
                                                    << "is \"scanner-driver-kivora-arvelin\", not "
                                                       "\"scanner-driver-kivora\"";
    QTest::newRow("configured Arvelin name on another system")
        << debian << QByteArray("kv-arvelin-local") << false << QByteArray("kv-arvelin-local")
        << "is \"kv-arvelin-local\", not \"scanner-driver-kivora\"";
    QTest::newRow("Arvelin name on an Arvelin system") << arvelin << QByteArray() << false << defaultName << "";
    QTest::newRow("configured Arvelin name") << arvelin << QByteArray("kv-arvelin-local") << false
                                             << QByteArray("kv-arvelin-local") << "";
    QTest::newRow("default Arvelin name when another is configured")
        << arvelin << QByteArray("kv-arvelin-local") << false << defaultName
        << "is \"scanner-driver-kivora-arvelin\", not \"kv-arvelin-local\"";
    QTest::newRow("settings others may change are not read")
        << arvelin << QByteArray("kv-arvelin-local") << true << QByteArray("kv-arvelin-local")
        << "is \"kv-arvelin-local\", not \"scanner-driver-kivora-arvelin\"";
    QTest::newRow("suite's package on an Arvelin system") << arvelin << QByteArray("kv-arvelin-local") << false
                                                          << QByteArray("scanner-driver-kivora") << "";
    QTest::newRow("another name on an Arvelin system") << arvelin << QByteArray() << false
                                                       << QByteArray("kivora-tools")
                                                       << "is \"kivora-tools\", not \"scanner-driver-kivora-arvelin\"";
}

void TestUpgradeStep::suitePackageOnly()
{
    QFETCH(QByteArray, issue);
    QFETCH(QByteArray, setting);
    QFETCH(bool, openSettings);
    QFETCH(QByteArray, package);
    QFETCH(QString, refusal);
    // The machine the step describes, and its installation settings.
    QVERIFY(QDir().mkpath(m_env.path("sysroot/etc")));
    QVERIFY(UpgradeTestEnv::write(m_env.path("sysroot/etc/issue"), issue, false));
    qputenv("KIVORA_STEP_SYSROOT", m_env.path("sysroot").toUtf8());
    m_env.writeIni(setting.isEmpty() ? QByteArray() : "[version]\narvelin_package=" + setting + "\n");
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    if (openSettings)
        mode |= QFile::ReadOther | QFile::WriteOther;
    QVERIFY(QFile::setPermissions(m_env.path("install.ini"), mode));

    const QString path = m_env.path("cfg/named.deb");
    QDir().mkpath(m_env.path("cfg"));
    QFile::remove(path);
    QVERIFY(m_env.makeDeb(path, package, "1:2.0.0-1"));
    const Result result = runStep({ "-pkgpath=%P", "-size=%S", "-md5=%M", "-version=1:2.0.0-1" }, path,
                                  UpgradeTestEnv::checkOf(path, QString()));
    QVERIFY(QFile::setPermissions(m_env.path("install.ini"), QFile::ReadOwner | QFile::WriteOwner));
    if (refusal.isEmpty()) {
        QVERIFY2(result.status == 0, qPrintable(result.line));
        m_env.verifyAptSawPrivateCopy(UpgradeTestEnv::checkOf(path, QString()).md5);
    } else {
        // Refused before the package tool runs.
        QCOMPARE(result.status, 6);
        QVERIFY2(result.line.contains(refusal), qPrintable(result.line));
        QCOMPARE(m_env.aptArgs(), QStringList { "<not run>" });
    }
}

void TestUpgradeStep::cleanState()
{
    // The caller's PATH starts with a folder of look-alike tools, and its
    // environment holds variables that would change what the package tools
    // do; it leaves a descriptor open on a file of its own, works in a
    // folder of the user's and lets everybody write what it creates.
    const QString trap = m_env.path("trap");
    QVERIFY(QDir().mkpath(trap));
    for (const char* tool : { "tar", "md5sum", "dpkg-deb", "apt-get", "sed" })
        QVERIFY(UpgradeTestEnv::write(trap + "/" + tool,
                                      "#!/bin/sh\necho \"$0\" >> '" + m_env.path("trapped").toUtf8() + "'\nexit 1\n",
                                      true));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", trap.toUtf8() + ":" + path);
    qputenv("KV_CALLER_MARK", "from the caller");
    qputenv("APT_CONFIG", m_env.path("evil-apt.conf").toUtf8());
    qputenv("LANGUAGE", "de");
    const QString secret = m_env.path("caller-secret");
    QVERIFY(UpgradeTestEnv::write(secret, "only the caller's\n", false));
    QDir().mkpath(m_env.path("cfg"));
    QVERIFY(QDir::setCurrent(m_env.path("cfg")));
    qputenv("FAKE_APT_AVAILABLE", "libkv-present");

    const Result result =
        runStep({ "-pkgpath=%P", "-size=%S", "-md5=%M", "-version=1:2.0.0-1" }, m_package,
                UpgradeTestEnv::checkOf(m_package, QString()),
                { "/bin/sh", "-c", "umask 000; exec 7<\"$0\"; exec \"$@\"", secret });
    QDir::setCurrent(m_env.path("."));
    qputenv("PATH", path);
    for (const char* name : { "KV_CALLER_MARK", "APT_CONFIG", "LANGUAGE" })
        qunsetenv(name);

    QVERIFY2(result.status == 0, qPrintable(result.line));
    m_env.verifyAptSawPrivateCopy(UpgradeTestEnv::checkOf(m_package, QString()).md5);
    // None of the look-alikes ran, neither for dpkg-deb nor for the package tool.
    QVERIFY(!QFile::exists(m_env.path("trapped")));
    QFile envFile(m_env.path("apt-args.env"));
    QVERIFY(envFile.open(QIODevice::ReadOnly));
    const QStringList env = QString::fromUtf8(envFile.readAll()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(env.contains("PATH=" KV_STANDIN_AGENT_DIR "/tools:/usr/sbin:/usr/bin:/sbin:/bin"),
             qPrintable(env.filter("PATH=").join(' ')));
    QVERIFY(env.contains("LC_ALL=C"));
    QVERIFY(env.filter(QRegularExpression("^(KV_CALLER_MARK|APT_CONFIG|LANGUAGE)=")).isEmpty());
    // Nothing the caller left open, and not the caller's working folder.
    QFile fds(m_env.path("apt-args.fds"));
    QVERIFY(fds.open(QIODevice::ReadOnly));
    const QString open = QString::fromUtf8(fds.readAll());
    QVERIFY(!open.isEmpty());
    QVERIFY2(!open.contains(secret), qPrintable(open));
    QFile cwd(m_env.path("apt-args.cwd"));
    QVERIFY(cwd.open(QIODevice::ReadOnly));
    QCOMPARE(cwd.readAll().trimmed(), QByteArray("/"));
    // The mode mask of an administrator's shell: neither the caller's, nor
    // the step's private one, under which the files the maintainer scripts
    // of the package and its dependencies make would be unreadable to users.
    QFile mask(m_env.path("apt-args.umask"));
    QVERIFY(mask.open(QIODevice::ReadOnly));
    QCOMPARE(mask.readAll().trimmed(), QByteArray("0022"));
}

void TestUpgradeStep::cleanSignals()
{
    // The step started straight from a caller that ignores SIGCHLD (so the
    // kernel would reap its children before their status is read) and
    // SIGHUP, and blocks SIGTERM and SIGINT: ignored dispositions survive
    // exec, and so does the mask.
    const QString launcher = QStringLiteral(
        "import os, signal, sys\n"
        "signal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
        "signal.signal(signal.SIGHUP, signal.SIG_IGN)\n"
        "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})\n"
        "os.execv(sys.argv[1], sys.argv[1:])\n");
    const PackageCheck told = UpgradeTestEnv::checkOf(m_package, QString());
    QProcess step;
    step.setProcessEnvironment(stepEnvironment());
    step.start("python3", QStringList { "-c", launcher, KV_INSTALL_STEP_TEST } + stepArgs(told));
    QVERIFY(step.waitForFinished(60000));
    const QByteArray said = step.readAllStandardError();
    // The valid package is taken, and installed.
    QCOMPARE(step.exitStatus(), QProcess::NormalExit);
    QVERIFY2(step.exitCode() == 0, said.constData());
    m_env.verifyAptSawPrivateCopy(told.md5);
    if (QTest::currentTestFailed())
        return;
    // While the package tool ran, the step blocked nothing and ignored
    // nothing but SIGPIPE (see runnerGoneMidInstall), and the package tool
    // it started ignored nothing.
    QFile signalState(m_env.path("apt-args.signals"));
    QVERIFY(signalState.open(QIODevice::ReadOnly));
    QMap<QString, quint64> sets; // bit n-1 for signal n
    for (const QByteArray& line : signalState.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab > 0)
            sets[QString::fromLatin1(line.left(tab))] = line.mid(tab + 1).toULongLong(nullptr, 16);
    }
    const quint64 pipeSignal = quint64(1) << (SIGPIPE - 1);
    // glibc's own two signals (32, 33), which its posix_spawn leaves ignored
    // in every program it starts, aside.
    const quint64 libcOwn = quint64(3) << 31;
    QCOMPARE(sets.value("step SigBlk:", ~quint64(0)), quint64(0));
    QCOMPARE(sets.value("step SigIgn:", ~quint64(0)) & ~libcOwn, pipeSignal);
    QCOMPARE(sets.value("apt-get SigIgn:", ~quint64(0)) & ~libcOwn, quint64(0));
}

void TestUpgradeStep::runnerGoneMidInstall()
{
    // The runner goes away (it crashed, the session ended) while the package
    // tool works: its end of the step's output is closed. The step goes on
    // reading what the package tool prints, so that neither it nor dpkg
    // meets a closed pipe halfway through the install.
    const QString gate = m_env.path("lock-released");
    qputenv("FAKE_APT_LOCK", gate.toUtf8());
    const auto release = qScopeGuard([&gate] { UpgradeTestEnv::write(gate, "", false); });
    int out[2];
    QCOMPARE(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<QByteArray> args { KV_INSTALL_STEP_TEST };
    for (const QString& a : stepArgs(UpgradeTestEnv::checkOf(m_package, QString())))
        args.push_back(a.toUtf8());
    std::vector<QByteArray> env;
    for (const QString& e : stepEnvironment().toStringList())
        env.push_back(e.toUtf8());
    const auto pointers = [](std::vector<QByteArray>& from) {
        std::vector<char*> to;
        for (QByteArray& b : from)
            to.push_back(b.data());
        to.push_back(nullptr);
        return to;
    };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    QCOMPARE(spawned, 0);
    // The package tool runs, waiting for another program's lock.
    QByteArray said;
    pollfd readable { out[0], POLLIN, 0 };
    while (!said.contains("KvInstallPackage-progress: waiting-for-lock") && poll(&readable, 1, 30000) > 0) {
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, int(n));
    }
    close(out[0]);
    UpgradeTestEnv::write(gate, "", false);
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY2(said.contains("KvInstallPackage-progress: waiting-for-lock"), said.constData());
    QVERIFY2(WIFEXITED(status), qPrintable(QString("ended by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(QFile::exists(m_env.path("work/installed/opt/x/payload")));
    QFile state(m_env.path("work/dpkg-status"));
    QVERIFY(state.open(QIODevice::ReadOnly));
    QCOMPARE(state.readAll(), QByteArray("scanner-driver-kivora installed 1:2.0.0-1\n"));
}

void TestUpgradeStep::scriptWords_data()
{
    QTest::addColumn<QByteArray>("said"); // apt-get's output, standard output and error together
    QTest::addColumn<QString>("words");
    const QByteArray failed = "dpkg: error processing package kv (--configure):\r\n installed kv package "
                              "post-installation script subprocess returned error exit status 1\r\n";
    // As apt-get 2.6 printed it (dpkg's lines end in "\r\n").
    QTest::newRow("post-installation script, as apt-get printed it")
        << QByteArray("Selecting previously unselected package kv.\r\n(Reading database ... \r(Reading database ... "
                      "100%\r(Reading database ... 144319 files and directories currently installed.)\r\n"
                      "Preparing to unpack .../package.deb ...\r\nUnpacking kv (1.0-1) ...\r\n"
                      "Setting up kv (1.0-1) ...\r\nConfiguring the database\r\n"
                      "cause: database missing\x1b[31m red\x07\r\n")
               + failed
               + "Errors were encountered while processing:\r\n kv\r\n"
                 "E: Sub-process /usr/bin/dpkg returned an error code (1)\n"
        << "Configuring the database; cause: database missing red";
    QTest::newRow("pre-installation script")
        << QByteArray("Preparing to unpack .../package.deb ...\r\nno room for the database\r\n"
                      "dpkg: error processing archive /var/cache/x/package.deb (--unpack):\r\n new kv package "
                      "pre-installation script subprocess returned error exit status 1\r\n"
                      "E: Sub-process /usr/bin/dpkg returned an error code (1)\n")
        << "no room for the database";
    QTest::newRow("the last three lines") << QByteArray("Setting up kv (1.0-1) ...\none\ntwo\n\nthree\nfour\n") + failed
                                          << "two; three; four";
    // A script prints what it likes; debconf, which it runs, says "debconf: ".
    QTest::newRow("every line the script printed, whatever it begins with")
        << QByteArray("Setting up kv (1.0-1) ...\ncause\nW: a warning\nN: a note\n"
                      "debconf: unable to initialize frontend: Dialog\nE: no database\n")
               + failed
        << "N: a note; debconf: unable to initialize frontend: Dialog; E: no database";
    // Before the box had the last 300 of the line's first 4096 bytes.
    const QByteArray longLine = QByteArray("word ").repeated(4000) + "and the cause at its end";
    QTest::newRow("a long last line: its end")
        << QByteArray("Setting up kv (1.0-1) ...\nthe line before\n") + longLine + "\n" + failed
        << "..." + QString::fromLatin1(longLine.right(297));
    QTest::newRow("a short line after a long one")
        << QByteArray("Setting up kv (1.0-1) ...\n") + longLine + "\ncause\n" + failed
        << "..." + QString::fromLatin1(longLine.right(297 - 7)) + "; cause";
    QTest::newRow("the first script that failed")
        << QByteArray("Setting up kv (1.0-1) ...\nfirst cause\n") + failed
               + "Setting up kv-data (1.0-1) ...\nsecond cause\n"
                 "dpkg: error processing package kv-data (--configure):\n installed kv-data package "
                 "post-installation script subprocess returned error exit status 2\n"
        << "first cause";
    QTest::newRow("a few hundred bytes, whole characters")
        << QByteArray("Setting up kv (1.0-1) ...\n") + QString(100, QChar()).replace(QChar(), "\U0001F600").toUtf8()
               + "\n" + failed
        << "..." + QString(74, QChar()).replace(QChar(), "\U0001F600");
    // U+202E would show the rest of the words reversed.
    QTest::newRow("C1 controls and bidirectional formatting removed")
        << QByteArray("Setting up kv (1.0-1) ...\ncause:\xc2\x85 \xe2\x80\xae" "gnissim esabatad\xe2\x80\xac "
                      "\xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f\xd8\x9c" "y!\n")
               + failed
        << "cause: gnissim esabatad x y!";
    // Terminal sequences go whole, with what they carry for the terminal.
    QTest::newRow("colour and character set sequences")
        << QByteArray("Setting up kv (1.0-1) ...\n\x1b(B\x1b[1;31mcause\x1b[m\x1b" "7!\x1b" "8\n") + failed
        << "cause!";
    QTest::newRow("window title (OSC) ended by BEL")
        << QByteArray("Setting up kv (1.0-1) ...\n\x1b]0;TITLE\x07" "cause\n") + failed << "cause";
    QTest::newRow("link (OSC) ended by ST")
        << QByteArray("Setting up kv (1.0-1) ...\n\x1b]8;;http://x/\x1b\\cause\x1b]8;;\x1b\\\n") + failed
        << "cause";
    QTest::newRow("device control string (DCS)")
        << QByteArray("Setting up kv (1.0-1) ...\n\x1bP1$r0m\x1b\\cause\n") + failed << "cause";
    QTest::newRow("control string never ended")
        << QByteArray("Setting up kv (1.0-1) ...\ncause\n\x1b_all of it a command\n") + failed << "cause";
    QTest::newRow("8-bit CSI with its parameters")
        << QByteArray("Setting up kv (1.0-1) ...\n\xc2\x9b" "31mcause\xc2\x9b" "0m\n") + failed << "cause";
    QTest::newRow("8-bit OSC and ST")
        << QByteArray("Setting up kv (1.0-1) ...\n\xc2\x9d" "0;TITLE\xc2\x9c" "cause\n") + failed << "cause";
    // U+2028 and U+2029 would start lines of the script's own in the box.
    QTest::newRow("line and paragraph separators become blanks")
        << QByteArray("Setting up kv (1.0-1) ...\none\xe2\x80\xa8two\xe2\x80\xa9three\n") + failed
        << "one two three";
    QTest::newRow("characters holding bytes 0x80-0x9F kept whole")
        << QByteArray("Setting up kv (1.0-1) ...\n\xc4\x80 \xe2\x82\xac \xf0\x9f\x98\x80 \xe4\xb8\x9d\n") + failed
        << QString::fromUtf8("\xc4\x80 \xe2\x82\xac \xf0\x9f\x98\x80 \xe4\xb8\x9d");
    // Bytes left around a removed BEL would form U+202E if they were kept.
    QTest::newRow("what is not UTF-8 replaced, no character pieced together")
        << QByteArray("Setting up kv (1.0-1) ...\na\xe2\x80\x07\xae" "b \x9b" "c \xc0\xaf" "d \xed\xa0\x80" "e "
                      "\xe2\x80\n")
               + failed
        << QString::fromUtf8("a\xef\xbf\xbd\xef\xbf\xbd" "b \xef\xbf\xbd" "c \xef\xbf\xbd\xef\xbf\xbd" "d "
                             "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "e \xef\xbf\xbd");
    // A script may print what dpkg prints: where its line and dpkg's cannot
    // be told apart, it is the script's, and nothing it printed is lost.
    QTest::newRow("a dpkg error the script printed, then its last line")
        << QByteArray("Setting up kv (1.0-1) ...\nfirst\ndpkg: error processing package kv (--configure):\n installed "
                      "kv package post-installation script subprocess returned error exit status 99\nthe real last "
                      "line\n")
               + failed
        << "dpkg: error processing package kv (--configure):; installed kv package post-installation script "
           "subprocess returned error exit status 99; the real last line";
    QTest::newRow("a step line the script printed keeps the words before it")
        << QByteArray("Setting up kv (1.0-1) ...\nthe words before\nSetting up kv (1.0-1) ...\n") + failed
        << "the words before; Setting up kv (1.0-1) ...";
    QTest::newRow("another package's step line the script printed")
        << QByteArray("Setting up kv (1.0-1) ...\nthe words before\nSetting up other (9) ...\n") + failed
        << "the words before; Setting up other (9) ...";
    // dpkg's own step lines, and what another package's script printed
    // before this package's step, are not this script's words.
    QTest::newRow("another package's script before")
        << QByteArray("Setting up liba (1) ...\nliba's words\nSetting up kv (1.0-1) ...\nkv's cause\n") + failed
        << "kv's cause";
    QTest::newRow("the script said nothing") << QByteArray("Setting up kv (1.0-1) ...\n") + failed << "";
    QTest::newRow("no script failed")
        << QByteArray("Setting up kv (1.0-1) ...\ndpkg: dependency problems prevent configuration of kv:\n kv "
                      "depends on libx; however:\n  Package libx is not installed.\n\ndpkg: error processing "
                      "package kv (--configure):\n dependency problems - leaving unconfigured\n")
        << "";
}

void TestUpgradeStep::scriptWords()
{
    QFETCH(QByteArray, said);
    QFETCH(QString, words);
    const std::string got = kvinstall::ScriptWords(said.toStdString());
    // Bytes, not text: decoding would hide bytes that are not UTF-8.
    QCOMPARE(QByteArray::fromStdString(got), words.toUtf8());
    QVERIFY(got.size() <= kvinstall::kScriptBytes);
}

void TestUpgradeStep::toolReason_data()
{
    QTest::addColumn<QByteArray>("said"); // apt-get's output, standard output and error together
    QTest::addColumn<QString>("reason");
    const QByteArray failed = "dpkg: error processing package kv (--configure):\r\n installed kv package "
                              "post-installation script subprocess returned error exit status 1\r\n";
    const QString failedReason = "dpkg: error processing package kv (--configure): installed kv package "
                                 "post-installation script subprocess returned error exit status 1";
    // A maintainer script may print lines that read as apt-get's or dpkg's:
    // they are its words, not apt-get's.
    QTest::newRow("a script's error lines are not apt-get's")
        << QByteArray("Setting up kv (1.0-1) ...\nE: tpircs\r\ndpkg: error: nested\n") + failed << failedReason;
    QTest::newRow("apt-get's line after dpkg's run")
        << QByteArray("Setting up kv (1.0-1) ...\nE: tpircs\n") + failed
               + "Errors were encountered while processing:\n kv\nE: Sub-process /usr/bin/dpkg returned an error "
                 "code (1)\n"
        << failedReason + "; E: Sub-process /usr/bin/dpkg returned an error code (1)";
    // dpkg reports a package's failure once: an earlier report of it was
    // the script's, and so was what followed it.
    const QByteArray fake = "dpkg: error processing package kv (--configure):\n installed kv package "
                            "post-installation script subprocess returned error exit status 99\n";
    QTest::newRow("a dpkg error the script printed is not apt-get's")
        << QByteArray("Setting up kv (1.0-1) ...\n") + fake + "the real last line\n" + failed
               + "Errors were encountered while processing:\n kv\nE: Sub-process /usr/bin/dpkg returned an error "
                 "code (1)\n"
        << failedReason + "; E: Sub-process /usr/bin/dpkg returned an error code (1)";
    QTest::newRow("nor its lines after it that read as apt-get's")
        << QByteArray("Setting up kv (1.0-1) ...\n") + fake + "E: the script's\nErrors were encountered while "
                                                               "processing:\n kv\n" + failed
        << failedReason;
    // A package that depends on the failed one is reported after it.
    QTest::newRow("dpkg's errors for other packages after the script's")
        << QByteArray("Setting up kv (1.0-1) ...\ncause\n") + failed
               + "dpkg: dependency problems prevent configuration of kv-data:\n kv-data depends on kv; however:\n"
                 "dpkg: error processing package kv-data (--configure):\n dependency problems - leaving "
                 "unconfigured\n"
        << failedReason + "; dpkg: error processing package kv-data (--configure): dependency problems - leaving "
                          "unconfigured";
    QTest::newRow("apt-get's error line loses its controls")
        << QByteArray("E: \xe2\x80\xae" "tpircs\x1b[31m\x07\xc2\x9b" "0m\x1b]0;x\x07\r\n") << "E: tpircs";
    // 600 bytes end in the middle of the 199th character.
    const QString wide = QString(250, QChar(0x4e1d));
    QTest::newRow("600 bytes at most, whole characters")
        << "E: x" + wide.toUtf8() << "E: x" + wide.left(198);
    QTest::newRow("the cause under dpkg's error loses its controls")
        << QByteArray("dpkg: error processing package kv (--configure):\r\n \xe2\x81\xa7" "esuac\x08\r\n")
        << "dpkg: error processing package kv (--configure): esuac";
}

void TestUpgradeStep::toolReason()
{
    QFETCH(QByteArray, said);
    QFETCH(QString, reason);
    QCOMPARE(QByteArray::fromStdString(kvinstall::ToolReason(said.toStdString())), reason.toUtf8());
}

void TestUpgradeStep::outputFilter_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // apt-get's output as it came
    QTest::addColumn<QByteArray>("passed");        // what went on to the runner
    QTest::addColumn<bool>("stillWaiting");
    const QByteArray held =
        "Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)";
    const QByteArray waitLine = "Waiting for cache lock: " + held + "...\n";
    const QByteArray told = "KvInstallPackage-progress: waiting-for-lock " + held + "\n";
    const QByteArray goesOn = "KvInstallPackage-progress: installing\n";
    const QByteArray gaveUp =
        "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?\n";
    // The end of the wait is told after apt-get's line that ended it.
    QTest::newRow("a line every second: told when the wait starts and when it ends")
        << QList<QByteArray> { waitLine, waitLine, waitLine + waitLine, "Reading package lists...\n" }
        << told + "Reading package lists...\n" + goesOn << false;
    QTest::newRow("given up waiting") << QList<QByteArray> { waitLine, waitLine, gaveUp } << told + gaveUp << true;
    QTest::newRow("another holder") << QList<QByteArray> { waitLine, QByteArray(waitLine).replace("4242", "4343") }
                                    << told + QByteArray(told).replace("4242", "4343") << true;
    QTest::newRow("a waiting line left open")
        << QList<QByteArray> { "Waiting for cache lock: " + held + "...", "\nReading package lists...\n" }
        << told + "Reading package lists...\n" + goesOn << false;
    QTest::newRow("split across pieces")
        << QList<QByteArray> { "Wai", waitLine.mid(3, 40), waitLine.mid(43) + "Rea", "ding\n" }
        << told + "Reading\n" + goesOn << false;
    // apt-get waits for the lock before dpkg begins, never after: the
    // same words from a maintainer script are the script's.
    const QByteArray initHeld = "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held "
                                "by process 1 (init)...";
    QTest::newRow("a script's line shaped like apt-get's wait")
        << QList<QByteArray> { "Setting up kv (1.0-1) ...\n", initHeld.left(30), initHeld.mid(30) + "\n",
                               "and more\n" }
        << "Setting up kv (1.0-1) ...\n" + initHeld + "\nand more\n" << false;
    QTest::newRow("a script's line shaped like apt-get's wait, left open")
        << QList<QByteArray> { "Preconfiguring packages ...\n", initHeld } << "Preconfiguring packages ...\n" + initHeld
        << false;
    // The runner tells the step's own lines by how they begin.
    QTest::newRow("a script's lines shaped like the step's own")
        << QList<QByteArray> { "Setting up kv (1.0-1) ...\n", "KvInstallPackage-progress: waiting-for-lock x\n",
                               "KvInstall", "Package: y\nKvInstallPack\n", "KvInstallPackage" }
        << QByteArray("Setting up kv (1.0-1) ...\n KvInstallPackage-progress: waiting-for-lock x\n KvInstallPackage: "
                      "y\nKvInstallPack\n KvInstallPackage")
        << false;
    QTest::newRow("other lines pass as they come")
        << QList<QByteArray> { "Wait", "!\n\n", "(Reading database ... 5%\r", "(Reading" }
        << QByteArray("Wait!\n\n(Reading database ... 5%\r(Reading") << false;
}

void TestUpgradeStep::outputFilter()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, passed);
    QFETCH(bool, stillWaiting);
    QByteArray out;
    kvinstall::AptOutputFilter filter([&out](const char* data, size_t size) { out.append(data, int(size)); });
    for (const QByteArray& piece : pieces)
        filter.feed(piece.constData(), size_t(piece.size()));
    filter.finish();
    QCOMPARE(out, passed);
    QCOMPARE(filter.stillWaiting(), stillWaiting);
}

void TestUpgradeStep::outputLines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("piece");          // fed in pieces of this many bytes
    QTest::addColumn<QList<QByteArray>>("lines");
    const QByteArray start = QByteArray("Setting up ").leftJustified(int(kvinstall::kLineHead), 's');
    const QByteArray end = QByteArray(int(kvinstall::kLineTail) - 7, 'e') + "the end";
    QTest::newRow("short lines, split across pieces")
        << QByteArray("one\r\ntwo\n\nthree") << 2 << QList<QByteArray> { "one\r", "two", "", "three" };
    QTest::newRow("a line as long as is kept, whole")
        << start + end + "\nnext\n" << 4096 << QList<QByteArray> { start + end, "next" };
    QTest::newRow("a longer line: its start and its end")
        << start + QByteArray(100000, 'm') + end + "\nnext\n" << 4096
        << QList<QByteArray> { start + "..." + end, "next" };
    QTest::newRow("one byte more, in one piece")
        << start + "m" + end + "\n" << 1 << QList<QByteArray> { start + "..." + end };
    // The cut falls inside a character at either end.
    const QByteArray wide = QString(3000, QChar(0x4e1d)).toUtf8();
    QTest::newRow("whole characters at both ends")
        << wide + "\n" << 1000 << QList<QByteArray> { wide.left(1023) + "..." + wide.right(4095) };
    // What the runner may meet: a line without end of 64 MiB.
    QTest::newRow("64 MiB without a line end")
        << QByteArray(64 << 20, 'm') + end << 65536 << QList<QByteArray> { QByteArray(int(kvinstall::kLineHead), 'm')
                                                                            + "..." + end };
}

void TestUpgradeStep::outputLines()
{
    QFETCH(QByteArray, output);
    QFETCH(int, piece);
    QFETCH(QList<QByteArray>, lines);
    QList<QByteArray> got;
    kvinstall::OutputLines splitter([&got](const std::string& line) { got << QByteArray::fromStdString(line); });
    size_t mostHeld = 0;
    for (int at = 0; at < output.size(); at += piece) {
        const QByteArray part = output.mid(at, piece);
        splitter.feed(part.constData(), size_t(part.size()));
        mostHeld = std::max(mostHeld, splitter.held());
    }
    splitter.finish();
    QCOMPARE(got, lines);
    // However long the line, what is held of it stays bounded.
    QVERIFY2(mostHeld <= kvinstall::kLineHead + 2 * kvinstall::kLineTail, qPrintable(QString::number(mostHeld)));
}

void TestUpgradeStep::longScriptLine_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("after"); // a line the script prints after the long one
    QTest::newRow("20,010 bytes") << 20010 << QByteArray();
    // Longer than all the step keeps of apt-get's output at once: dpkg's
    // line for the step is still known, and the script's line after it is
    // not taken for apt-get's.
    QTest::newRow("130,000 bytes, then a line that reads as apt-get's") << 130000
                                                                        << QByteArray("E: the script's own");
}

// A script whose last lines are long: their end is shown, as the step reads
// it from the stand-in package tool.
void TestUpgradeStep::longScriptLine()
{
    QFETCH(int, length);
    QFETCH(QByteArray, after);
    const QByteArray end = " and so the database is missing";
    const QByteArray line = QByteArray("word ").repeated(length / 5).left(length - end.size()) + end;
    const auto script = m_env.failingScriptSays("the line before\n" + line + (after.isEmpty() ? "" : "\n" + after));
    QVERIFY(script.first);
    const Result result = runStep({ "-pkgpath=%P", "-size=%S", "-md5=%M", "-version=1:2.0.0-1" }, m_package,
                                  UpgradeTestEnv::checkOf(m_package, QString()));
    QVERIFY2(result.status == 110, qPrintable(result.line));
    const QByteArray words = line + (after.isEmpty() ? "" : "; " + after);
    const int scriptAt = result.line.indexOf("; the script said: ");
    QVERIFY2(scriptAt > 0, qPrintable(result.line));
    QCOMPARE(result.line.mid(scriptAt), "; the script said: ..." + QString::fromLatin1(words.right(297)));
    const int toolAt = result.line.indexOf("; apt-get said: ");
    QCOMPARE(result.line.mid(toolAt, scriptAt - toolAt),
             QString("; apt-get said: dpkg: error processing package scanner-driver-kivora (--configure): installed "
                     "scanner-driver-kivora package post-installation script subprocess returned error exit status "
                     "1; E: Sub-process /usr/bin/dpkg returned an error code (1)"));
}

// A script that prints far more than a line: what dpkg and apt-get said
// after it is still theirs, and its last words still its own, as the step
// reads it from the stand-in package tool.
void TestUpgradeStep::longScript()
{
    QByteArray says;
    for (int i = 0; says.size() < 200000; ++i)
        says += "E: the script's line " + QByteArray::number(i) + ", which reads as apt-get's\n";
    says += "E: the script's own last line";
    const auto script = m_env.failingScriptSays(says);
    QVERIFY(script.first);
    const Result result = runStep({ "-pkgpath=%P", "-size=%S", "-md5=%M", "-version=1:2.0.0-1" }, m_package,
                                  UpgradeTestEnv::checkOf(m_package, QString()));
    QVERIFY2(result.status == 110, qPrintable(result.line));
    const int toolAt = result.line.indexOf("; apt-get said: ");
    const int scriptAt = result.line.indexOf("; the script said: ");
    QVERIFY2(toolAt > 0 && scriptAt > toolAt, qPrintable(result.line));
    QCOMPARE(result.line.mid(toolAt, scriptAt - toolAt),
             QString("; apt-get said: dpkg: error processing package scanner-driver-kivora (--configure): installed "
                     "scanner-driver-kivora package post-installation script subprocess returned error exit status "
                     "1; E: Sub-process /usr/bin/dpkg returned an error code (1)"));
    QVERIFY2(result.line.endsWith(", which reads as apt-get's; E: the script's own last line"),
             qPrintable(result.line.mid(scriptAt)));
}

// What apt-get says only before dpkg begins (that it installed nothing, that
// it could not take a lock) is not read from what a script prints later.
void TestUpgradeStep::aptGetOnlyBeforeDpkg_data()
{
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<bool>("nothing");
    QTest::addColumn<QString>("refusal"); // apt-get's words for the download lock it could not take
    const QByteArray summary = "0 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n";
    const QByteArray lock = "E: Could not get lock /var/cache/apt/archives/lock. It is held by process 7 (apt)\n";
    QTest::newRow("apt-get's") << summary + lock << true
                               << "Could not get lock /var/cache/apt/archives/lock. It is held by process 7 (apt)";
    QTest::newRow("a script's") << "1 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\nSetting up kv "
                                   "(1.0-1) ...\n" + summary + lock
                                << false << "";
    QTest::newRow("a configuration script's, while apt-get preconfigures")
        << "Preconfiguring packages ...\n" + summary + lock << false << "";
}

void TestUpgradeStep::aptGetOnlyBeforeDpkg()
{
    QFETCH(QByteArray, said);
    QFETCH(bool, nothing);
    QFETCH(QString, refusal);
    kvinstall::AptOutputReader reader;
    for (const QByteArray& line : said.split('\n'))
        reader.line(line.toStdString());
    reader.finish();
    QCOMPARE(reader.installedNothing(), nothing);
    QCOMPARE(QString::fromStdString(reader.lockRefusal("/var/cache/apt/archives/lock")), refusal);
    QCOMPARE(QString::fromStdString(reader.reason()), refusal.isEmpty() ? QString() : "E: " + refusal);
}

void TestUpgradeStep::installedOrHeld_data()
{
    QTest::addColumn<QByteArray>("before"); // what dpkg holds of the suite's package before
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("after");
    const QByteArray same("installed 1:2.0.0-1");
    // The installed files may differ from the checked package's (a rebuilt
    // package, files damaged since): they are replaced.
    QTest::newRow("same version: installed again") << same << 0 << same;
    // apt-get would install the same version again and drop the hold; it
    // refuses other versions. Held is held, whatever the version.
    QTest::newRow("same version on hold: refused, still held") << same + " hold" << 1 << same + " hold";
    QTest::newRow("older version on hold: refused") << QByteArray("installed 1:1.0.0-1 hold") << 1
                                                     << QByteArray("installed 1:1.0.0-1 hold");
    QTest::newRow("newer version on hold: refused") << QByteArray("installed 1:3.0.0-1 hold") << 1
                                                     << QByteArray("installed 1:3.0.0-1 hold");
}

void TestUpgradeStep::installedOrHeld()
{
    QFETCH(QByteArray, before);
    QFETCH(int, status);
    QFETCH(QByteArray, after);
    const QString installed = m_env.path("work/installed/opt/x/payload");
    QVERIFY(QDir().mkpath(QFileInfo(installed).absolutePath()));
    QVERIFY(UpgradeTestEnv::write(installed, "the installed files\n", false));
    QVERIFY(m_env.setPackageState(before));
    const Result result = runStep({ "-pkgpath=%P", "-size=%S", "-md5=%M", "-version=1:2.0.0-1" }, m_package,
                                  UpgradeTestEnv::checkOf(m_package, QString()));
    QVERIFY2(result.status == status, qPrintable(result.line));
    if (status == 0) {
        m_env.verifyAptSawPrivateCopy(UpgradeTestEnv::checkOf(m_package, QString()).md5);
    } else {
        QCOMPARE(result.line, "KvInstallPackage: the package scanner-driver-kivora is on hold (apt-mark hold); "
                              "package state: " + QString::fromLatin1(before.left(before.lastIndexOf(' '))));
        QCOMPARE(m_env.aptArgs(), QStringList { "<not run>" });
    }
    QFile payload(installed);
    QVERIFY(payload.open(QIODevice::ReadOnly));
    QCOMPARE(payload.readAll(), status == 0 ? QByteArray("payload of scanner-driver-kivora 1:2.0.0-1\n")
                                            : QByteArray("the installed files\n"));
    QFile state(m_env.path("work/dpkg-status"));
    QVERIFY(state.open(QIODevice::ReadOnly));
    QCOMPARE(state.readAll(), "scanner-driver-kivora " + after + "\n");
}

void TestUpgradeStep::downloadLock_data()
{
    QTest::addColumn<bool>("released"); // the other program lets the lock go while the step waits
    QTest::addColumn<int>("status");
    QTest::newRow("waits, then installs") << true << 0;
    // With a wait of one second instead of five minutes.
    QTest::newRow("held for the whole wait") << false << 9;
}

void TestUpgradeStep::downloadLock()
{
    QFETCH(bool, released);
    QFETCH(int, status);
    // Another program (this test) downloads: it holds the lock of apt's
    // download folder, which apt-get takes without waiting.
    QVERIFY(QDir().mkpath(m_env.path("work/archives")));
    const QByteArray lockFile = m_env.path("work/archives/lock").toUtf8();
    const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    QVERIFY(fd >= 0);
    auto closeLock = qScopeGuard([fd] { ::close(fd); });
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    QCOMPARE(fcntl(fd, F_SETLK, &lock), 0);
    QFile comm("/proc/self/comm");
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QByteArray holder = "Could not get lock " + lockFile + ". It is held by process "
                              + QByteArray::number(qint64(getpid())) + " (" + comm.readAll().trimmed() + ")";
    if (!released)
        qputenv("KIVORA_STEP_LOCK_WAIT", "1");
    auto noWait = qScopeGuard([] { qunsetenv("KIVORA_STEP_LOCK_WAIT"); });

    const PackageCheck told = UpgradeTestEnv::checkOf(m_package, QString());
    QProcess agent;
    agent.start(KV_STANDIN_AGENT_DIR "/pkexec", QStringList { m_env.inst("KvInstallPackage") } + stepArgs(told));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += agent.readAllStandardError()).contains("KvInstallPackage-progress: "), 30000);
    const QByteArray progress = said.mid(said.indexOf("KvInstallPackage-progress: "));
    QCOMPARE(progress.left(progress.indexOf('\n')), "KvInstallPackage-progress: waiting-for-lock " + holder);
    if (released)
        closeLock.dismiss(), ::close(fd);
    QVERIFY(agent.waitForFinished(60000));
    said += agent.readAllStandardError();
    QVERIFY2(agent.exitCode() == status, said.constData());
    // Told once that it waits, however long the wait.
    QCOMPARE(said.count("KvInstallPackage-progress: waiting-for-lock"), 1);
    if (released) {
        QVERIFY(said.contains("KvInstallPackage-progress: installing\n"));
        m_env.verifyAptSawPrivateCopy(told.md5, 1);
        QVERIFY(QFile::exists(m_env.path("work/installed/opt/x/payload")));
    } else {
        QVERIFY2(said.contains("KvInstallPackage: another program held the package system's lock for the whole wait "
                               "of 1 seconds: " + holder + "; package state: not-installed\n"),
                 said.constData());
        QCOMPARE(m_env.aptArgs(), QStringList { "<not run>" });
    }
}

QProcessEnvironment TestUpgradeStep::stepEnvironment()
{
    QDir().mkpath(m_env.path("work/root"));
    QFile::setPermissions(m_env.path("work/root"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIVORA_STEP_ROOT", m_env.path("work/root"));
    env.insert("KIVORA_STEP_TOOLS", KV_STANDIN_AGENT_DIR "/tools");
    env.insert("KV_STANDIN_INSTALLED", m_env.path("work/installed"));
    env.insert("KV_STANDIN_STATUS", m_env.path("work/dpkg-status"));
    return env;
}

QStringList TestUpgradeStep::stepArgs(const PackageCheck& told) const
{
    return { "-pkgpath=" + m_package, "-size=" + QString::number(told.size), "-md5=" + told.md5,
             "-version=1:2.0.0-1" };
}

QTEST_MAIN(TestUpgradeStep)
#include "tst_upgrade_step.moc"
