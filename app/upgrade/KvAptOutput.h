// What the install step reads from apt-get's output (standard output and
// error together, in the C locale, not on a terminal): its own reason for
// stopping, the words of a maintainer script that failed, whether it
// installed anything, and its waits for another program's lock. Plain C++,
// no Qt, no system calls: the step uses it, and the tests feed it apt-get's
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

// Follows apt-get's output line by line as it comes (each line's start and
// end, KvOutputLines.h), in bounded memory however much it prints, and tells
// whose each line is. Before dpkg's first step, apt-get speaks. From dpkg's
// line for a step on ("Setting up kv (1.0-1) ...", "Preparing to unpack
// ..."), what follows is what that step ran printed (a maintainer script),
// whatever it looks like: a script may print "E: ...", dpkg's step lines or
// dpkg's errors as well. Where a line could be the script's or dpkg's, it
// counts as the script's:
// - a step line printed while a script may still run is one of its lines;
//   the words of a failed script start after dpkg's first line for the step
//   the error names ("Setting up kv" for "(--configure)"), so neither a
//   script's own step line nor one of another package's drops what it
//   printed before;
// - dpkg's error for a package ends the script's lines only until another
//   error for the same package follows (dpkg reports a package once): then
//   the first was the script's words, and what followed it too.
class AptOutputReader
{
public:
    // One line, without its "\n".
    void line(const std::string& raw);
    // The output has ended.
    void finish();

    // apt-get's own words for why it stopped: the dependencies it could not
    // satisfy, its error lines and dpkg's (each with the indented lines under
    // it that give the cause, such as a maintainer script's exit status), and
    // that it had nothing to do, in one line of at most 600 bytes (whole
    // characters), control characters and terminal sequences removed; "" when
    // it printed none. What a maintainer script printed is not apt-get's,
    // whatever it looks like.
    const std::string& reason() const { return m_reason; }

    // The last lines (at most kScriptLines, kScriptBytes bytes, their end
    // kept) that the maintainer script printed whose failure dpkg reports
    // first ("... post-installation script subprocess returned error exit
    // status 1"): every line, whatever it begins with, after dpkg's line for
    // the step it was in and before dpkg's error, joined with "; ", control
    // characters (C0 and C1), bidirectional formatting characters and
    // terminal sequences (with the parameters and contents of CSI, OSC, DCS
    // and the other control strings) removed, line and paragraph separators
    // made blanks, and what is not UTF-8 replaced with U+FFFD. "" when no
    // script failed or it printed nothing.
    const std::string& scriptWords() const { return m_found; }

    // Whether apt-get's summary line says that it installed nothing ("0
    // upgraded, 0 newly installed, 0 to remove and 3 not upgraded."). False
    // when it printed no summary.
    bool installedNothing() const { return m_installedNothing; }

    // apt-get's words when it stopped because it could not take the lock
    // file `lockFile` ("Could not get lock <lockFile>. It is held by ...");
    // "" when it did not.
    std::string lockRefusal(const std::string& lockFile) const;

    // Whether dpkg (or apt-get's preconfiguring, which runs packages'
    // scripts) has begun: from then on nothing reads as apt-get's wait for a
    // lock, which it does only before.
    bool dpkgStarted() const { return m_state != Before; }

private:
    enum State { Before, InScript, AfterError };
    enum Under { None, Unmet, DpkgError };
    // A line kept as a possible word of a script: its text as shown, and for
    // a step line dpkg takes once in a run, the step ("configure kv").
    struct Word {
        std::string text;
        std::string firstStep;
    };

    void own(const std::string& line);
    void append(const char* separator, const std::string& line);
    void word(const std::string& line, const std::string& firstStep);
    void beginError(const std::string& step);
    void commitError();

    State m_state = Before;
    std::string m_reason;
    Under m_under = None;
    bool m_installedNothing = false;
    std::vector<std::string> m_lockRefusals; // apt-get's "Could not get lock ..." lines (a few)
    std::vector<std::string> m_steps;        // the steps dpkg took in this run (bounded)
    std::deque<Word> m_words;                // the last lines since the script may have begun
    // dpkg's error that (for now) ended the script's lines: the step it names,
    // the script's words before it, whether it says a script failed, and the
    // reason as it was before it, should it turn out to be the script's.
    std::string m_errorStep;
    std::string m_errorWords;
    bool m_errorIsScripts = false;
    bool m_underError = false; // the lines under that error's heading
    std::string m_reasonBefore;
    std::string m_found;
    bool m_foundSet = false;
};

// AptOutputReader's reason and script words for the whole of `said`.
std::string ToolReason(const std::string& said);
std::string ScriptWords(const std::string& said);

// Passes apt-get's output on (to the runner) as it comes, follows it with
// an AptOutputReader, and tells the runner on lines of the step's own
// (kProgressPrefix, KvInstallStatus.h) when the install starts to wait for
// another program's lock and when it goes on. apt-get says every second
// that it still waits; those lines are kept from the runner, which hears the
// wait once when it starts (again only when another program holds the lock)
// and once when it ends. Only apt-get waits so, before dpkg begins: a line
// shaped like it that comes later is a script's, and passes on as it is. A
// line that begins as the step's own lines do ("KvInstallPackage") passes
// on after a blank, so that the runner never takes it for the step's.
class AptOutputFilter
{
public:
    using Sink = std::function<void(const char*, size_t)>;
    explicit AptOutputFilter(Sink sink);

    // apt-get starts (again): what is read of its output begins anew.
    void begin();
    // A piece of apt-get's output.
    void feed(const char* data, size_t size);
    // apt-get has ended: what it left on an open line goes on.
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
    void completeLine();
    void forward(const std::string& text);
    void tell(const std::string& what);

    Sink m_sink;
    AptOutputReader m_reader;
    OutputLines m_lines;      // apt-get's lines, for m_reader
    std::string m_line;       // the open line so far
    bool m_holding = true;    // the open line may be a waiting line or begin as the step's own, and is held back
    bool m_waitable = true;   // the open line may be apt-get's wait for a lock (dpkg has not begun)
    bool m_lineOpen = false;  // what went on last did not end a line
    bool m_waiting = false;
    std::string m_holder;
};

} // namespace kvinstall

#endif // KVAPTOUTPUT_H
