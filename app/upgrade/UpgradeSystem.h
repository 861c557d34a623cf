// What the runner asks of the system: the installation folder, whether the
// application is still running, restarting it, checking a package and
// installing it with administrator rights.
#ifndef UPGRADESYSTEM_H
#define UPGRADESYSTEM_H

#include <QString>

#include <string>

// The package as the application verified it before handing it over.
struct PackageCheck {
    QString md5;             // hexadecimal, either case
    unsigned long long size = 0;
    QString version;         // the version the update server offered
};

// The installation folder ("[install] folder=" of the installation settings,
// else /opt/apps/scanner-driver-kivora), with a trailing "/".
QString InstallFolder();

// True while a process of this user runs the installed application (only
// for the name "Scanner"). `procRoot` is the process table to read.
bool AppIsRun(const std::string& appName, const QString& procRoot = QStringLiteral("/proc"));

// Starts the installed application's launcher script in the background
// (only for the name "Scanner").
void RunApp(const std::string& appName);

// What dpkg-deb reads from a package's control data.
struct PackageFields {
    QString name;
    QString version; // the whole Debian version
};

// Whether `path` is the file the application verified (size and MD5) and the
// suite's own package at the offered version (read with dpkg-deb; the
// versions compare as the version library compares them). Empty when it is;
// otherwise one line for the user saying why not (also logged). `fields`
// receives what dpkg-deb read.
QString VerifyPackage(const QString& path, const PackageCheck& check, PackageFields& fields);

// Installs the checked package at the absolute `path`: the privilege agent
// runs the install step, which copies the package into a folder only root
// can write, checks that copy against `check` and `fields` and installs it.
// Empty on success; otherwise one line for the user saying why not. What the
// agent, the step and the package tool print is logged.
QString InstallPackage(const QString& path, const PackageCheck& check, const PackageFields& fields);

#endif // UPGRADESYSTEM_H
