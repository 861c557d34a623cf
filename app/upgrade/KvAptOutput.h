// What the install step reads from apt-get, which speaks on three channels
// of its own (in the C locale, not on a terminal):
//
//   status pipe (APT::Status-Fd)  apt-get's account of dpkg's run: a
//                                 "pmstatus:<package>:<percent>:<step>" line
//                                 as each step starts, "pmerror:<package or
//                                 archive>:<percent>:<dpkg's error>" when
//                                 one fails; nothing else writes there
//   standard error                apt-get's own lines ("E: ...", "W: ...")
//                                 and those of the hooks it runs
//   standard output               until dpkg's first step apt-get's own
//                                 (its plan and why it cannot carry it out,
//                                 its progress, its wait for a lock) and
//                                 its hooks'; from then on dpkg's lines and
//                                 whatever the maintainer scripts print
//                                 (dpkg hands them a pseudo-terminal of its
//                                 own, Dpkg::Use-Pty, so that their standard
//                                 error lands here too)
//
// Each channel is heard for what it is, and standard output for who could
// have written a line when it came: why dpkg stopped comes from the status
// pipe, apt-get's reason from its standard error and from what it said on
// standard output before dpkg ran of why it stops, a failed script's words
// from standard output, and nothing on standard output once dpkg has begun
// is ever apt-get's or dpkg's reason, whatever it looks like. Plain C++, no
// Qt, no system calls: the step uses it, and the tests feed it apt-get's
// real output.
#ifndef KVAPTOUTPUT_H
#define KVAPTOUTPUT_H

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "KvOutputLines.h"

namespace kvinstall {

constexpr int kScriptLines = 3;
constexpr size_t kScriptBytes = 300;
constexpr size_t kReasonBytes = 600;

enum class AptChannel { Status, Out, Err };

// Follows apt-get's three channels line by line as they come (each line's
// start and end, KvOutputLines.h), in any order between the channels, in
// bounded memory however much is printed.
//
// The words of a failed maintainer script are read from standard output,
// where the script speaks among dpkg's lines, so only there does the shape
// of a line still count, and only where the channels cannot tell: the
// status pipe names the package and the step that failed, and the script's
// words are the lines from dpkg's first line for that step ("Setting up kv
// (1.0-1) ...", "Preparing to unpack .../kv.deb ...") to dpkg's error for it
// ("dpkg: error processing package kv (--configure):"). A script may print
// either line itself: dpkg's line for a step is its first in the run, since
// the script runs after it; dpkg's error is its last for that step, since
// dpkg reports a step once and only after the script has ended, so an
// earlier one, and what followed it, was the script's. A script's last
// words need no line end: dpkg's error then stands glued to their end and
// is cut off there.
class AptOutputReader
{
public:
    // One line of `channel`, without its "\n".
    void line(AptChannel channel, const std::string& raw);
    // apt-get has ended.
    void finish();

    // apt-get's own words for why it stopped, in one line of at most
    // kReasonBytes bytes (whole characters), control characters and
    // terminal sequences removed; "" when it said none. First what it said
    // on standard output before dpkg ran of why it cannot go on (the
    // packages with unmet dependencies, each relation and why; the packages
    // it would have to remove; the held packages it would change), then the
    // lines of its standard error as they came (its "E:" and "W:" lines, a
    // hook's words, before dpkg and after it). A message of apt-get's that
    // runs over lines (a download that failed verification, with the
    // hashes on indented lines after its "E:" line) is one: its indented
    // lines follow their first one or are left out with the rest of it,
    // never shown alone. Where all that is more than the bound, what is
    // kept is, in turn: its first "E:" line (usually what failed) and its
    // last (its verdict), each cut short with "..." where both do not fit
    // whole; its other "E:" lines, earliest first; why it stopped; its
    // other lines, the latest first; the indented lines of a kept message.
    // Known once finish() was called.
    const std::string& toolReason() const { return m_toolReason; }

    // Why dpkg stopped, from the status pipe: each dpkg error (the first is
    // the cause, those after it follow from it), after the step it came in
    // ("Configuring kv (amd64): installed kv package post-installation
    // script subprocess returned error exit status 1"), in one line as
    // toolReason(); "" when dpkg reported none.
    const std::string& dpkgReason() const { return m_dpkgReason; }

    // The last lines (at most kScriptLines, kScriptBytes bytes, their end
    // kept) that the maintainer script printed whose failure dpkg reported
    // first, joined with "; ", control characters (C0 and C1), bidirectional
    // formatting characters and terminal sequences (with the parameters and
    // contents of CSI, OSC, DCS and the other control strings) removed, line
    // and paragraph separators made blanks, and what is not UTF-8 replaced
    // with U+FFFD. "" when no script failed or it printed nothing. Known once
    // finish() was called.
    const std::string& scriptWords() const { return m_scriptWords; }

    // Whether dpkg took no step for any package: apt-get had nothing to do
    // (or stopped before dpkg ran).
    bool installedNothing() const { return !m_stepTaken; }

    // apt-get's words when it stopped because it could not take the lock
    // file `lockFile` ("Could not get lock <lockFile>. It is held by ...");
    // "" when it did not.
    std::string lockRefusal(const std::string& lockFile) const;

    // Whether dpkg has taken its first step: from then on apt-get waits for
    // no lock, so no line of standard output reads as such a wait.
    bool dpkgStarted() const { return m_dpkgStarted; }

private:
    // A line of standard output kept as a possible word of a script: its
    // text as shown, and for dpkg's first line for a step in the run, the
    // step ("configure kv").
    struct Word {
        std::string text;
        std::string firstStep;
    };
    // dpkg's error for a step as standard output shows it, with the script
    // words before it (its last one for the step counts).
    struct Heading {
        std::string step;
        std::string words;
    };

    // A message of apt-get's standard error, as it is shown: its first line,
    // the indented lines that went on with it (joined with blanks, at most
    // kReasonBytes; `more` stays empty and `moreCut` is set beyond), and
    // its place among them.
    struct ErrMessage {
        size_t order;
        std::string text;
        std::string more;
        bool moreCut = false;
        size_t bytes() const { return text.size() + more.size() + 2; }
    };
    // What apt-get prints under one of its headings that tell why it stops.
    enum class Block { None, Unmet, Removed, Held };

    void statusLine(const std::string& line);
    void outLine(const std::string& line);
    void aptOutLine(const std::string& line);
    void errLine(const std::string& line);
    void composeToolReason();
    void word(const std::string& text, const std::string& firstStep);
    std::string wordsSince(const std::string& step, int lines) const;
    void heading(const std::string& step, const std::string& words);

    std::string m_toolReason;
    // apt-get's standard error: its "E:" messages (the first, the earliest
    // after it and the last, as many as the reason can hold) and the
    // others (only as many of the last ones as the reason can hold); which
    // of them an indented line goes on with (none: it stands alone).
    std::deque<ErrMessage> m_verdict;
    std::deque<ErrMessage> m_otherErr;
    size_t m_verdictBytes = 0;
    size_t m_otherErrBytes = 0;
    size_t m_errLines = 0;
    enum class GoesOn { None, Verdict, Other };
    GoesOn m_goesOn = GoesOn::None;
    // What apt-get said on standard output before dpkg ran of why it stops
    // (at most kReasonBytes), and the heading it is under now.
    std::string m_stopExplained;
    Block m_block = Block::None;
    bool m_blockItem = false; // the heading has an item after it
    std::string m_dpkgReason;
    std::string m_scriptWords;
    bool m_dpkgStarted = false; // the status pipe told a step, apt-get's own included
    bool m_stepTaken = false;   // it told a step for a package
    std::vector<std::string> m_lockRefusals; // apt-get's "Could not get lock ..." lines (a few)

    // The status pipe: the package and the words of the last step it told,
    // whether dpkg reported an error, the step (stepLine's words) whose
    // failure it reported first ("" where it cannot be told), and whether a
    // script failed there.
    std::string m_statusPackage;
    std::string m_statusStep;
    bool m_failed = false;
    std::string m_failedStep;
    bool m_scriptFailed = false;

    std::vector<std::string> m_steps; // the steps dpkg took in this run (bounded)
    std::deque<Word> m_words;         // the last lines of standard output
    // dpkg's last error for each of the last few steps it reported, until
    // the status pipe names the one that failed; then for that one only.
    std::deque<Heading> m_headings;
};

// Passes apt-get's output on (to the runner) a line at a time, each after
// the mark of who could have written it (KvInstallStatus.h): apt-get (its
// standard error; its standard output before dpkg's first step), dpkg and
// the maintainer scripts (standard output from then on), or the status
// pipe. Follows it with
// an AptOutputReader, and tells the runner on lines of the step's own
// (kProgressPrefix) when the install starts to wait for another program's
// lock and when it goes on. apt-get says every second that it still waits,
// on standard output before dpkg runs; those lines are kept from the
// runner, which hears the wait once when it starts (again only when another
// program holds the lock) and once when it ends: when apt-get goes on to
// another line of standard output, or dpkg takes its first step. A line
// longer than OutputLines keeps is passed on as its start and its end.
class AptOutputFilter
{
public:
    using Sink = std::function<void(const char*, size_t)>;
    explicit AptOutputFilter(Sink sink);

    // apt-get starts (again): what is read of its output begins anew.
    void begin();
    // A piece of what apt-get printed on `channel`.
    void feed(AptChannel channel, const char* data, size_t size);
    // apt-get has ended: a line it left open on a channel counts.
    void finish();
    // What was read of apt-get's output since begin().
    const AptOutputReader& reader() const { return m_reader; }

    // The step itself waits for `who` (apt-get's words for the holder:
    // "Could not get lock <file>. It is held by process N (name)"), or goes
    // on.
    void waiting(const std::string& who);
    void goingOn();

    // Whether a wait has not ended (apt-get gave up waiting, or the step
    // did), and apt-get's words for who held the lock last.
    bool stillWaiting() const { return m_waiting; }
    const std::string& holder() const { return m_holder; }

private:
    void completeLine(AptChannel channel, const std::string& line);
    bool waitLine(const std::string& line);
    void tell(const std::string& what);

    Sink m_sink;
    AptOutputReader m_reader;
    OutputLines m_status;
    OutputLines m_out;
    OutputLines m_err;
    bool m_waiting = false;
    std::string m_holder;
};

} // namespace kvinstall

#endif // KVAPTOUTPUT_H
