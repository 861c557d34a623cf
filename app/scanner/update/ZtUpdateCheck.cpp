/*
 * Checks whether an offered update can be installed and whether a downloaded file is that package.
 * plan looks a version up in the server's list and runs its checks in a fixed order, ending in
 * transport; the Trust from currentTrust decides whether plain http may be used. reason turns the
 * resulting verdict into a message. After a download, verify compares size and MD5 against the
 * plan, and inspect asks dpkg-deb for the package's name and version, using the program held in
 * one function-local static that setPackageReader replaces.
 */
#include "ZtUpdateCheck.h"

#include "ZtBase.h"
#include "ZtPackageVersion.h"
#include "ZtVersionServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

// File names stay well inside the usual 255-byte limit.
constexpr int kMaxFileNameBytes = 128;
// dpkg-deb reads a package's control part within this.
constexpr int kInspectTimeoutMs = 15000;

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QString& packageReader()
{
    static QString program = QStringLiteral("/usr/bin/dpkg-deb");
    return program;
}

} // namespace

ZtUpdateCheck::Verdict ZtUpdateCheck::transport(const QString& url, bool plainHttpAllowed)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return Verdict::UnsupportedAddress;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return Verdict::Ready;
    if (scheme == QLatin1String("http"))
        return plainHttpAllowed ? Verdict::Ready : Verdict::PlainHttpRefused;
    return Verdict::UnsupportedAddress;
}

QString ZtUpdateCheck::packageFileName(const QString& version, const QString& url)
{
    // The version becomes a file name, so texts that are empty, a directory reference, or carry a
    // slash or NUL are refused before they can name a path outside the target folder.
    if (version.isEmpty() || version == QLatin1String(".") || version == QLatin1String("..")
        || version.contains(QLatin1Char('/')) || version.contains(QChar(0)))
        return QString();
    const QString suffix = QFileInfo(QUrl(url).path()).suffix();
    const QString name = version + QLatin1Char('.') + suffix;
    // The limit counts UTF-8 bytes, not characters: a name of 127 bytes passes and one of 128 is
    // refused.
    if (name.toUtf8().size() >= kMaxFileNameBytes || name.contains(QLatin1Char('/')))
        return QString();
    return name;
}

bool ZtUpdateCheck::isMd5Text(const QString& text)
{
    // Exactly 32 hex digits in either case; surrounding spaces or a 0x prefix fail.
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

bool ZtUpdateCheck::sameMd5(const QString& a, const QString& b)
{
    // Both sides must be well formed, so two empty or malformed texts never count as equal.
    return isMd5Text(a) && isMd5Text(b) && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString ZtUpdateCheck::fileMd5(const QString& path, const std::atomic<bool>* stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk;
    do {
        // Checked before each 1 MiB read, so a raised stop ends the hash within one chunk and
        // returns empty.
        if (stop && stop->load())
            return QString();
        chunk = file.read(1 << 20);
        hash.addData(chunk);
    } while (!chunk.isEmpty());
    if (file.error() != QFile::NoError)
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

ZtUpdateCheck::Plan ZtUpdateCheck::plan(const ZtVersionInfo* list, unsigned count, const QString& version,
                                        const Trust& trust)
{
    Plan plan;
    plan.version = version;
    // Without a list the plan keeps only its version and the Plan's default verdict.
    if (!list || count == 0)
        return plan;
    const ZtVersionInfo* entry = nullptr;
    for (unsigned i = 0; i < count && !entry; ++i)
        if (text(list[i].version) == version)
            entry = &list[i];
    if (!entry) {
        plan.verdict = Verdict::NoMatch;
        return plan;
    }
    plan.url = text(entry->url);
    plan.size = entry->size;
    // Trimmed, so a checksum padded with spaces or a newline still passes the 32-digit test; once
    // valid it is stored lower-case.
    const QString md5 = text(entry->md5).trimmed();
    plan.fileName = packageFileName(version, plan.url);
    if (plan.fileName.isEmpty()) {
        plan.verdict = Verdict::BadVersionText;
        return plan;
    }
    if (plan.url.isEmpty() || !isMd5Text(md5)) {
        plan.verdict = Verdict::NoPackage;
        return plan;
    }
    plan.md5 = md5.toLower();
    // A list fetched over plain http refuses every package, even one at an https address, unless
    // plain http is allowed.
    if (!trust.listOverHttps && !trust.plainHttpAllowed) {
        plan.verdict = Verdict::ListNotAuthenticated;
        return plan;
    }
    plan.verdict = transport(plan.url, trust.plainHttpAllowed);
    return plan;
}

ZtUpdateCheck::Check ZtUpdateCheck::verify(const QString& path, const Plan& plan, QString* md5)
{
    if (md5)
        md5->clear();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0) // an empty file is no package, whatever its MD5
        return Check::Missing;
    // A plan size of 0 means unknown and skips this check; otherwise a file even one byte off is
    // SizeMismatch, before any hashing.
    if (plan.size != 0 && quint64(info.size()) != plan.size)
        return Check::SizeMismatch;
    const QString actual = fileMd5(path);
    // The caller receives the computed MD5 even when it does not match.
    if (md5)
        *md5 = actual;
    if (actual.isEmpty())
        return Check::Missing;
    return sameMd5(actual, plan.md5) ? Check::Verified : Check::Md5Mismatch;
}

bool ZtUpdateCheck::plainHttpAllowed()
{
    char ini[512] = {};
    if (ZtBase_GetInstallIniPath(ini, sizeof ini) != ZT_RESULT_OK || ini[0] == '\0')
        return false;
    int32_t allowed = 0;
    if (ZtBase_GetProfileInt(ini, "version", "allow_http_updates", 0, &allowed) != ZT_RESULT_OK)
        return false;
    // Only the value 1 enables plain http; a missing install path, a failed read or any other
    // number leaves it off.
    return allowed == 1;
}

ZtUpdateCheck::Trust ZtUpdateCheck::currentTrust()
{
    Trust trust;
    trust.listOverHttps = ztversion::IsHttpsAddress(ztversion::ConfiguredServerAddress());
    trust.plainHttpAllowed = plainHttpAllowed();
    return trust;
}

QString ZtUpdateCheck::inspect(const QString& path, const QString& version,
                               const std::function<bool(const QString&, const QString&)>& sameVersion)
{
    QProcess reader;
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.setStandardInputFile(QProcess::nullDevice());
    // The -- ends option parsing, so a path beginning with a dash is taken as the file; stdin is
    // the null device, so the tool cannot wait on input.
    reader.start(packageReader(),
                 {QStringLiteral("--field"), QStringLiteral("--"), path, QStringLiteral("Package"),
                  QStringLiteral("Version")});
    // It reads only the package's control part: quick even for a large file.
    if (!reader.waitForFinished(kInspectTimeoutMs) || reader.exitStatus() != QProcess::NormalExit
        || reader.exitCode() != 0) {
        // A reader that failed to start, timed out, crashed or exited non-zero is killed and given
        // a second to end, and the file is reported as not a Debian package.
        reader.kill();
        reader.waitForFinished(1000);
        return tr("it is not a Debian package");
    }
    const ztversion::PackageFields read = ztversion::ReadPackageFields(reader.readAllStandardOutput().toStdString());
    // The Arvelin name counts only on an Arvelin system, as for the version
    // library.
    if (!ztversion::IsSuitePackage(read.name, ztversion::ReadSystemName(), ztversion::ConfiguredArvelinPackage()))
        return tr("it is the package \"%1\", not %2")
            .arg(QString::fromStdString(read.name), QLatin1String(ztversion::kPackageId));
    // The caller's QString comparison is wrapped so that the std::string matcher can use it.
    if (!ztversion::IsOfferedVersion(read.version, version.toStdString(),
                                     [&sameVersion](const std::string& plain, const std::string& offered) {
                                         return sameVersion(QString::fromStdString(plain),
                                                            QString::fromStdString(offered));
                                     }))
        return tr("it holds version %1, not the announced %2").arg(QString::fromStdString(read.version), version);
    // An empty text means the package passed both checks; any other return is the reason to show.
    return QString();
}

void ZtUpdateCheck::setPackageReader(const QString& program)
{
    packageReader() = program;
}

QString ZtUpdateCheck::transferFailure(ZtResult result)
{
    switch (result) {
    case ZT_VERSION_UNREACHABLE:
        return tr("The connection to the server failed.");
    case ZT_VERSION_UNTRUSTED:
        return tr("The server's certificate is not trusted.");
    case ZT_VERSION_SIZE_DIFFERS:
        return tr("The server sent more data than the size announced for the package.");
    case ZT_VERSION_TOO_LARGE:
        return tr("The package is larger than this installation allows a download to be.");
    case ZT_VERSION_HTTP_STATUS:
        return tr("The server answered with an error instead of the package.");
    case ZT_VERSION_STALLED:
        return tr("The server stopped sending data.");
    case ZT_VERSION_WRITE_FAILED:
        return tr("The package could not be written to the configuration folder.");
    case ZT_VERSION_NOT_SENT:
        return tr("The request to the server could not be made.");
    default:
        // Codes without a case, including success or a code not listed here, get the generic
        // message.
        return tr("The transfer failed.");
    }
}

QString ZtUpdateCheck::reason(const Plan& plan)
{
    switch (plan.verdict) {
    case Verdict::Ready:
        return QString();
    case Verdict::NoList:
        return tr("Other versions not available");
    case Verdict::NoMatch:
        return tr("Version \"%1\" is not offered by the update server.").arg(plan.version);
    case Verdict::BadVersionText:
        return tr("Version \"%1\" cannot be installed: its version text cannot name a package file.")
            .arg(plan.version);
    case Verdict::NoPackage:
        return tr("Version \"%1\" cannot be installed: the update server gives no package address or no valid MD5 "
                  "checksum for it.")
            .arg(plan.version);
    case Verdict::PlainHttpRefused:
        return tr("Version \"%1\" cannot be installed: its package would be downloaded over plain http, where "
                  "anyone on the network path could replace it. Updates are installed only from https addresses "
                  "with a checked certificate, unless the installation settings allow plain http.")
            .arg(plan.version);
    case Verdict::UnsupportedAddress:
        return tr("Version \"%1\" cannot be installed: its package address is not an https address.")
            .arg(plan.version);
    case Verdict::ListNotAuthenticated:
        return tr("Version \"%1\" cannot be installed: the list of versions came from the update server over "
                  "plain http, where anyone on the network path could change it. Updates are installed only when "
                  "the update server is reached over https with a checked certificate, unless the installation "
                  "settings allow plain http.")
            .arg(plan.version);
    case Verdict::NotThePackage:
        return tr("Version \"%1\" cannot be installed: the downloaded package is not the one the update would "
                  "need (%2). Nothing was changed.")
            .arg(plan.version, plan.problem);
    }
    // Reached only for a verdict value outside the enumerators listed above.
    return QString();
}
