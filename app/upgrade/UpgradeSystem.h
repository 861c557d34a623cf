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

// Whether `path` is the file the application verified (size and MD5) and the
// suite's own package at the offered version (read with dpkg-deb). Logs why
// when it is not.
bool VerifyPackage(const QString& path, const PackageCheck& check);

// The version part of a Debian version that the version library reports
// for an installed package: no epoch, no revision, digits and dots only.
QString PlainVersion(const QString& debianVersion);

// Installs the package at the absolute `path` through the privilege agent
// and the package tool; true when the agent ended normally with status 0.
bool InstallPackage(const QString& path);

#endif // UPGRADESYSTEM_H
