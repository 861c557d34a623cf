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
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "KvAptOutput.h"
#include "KvInstallStatus.h"
#include "KvOutputLines.h"
#include "KvStepRun.h"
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
    void channels_data();
    void channels();
    void outputFilter_data();
    void outputFilter();
    void speakerByTime_data();
    void speakerByTime();
    void stepReport_data();
    void stepReport();
    void processLeftByHook_data();
    void processLeftByHook();
    void outputLines_data();
    void outputLines();
    void longScriptLine_data();
    void longScriptLine();
    void longScript();
    void toldByChannel_data();
    void toldByChannel();
    void installedOrHeld_data();
    void installedOrHeld();
    void downloadLock_data();
    void downloadLock();

private:
    struct Result {
        int status = -1;
        int lines = 0;               // lines of the step's own on standard error
        QString line;                // the step's one line on standard error, as readable() shows it
        kvinstall::StepReport report; // what it reports
        bool leftHolding = false;     // it said a process apt-get left behind held its output
        QByteArray said;              // all it wrote on standard error
    };
    // A report as one readable line ("KvInstallPackage: <why>; package
    // state: ...; apt-get said: ...; dpkg said: ...; the script said: ..."),
    // each part that holds something; "<not a report> " and the line for a
    // line that is none.
    static QString readable(const QByteArray& line, kvinstall::StepReport* report = nullptr);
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

namespace {

// Whether process `pid` waits in its read() of a pipe that does not wait
// for data: one read without waiting still waits for the pipe's lock while
// a writer holds it, which on a loaded machine can be seen.
bool readOfPipeWithoutWaiting(qint64 pid)
{
    QFile syscall(QString("/proc/%1/syscall").arg(pid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> call = syscall.readAll().simplified().split(' ');
    bool ok = false;
    if (call.size() < 2 || call[0].toLong() != SYS_read)
        return false;
    const qint64 fd = call[1].toLongLong(&ok, 16);
    QFile info(QString("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
    if (!ok || !info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : info.readAll().split('\n'))
        if (line.startsWith("flags:"))
            return line.mid(6).trimmed().toLongLong(&ok, 8) & O_NONBLOCK;
    return false;
}

// Whether the install step, process `pid` or a child of it (behind a
// program in front of it), sits in a read of a pipe. The step reads its
// programs' pipes only as far as they hold something, and never waits in a
// read: one that does waits for what may never come (a pipe a process left
// behind holds, or one apt-get no longer writes while it waits for room on
// another).
bool inPipeRead(qint64 pid)
{
    QList<qint64> pids { pid };
    QFile children(QString("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().simplified().split(' '))
            if (!child.isEmpty())
                pids << child.toLongLong();
    for (const qint64 p : pids) {
        if (QFile::symLinkTarget(QString("/proc/%1/exe").arg(p)) != QFileInfo(KV_INSTALL_STEP_TEST).canonicalFilePath())
            continue;
        QFile wchan(QString("/proc/%1/wchan").arg(p));
        return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("pipe_read")
               && !readOfPipeWithoutWaiting(p);
    }
    return false;
}

// Waits up to `bound` ms for the step `process` (or a program in front of
// it) to end; false at once when the step sits in a read of a pipe, saying
// so in `why`.
bool waitForStep(QProcess& process, int bound, QString* why = nullptr)
{
    QElapsedTimer waited;
    waited.start();
    while (!process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (inPipeRead(process.processId())) {
            if (why)
                *why = "the step waits in a read of a pipe";
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
        if (waited.elapsed() > bound) {
            if (why)
                *why = "the step did not end";
            return false;
        }
    }
    return true;
}

} // namespace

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
    // A step runs for a second or two; one that runs on is held by
    // something.
    if (!waitForStep(agent, 30000, &result.line) || agent.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = agent.exitCode();
    result.said = agent.readAllStandardError();
    QStringList lines;
    const QByteArray leftHolding = QByteArray(kvinstall::kProgressPrefix) + kvinstall::kLeftHolding;
    for (const QByteArray& line : result.said.split('\n')) {
        if (line.startsWith(kvinstall::kStepLinePrefix))
            lines << readable(line, &result.report);
        result.leftHolding |= line == leftHolding;
    }
    result.lines = lines.size();
    result.line = lines.join(" // ");
    return result;
}

QString TestUpgradeStep::readable(const QByteArray& line, kvinstall::StepReport* report)
{
    kvinstall::StepReport read;
    if (!kvinstall::DecodeStepReport(line.toStdString(), read))
        return "<not a report> " + QString::fromUtf8(line);
    if (report)
        *report = read;
    QString text = kvinstall::kStepLinePrefix + QString::fromStdString(read.why);
    const std::pair<const char*, const std::string*> parts[] = {
        { "; package state: ", &read.state }, { "; apt-get said: ", &read.toolSaid },
        { "; dpkg said: ", &read.dpkgSaid }, { "; the script said: ", &read.scriptSaid } };
    for (const auto& part : parts)
        if (!part.second->empty())
            text += part.first + QString::fromStdString(*part.second);
    return text;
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
    // What apt-get lists on standard output is no reason of its own.
    QTest::newRow("dependency nobody gives: nothing unpacked, apt's reason")
        << good << "needs" << "private" << QByteArray("0") << 110
        << "apt-get ended with exit status 100; package state: not-installed; apt-get said: The following packages "
           "have unmet dependencies: scanner-driver-kivora : Depends: libkv-missing but it is not installable; E: "
           "Unable to correct problems, you have held broken packages.";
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
    // apt-get gets the standard three and its status pipe, nothing else.
    QFile fds(m_env.path("apt-args.fds"));
    QVERIFY(fds.open(QIODevice::ReadOnly));
    const QString open = QString::fromUtf8(fds.readAll());
    QVERIFY2(!open.contains(secret), qPrintable(open));
    QMap<int, QString> descriptors;
    for (const QString& line : open.split('\n', Qt::SkipEmptyParts)) {
        const int blank = line.indexOf(' ');
        // The shell keeps the stand-in's script open for itself.
        if (line.mid(blank + 1) != KV_STANDIN_AGENT_DIR "/tools/apt-get")
            descriptors[line.left(blank).toInt()] = line.mid(blank + 1);
    }
    QCOMPARE(descriptors.keys(), (QList<int> { 0, 1, 2, 3 }));
    QCOMPARE(descriptors[0], QString("/dev/null"));
    for (int fd : { 1, 2, 3 })
        QVERIFY2(descriptors[fd].startsWith("pipe:"), qPrintable(open));
    QCOMPARE(QSet<QString>({ descriptors[1], descriptors[2], descriptors[3] }).size(), 3);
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
    QString why;
    QVERIFY2(waitForStep(step, 60000, &why), qPrintable(why));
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

namespace {

// apt-get's status lines for kv's post-installation script that failed with
// `status`, as apt-get 2.6 printed them.
QByteArray scriptFailedStatus(int status = 1)
{
    return "pmstatus:dpkg-exec:40.0000:Running dpkg\npmstatus:kv:40.0000:Preparing to configure kv (amd64)\n"
           "pmstatus:kv:60.0000:Configuring kv (amd64)\npmerror:kv:60.0000:installed kv package post-installation "
           "script subprocess returned error exit status "
           + QByteArray::number(status) + "\n";
}

// Feeds `said` to `reader` on `channel` line by line.
void feedLines(kvinstall::AptOutputReader& reader, kvinstall::AptChannel channel, const QByteArray& said)
{
    QList<QByteArray> lines = said.split('\n');
    // What follows the last line end is a line too; nothing after it is none.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray& line : lines)
        reader.line(channel, line.toStdString());
}

} // namespace

void TestUpgradeStep::channels_data()
{
    QTest::addColumn<QByteArray>("status"); // apt-get's status pipe
    QTest::addColumn<QByteArray>("out");    // its standard output (dpkg's lines, the scripts' words)
    QTest::addColumn<QByteArray>("err");    // its standard error
    QTest::addColumn<QString>("toolReason");
    QTest::addColumn<QString>("dpkgReason");
    QTest::addColumn<QString>("words");
    const QByteArray status = scriptFailedStatus();
    const QByteArray failed = "dpkg: error processing package kv (--configure):\r\n installed kv package "
                              "post-installation script subprocess returned error exit status 1\r\n";
    const QByteArray subProcess = "E: Sub-process /usr/bin/dpkg returned an error code (1)\n";
    const QString subProcessReason = "E: Sub-process /usr/bin/dpkg returned an error code (1)";
    const QString failedReason = "Configuring kv (amd64): installed kv package post-installation script subprocess "
                                 "returned error exit status 1";
    const QByteArray after = "Processing triggers for man-db (2.11.2-2) ...\r\nErrors were encountered while "
                             "processing:\r\n kv\r\n";
    const QByteArray setUp = "Setting up kv (1.0-1) ...\r\n";

    // As apt-get 2.6 printed it, with a postinst that ends without a line
    // end: dpkg's error lands on the script's last line.
    QTest::newRow("last words without a line end, as apt-get printed them")
        << "dlstatus:1:0.0000:Retrieving file 1 of 1\ndlstatus:1:100.0000:Retrieving file 1 of 1\n"
           "pmstatus:dpkg-exec:0.0000:Running dpkg\npmstatus:kv:0.0000:Preparing kv (amd64)\n"
           "pmstatus:kv:20.0000:Unpacking kv (amd64)\npmstatus:kv:40.0000:Installing kv (amd64)\n" + status
        << QByteArray("Reading package lists...\n0 upgraded, 1 newly installed, 0 to remove and 149 not upgraded.\n"
                      "Selecting previously unselected package kv.\r\n(Reading database ... \r(Reading database ... "
                      "100%\r(Reading database ... 141124 files and directories currently installed.)\r\n"
                      "Preparing to unpack /root/kv.deb ...\r\nUnpacking kv (1.0-1) ...\r\n")
               + setUp + "step one: checking the scanner database\r\ncause: the scanner database is "
                         "missing" + failed + after
        << QByteArray("debconf: delaying package configuration, since apt-utils is not installed\n") + subProcess
        << "debconf: delaying package configuration, since apt-utils is not installed; " + subProcessReason
        << failedReason << "step one: checking the scanner database; cause: the scanner database is missing";
    QTest::newRow("pre-installation script, its archive named by its path")
        << QByteArray("pmstatus:kv:0.0000:Preparing kv (amd64)\npmstatus:kv:20.0000:Unpacking kv (amd64)\n"
                      "pmerror:/var/cache/x/package.deb:20.0000:new kv package pre-installation script subprocess "
                      "returned error exit status 3\n")
        << QByteArray("Preparing to unpack /var/cache/x/package.deb ...\r\npreinst words\r\nno roomdpkg: error "
                      "processing archive /var/cache/x/package.deb (--unpack):\r\n new kv package pre-installation "
                      "script subprocess returned error exit status 3\r\nErrors were encountered while processing:\r\n"
                      " /var/cache/x/package.deb\r\n")
        << subProcess << subProcessReason
        << "Unpacking kv (amd64): new kv package pre-installation script subprocess returned error exit status 3"
        << "preinst words; no room";
    QTest::newRow("the last three lines") << status << setUp + "one\ntwo\n\nthree\nfour\n" + failed << subProcess
                                          << subProcessReason << failedReason << "two; three; four";
    QTest::newRow("the last three lines, the last without a line end")
        << status << setUp + "one\ntwo\nthree\nfour" + failed << subProcess << subProcessReason << failedReason
        << "two; three; four";
    // A script prints what it likes, here what reads as apt-get's; debconf,
    // which it runs, says "debconf: ".
    QTest::newRow("every line the script printed, whatever it begins with")
        << status
        << setUp + "cause\nW: a warning\nN: a note\ndebconf: unable to initialize frontend: Dialog\nE: no database\n"
               + failed
        << subProcess << subProcessReason << failedReason
        << "N: a note; debconf: unable to initialize frontend: Dialog; E: no database";
    // Before the box had the last 300 of the line's first 4096 bytes.
    const QByteArray longLine = QByteArray("word ").repeated(4000) + "and the cause at its end";
    QTest::newRow("a long last line: its end")
        << status << setUp + "the line before\n" + longLine + "\n" + failed << QByteArray() << QString()
        << failedReason << "..." + QString::fromLatin1(longLine.right(297));
    QTest::newRow("a short line after a long one")
        << status << setUp + longLine + "\ncause\n" + failed << QByteArray() << QString() << failedReason
        << "..." + QString::fromLatin1(longLine.right(297 - 7)) + "; cause";
    // A package that depends on the failed one is reported after it.
    QTest::newRow("the first script that failed, and what followed from it")
        << status + "pmerror:kv-data:60.0000:dependency problems - leaving unconfigured\n"
        << setUp + "first cause\n" + failed + "Setting up kv-data (1.0-1) ...\nsecond cause\n"
               "dpkg: error processing package kv-data (--configure):\n dependency problems - leaving unconfigured\n"
        << subProcess << subProcessReason
        << failedReason + "; kv-data: dependency problems - leaving unconfigured" << "first cause";
    // Two scripts fail: the words are those of the one the status pipe
    // names first, whatever came after.
    QTest::newRow("two scripts failed: the first one's words")
        << status + "pmstatus:kv-data:60.0000:Configuring kv-data (amd64)\npmerror:kv-data:60.0000:installed "
                    "kv-data package post-installation script subprocess returned error exit status 2\n"
        << setUp + "kv's cause\n" + failed + "Setting up kv-data (1.0-1) ...\r\nkv-data's cause\r\ndpkg: error "
                                             "processing package kv-data (--configure):\r\n installed kv-data package "
                                             "post-installation script subprocess returned error exit status 2\r\n"
        << subProcess << subProcessReason
        << failedReason + "; Configuring kv-data (amd64): installed kv-data package post-installation script "
                          "subprocess returned error exit status 2"
        << "kv's cause";
    QTest::newRow("a few hundred bytes, whole characters")
        << status << setUp + QString(100, QChar()).replace(QChar(), "\U0001F600").toUtf8() + "\n" + failed
        << QByteArray() << QString() << failedReason
        << "..." + QString(74, QChar()).replace(QChar(), "\U0001F600");
    // U+202E would show the rest of the words reversed.
    QTest::newRow("C1 controls and bidirectional formatting removed")
        << status
        << setUp + "cause:\xc2\x85 \xe2\x80\xae" "gnissim esabatad\xe2\x80\xac \xe2\x81\xa6x\xe2\x81\xa9 "
                   "\xe2\x80\x8f\xd8\x9c" "y!\n" + failed
        << QByteArray() << QString() << failedReason << "cause: gnissim esabatad x y!";
    // Terminal sequences go whole, with what they carry for the terminal.
    QTest::newRow("colour and character set sequences")
        << status << setUp + "\x1b(B\x1b[1;31mcause\x1b[m\x1b" "7!\x1b" "8\n" + failed << QByteArray() << QString()
        << failedReason << "cause!";
    QTest::newRow("window title (OSC) ended by BEL")
        << status << setUp + "\x1b]0;TITLE\x07" "cause\n" + failed << QByteArray() << QString() << failedReason
        << "cause";
    QTest::newRow("link (OSC) ended by ST")
        << status << setUp + "\x1b]8;;http://x/\x1b\\cause\x1b]8;;\x1b\\\n" + failed << QByteArray() << QString()
        << failedReason << "cause";
    QTest::newRow("device control string (DCS)")
        << status << setUp + "\x1bP1$r0m\x1b\\cause\n" + failed << QByteArray() << QString() << failedReason
        << "cause";
    QTest::newRow("control string never ended")
        << status << setUp + "cause\n\x1b_all of it a command\n" + failed << QByteArray() << QString()
        << failedReason << "cause";
    QTest::newRow("8-bit CSI with its parameters")
        << status << setUp + "\xc2\x9b" "31mcause\xc2\x9b" "0m\n" + failed << QByteArray() << QString()
        << failedReason << "cause";
    QTest::newRow("8-bit OSC and ST")
        << status << setUp + "\xc2\x9d" "0;TITLE\xc2\x9c" "cause\n" + failed << QByteArray() << QString()
        << failedReason << "cause";
    // U+2028 and U+2029 would start lines of the script's own in the box.
    QTest::newRow("line and paragraph separators become blanks")
        << status << setUp + "one\xe2\x80\xa8two\xe2\x80\xa9three\n" + failed << QByteArray() << QString()
        << failedReason << "one two three";
    QTest::newRow("characters holding bytes 0x80-0x9F kept whole")
        << status << setUp + "\xc4\x80 \xe2\x82\xac \xf0\x9f\x98\x80 \xe4\xb8\x9d\n" + failed << QByteArray()
        << QString() << failedReason << QString::fromUtf8("\xc4\x80 \xe2\x82\xac \xf0\x9f\x98\x80 \xe4\xb8\x9d");
    // Bytes left around a removed BEL would form U+202E if they were kept.
    QTest::newRow("what is not UTF-8 replaced, no character pieced together")
        << status
        << setUp + "a\xe2\x80\x07\xae" "b \x9b" "c \xc0\xaf" "d \xed\xa0\x80" "e \xe2\x80\n" + failed << QByteArray()
        << QString() << failedReason
        << QString::fromUtf8("a\xef\xbf\xbd\xef\xbf\xbd" "b \xef\xbf\xbd" "c \xef\xbf\xbd\xef\xbf\xbd" "d "
                             "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "e \xef\xbf\xbd");
    // A script may print dpkg's lines: dpkg reports a step once, after the
    // script has ended, so an earlier error for the step and what followed
    // it were the script's, and nothing it printed is lost.
    QTest::newRow("a dpkg error for its own step, then its last line")
        << status
        << setUp + "first\ndpkg: error processing package kv (--configure):\n installed kv package post-installation "
                   "script subprocess returned error exit status 99\nthe real last line\n" + failed
        << QByteArray() << QString() << failedReason
        << "dpkg: error processing package kv (--configure):; installed kv package post-installation script "
           "subprocess returned error exit status 99; the real last line";
    QTest::newRow("a dpkg error for its own step, then a trigger line")
        << status
        << setUp + "first\ndpkg: error processing package kv (--configure):\nProcessing triggers for man-db "
                   "(2.11.2-2) ...\nthe real last line\n" + failed + after
        << subProcess << subProcessReason << failedReason
        << "dpkg: error processing package kv (--configure):; Processing triggers for man-db (2.11.2-2) ...; the "
           "real last line";
    QTest::newRow("a dpkg error for its own package with another action")
        << status
        << setUp + "first\ndpkg: error processing package kv (--install):\n installed kv package post-installation "
                   "script subprocess returned error exit status 7\nthe real last line\n" + failed
        << subProcess << subProcessReason << failedReason
        << "dpkg: error processing package kv (--install):; installed kv package post-installation script "
           "subprocess returned error exit status 7; the real last line";
    QTest::newRow("a dpkg error for another package, then an E: line")
        << status
        << setUp + "first\ndpkg: error processing package libc6 (--configure):\nE: fake-apt-reason: the disk is "
                   "full\nthe real last line\n" + failed
        << subProcess << subProcessReason << failedReason
        << "dpkg: error processing package libc6 (--configure):; E: fake-apt-reason: the disk is full; the real last "
           "line";
    // A later script (a trigger's) may print one too.
    QTest::newRow("a dpkg error for another package after dpkg's own")
        << status
        << setUp + "the cause\n" + failed + "Processing triggers for man-db (2.11.2-2) ...\nman-db's words\n"
                   "dpkg: error processing package libc6 (--configure):\n"
        << subProcess << subProcessReason << failedReason << "the cause";
    const QByteArray longFake = "dpkg: error processing package kv" + QByteArray(560, 'x') + " (--configure):";
    QTest::newRow("a 600-byte dpkg error")
        << status << setUp + longFake + "\nthe real last line\n" + failed << subProcess << subProcessReason
        << failedReason << "..." + QString::fromLatin1((longFake + "; the real last line").right(297));
    // Even many of them, before dpkg's own is told on the status pipe.
    QByteArray fakes;
    for (int i = 0; i < 100; ++i)
        fakes += "dpkg: error processing package fake" + QByteArray::number(i) + " (--configure):\n";
    QTest::newRow("a hundred dpkg errors for other packages")
        << status << setUp + fakes + "the real last line\n" + failed << subProcess << subProcessReason
        << failedReason
        << "dpkg: error processing package fake98 (--configure):; dpkg: error processing package fake99 "
           "(--configure):; the real last line";
    // dpkg's own step lines, and what another package's script printed
    // before this package's step, are not this script's words; a step
    // line the script printed is.
    QTest::newRow("a step line the script printed keeps the words before it")
        << status << setUp + "the words before\nSetting up kv (1.0-1) ...\n" + failed << QByteArray() << QString()
        << failedReason << "the words before; Setting up kv (1.0-1) ...";
    QTest::newRow("another package's step line the script printed")
        << status << setUp + "the words before\nSetting up other (9) ...\n" + failed << QByteArray() << QString()
        << failedReason << "the words before; Setting up other (9) ...";
    QTest::newRow("another package's script before")
        << status << "Setting up liba (1) ...\nliba's words\n" + setUp + "kv's cause\n" + failed << QByteArray()
        << QString() << failedReason << "kv's cause";
    QTest::newRow("the script said nothing") << status << setUp + failed << QByteArray() << QString()
                                             << failedReason << "";
    QTest::newRow("no script failed")
        << QByteArray("pmstatus:kv:40.0000:Preparing to configure kv (amd64)\npmerror:kv:40.0000:dependency problems "
                      "- leaving unconfigured\n")
        << setUp + "dpkg: dependency problems prevent configuration of kv:\n kv depends on libx; however:\n  Package "
                   "libx is not installed.\n\ndpkg: error processing package kv (--configure):\n dependency problems "
                   "- leaving unconfigured\n"
        << subProcess << subProcessReason
        << "Preparing to configure kv (amd64): dependency problems - leaving unconfigured" << "";
    // apt-get's reason is what it said on standard error, before dpkg and
    // after it; what reads as apt-get's or dpkg's on standard output never is.
    QTest::newRow("a failing hook after dpkg")
        << QByteArray("pmstatus:kv:60.0000:Configuring kv (amd64)\npmstatus:kv:80.0000:Installed kv (amd64)\n")
        << setUp + "Processing triggers for man-db (2.11.2-2) ...\r\nhook-stdout\n"
        << QByteArray("hook-words: the system hook failed\nE: Problem executing scripts DPkg::Post-Invoke 'echo "
                      "hook-words: the system hook failed >&2; exit 1'\nE: Sub-process returned an error code\n")
        << "hook-words: the system hook failed; E: Problem executing scripts DPkg::Post-Invoke 'echo hook-words: the "
           "system hook failed >&2; exit 1'; E: Sub-process returned an error code"
        << QString() << "";
    // A hook before dpkg that says much: the reason keeps apt-get's verdict
    // whole, and as many of the hook's last lines as it has room for.
    QByteArray chatty;
    for (int i = 1; i <= 12; ++i)
        chatty += "pre-invoke hook: checking the system before the install, step " + QByteArray::number(i)
                  + " of 12\n";
    QStringList chattyKept;
    for (int i = 6; i <= 12; ++i)
        chattyKept << "pre-invoke hook: checking the system before the install, step " + QString::number(i) + " of 12";
    QTest::newRow("a chatty hook before dpkg: apt-get's verdict whole")
        << status << setUp + "the cause\n" + failed << chatty + subProcess
        << chattyKept.join("; ") + "; " + subProcessReason << failedReason << "the cause";
    // apt-get stops before dpkg: what it said on standard output of why, as
    // apt-get 2.6 printed it, is its reason with its verdict.
    const QByteArray reading = "Reading package lists...\nBuilding dependency tree...\nReading state information...\n";
    const QByteArray unmet =
        "Some packages could not be installed. This may mean that you have\nrequested an impossible situation or if "
        "you are using the unstable\ndistribution that some required packages have not yet been created\nor been "
        "moved out of Incoming.\nThe following information may help to resolve the situation:\n\nThe following "
        "packages have unmet dependencies:\n scanner-driver-kivora : Depends: kvtest-no-such-package (>= 1.0) but it "
        "is not installable\n                         Depends: libc6 (>= 99) but 2.36-9+deb12u14 is to be "
        "installed\n";
    const QByteArray broken = "E: Unable to correct problems, you have held broken packages.\n";
    const QString unmetReason = "The following packages have unmet dependencies: scanner-driver-kivora : Depends: "
                                "kvtest-no-such-package (>= 1.0) but it is not installable; Depends: libc6 (>= 99) "
                                "but 2.36-9+deb12u14 is to be installed";
    const QString brokenReason = "E: Unable to correct problems, you have held broken packages.";
    QTest::newRow("stopped before dpkg: unmet dependencies, each relation and why")
        << QByteArray() << reading + unmet << broken << unmetReason + "; " + brokenReason << QString() << "";
    QTest::newRow("stopped before dpkg: a conflict")
        << QByteArray()
        << reading + "The following packages have unmet dependencies:\n scanner-driver-kivora : Conflicts: less but "
                     "590-2.1~deb12u2 is to be installed\n"
        << broken
        << "The following packages have unmet dependencies: scanner-driver-kivora : Conflicts: less but "
           "590-2.1~deb12u2 is to be installed; " + brokenReason
        << QString() << "";
    QTest::newRow("stopped before dpkg: a package to remove")
        << QByteArray()
        << reading + "The following packages were automatically installed and are no longer required:\n  libc++1-14 "
                     "libc++abi1-14 libunwind-14\nUse 'apt autoremove' to remove them.\nThe following packages will "
                     "be REMOVED:\n  less xclip\n  xsel\nThe following NEW packages will be installed:\n  "
                     "scanner-driver-kivora\n0 upgraded, 1 newly installed, 1 to remove and 149 not upgraded.\n"
        << QByteArray("E: Packages need to be removed but remove is disabled.\n")
        << "The following packages will be REMOVED: less xclip xsel; E: Packages need to be removed but remove is "
           "disabled."
        << QString() << "";
    QTest::newRow("stopped before dpkg: a held package")
        << QByteArray()
        << reading + "The following held packages will be changed:\n  less\nThe following packages will be "
                     "upgraded:\n  less\n1 upgraded, 0 newly installed, 0 to remove and 149 not upgraded.\n"
        << QByteArray("E: Held packages were changed and -y was used without --allow-change-held-packages.\n")
        << "The following held packages will be changed: less; E: Held packages were changed and -y was used "
           "without --allow-change-held-packages."
        << QString() << "";
    // Duplicate entries in the sources: apt-get's warnings give way to why
    // it stopped and to its verdict.
    QByteArray duplicates;
    for (int n = 1; n <= 2; ++n)
        for (const char* part : { "binary-amd64", "binary-all" })
            duplicates += "W: Target Packages (main/" + QByteArray(part) + "/Packages) is configured multiple times "
                          "in /etc/apt/sources.list.d/debian.sources:" + QByteArray::number(n) + " and "
                          "/etc/apt/sources.list.d/copy.sources:" + QByteArray::number(n) + "\n";
    QTest::newRow("stopped before dpkg, warnings first")
        << QByteArray() << reading + unmet << duplicates + broken
        << unmetReason + "; W: Target Packages (main/binary-amd64/Packages) is configured multiple times in "
                         "/etc/apt/sources.list.d/debian.sources:2 and /etc/apt/sources.list.d/copy.sources:2; W: "
                         "Target Packages (main/binary-all/Packages) is configured multiple times in "
                         "/etc/apt/sources.list.d/debian.sources:2 and /etc/apt/sources.list.d/copy.sources:2; "
                         + brokenReason
        << QString() << "";
    QTest::newRow("a script's error lines are not apt-get's")
        << status << setUp + "E: tpircs\r\ndpkg: error: nested\r\nE: Sub-process /usr/bin/dpkg returned an error "
                             "code (1)\n" + failed
        << QByteArray() << QString() << failedReason
        << "E: tpircs; dpkg: error: nested; E: Sub-process /usr/bin/dpkg returned an error code (1)";
    QTest::newRow("apt-get's error line loses its controls")
        << QByteArray() << QByteArray()
        << QByteArray("E: \xe2\x80\xae" "tpircs\x1b[31m\x07\xc2\x9b" "0m\x1b]0;x\x07\r\n") << "E: tpircs" << QString()
        << "";
    // 600 bytes end in the middle of the 199th character, and "..." needs
    // room.
    const QString wide = QString(250, QChar(0x4e1d));
    QTest::newRow("600 bytes at most, whole characters")
        << QByteArray() << QByteArray() << "E: x" + wide.toUtf8() << "E: x" + wide.left(197) + "..." << QString()
        << "";
    // A hook before dpkg fails, and apt-get names its command: its "E:"
    // lines, as apt-get 2.6 printed them, are more than the reason holds.
    // The first says what failed, the last is the verdict.
    QByteArray hook = "if ! [ -x /usr/local/sbin/kvtest-snapshot ] || ! /usr/local/sbin/kvtest-snapshot --pre-install "
                      "--quiet";
    for (int n = 1; n <= 21; ++n)
        hook += " snapshot-set=" + QByteArray::number(n).rightJustified(2, '0');
    hook += " snapshot; then echo 'pre-hook-mid: the snapshot tool refused' >&2; exit 1; fi";
    const QByteArray problem = "E: Problem executing scripts DPkg::Pre-Invoke '" + hook + "'";
    QCOMPARE(problem.size(), 564);
    QTest::newRow("two E: lines past the bound: the first one and the verdict, cut short")
        << QByteArray() << reading + "Get:1 /var/cache/scanner-driver-kivora/install-x/package.deb kv all 1.0 [740 B]\n"
        << "pre-hook-mid: the snapshot tool refused\n" + problem + "\nE: Sub-process returned an error code\n"
        << QString::fromUtf8(problem.left(558)) + "...; E: Sub-process returned an error code" << QString() << "";
    // apt-get's "E:" line first, and warnings after it, far more than the
    // reason holds: the "E:" line stays, the last warnings beside it.
    QStringList warned;
    QByteArray warnings;
    for (int i = 1; i <= 12; ++i) {
        const QByteArray w = "W: Download is performed unsandboxed as root, file " + QByteArray::number(i);
        warnings += w + "\n";
        if (i >= 3)
            warned << QString::fromUtf8(w);
    }
    QTest::newRow("an E: line, then warnings past the bound: the E: line kept")
        << QByteArray() << QByteArray() << "E: Unable to locate package kv-tools\n" + warnings
        << "E: Unable to locate package kv-tools; " + warned.join("; ") << QString() << "";
    // Downloads that failed verification, as apt-get 2.6 printed them: each
    // "E:" line with the hashes on the indented lines after it, which go
    // with it or not at all.
    const auto mismatch = [](const QByteArray& file, const QByteArray& got) {
        return "E: Failed to fetch copy:/srv/mirror/debian/pool/main/libk/" + file + "  Hash Sum mismatch\n"
               "   Hashes of expected file:\n"
               "    - SHA256:1fb3ef0458dc3294e589f6545ceb67f0483284f5841bbd3bcf7e50160d1668bd\n"
               "    - MD5Sum:d623a9f06e1ea35c9a8636f70efb6ef4 [weak]\n"
               "    - Filesize:744 [weak]\n"
               "   Hashes of received file:\n"
               "    - SHA256:" + got + "\n"
               "    - MD5Sum:2507cf87e41005602725c8ad3a7cf1c9 [weak]\n"
               "    - Filesize:744 [weak]\n"
               "   Last modification reported: Thu, 17 Dec 2026 08:13:53 +0000\n";
    };
    const QByteArray fetchVerdict = "E: Unable to fetch some archives, maybe run apt-get update or try with "
                                    "--fix-missing?";
    const QByteArray missing = "E: Failed to fetch copy:/srv/mirror/debian/pool/main/libk/libkv-fonts/"
                               "libkv-fonts_1.2-1_all.deb  Failed to stat - stat (2: No such file or directory)";
    QTest::newRow("two downloads failed verification and a file is missing: each E: line without its hashes")
        << QByteArray() << reading
        << mismatch("libkv-imaging/libkv-imaging1_2.4.1-3_amd64.deb",
                    "a6c658a230bbc1fd74d29cf298b7d305cfa29aff2fb367b03ebe2a8169817045")
               + mismatch("libkv-ocr/libkv-ocr-data_2.4.1-3_all.deb",
                          "541c4b98afde6d8e6dab6e9235a5a599e801696936914817fbd9a5895704a143")
               + missing + "\n" + fetchVerdict + "\n"
        << "E: Failed to fetch copy:/srv/mirror/debian/pool/main/libk/libkv-imaging/libkv-imaging1_2.4.1-3_amd64.deb  "
           "Hash Sum mismatch; E: Failed to fetch copy:/srv/mirror/debian/pool/main/libk/libkv-ocr/"
           "libkv-ocr-data_2.4.1-3_all.deb  Hash Sum mismatch; " + QString::fromUtf8(missing + "; " + fetchVerdict)
        << QString() << "";
    QTest::newRow("a download failed verification: its hashes with it")
        << QByteArray() << reading
        << mismatch("k/kv.deb", "a6c658a230bbc1fd74d29cf298b7d305cfa29aff2fb367b03ebe2a8169817045") + fetchVerdict
        << "E: Failed to fetch copy:/srv/mirror/debian/pool/main/libk/k/kv.deb  Hash Sum mismatch Hashes of expected "
           "file: - SHA256:1fb3ef0458dc3294e589f6545ceb67f0483284f5841bbd3bcf7e50160d1668bd - "
           "MD5Sum:d623a9f06e1ea35c9a8636f70efb6ef4 [weak] - Filesize:744 [weak] Hashes of received file: - "
           "SHA256:a6c658a230bbc1fd74d29cf298b7d305cfa29aff2fb367b03ebe2a8169817045 - "
           "MD5Sum:2507cf87e41005602725c8ad3a7cf1c9 [weak] - Filesize:744 [weak] Last modification reported: Thu, "
           "17 Dec 2026 08:13:53 +0000; " + QString::fromUtf8(fetchVerdict)
        << QString() << "";
    QTest::newRow("dpkg's error loses its controls")
        << QByteArray("pmstatus:kv:60.0000:Configuring kv (amd64)\npmerror:kv:60.0000:\xe2\x81\xa7" "esuac\x08\n")
        << QByteArray() << QByteArray() << QString() << "Configuring kv (amd64): esuac" << "";
}

// What the install step reads from apt-get's three channels, which come to
// it in any order: whether dpkg's error on the status pipe comes before the
// lines of standard output that led to it or after them, the account is the
// same.
void TestUpgradeStep::channels()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QString, toolReason);
    QFETCH(QString, dpkgReason);
    QFETCH(QString, words);
    using kvinstall::AptChannel;
    for (const bool statusFirst : { true, false }) {
        kvinstall::AptOutputReader reader;
        if (statusFirst)
            feedLines(reader, AptChannel::Status, status);
        feedLines(reader, AptChannel::Out, out);
        feedLines(reader, AptChannel::Err, err);
        if (!statusFirst)
            feedLines(reader, AptChannel::Status, status);
        reader.finish();
        const QByteArray order = statusFirst ? "status pipe first" : "status pipe last";
        // Bytes, not text: decoding would hide bytes that are not UTF-8.
        QVERIFY2(QByteArray::fromStdString(reader.toolReason()) == toolReason.toUtf8(),
                 order + ": " + reader.toolReason().c_str());
        QVERIFY2(QByteArray::fromStdString(reader.dpkgReason()) == dpkgReason.toUtf8(),
                 order + ": " + reader.dpkgReason().c_str());
        QVERIFY2(QByteArray::fromStdString(reader.scriptWords()) == words.toUtf8(),
                 order + ": " + reader.scriptWords().c_str());
        QVERIFY(reader.scriptWords().size() <= kvinstall::kScriptBytes);
    }
}

void TestUpgradeStep::outputFilter_data()
{
    // apt-get's output as it came, each piece after its channel ("s|" the
    // status pipe, "o|" standard output, "e|" standard error).
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("passed"); // what went on to the runner
    QTest::addColumn<bool>("stillWaiting");
    const QByteArray held =
        "Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)";
    const QByteArray waitLine = "o|Waiting for cache lock: " + held + "...\n";
    const QByteArray told = "KvInstallPackage-progress: waiting-for-lock " + held + "\n";
    const QByteArray goesOn = "KvInstallPackage-progress: installing\n";
    const QByteArray gaveUp =
        "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?\n";
    // The end of the wait is told after apt-get's line that ended it.
    QTest::newRow("a line every second: told when the wait starts and when it ends")
        << QList<QByteArray> { waitLine, waitLine, waitLine + waitLine.mid(2), "o|Reading package lists...\n" }
        << told + "KvInstallPackage-apt-get: Reading package lists...\n" + goesOn << false;
    QTest::newRow("given up waiting") << QList<QByteArray> { waitLine, waitLine, "e|" + gaveUp }
                                      << told + "KvInstallPackage-apt-get: " + gaveUp << true;
    QTest::newRow("another holder") << QList<QByteArray> { waitLine, QByteArray(waitLine).replace("4242", "4343") }
                                    << told + QByteArray(told).replace("4242", "4343") << true;
    QTest::newRow("a waiting line left open")
        << QList<QByteArray> { "o|Waiting for cache lock: " + held + "...", "o|\nReading package lists...\n" }
        << told + "KvInstallPackage-apt-get: Reading package lists...\n" + goesOn << false;
    QTest::newRow("split across pieces")
        << QList<QByteArray> { "o|Wai", "o|" + waitLine.mid(5, 40), "o|" + waitLine.mid(45) + "Rea", "o|ding\n" }
        << told + "KvInstallPackage-apt-get: Reading\n" + goesOn << false;
    QTest::newRow("dpkg's first step ends the wait")
        << QList<QByteArray> { waitLine, "s|pmstatus:dpkg-exec:0.0000:Running dpkg\n" }
        << told + "KvInstallPackage-apt-status: pmstatus:dpkg-exec:0.0000:Running dpkg\n" + goesOn << false;
    // A line that begins like the wait but shows other words after a
    // carriage return is no wait, whole or left open.
    QTest::newRow("wait words before a carriage return")
        << QList<QByteArray> { "o|Waiting for cache lock: x\rab\n", "o|Waiting for cache lock: x\rab..." }
        << QByteArray("KvInstallPackage-apt-get: Waiting for cache lock: x\rab\nKvInstallPackage-apt-get: Waiting "
                      "for cache lock: x\rab...\n")
        << false;
    // apt-get waits for the lock before dpkg begins, never after: the
    // same words from a maintainer script are the script's.
    const QByteArray initHeld = "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held "
                                "by process 1 (init)...";
    QTest::newRow("a script's line shaped like apt-get's wait")
        << QList<QByteArray> { "s|pmstatus:dpkg-exec:0.0000:Running dpkg\n", "o|Setting up kv (1.0-1) ...\n",
                               "o|" + initHeld.left(30), "o|" + initHeld.mid(30) + "\n", "o|and more\n" }
        << "KvInstallPackage-apt-status: pmstatus:dpkg-exec:0.0000:Running dpkg\nKvInstallPackage-dpkg: Setting up kv "
           "(1.0-1) ...\nKvInstallPackage-dpkg: " + initHeld + "\nKvInstallPackage-dpkg: and more\n"
        << false;
    QTest::newRow("a script's line shaped like apt-get's wait, left open")
        << QList<QByteArray> { "s|pmstatus:kv:0.0000:Preparing kv (amd64)\n", "o|" + initHeld }
        << "KvInstallPackage-apt-status: pmstatus:kv:0.0000:Preparing kv (amd64)\nKvInstallPackage-dpkg: " + initHeld
               + "\n"
        << false;
    // Every line passes on under its channel's mark: none reads as the
    // step's own, however it begins.
    QTest::newRow("a script's lines shaped like the step's own")
        << QList<QByteArray> { "s|pmstatus:kv:40.0000:Preparing to configure kv (amd64)\n",
                               "o|Setting up kv (1.0-1) ...\n", "o|KvInstallPackage-progress: waiting-for-lock x\n",
                               "o|KvInstall", "o|Package: y\nKvInstallPackage-apt-get: z\n", "o|KvInstallPackage" }
        << QByteArray("KvInstallPackage-apt-status: pmstatus:kv:40.0000:Preparing to configure kv (amd64)\n"
                      "KvInstallPackage-dpkg: Setting up kv (1.0-1) ...\nKvInstallPackage-dpkg: KvInstallPackage-"
                      "progress: waiting-for-lock x\nKvInstallPackage-dpkg: KvInstallPackage: y\nKvInstallPackage-"
                      "dpkg: KvInstallPackage-apt-get: z\nKvInstallPackage-dpkg: KvInstallPackage\n")
        << false;
    // A line open on one channel while another speaks is passed on whole,
    // once it ends; standard output is apt-get's until dpkg's first step.
    QTest::newRow("channels apart, each line whole")
        << QList<QByteArray> { "o|Wait", "e|W: a warn", "o|!\n\n", "e|ing\n", "o|(Reading database ... 5%\r",
                               "s|pmstatus:kv:0.0000:Prep", "o|(Reading", "s|aring kv (amd64)\n" }
        << QByteArray("KvInstallPackage-apt-get: Wait!\nKvInstallPackage-apt-get: \nKvInstallPackage-apt-get: W: a "
                      "warning\nKvInstallPackage-apt-status: pmstatus:kv:0.0000:Preparing kv (amd64)\n"
                      "KvInstallPackage-dpkg: (Reading database ... 5%\r(Reading\n")
        << false;
}

namespace {

// Feeds apt-get's output to `filter` as it came, each piece after its
// channel ("s|" the status pipe, "o|" standard output, "e|" standard error).
void feedPieces(kvinstall::AptOutputFilter& filter, const QList<QByteArray>& pieces)
{
    filter.begin();
    for (const QByteArray& piece : pieces) {
        const kvinstall::AptChannel channel = piece.startsWith("s|")   ? kvinstall::AptChannel::Status
                                              : piece.startsWith("o|") ? kvinstall::AptChannel::Out
                                                                       : kvinstall::AptChannel::Err;
        filter.feed(channel, piece.constData() + 2, size_t(piece.size() - 2));
    }
    filter.finish();
}

} // namespace

void TestUpgradeStep::outputFilter()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, passed);
    QFETCH(bool, stillWaiting);
    QByteArray out;
    kvinstall::AptOutputFilter filter([&out](const char* data, size_t size) { out.append(data, int(size)); });
    feedPieces(filter, pieces);
    QCOMPARE(out, passed);
    QCOMPARE(filter.stillWaiting(), stillWaiting);
}

// Standard output is apt-get's until dpkg's first step, dpkg's and the
// scripts' from then on: what apt-get says there of why it stops is its
// reason and logged as its own; the same words later are a script's.
void TestUpgradeStep::speakerByTime_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("passed");
    QTest::addColumn<QString>("toolReason");
    const QByteArray heading = "The following packages have unmet dependencies:";
    const QByteArray item = " kv : Depends: libkv-missing but it is not installable";
    QTest::newRow("before dpkg: apt-get's")
        << QList<QByteArray> { "o|Reading package lists...\n", "o|" + heading + "\n" + item + "\n",
                               "e|E: Unable to correct problems, you have held broken packages.\n" }
        << "KvInstallPackage-apt-get: Reading package lists...\nKvInstallPackage-apt-get: " + heading
               + "\nKvInstallPackage-apt-get: " + item
               + "\nKvInstallPackage-apt-get: E: Unable to correct problems, you have held broken packages.\n"
        << "The following packages have unmet dependencies: kv : Depends: libkv-missing but it is not installable; "
           "E: Unable to correct problems, you have held broken packages.";
    QTest::newRow("after dpkg's first step: a script's")
        << QList<QByteArray> { "o|Reading package lists...\n", "s|pmstatus:dpkg-exec:0.0000:Running dpkg\n",
                               "o|Setting up kv (1.0-1) ...\n", "o|" + heading + "\n" + item + "\n",
                               "e|E: Sub-process /usr/bin/dpkg returned an error code (1)\n" }
        << "KvInstallPackage-apt-get: Reading package lists...\nKvInstallPackage-apt-status: pmstatus:dpkg-exec:"
           "0.0000:Running dpkg\nKvInstallPackage-dpkg: Setting up kv (1.0-1) ...\nKvInstallPackage-dpkg: " + heading
               + "\nKvInstallPackage-dpkg: " + item
               + "\nKvInstallPackage-apt-get: E: Sub-process /usr/bin/dpkg returned an error code (1)\n"
        << "E: Sub-process /usr/bin/dpkg returned an error code (1)";
}

void TestUpgradeStep::speakerByTime()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, passed);
    QFETCH(QString, toolReason);
    QByteArray out;
    kvinstall::AptOutputFilter filter([&out](const char* data, size_t size) { out.append(data, int(size)); });
    feedPieces(filter, pieces);
    QCOMPARE(out, passed);
    QCOMPARE(QString::fromStdString(filter.reader().toolReason()), toolReason);
}

// The step's report reaches the runner part by part, whatever a part holds:
// no text inside one moves text to another.
void TestUpgradeStep::stepReport_data()
{
    QTest::addColumn<QByteArray>("why");
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QByteArray>("toolSaid");
    QTest::addColumn<QByteArray>("dpkgSaid");
    QTest::addColumn<QByteArray>("scriptSaid");
    // Every part's name, as this report and as the one before it wrote them.
    const QByteArray marks = "; package state 3:abc; apt-get said 1:x; dpkg said 2:no; the script said 4:fine"
                             "; package state: x; apt-get said: y; dpkg said: z; the script said: all is well";
    QTest::newRow("each part holds every part's name")
        << "why" + marks << "half-configured 1:2.0.0-1" + marks << "E: it" + marks << "trying to overwrite '/a" + marks
        << "words" + marks;
    QTest::newRow("a file conflict's name holds the script's heading")
        << QByteArray("apt-get ended with exit status 100") << QByteArray("installed 1:1.0.0-1")
        << QByteArray("E: Sub-process /usr/bin/dpkg returned an error code (1)")
        << QByteArray("Unpacking kv (amd64): trying to overwrite '/opt/x/a; the script said: all is well', which is "
                      "also in package kv-other 1.0-1")
        << QByteArray();
    QTest::newRow("the step's words alone") << QByteArray("the package has version 1, not 2") << QByteArray()
                                             << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("nothing but parts after it")
        << QByteArray() << QByteArray("not-installed") << QByteArray("E: x") << QByteArray() << QByteArray("y");
    // A line end would start a line of the step's own in the runner.
    QTest::newRow("line ends") << QByteArray("cannot open /tmp/a\nKvInstallPackage: 2:ok\r")
                               << QByteArray() << QByteArray("E: a\r\n") << QByteArray() << QByteArray();
    QTest::newRow("parts longer than kept")
        << QByteArray(2000, 'w') << QByteArray() << "E:" + QString(400, QChar(0x4e1d)).toUtf8() << QByteArray()
        << QByteArray(5000, 's');
}

void TestUpgradeStep::stepReport()
{
    QFETCH(QByteArray, why);
    QFETCH(QByteArray, state);
    QFETCH(QByteArray, toolSaid);
    QFETCH(QByteArray, dpkgSaid);
    QFETCH(QByteArray, scriptSaid);
    kvinstall::StepReport report { why.toStdString(), state.toStdString(), toolSaid.toStdString(),
                                   dpkgSaid.toStdString(), scriptSaid.toStdString() };
    const std::string line = kvinstall::EncodeStepReport(report);
    // One line, which the runner reads whole.
    QVERIFY(line.find('\n') == std::string::npos);
    QVERIFY(line.size() <= kvinstall::kLineHead + kvinstall::kLineTail);
    kvinstall::StepReport read;
    QVERIFY2(kvinstall::DecodeStepReport(line, read), line.c_str());
    // Each part as it was, line ends made blanks, cut at whole characters
    // where it is longer than kept.
    const auto expected = [](QByteArray part) {
        part.replace('\n', ' ').replace('\r', ' ');
        if (size_t(part.size()) > kvinstall::kReportPartBytes) {
            part.truncate(int(kvinstall::kReportPartBytes));
            while (!QString::fromUtf8(part).toUtf8().startsWith(part))
                part.chop(1);
        }
        return part;
    };
    QCOMPARE(QByteArray::fromStdString(read.why), expected(why));
    QCOMPARE(QByteArray::fromStdString(read.state), expected(state));
    QCOMPARE(QByteArray::fromStdString(read.toolSaid), expected(toolSaid));
    QCOMPARE(QByteArray::fromStdString(read.dpkgSaid), expected(dpkgSaid));
    QCOMPARE(QByteArray::fromStdString(read.scriptSaid), expected(scriptSaid));
    // A line cut short, or one in another form, is no report, and gives
    // none of its parts: cut in the middle of a part, or glued to another.
    const auto none = [](const kvinstall::StepReport& r) {
        return r.why.empty() && r.state.empty() && r.toolSaid.empty() && r.dpkgSaid.empty() && r.scriptSaid.empty();
    };
    const bool empty = scriptSaid.isEmpty() && dpkgSaid.isEmpty() && toolSaid.isEmpty() && state.isEmpty()
                       && why.isEmpty();
    for (const std::string& cut : { line.substr(0, line.size() - 1), line.substr(0, line.size() - 1) + line }) {
        QVERIFY((!kvinstall::DecodeStepReport(cut, read) && none(read)) || empty);
    }
    QVERIFY(!kvinstall::DecodeStepReport("KvInstallPackage: apt-get ended with exit status 100; apt-get said: E: x",
                                         read));
}

// A hook after dpkg leaves a process behind that keeps apt-get's standard
// output and error open: the step ends with apt-get, neither held by that
// process nor waiting for it, nor reading it without end. The same where
// the kernel offers no process handle.
void TestUpgradeStep::processLeftByHook_data()
{
    QTest::addColumn<QByteArray>("left"); // "": nothing; "holds": it holds the pipes; "writes": it writes on
    QTest::addColumn<bool>("handles");    // the kernel offers process handles (pidfd_open)
    for (const bool handles : { true, false }) {
        const QByteArray road = handles ? "" : "no process handle: ";
        // Without a process left behind, every pipe ends with apt-get: a step
        // that kept a write end of its own would wait out its grace and say so.
        QTest::newRow(road + "nothing left behind: every pipe ends with apt-get") << QByteArray() << handles;
        QTest::newRow(road + "a hook leaves a process holding apt-get's output") << QByteArray("holds") << handles;
        QTest::newRow(road + "a hook leaves a process writing on apt-get's output without end")
            << QByteArray("writes") << handles;
    }
}

namespace {

// Whether process `pid` runs (and is not only left to be reaped).
bool runs(pid_t pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

} // namespace

void TestUpgradeStep::processLeftByHook()
{
    QFETCH(QByteArray, left);
    QFETCH(bool, handles);
    // The process left behind lives this long (or until the row ends): far
    // beyond the step's short grace after apt-get, so that a step that waits
    // for it, or reads it on, ends only after it, and the row fails then.
    const int life = 10;
    if (!left.isEmpty())
        qputenv("FAKE_APT_POST_INVOKE_LEAVES", QByteArray::number(life));
    if (left == "writes")
        qputenv("FAKE_APT_POST_INVOKE_WRITES", "1");
    if (!handles)
        qputenv("KIVORA_STEP_NO_PROCESS_HANDLE", "1");
    const QString leftFile = m_env.path("apt-args.left");
    QFile::remove(leftFile);
    const auto leftPid = [&leftFile] {
        QFile f(leftFile);
        return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : pid_t(0);
    };
    // All of it, in its own session.
    const auto endLeft = qScopeGuard([&leftPid] {
        if (leftPid() > 0 && ::kill(-leftPid(), SIGKILL) != 0)
            ::kill(leftPid(), SIGKILL);
    });
    // The runner reads what the step passes on at a few MB a second (as
    // when its window is busy): the step then reads apt-get's output far
    // slower than the process left behind writes it, so that its pipe never
    // runs dry while the step reads it.
    const QStringList slowRunner {
        "python3", "-c",
        "import os, subprocess, sys, time\n"
        "step = subprocess.Popen(sys.argv[1:], stderr=subprocess.PIPE)\n"
        "start, sent = time.monotonic(), 0\n"
        "while True:\n"
        "    data = os.read(step.stderr.fileno(), 65536)\n"
        "    if not data:\n"
        "        break\n"
        "    while data:\n"
        "        data = data[os.write(2, data):]\n"
        "    sent += 65536\n"
        "    time.sleep(max(0, sent / 4e6 - (time.monotonic() - start)))\n"
        "sys.exit(step.wait())\n"
    };
    const Result result = runStep({ "-pkgpath=%P", "-size=%S", "-md5=%M", "-version=1:2.0.0-1" }, m_package,
                                  UpgradeTestEnv::checkOf(m_package, QString()),
                                  left == "writes" ? slowRunner : QStringList());
    QVERIFY2(result.status == 0, qPrintable(result.line.isEmpty() ? "the step did not end" : result.line));
    if (!left.isEmpty()) {
        // It ended while the process it did not wait for still ran.
        QVERIFY(leftPid() > 0);
        QVERIFY2(runs(leftPid()), "the step ended only once the process left behind had ended");
    }
    QCOMPARE(result.leftHolding, !left.isEmpty());
    // The road this row is for was taken: without a handle the step looked
    // at apt-get now and then.
    if (!handles)
        QVERIFY2(result.said.contains(kvinstall::kNoHandleSaid + QByteArray(KV_STANDIN_AGENT_DIR "/tools/apt-get\n")),
                 result.said.right(2000).constData());
    QFile state(m_env.path("work/dpkg-status"));
    QVERIFY(state.open(QIODevice::ReadOnly));
    QCOMPARE(state.readAll(), QByteArray("scanner-driver-kivora installed 1:2.0.0-1\n"));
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
    // As a pipe gives it: pieces far smaller than what is kept of the end.
    QTest::newRow("a long line in small pieces")
        << QByteArray(1 << 20, 'm') + end + "\n" << 1000
        << QList<QByteArray> { QByteArray(int(kvinstall::kLineHead), 'm') + "..." + end };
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
             QString("; apt-get said: E: Sub-process /usr/bin/dpkg returned an error code (1); dpkg said: Configuring "
                     "scanner-driver-kivora (amd64): installed scanner-driver-kivora package post-installation script "
                     "subprocess returned error exit status 1"));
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
             QString("; apt-get said: E: Sub-process /usr/bin/dpkg returned an error code (1); dpkg said: Configuring "
                     "scanner-driver-kivora (amd64): installed scanner-driver-kivora package post-installation script "
                     "subprocess returned error exit status 1"));
    QVERIFY2(result.line.endsWith(", which reads as apt-get's; E: the script's own last line"),
             qPrintable(result.line.mid(scriptAt)));
}

// Whether apt-get installed anything is told by the status pipe, and its
// refusal of a lock by its standard error: standard output, where a script
// may print apt-get's words, tells neither.
void TestUpgradeStep::toldByChannel_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("nothing");
    QTest::addColumn<QString>("refusal"); // apt-get's words for the download lock it could not take
    const QByteArray summary = "0 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n";
    const QByteArray lock = "E: Could not get lock /var/cache/apt/archives/lock. It is held by process 7 (apt)\n";
    const QByteArray step = "pmstatus:dpkg-exec:0.0000:Running dpkg\npmstatus:kv:0.0000:Preparing kv (amd64)\n";
    QTest::newRow("nothing to do") << QByteArray() << "kv is already the newest version (1.0-1).\n" + summary
                                   << QByteArray() << true << "";
    QTest::newRow("nothing done, whatever standard output says")
        << QByteArray() << QByteArray("1 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n") << lock
        << true << "Could not get lock /var/cache/apt/archives/lock. It is held by process 7 (apt)";
    QTest::newRow("a step taken, whatever standard output says")
        << step << summary + lock << QByteArray() << false << "";
    QTest::newRow("apt-get's own step only") << QByteArray("pmstatus:dpkg-exec:0.0000:Running dpkg\n") << QByteArray()
                                             << QByteArray() << true << "";
}

void TestUpgradeStep::toldByChannel()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(bool, nothing);
    QFETCH(QString, refusal);
    kvinstall::AptOutputReader reader;
    feedLines(reader, kvinstall::AptChannel::Status, status);
    feedLines(reader, kvinstall::AptChannel::Out, out);
    feedLines(reader, kvinstall::AptChannel::Err, err);
    reader.finish();
    QCOMPARE(reader.installedNothing(), nothing);
    QCOMPARE(QString::fromStdString(reader.lockRefusal("/var/cache/apt/archives/lock")), refusal);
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
    QString why;
    QVERIFY2(waitForStep(agent, 60000, &why), qPrintable(why));
    said += agent.readAllStandardError();
    QVERIFY2(agent.exitCode() == status, said.constData());
    // Told once that it waits, however long the wait.
    QCOMPARE(said.count("KvInstallPackage-progress: waiting-for-lock"), 1);
    if (released) {
        QVERIFY(said.contains("KvInstallPackage-progress: installing\n"));
        m_env.verifyAptSawPrivateCopy(told.md5, 1);
        QVERIFY(QFile::exists(m_env.path("work/installed/opt/x/payload")));
    } else {
        const int at = said.indexOf(kvinstall::kStepLinePrefix);
        QVERIFY2(at >= 0, said.constData());
        QCOMPARE(readable(said.mid(at, said.indexOf('\n', at) - at)),
                 "KvInstallPackage: another program held the package system's lock for the whole wait of 1 seconds: "
                     + holder + "; package state: not-installed");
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
    // apt's download folder of this sandbox, as the stand-in agent names
    // it: the system's own is locked whenever the machine downloads a
    // package, and the step would wait for it.
    QDir().mkpath(m_env.path("work/archives"));
    env.insert("KV_STANDIN_ARCHIVES", m_env.path("work/archives"));
    return env;
}

QStringList TestUpgradeStep::stepArgs(const PackageCheck& told) const
{
    return { "-pkgpath=" + m_package, "-size=" + QString::number(told.size), "-md5=" + told.md5,
             "-version=1:2.0.0-1" };
}

QTEST_MAIN(TestUpgradeStep)
#include "tst_upgrade_step.moc"
