// The exit statuses of the install step (KvInstallPackage), which the
// runner turns into a line for the user. Plain C++, no Qt: the step includes
// it too.
#ifndef KVINSTALLSTATUS_H
#define KVINSTALLSTATUS_H

namespace kvinstall {

enum Status {
    kInstalled = 0,
    kHeld = 1,          // the package is on hold (apt-mark hold): nothing is changed, at any version
    kBadArguments = 2,  // the arguments are not exactly the four it takes
    kUnreadable = 3,    // the package is not an absolute path to a regular file it can read
    kNoCopy = 4,        // no private copy of the package could be made
    kCopyDiffers = 5,   // the copy differs in size or MD5 from what was checked
    kWrongPackage = 6,  // the copy is not a Debian package, not the suite's package, or not at the named version
    kToolFailed = 7,    // the package tool could not be run to its end
    kNotInstalled = 8,  // the package tool ended with 0, but the package is not installed at the version
                        // afterwards, or the tool said that it installed nothing
    kLockBusy = 9,      // another program held the package system's lock for the whole wait
    kToolStatusBase = 10, // + n: the package tool ended with status n (at most kToolStatusCap)
};

constexpr int kToolStatusCap = 100;

// The step's one line on standard error starts with kStepLinePrefix. Once
// the package tool has run and failed (or installed nothing) the line goes on
// with kPackageState and what dpkg says of the package afterwards, its status
// word and version ("half-configured 1:2.0.0-1"; "not-installed" when dpkg
// does not know it; left out when dpkg could not be asked), then with
// kToolSaid and the tool's own reason (what it said on its standard error,
// one line), with kDpkgSaid and why dpkg stopped (from the tool's status
// pipe), and when a maintainer script failed, last, with kScriptSaid and the
// last lines it printed. kHeld and kLockBusy tell the package's state too.
constexpr char kStepLinePrefix[] = "KvInstallPackage: ";
constexpr char kPackageState[] = "; package state: ";
constexpr char kToolSaid[] = "; apt-get said: ";
constexpr char kDpkgSaid[] = "; dpkg said: ";
constexpr char kScriptSaid[] = "; the script said: ";

// What the programs the step runs print passes on a line at a time, each
// after kToolMarkStart, the program's name (or for the package tool, its
// channel's) and ": ", never as a line of the step's own: the package
// tool's standard error (its own lines and its hooks'), its standard output
// (dpkg's lines and what the maintainer scripts print) and its status pipe;
// and what dpkg-deb and dpkg-query say on their standard error.
constexpr char kToolMarkStart[] = "KvInstallPackage-";
constexpr char kAptErrMark[] = "KvInstallPackage-apt-get: ";
constexpr char kAptOutMark[] = "KvInstallPackage-dpkg: ";
constexpr char kAptStatusMark[] = "KvInstallPackage-apt-status: ";

// While it runs, the step tells what it is doing in lines of their own that
// start with kProgressPrefix: kWaitingForLock and what the package tool said
// of who holds the lock, while another program (an automatic update, a
// software centre) holds the package system's lock and the tool (or the step
// itself, for the lock of apt's download folder) waits for it; kInstalling
// once it goes on. All waits together last at most kLockWaitSeconds; when
// the lock is still held then, the step ends with kLockBusy.
constexpr char kProgressPrefix[] = "KvInstallPackage-progress: ";
constexpr char kWaitingForLock[] = "waiting-for-lock";
constexpr char kInstalling[] = "installing";
constexpr int kLockWaitSeconds = 300;

} // namespace kvinstall

#endif // KVINSTALLSTATUS_H
