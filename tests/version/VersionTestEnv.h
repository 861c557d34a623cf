// A sandbox for the version library's tests: HOME and the XDG folders in a
// temporary folder, an installation settings file naming the server, a fake
// package tool first on PATH, and a fixture folder that stands for "/" when
// the library describes the machine.
#ifndef VERSIONTESTENV_H
#define VERSIONTESTENV_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class VersionTestEnv {
public:
    // Creates the folders and points the environment at them.
    bool init();
    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // The installation settings file; `server` goes to [version] server=.
    void setServer(const QString& server);
    void writeInstallIni(const QByteArray& text);

    // What the fake "dpkg" prints, and the arguments of its last run (empty
    // when it has not run since clearDpkgArgs).
    void setDpkgOutput(const QByteArray& listing);
    QStringList dpkgArgs() const;
    void clearDpkgArgs();

    // The machine: network interfaces (name -> content of its address file;
    // a null QByteArray means the interface has no address file) and the
    // content of /etc/issue.
    void setMachine(const QMap<QString, QByteArray>& interfaces, const QByteArray& issue);

private:
    QTemporaryDir m_dir;
};

#endif  // VERSIONTESTENV_H
