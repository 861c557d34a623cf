/*
 * Builds the sandbox that the version tests run in. init creates the folders under a temporary
 * directory and points HOME, the XDG variables and the library's settings and system-root
 * variables at them. It also puts a shell script named dpkg first on PATH. The script writes its
 * arguments to one file and prints another, so setDpkgOutput and dpkgArgs control it and read what
 * it received. setMachine rebuilds the fake root with network address files and an issue file.
 * init must run first, because every other member writes beneath those folders and depends on
 * those variables.
 */
#include "VersionTestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Creates any missing parent folders first, so callers can name nested paths. Returns true only
// when the whole buffer was written.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

}  // namespace

bool VersionTestEnv::init() {
    // If the temporary directory could not be created there is nothing to point at, so init fails
    // before it changes the environment.
    if (!m_dir.isValid()) return false;
    for (const char* name : {"home", "config", "state", "data", "cache", "bin", "root"})
        QDir().mkpath(path(QLatin1String(name)));
    qputenv("HOME", path(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
    qputenv("XDG_STATE_HOME", path(QStringLiteral("state")).toUtf8());
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", path(QStringLiteral("cache")).toUtf8());
    qputenv("KIVORA_INSTALL_INI", path(QStringLiteral("install.ini")).toUtf8());
    qputenv("KIVORA_VERSION_SYSROOT", path(QStringLiteral("root")).toUtf8());
    // Cleared so that no server address from the caller's own environment carries over into the
    // tests.
    qunsetenv("KIVORA_VERSION_SERVER");
    qputenv("FAKE_DPKG_OUTPUT", path(QStringLiteral("dpkg-output")).toUtf8());
    qputenv("FAKE_DPKG_ARGS", path(QStringLiteral("dpkg-args")).toUtf8());
    // Prepending keeps the real tools reachable while the fake dpkg in bin shadows any installed
    // one.
    qputenv("PATH", path(QStringLiteral("bin")).toUtf8() + ":" + qgetenv("PATH"));
    const QString dpkg = path(QStringLiteral("bin/dpkg"));
    // One argument per line, then the prepared listing.
    if (!writeFile(dpkg, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_DPKG_ARGS\"\n"
                         "[ -f \"$FAKE_DPKG_OUTPUT\" ] || exit 1\nexec /bin/cat \"$FAKE_DPKG_OUTPUT\"\n"))
        return false;
    // Owner read, write and execute. Without the execute bit the script could not be run as dpkg.
    QFile::setPermissions(dpkg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setMachine({{QStringLiteral("eth0"), "00:1a:2b:3c:4d:5e\n"}}, "Debian GNU/Linux 12 \\n \\l\n\n");
    return true;
}

void VersionTestEnv::setServer(const QString& server) {
    writeInstallIni("[version]\nserver=" + server.toUtf8() + "\n");
}

void VersionTestEnv::writeInstallIni(const QByteArray& text) { writeFile(path(QStringLiteral("install.ini")), text); }

void VersionTestEnv::setDpkgOutput(const QByteArray& listing) {
    // A null array removes the listing, so the script then exits with status 1. An empty but
    // non-null array is written as an empty file instead.
    if (listing.isNull())
        QFile::remove(path(QStringLiteral("dpkg-output")));
    else
        writeFile(path(QStringLiteral("dpkg-output")), listing);
}

QStringList VersionTestEnv::dpkgArgs() const {
    QFile f(path(QStringLiteral("dpkg-args")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // SkipEmptyParts drops the empty piece after the trailing newline, so the list holds only the
    // arguments. A missing file gives an empty list.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void VersionTestEnv::clearDpkgArgs() { QFile::remove(path(QStringLiteral("dpkg-args"))); }

void VersionTestEnv::setMachine(const QMap<QString, QByteArray>& interfaces, const QByteArray& issue) {
    // The whole fake root is wiped first, so interfaces from an earlier call do not survive into
    // this one.
    QDir(path(QStringLiteral("root"))).removeRecursively();
    QDir().mkpath(path(QStringLiteral("root/sys/class/net")));
    for (auto it = interfaces.begin(); it != interfaces.end(); ++it) {
        const QString folder = path(QStringLiteral("root/sys/class/net/") + it.key());
        QDir().mkpath(folder);
        // A null value still creates the interface folder but leaves out its address file.
        if (!it.value().isNull()) writeFile(folder + QStringLiteral("/address"), it.value());
    }
    if (!issue.isNull()) writeFile(path(QStringLiteral("root/etc/issue")), issue);
}
