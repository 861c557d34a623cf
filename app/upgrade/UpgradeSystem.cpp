#include "UpgradeSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>

#include <unistd.h>

#include "KvInstallStatus.h"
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

bool AppIsRun(const std::string& appName, const QString& procRoot)
{
    if (appName != kAppName)
        return false;
    const QString program = QDir::cleanPath(InstallFolder() + QStringLiteral("KivoraScan"));
    const long self = long(getpid());
    const long uid = long(getuid());
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const long pid = entry.toLong(&numeric);
        if (!numeric || pid == self)
            continue;
        const QString folder = procRoot + QLatin1Char('/') + entry;
        // Only this user's application: another user's copy is not the one
        // that is about to be replaced under us, and must not hold us up.
        if (processUid(folder) != uid)
            continue;
        QString exe = QFile::symLinkTarget(folder + QStringLiteral("/exe"));
        // A program whose file was replaced while it runs.
        if (exe.endsWith(QStringLiteral(" (deleted)")))
            exe.chop(10);
        if (!exe.isEmpty() && QDir::cleanPath(exe) == program)
            return true;
    }
    return false;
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

// The user's words for how the privilege agent running the install step
// ended (its exit status); empty for 0. `toolSaid` is the package tool's own
// reason as the step passed it on, shown on a line of its own.
QString InstallStepReason(int exitStatus, const QString& toolSaid)
{
    using namespace kvinstall;
    switch (exitStatus) {
    case kInstalled:
        return QString();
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
        return QObject::tr("The package tool apt-get could not be run.");
    // The privilege agent's own statuses.
    case 126:
        return QObject::tr("The administrator password was not given.");
    case 127:
        return QObject::tr("Administrator rights were not granted, or the install step is missing.");
    default:
        break;
    }
    if (exitStatus > kToolStatusBase && exitStatus <= kToolStatusBase + kToolStatusCap) {
        QString text = QObject::tr("The package tool apt-get ended with exit status %1.").arg(exitStatus - kToolStatusBase);
        if (!toolSaid.isEmpty())
            text += QLatin1Char('\n') + toolSaid;
        return text;
    }
    return QObject::tr("The install step ended with exit status %1.").arg(exitStatus);
}

} // namespace

QString InstallPackage(const QString& path, const PackageCheck& check, const PackageFields& fields)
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
    // The user may take a while to authenticate; nothing waits on this
    // thread but the installation window, which shows that we are busy.
    agent.waitForFinished(-1);
    // What the step and the package tool said, for whoever reads the log;
    // the step's own line, last, may carry the package tool's reason.
    const QList<QByteArray> said = agent.readAll().split('\n');
    QString toolSaid;
    for (const QByteArray& line : said) {
        if (line.trimmed().isEmpty())
            continue;
        ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "install: %s", line.left(1000).constData());
        if (line.startsWith(kvinstall::kStepLinePrefix)) {
            const int at = line.indexOf(kvinstall::kToolSaid);
            toolSaid = at < 0 ? QString()
                              : QString::fromUtf8(line.mid(at + int(sizeof kvinstall::kToolSaid) - 1).left(1000))
                                    .trimmed();
        }
    }
    if (agent.exitStatus() != QProcess::NormalExit) {
        logFailure(QStringLiteral("pkexec %1 was ended by a signal").arg(InstallStep()));
        return QObject::tr("The install step was ended before it finished.");
    }
    const QString reason = InstallStepReason(agent.exitCode(), toolSaid);
    if (!reason.isEmpty())
        logFailure(QStringLiteral("pkexec %1 ended with %2").arg(InstallStep()).arg(agent.exitCode()));
    return reason;
}
