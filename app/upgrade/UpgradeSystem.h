// What the runner asks of the system: the installation folder, whether the
// application is still running, restarting it, checking a package and
// installing it with administrator rights.
#ifndef UPGRADESYSTEM_H
#define UPGRADESYSTEM_H

#include <QString>

#include <functional>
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

// How WaitForAppEnd watches a process of the application it found.
enum class AppWatch {
    Handle,  // a process handle (pidfd) that wakes the wait when the process
             // ends; looks at the one process now and then where the kernel
             // offers none
    Looking, // looks at the one process now and then (every kAppLookMs)
};
constexpr int kAppLookMs = 250;

// Returns once AppIsRun is false for `appName` (at once for a name other
// than "Scanner"), however long that takes. The process table is read only
// to find a process of the application, and again once that one has ended
// (another may still run), never while it waits. Returns how many times it
// read the process table.
int WaitForAppEnd(const std::string& appName, AppWatch watch = AppWatch::Handle);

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

// What the install step says while it runs: that another program (named
// `program`, process `pid`, as the package tool tells; either may be empty)
// holds the package system's lock and it waits for it (`waitingForLock`),
// or that it goes on installing.
using InstallProgress = std::function<void(bool waitingForLock, const QString& program, const QString& pid)>;

// Installs the checked package at the absolute `path`: the privilege agent
// runs the install step, which copies the package into a folder only root
// can write, checks that copy against `check` and `fields` and installs it.
// Empty on success; otherwise the reason for the user: one line, and after
// the package tool failed what stopped it first, each under its heading
// (why dpkg stopped and the failed script's last words, then what the tool
// said; what the tool said first when dpkg reported nothing), and the state
// it left the package in, on lines of their own. What the agent, the step and the
// package tool print is logged, each under its own mark. `progress` (when
// given) hears what the step says while it runs, on the calling thread.
QString InstallPackage(const QString& path, const PackageCheck& check, const PackageFields& fields,
                       const InstallProgress& progress = nullptr);

#endif // UPGRADESYSTEM_H
