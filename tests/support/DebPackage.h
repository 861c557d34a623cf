#ifndef DEBPACKAGE_H
#define DEBPACKAGE_H

// Small real Debian packages built on the spot with dpkg-deb.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kvtest {

// Builds the package `file`: `package` at `version`, holding one file,
// `payloadPath` (from the root) with `payload`, its data compressed as
// dpkg-deb's -Z option says ("gzip", "none"), depending on `depends` (a
// Depends field; none when empty). False when that failed.
inline bool makeDeb(const QString& file, const QByteArray& package, const QByteArray& version,
                    const QString& payloadPath, const QByteArray& payload, const QString& compression,
                    const QByteArray& depends = QByteArray())
{
    QTemporaryDir root(QFileInfo(file).absolutePath() + QStringLiteral("/debroot-XXXXXX"));
    if (!root.isValid())
        return false;
    const QString payloadFile = root.filePath(payloadPath);
    QDir().mkpath(root.filePath(QStringLiteral("DEBIAN")));
    QDir().mkpath(QFileInfo(payloadFile).absolutePath());
    QFile data(payloadFile);
    QFile control(root.filePath(QStringLiteral("DEBIAN/control")));
    const QByteArray fields = "Package: " + package + "\nVersion: " + version
        + "\nArchitecture: all\nMaintainer: Test <test@example.org>\nDescription: test package\n"
        + (depends.isEmpty() ? QByteArray() : "Depends: " + depends + "\n");
    if (!data.open(QIODevice::WriteOnly) || data.write(payload) != payload.size()
        || !control.open(QIODevice::WriteOnly) || control.write(fields) != fields.size())
        return false;
    data.close();
    control.close();
    QProcess build;
    build.start(QStringLiteral("/usr/bin/dpkg-deb"),
                { QStringLiteral("--root-owner-group"), QStringLiteral("-Z") + compression, QStringLiteral("--build"),
                  root.path(), file });
    return build.waitForFinished(60000) && build.exitStatus() == QProcess::NormalExit && build.exitCode() == 0;
}

} // namespace kvtest

#endif // DEBPACKAGE_H
