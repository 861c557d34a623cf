#include "UpgradeSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

#include "ZtBase.h"

namespace {

const char kAppName[] = "Scanner";
const char kDefaultInstallFolder[] = "/opt/apps/scanner-driver-kivora/";
const char kPackageId[] = "scanner-driver-kivora";
const char kDefaultArvelinPackageId[] = "scanner-driver-kivora-arvelin";
// The package tools, by absolute path: the agent runs the first as root.
const char kDpkg[] = "/usr/bin/dpkg";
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

QString PlainVersion(const QString& debianVersion)
{
    QString v = debianVersion.trimmed();
    const int colon = v.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        v = v.mid(colon + 1);
    int end = 0;
    while (end < v.size() && (v[end].isDigit() || v[end] == QLatin1Char('.')))
        ++end;
    return v.left(end);
}

bool VerifyPackage(const QString& path, const PackageCheck& check)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logFailure(QStringLiteral("package %1 cannot be read").arg(path));
        return false;
    }
    if (quint64(file.size()) != check.size) {
        logFailure(QStringLiteral("package %1: %2 bytes, expected %3").arg(path).arg(file.size()).arg(check.size));
        return false;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&file)) {
        logFailure(QStringLiteral("package %1 cannot be read").arg(path));
        return false;
    }
    const QString digest = QString::fromLatin1(md5.result().toHex());
    if (digest.compare(check.md5, Qt::CaseInsensitive) != 0) {
        logFailure(QStringLiteral("package %1: MD5 %2, expected %3").arg(path, digest, check.md5));
        return false;
    }
    file.close();

    QProcess fields;
    fields.setProcessChannelMode(QProcess::SeparateChannels);
    fields.start(QString::fromLatin1(kDpkgDeb),
                 { QStringLiteral("--field"), QStringLiteral("--"), path, QStringLiteral("Package"),
                   QStringLiteral("Version") });
    if (!fields.waitForFinished(30000) || fields.exitStatus() != QProcess::NormalExit || fields.exitCode() != 0) {
        fields.kill();
        fields.waitForFinished(1000);
        logFailure(QStringLiteral("package %1: not a readable Debian package").arg(path));
        return false;
    }
    QString package, version;
    const QStringList lines = QString::fromUtf8(fields.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("Package:")))
            package = line.mid(8).trimmed();
        else if (line.startsWith(QStringLiteral("Version:")))
            version = line.mid(8).trimmed();
    }
    const QString arvelin = installSetting("version", "arvelin_package", kDefaultArvelinPackageId).trimmed();
    if (package != QLatin1String(kPackageId) && (arvelin.isEmpty() || package != arvelin)) {
        logFailure(QStringLiteral("package %1 is \"%2\", not the suite's own").arg(path, package));
        return false;
    }
    if (version != check.version && PlainVersion(version) != check.version) {
        logFailure(QStringLiteral("package %1 has version %2, %3 was offered").arg(path, version, check.version));
        return false;
    }
    return true;
}

bool InstallPackage(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    QProcess agent;
    agent.setProcessChannelMode(QProcess::ForwardedChannels);
    agent.start(QStringLiteral("pkexec"),
                { QString::fromLatin1(kDpkg), QStringLiteral("-i"), QStringLiteral("--"), path });
    if (!agent.waitForStarted(-1)) {
        logFailure(QStringLiteral("pkexec cannot be started: %1").arg(agent.errorString()));
        return false;
    }
    // The user may take a while to authenticate; nothing waits on this
    // thread but the installation window, which shows that we are busy.
    agent.waitForFinished(-1);
    const bool ok = agent.exitStatus() == QProcess::NormalExit && agent.exitCode() == 0;
    if (!ok)
        logFailure(QStringLiteral("pkexec dpkg -i ended with %1").arg(agent.exitCode()));
    return ok;
}
