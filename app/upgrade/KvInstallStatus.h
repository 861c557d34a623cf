// The exit statuses of the install step (KvInstallPackage), which the
// runner turns into a line for the user. Plain C++, no Qt: the step includes
// it too.
#ifndef KVINSTALLSTATUS_H
#define KVINSTALLSTATUS_H

namespace kvinstall {

enum Status {
    kInstalled = 0,
    kBadArguments = 2,  // the arguments are not exactly the four it takes
    kUnreadable = 3,    // the package is not an absolute path to a regular file it can read
    kNoCopy = 4,        // no private copy of the package could be made
    kCopyDiffers = 5,   // the copy differs in size or MD5 from what was checked
    kWrongPackage = 6,  // the copy is not a Debian package, not the suite's package, or not at the named version
    kToolFailed = 7,    // the package tool could not be run to its end
    kToolStatusBase = 10, // + n: the package tool ended with status n (at most kToolStatusCap)
};

constexpr int kToolStatusCap = 100;

// The step's one line on standard error starts with kStepLinePrefix; after a
// failure of the package tool it ends with kToolSaid and the tool's own
// reason (one line).
constexpr char kStepLinePrefix[] = "KvInstallPackage: ";
constexpr char kToolSaid[] = "; apt-get said: ";

} // namespace kvinstall

#endif // KVINSTALLSTATUS_H
