// The exit statuses of the install step (KvInstallPackage), which the
// runner turns into a line for the user. Plain C++, no Qt: the step includes
// it too.
#ifndef KVINSTALLSTATUS_H
#define KVINSTALLSTATUS_H

#include <algorithm>
#include <cstddef>
#include <string>

#include "KvOutputLines.h"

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

// The step ends with one line on standard error, kStepLinePrefix and then
// its report (StepReport): why it ended so, and once the package tool has
// run and failed (or installed nothing) what dpkg says of the package
// afterwards, its status word and version ("half-configured 1:2.0.0-1";
// "not-installed" when dpkg does not know it; left out when dpkg could not
// be asked), the tool's own reason, why dpkg stopped (from the tool's status
// pipe) and the last lines a failed maintainer script printed. kHeld and
// kLockBusy tell the package's state too.
//
// Each part stands as its length in bytes, ':' and its text, the parts
// after the first behind "; " and their name ("KvInstallPackage: 34:apt-get
// ended with exit status 100; package state 24:half-configured
// 1:2.0.0-1; dpkg said 97:..."): a part ends where its length says, so
// nothing inside one (a file name, a script's words) can end it early or
// start another. Line ends inside a part become blanks, so the report stays
// one line.
constexpr char kStepLinePrefix[] = "KvInstallPackage: ";

struct StepReport {
    std::string why;        // the step's own words
    std::string state;      // what dpkg says of the package afterwards
    std::string toolSaid;   // the package tool's own reason
    std::string dpkgSaid;   // why dpkg stopped
    std::string scriptSaid; // the last lines a failed maintainer script printed
};

// The bytes kept of each part: the whole report stays within a line that
// the runner reads whole (KvOutputLines.h).
constexpr size_t kReportPartBytes = 900;

namespace report_detail {

struct Part {
    const char* name; // "" for the first part, which has none
    std::string StepReport::*field;
};

constexpr Part kParts[] = {
    { "", &StepReport::why },
    { "package state", &StepReport::state },
    { "apt-get said", &StepReport::toolSaid },
    { "dpkg said", &StepReport::dpkgSaid },
    { "the script said", &StepReport::scriptSaid },
};

static_assert(sizeof kParts / sizeof kParts[0] * (kReportPartBytes + 32) + sizeof kStepLinePrefix
                  <= kLineHead + kLineTail,
              "a report must fit a line the runner reads whole");

} // namespace report_detail

// The report's line, with kStepLinePrefix and without its line end.
inline std::string EncodeStepReport(const StepReport& report)
{
    std::string line = kStepLinePrefix;
    for (const report_detail::Part& part : report_detail::kParts) {
        std::string text = report.*part.field;
        if (part.name[0] != '\0') {
            if (text.empty())
                continue;
            line += std::string("; ") + part.name + " ";
        }
        if (text.size() > kReportPartBytes) {
            // At a whole UTF-8 character.
            size_t end = kReportPartBytes;
            while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
                --end;
            text.resize(end);
        }
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        line += std::to_string(text.size()) + ":" + text;
    }
    return line;
}

namespace report_detail {

// DecodeStepReport's reading, `report` as far as it got.
inline bool Decode(const std::string& line, StepReport& report)
{
    report = StepReport();
    const size_t prefix = sizeof kStepLinePrefix - 1;
    if (line.compare(0, prefix, kStepLinePrefix) != 0)
        return false;
    size_t at = prefix;
    // "<length>:<text>" at `at`.
    const auto text = [&line, &at](std::string& into) {
        size_t length = 0;
        const size_t start = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - start < 6)
            length = length * 10 + size_t(line[at++] - '0');
        if (at == start || at >= line.size() || line[at] != ':' || line.size() - (at + 1) < length)
            return false;
        into = line.substr(at + 1, length);
        at += 1 + length;
        return true;
    };
    if (!text(report.why))
        return false;
    while (at < line.size()) {
        if (line.compare(at, 2, "; ") != 0)
            return false;
        at += 2;
        const report_detail::Part* found = nullptr;
        for (const report_detail::Part& part : report_detail::kParts) {
            const size_t length = std::char_traits<char>::length(part.name);
            if (length > 0 && line.compare(at, length, part.name) == 0 && line.compare(at + length, 1, " ") == 0) {
                found = &part;
                at += length + 1;
                break;
            }
        }
        if (!found || !text(report.*found->field))
            return false;
    }
    return true;
}

} // namespace report_detail

// Reads a line EncodeStepReport made into `report`. False, and `report`
// empty, for a line that is not one to its end: a part read before the
// point where it stops being one may be anybody's words.
inline bool DecodeStepReport(const std::string& line, StepReport& report)
{
    const bool whole = report_detail::Decode(line, report);
    if (!whole)
        report = StepReport();
    return whole;
}

// What the programs the step runs print passes on a line at a time, each
// after kToolMarkStart, the program's name (or for the package tool, its
// channel's) and ": ", never as a line of the step's own: under kAptMark
// the package tool's own words and its hooks' (its standard error, and its
// standard output until dpkg's first step), under kAptOutMark its standard
// output from then on (dpkg's lines and what the maintainer scripts print),
// under kAptStatusMark its status pipe; and what dpkg-deb and dpkg-query say
// on their standard error.
constexpr char kToolMarkStart[] = "KvInstallPackage-";
constexpr char kAptMark[] = "KvInstallPackage-apt-get: ";
constexpr char kAptOutMark[] = "KvInstallPackage-dpkg: ";
constexpr char kAptStatusMark[] = "KvInstallPackage-apt-status: ";

// While it runs, the step tells what it is doing in lines of their own that
// start with kProgressPrefix: kWaitingForLock and what the package tool said
// of who holds the lock, while another program (an automatic update, a
// software centre) holds the package system's lock and the tool (or the step
// itself, for the lock of apt's download folder) waits for it; kInstalling
// once it goes on. All waits together last at most kLockWaitSeconds; when
// the lock is still held then, the step ends with kLockBusy. kLeftHolding
// says that once apt-get had ended, a process it left behind (a hook's
// `sleep 60 &`) still held its output, and was neither heard nor waited for.
constexpr char kProgressPrefix[] = "KvInstallPackage-progress: ";
constexpr char kWaitingForLock[] = "waiting-for-lock";
constexpr char kInstalling[] = "installing";
constexpr char kLeftHolding[] = "left-holding-output";
constexpr int kLockWaitSeconds = 300;

} // namespace kvinstall

#endif // KVINSTALLSTATUS_H
