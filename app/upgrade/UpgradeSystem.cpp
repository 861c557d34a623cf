#include "UpgradeSystem.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "KvInstallStatus.h"
#include "KvOutputLines.h"
#include "ZtBase.h"
#include "ZtPackageVersion.h"
#include "ZtVersion.h"
#include "ZtVersionServer.h"

namespace {

const char kAppName[] = "Scanner";
const char kDefaultInstallFolder[] = "/opt/apps/scanner-driver-kivora/";
// The package reader, by absolute path.
const char kDpkgDeb[] = "/usr/bin/dpkg-deb";

QString installSetting(const char* section, const char* key, const char* def)
{
    char ini[4096];
    if (ZtBase_GetInstallIniPath(ini, sizeof ini) != ZT_RESULT_OK)
        return QString::fromUtf8(def);
    char value[2048];
    if (ZtBase_GetProfileString(ini, section, key, def, value, sizeof value) != ZT_RESULT_OK)
        return QString::fromUtf8(def);
    return QString::fromUtf8(value);
}

void logFailure(const QString& text)
{
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "%s", text.toUtf8().constData());
}

// The real user id of a process, from its status file; -1 when unreadable.
long processUid(const QString& folder)
{
    QFile status(folder + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.read(8192).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> words = line.mid(4).simplified().split(' ');
        bool ok = false;
        const long uid = words.value(0).toLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

} // namespace

QString InstallFolder()
{
    QString folder = installSetting("install", "folder", kDefaultInstallFolder).trimmed();
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/')))
        folder = QString::fromLatin1(kDefaultInstallFolder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

namespace {

// The installed application's program.
QString appProgram()
{
    return QDir::cleanPath(InstallFolder() + QStringLiteral("KivoraScan"));
}

// Whether process `pid` of the table at `procRoot` runs `program` for this
// user. Only this user's application counts: another user's copy is not the
// one that is about to be replaced under us, and must not hold us up.
bool runsApp(const QString& procRoot, long pid, const QString& program)
{
    const QString folder = procRoot + QLatin1Char('/') + QString::number(pid);
    if (processUid(folder) != long(getuid()))
        return false;
    QString exe = QFile::symLinkTarget(folder + QStringLiteral("/exe"));
    // A program whose file was replaced while it runs.
    if (exe.endsWith(QStringLiteral(" (deleted)")))
        exe.chop(10);
    return !exe.isEmpty() && QDir::cleanPath(exe) == program;
}

// A process of this user (not this one) that runs `program`; 0 when there is
// none. Reads the whole process table.
long findApp(const QString& procRoot, const QString& program)
{
    const long self = long(getpid());
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const long pid = entry.toLong(&numeric);
        if (numeric && pid != self && runsApp(procRoot, pid, program))
            return pid;
    }
    return 0;
}

// A descriptor that becomes readable when process `pid` ends; -1 where the
// kernel offers none (before Linux 5.3, or refused by a sandbox).
int processHandle(long pid)
{
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

bool AppIsRun(const std::string& appName, const QString& procRoot)
{
    return appName == kAppName && findApp(procRoot, appProgram()) != 0;
}

int WaitForAppEnd(const std::string& appName, AppWatch watch)
{
    if (appName != kAppName)
        return 0;
    const QString proc = QStringLiteral("/proc");
    const QString program = appProgram();
    int scans = 0;
    for (;;) {
        ++scans;
        const long pid = findApp(proc, program);
        if (pid == 0)
            return scans;
        const int handle = watch == AppWatch::Handle ? processHandle(pid) : -1;
        if (handle >= 0) {
            // The process may have ended, and another taken its id, between
            // the scan and the handle: the handle must be the application's.
            if (runsApp(proc, pid, program)) {
                pollfd wait { handle, POLLIN, 0 };
                while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
                }
            }
            close(handle);
        }
        // Without a handle (or when waiting on it failed), a look at this one
        // process now and then.
        while (runsApp(proc, pid, program))
            QThread::msleep(kAppLookMs);
    }
}

void RunApp(const std::string& appName)
{
    if (appName != kAppName)
        return;
    const QString script = InstallFolder() + QStringLiteral("KivoraScan.sh");
    // The launcher runs on its own; the runner does not wait for it.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), { script }, InstallFolder()))
        logFailure(QStringLiteral("cannot start %1").arg(script));
}

QString VerifyPackage(const QString& path, const PackageCheck& check, PackageFields& fields)
{
    const auto refuse = [](const QString& reason) {
        logFailure(reason);
        return reason;
    };
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return refuse(QObject::tr("The package file %1 cannot be read.").arg(path));
    if (quint64(file.size()) != check.size)
        return refuse(QObject::tr("The package has %1 bytes; the update server announced %2.")
                          .arg(file.size())
                          .arg(check.size));
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&file))
        return refuse(QObject::tr("The package file %1 cannot be read.").arg(path));
    const QString digest = QString::fromLatin1(md5.result().toHex());
    if (digest.compare(check.md5, Qt::CaseInsensitive) != 0)
        return refuse(QObject::tr("The package's MD5 checksum %1 is not the announced %2.").arg(digest, check.md5));
    file.close();

    QProcess reader;
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.start(QString::fromLatin1(kDpkgDeb),
                 { QStringLiteral("--field"), QStringLiteral("--"), path, QStringLiteral("Package"),
                   QStringLiteral("Version") });
    if (!reader.waitForFinished(30000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        reader.kill();
        reader.waitForFinished(1000);
        return refuse(QObject::tr("The file is not a Debian package."));
    }
    const ztversion::PackageFields read = ztversion::ReadPackageFields(reader.readAllStandardOutput().toStdString());
    fields.name = QString::fromStdString(read.name);
    fields.version = QString::fromStdString(read.version);
    // The Arvelin name counts only on an Arvelin system, as for the version
    // library.
    if (!ztversion::IsSuitePackage(read.name, ztversion::ReadSystemName(), ztversion::ConfiguredArvelinPackage()))
        return refuse(QObject::tr("The package is \"%1\", not %2.")
                          .arg(QString::fromStdString(read.name), QLatin1String(ztversion::kPackageId)));
    // The offered version is the package's whole Debian version, or names
    // the package as the version library will report it once installed (no
    // epoch, no revision), compared the way the library compares versions.
    const bool sameVersion = ztversion::IsOfferedVersion(
        read.version, check.version.toStdString(), [](const std::string& plain, const std::string& offered) {
            int32_t order = 1;
            return ZtVersion_CompareVersion(plain.c_str(), offered.c_str(), &order) == ZT_VERSION_OK && order == 0;
        });
    if (!sameVersion)
        return refuse(QObject::tr("The package has version %1; the update server announced %2.")
                          .arg(QString::fromStdString(read.version), check.version));
    return QString();
}

namespace {

// The install step in the installation folder that the privilege agent runs
// as root.
QString InstallStep()
{
    return InstallFolder() + QStringLiteral("KvInstallPackage");
}

// The user's words for the state the package tool left the suite's package
// in, from what dpkg said of it ("<status word> <version>", see
// KvInstallStatus.h); `version` is the version that was to be installed.
// Empty when the step did not tell.
QString PackageStateText(const QString& state, const QString& version)
{
    const int blank = state.indexOf(QLatin1Char(' '));
    const QString word = state.left(blank < 0 ? state.size() : blank);
    const QString at = blank < 0 ? QString() : state.mid(blank + 1);
    if (word.isEmpty())
        return QString();
    // Unpacked, but its configuration did not end: the usual outcome of a
    // failed maintainer script. dpkg finishes it once the cause is mended.
    if (word == QLatin1String("half-configured") || word == QLatin1String("unpacked")
        || word == QLatin1String("triggers-awaited"))
        return QObject::tr("The files of version %1 are installed, but the package is not configured. Once the "
                           "cause is mended, \"sudo dpkg --configure -a\" finishes the installation (or \"sudo "
                           "apt-get -f install\" when packages it needs are missing).")
            .arg(at);
    if (word == QLatin1String("half-installed"))
        return QObject::tr("Version %1 is only partly unpacked; install the update again to repair it.").arg(at);
    if (word == QLatin1String("installed") || word == QLatin1String("triggers-pending")) {
        if (at == version)
            return QObject::tr("The package system lists version %1 as installed.").arg(at);
        return QObject::tr("Version %1 remains installed; nothing of the new version was installed.").arg(at);
    }
    if (word == QLatin1String("not-installed") || word == QLatin1String("config-files"))
        return QObject::tr("The package is not installed.");
    return QObject::tr("The package system reports the package as \"%1\", version %2.").arg(word, at);
}

// What dpkg says of package `name` ("<status word> <version>", see
// KvInstallStatus.h; "not-installed" when it does not know it), asked with
// dpkg-query from PATH as the agent is; empty when it cannot tell.
QString PackageState(const QString& name)
{
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(QStringLiteral("dpkg-query"),
                { QStringLiteral("--show"), QStringLiteral("--showformat=${db:Status-Status} ${Version}"),
                  QStringLiteral("--"), name });
    if (!query.waitForFinished(30000) || query.exitStatus() != QProcess::NormalExit) {
        query.kill();
        query.waitForFinished(1000);
        return QString();
    }
    const QString out = QString::fromUtf8(query.readAllStandardOutput().left(4096)).trimmed();
    if (query.exitCode() == 1 && out.isEmpty())
        return QStringLiteral("not-installed");
    if (query.exitCode() != 0 || out.contains(QLatin1Char('\n')) || out.count(QLatin1Char(' ')) > 1)
        return QString();
    return out;
}

// What the install step and the privilege agent said while they ran, as
// StepOutput gathered it.
struct StepSaid {
    QString toolSaid;      // the package tool's own reason
    QString dpkgSaid;      // why dpkg stopped
    QString scriptSaid;    // the last lines a failed maintainer script printed
    QString state;         // what dpkg says of the package afterwards
    QString lockProgram;   // who held the package system's lock last
    QString lockPid;
    QStringList agentSaid; // the last lines that were neither the step's nor its progress
    bool reportUnread = false; // the step's last report line did not read to its end
};

// The user's words for why the privilege agent did not run the install
// step (its exit status 126 or 127, and what it said).
QString AgentRefusal(int exitStatus, const QStringList& agentSaid)
{
    const QString said = agentSaid.join(QStringLiteral("; "));
    QString text;
    // Without an agent of the desktop pkexec falls back to asking on the
    // terminal; the runner has none, so pkexec says that it could not make
    // that textual agent instead of naming the missing one.
    if (said.contains(QLatin1String("No authentication agent found"))
        || said.contains(QLatin1String("Error creating textual authentication agent")))
        text = QObject::tr("No authentication agent is running in this session, so nobody could be asked for the "
                           "administrator password. Start the update again in a desktop session that runs one (a "
                           "polkit authentication agent, which most desktops start at login).");
    else if (exitStatus == 126 || said.contains(QLatin1String("Request dismissed")))
        text = QObject::tr("The administrator password was not given.");
    else if (said.contains(QLatin1String("Not authorized")))
        text = QObject::tr("Administrator rights were refused (a wrong password, or this user may not install "
                           "software).");
    else if (said.contains(QLatin1String("Error accessing ")) || said.contains(QLatin1String("Cannot run program "))
             || said.contains(QLatin1String("Error executing ")))
        text = QObject::tr("The install step %1 is missing or cannot be run.").arg(InstallStep());
    else
        text = QObject::tr("Administrator rights were not granted, or the install step is missing.");
    if (!said.isEmpty())
        text += QLatin1Char('\n') + QObject::tr("pkexec said: %1").arg(said);
    return text;
}

// The user's words for how the privilege agent running the install step
// ended (its exit status); empty for 0. `said` is what the step passed on
// of the package tool and of dpkg (package `name`, version `version` was to
// be installed) and what the agent said; each part stands on a line of its
// own.
QString InstallStepReason(int exitStatus, const StepSaid& said, const QString& name, const QString& version)
{
    using namespace kvinstall;
    QString text;
    bool toolRan = true;
    switch (exitStatus) {
    case kInstalled:
        return QString();
    case kHeld:
        text = QObject::tr("The package %1 is on hold (apt-mark hold), so it is left as it is; nothing was "
                           "installed. \"sudo apt-mark unhold %1\" releases the hold.")
                   .arg(name);
        toolRan = false;
        break;
    case kBadArguments:
        return QObject::tr("The install step refused its arguments.");
    case kUnreadable:
        return QObject::tr("The install step cannot read the package file.");
    case kNoCopy:
        return QObject::tr("The install step cannot make its own copy of the package (is the disk full?).");
    case kCopyDiffers:
        return QObject::tr("The package file changed after it was checked; nothing was installed.");
    case kWrongPackage:
        return QObject::tr("The install step found the package is not the checked one; nothing was installed.");
    case kToolFailed:
        text = QObject::tr("The package tool apt-get could not be run to its end.");
        break;
    case kNotInstalled:
        text = QObject::tr("The package tool apt-get ended without installing version %1.").arg(version);
        break;
    case kLockBusy:
        if (!said.lockProgram.isEmpty() && !said.lockPid.isEmpty())
            text = QObject::tr("Another program (%1, process %2) was using the package system during the whole "
                               "wait of %3 minutes, so nothing was installed. Trying again later, once it has "
                               "finished, may work.")
                       .arg(said.lockProgram, said.lockPid)
                       .arg(kLockWaitSeconds / 60);
        else
            text = QObject::tr("Another program was using the package system during the whole wait of %1 "
                               "minutes, so nothing was installed. Trying again later, once it has finished, "
                               "may work.")
                       .arg(kLockWaitSeconds / 60);
        toolRan = false;
        break;
    // The privilege agent's own statuses: it did not run the step.
    case 126:
    case 127:
        return AgentRefusal(exitStatus, said.agentSaid);
    default:
        if (exitStatus > kToolStatusBase && exitStatus <= kToolStatusBase + kToolStatusCap)
            text = QObject::tr("The package tool apt-get ended with exit status %1.")
                       .arg(exitStatus - kToolStatusBase);
        else
            return QObject::tr("The install step ended with exit status %1.").arg(exitStatus);
        break;
    }
    // The package tool ran: its own words, dpkg's, the failed script's, each
    // under its own heading, and what it left. What stopped the install
    // comes first: dpkg's error and the script's words when dpkg reported
    // one (apt-get's words then tell only that dpkg failed), else apt-get's
    // own reason (dpkg never ran, or all went well but a hook after it).
    if (toolRan) {
        const QString tool = said.toolSaid.isEmpty() ? QString() : QObject::tr("apt-get said: %1").arg(said.toolSaid);
        const QString dpkg = said.dpkgSaid.isEmpty() ? QString() : QObject::tr("dpkg said: %1").arg(said.dpkgSaid);
        const QString script =
            said.scriptSaid.isEmpty() ? QString() : QObject::tr("The package's script said: %1").arg(said.scriptSaid);
        const QStringList parts = said.dpkgSaid.isEmpty() ? QStringList { tool, script }
                                                          : QStringList { dpkg, script, tool };
        for (const QString& part : parts)
            if (!part.isEmpty())
                text += QLatin1Char('\n') + part;
    }
    // A report that does not read to its end is nobody's word: what is
    // certain is the step's status, and dpkg is asked itself.
    QString state = said.state;
    if (said.reportUnread) {
        text += QLatin1Char('\n')
                + QObject::tr("The install step's report could not be read (the log keeps it as it came); the "
                              "step ended with exit status %1.")
                      .arg(exitStatus);
        state = PackageState(name);
    }
    const QString stateText = PackageStateText(state, version);
    if (!stateText.isEmpty())
        text += QLatin1Char('\n') + stateText;
    return text;
}

} // namespace

namespace {

// "... It is held by process 4242 (unattended-upgr)": the process and its name.
const QRegularExpression& HeldBy()
{
    static const QRegularExpression heldBy(QStringLiteral("held by process (\\d+) \\(([^)]{1,64})\\)"));
    return heldBy;
}

// Reads what the agent, the install step and the package tool print, line
// by line as it comes (each line's start and end, KvOutputLines.h): logs
// each line under the mark of whoever said it (the package tool's under
// that of the channel the step heard it on; a wait for another program's
// lock once when it starts and once when it ends), hands the step's
// progress lines to `progress`, and keeps what the step's own line tells
// after a failure and the last lines the agent said.
class StepOutput
{
public:
    explicit StepOutput(const InstallProgress& progress) : m_progress(progress) {}

    void line(QByteArray text)
    {
        while (text.endsWith('\n') || text.endsWith('\r'))
            text.chop(1);
        if (text.trimmed().isEmpty())
            return;
        if (text.startsWith(kvinstall::kProgressPrefix)) {
            progressLine(text.mid(int(sizeof kvinstall::kProgressPrefix) - 1));
            return;
        }
        // What the programs the step runs said passes on under their mark
        // (the package tool's under its channel's): logged as theirs, never
        // as the runner's own. All of it, whatever bytes it holds (a NUL
        // would end a "%s").
        const QByteArray speaker = passedOnBy(text);
        if (!speaker.isEmpty()) {
            const int from = int(sizeof kvinstall::kToolMarkStart) - 1 + speaker.size();
            ZtBase_WriteInfoText(ZT_LOG_LEVEL_INFO, speaker.constData(), text.constData() + from,
                                 size_t(text.size() - from));
            return;
        }
        if (text.startsWith(kvinstall::kStepLinePrefix)) {
            ZtBase_WriteInfoText(ZT_LOG_LEVEL_INFO, "install: ", text.constData(), size_t(text.size()));
            stepLine(text);
            return;
        }
        // Only the agent speaks when it does not run the step.
        ZtBase_WriteInfoText(ZT_LOG_LEVEL_INFO, "pkexec: ", text.constData(), size_t(text.size()));
        said.agentSaid << QString::fromUtf8(text.left(300)).simplified();
        if (said.agentSaid.size() > 3)
            said.agentSaid.removeFirst();
    }

    StepSaid said;

private:
    // "<name>: " of a line the step passed on ("KvInstallPackage-<name>: "),
    // or nothing.
    static QByteArray passedOnBy(const QByteArray& text)
    {
        if (!text.startsWith(kvinstall::kToolMarkStart))
            return QByteArray();
        const int from = int(sizeof kvinstall::kToolMarkStart) - 1;
        const int end = text.indexOf(": ", from);
        if (end <= from || end - from > 32)
            return QByteArray();
        for (int i = from; i < end; ++i)
            if (!((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= '0' && text[i] <= '9') || text[i] == '-'))
                return QByteArray();
        return text.mid(from, end + 2 - from);
    }

    void progressLine(const QByteArray& what)
    {
        if (what == kvinstall::kLeftHolding) {
            ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "install: apt-get has ended; a process it left behind still "
                                                "held its output and was neither heard nor waited for");
            return;
        }
        if (!what.startsWith(kvinstall::kWaitingForLock)) {
            if (m_waitingSince.isValid())
                ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "install: the package system's lock is free after %lld s",
                                 static_cast<long long>(m_waitingSince.elapsed() / 1000));
            m_waitingSince.invalidate();
            if (m_progress)
                m_progress(false, QString(), QString());
            return;
        }
        const QString who = QString::fromUtf8(what.mid(int(sizeof kvinstall::kWaitingForLock)).left(1000));
        ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "install: waiting for the package system's lock: %s",
                         who.toUtf8().constData());
        if (!m_waitingSince.isValid())
            m_waitingSince.start();
        const QRegularExpressionMatch match = HeldBy().match(who);
        said.lockProgram = match.captured(2);
        said.lockPid = match.captured(1);
        if (m_progress)
            m_progress(true, said.lockProgram, said.lockPid);
    }

    // The step's report (KvInstallStatus.h): each part where its length
    // puts it, whatever its text holds.
    void stepLine(const QByteArray& text)
    {
        kvinstall::StepReport report;
        // Only a report that reads to its end counts, and only the last.
        said.reportUnread = !kvinstall::DecodeStepReport(text.toStdString(), report);
        const auto part = [](const std::string& bytes) {
            return QString::fromUtf8(bytes.data(), int(bytes.size())).trimmed();
        };
        said.state = part(report.state);
        said.toolSaid = part(report.toolSaid);
        said.dpkgSaid = part(report.dpkgSaid);
        said.scriptSaid = part(report.scriptSaid);
        // Who held the lock, when the step gave up waiting for it.
        const QRegularExpressionMatch match = HeldBy().match(part(report.why));
        if (match.hasMatch()) {
            said.lockProgram = match.captured(2);
            said.lockPid = match.captured(1);
        }
    }

    InstallProgress m_progress;
    QElapsedTimer m_waitingSince;
};

} // namespace

QString InstallPackage(const QString& path, const PackageCheck& check, const PackageFields& fields,
                       const InstallProgress& progress)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QObject::tr("The package file %1 cannot be read.").arg(path);
    QProcess agent;
    agent.setProcessChannelMode(QProcess::MergedChannels);
    agent.setStandardInputFile(QProcess::nullDevice());
    agent.start(QStringLiteral("pkexec"),
                { InstallStep(), QStringLiteral("-pkgpath=") + path,
                  QStringLiteral("-size=") + QString::number(check.size), QStringLiteral("-md5=") + check.md5.toLower(),
                  QStringLiteral("-version=") + fields.version });
    if (!agent.waitForStarted(-1)) {
        logFailure(QStringLiteral("pkexec cannot be started: %1").arg(agent.errorString()));
        return QObject::tr("The privilege agent pkexec cannot be started.");
    }
    // The user may take a while to authenticate, and the package tool may
    // wait for another program's lock; nothing waits on this thread but the
    // installation window, which shows what the step says meanwhile.
    // What it prints is taken as it comes, a line kept only as far as it
    // can be shown: a script's line of any length, with or without its end,
    // costs no more than a short one.
    StepOutput output(progress);
    kvinstall::OutputLines lines([&output](const std::string& line) { output.line(QByteArray::fromStdString(line)); });
    char buffer[16384];
    const auto take = [&agent, &lines, &buffer] {
        qint64 n;
        while ((n = agent.read(buffer, sizeof buffer)) > 0)
            lines.feed(buffer, size_t(n));
    };
    while (agent.state() != QProcess::NotRunning) {
        if (!agent.waitForReadyRead(-1)) {
            agent.waitForFinished(-1);
            break;
        }
        take();
    }
    take();
    lines.finish();
    if (agent.exitStatus() != QProcess::NormalExit) {
        logFailure(QStringLiteral("pkexec %1 was ended by a signal").arg(InstallStep()));
        return QObject::tr("The install step was ended before it finished.");
    }
    if (agent.exitCode() == kvinstall::kLockBusy)
        ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "install: gave up waiting for the package system's lock");
    const QString reason = InstallStepReason(agent.exitCode(), output.said, fields.name, fields.version);
    if (!reason.isEmpty())
        logFailure(QStringLiteral("pkexec %1 ended with %2").arg(InstallStep()).arg(agent.exitCode()));
    return reason;
}
