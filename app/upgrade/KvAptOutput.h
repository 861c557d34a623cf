// What the install step reads from apt-get's output (standard output and
// error together, in the C locale, not on a terminal): its own reason for
// stopping, the words of a maintainer script that failed, whether it
// installed anything, and its waits for another program's lock. Plain C++,
// no Qt, no system calls: the step uses it, and the tests feed it apt-get's
// real output.
#ifndef KVAPTOUTPUT_H
#define KVAPTOUTPUT_H

#include <cstddef>
#include <functional>
#include <string>

namespace kvinstall {

// apt-get's own words for why it stopped: the dependencies it could not
// satisfy, its error lines and dpkg's (each with the indented lines under it
// that give the cause, such as a maintainer script's exit status), and that
// it had nothing to do, in one line of at most 600 bytes (whole characters),
// control characters and terminal sequences removed; "" when it printed
// none. What a maintainer script printed is not apt-get's, whatever it
// begins with.
std::string ToolReason(const std::string& said);

// The last lines (at most kScriptLines, kScriptBytes bytes, their end kept)
// that the maintainer script printed whose failure dpkg reports first
// ("... post-installation script subprocess returned error exit status 1"):
// every line, whatever it begins with, between dpkg's line for the step it
// was in ("Setting up ...", "Unpacking ...") and dpkg's error, joined with
// "; ", control characters (C0 and C1), bidirectional formatting characters
// and terminal sequences (with the parameters and contents of CSI, OSC, DCS
// and the other control strings) removed, line and paragraph separators
// made blanks, and what is not UTF-8 replaced with U+FFFD. "" when no script
// failed or it printed nothing.
std::string ScriptWords(const std::string& said);
constexpr int kScriptLines = 3;
constexpr size_t kScriptBytes = 300;

// Whether apt-get's summary line says that it installed nothing ("0
// upgraded, 0 newly installed, 0 to remove and 3 not upgraded."). False when
// it printed no summary.
bool InstalledNothing(const std::string& said);

// Whether apt-get stopped because it could not take the lock file
// `lockFile` ("E: Could not get lock <lockFile>. It is held by ...").
bool LockNotTaken(const std::string& said, const std::string& lockFile);

// Passes apt-get's output on (to the runner) as it comes, and tells the
// runner on lines of the step's own (kProgressPrefix, KvInstallStatus.h)
// when the install starts to wait for another program's lock and when it
// goes on. apt-get says every second that it still waits; those lines are
// kept from the runner, which hears the wait once when it starts (again
// only when another program holds the lock) and once when it ends.
class AptOutputFilter
{
public:
    using Sink = std::function<void(const char*, size_t)>;
    explicit AptOutputFilter(Sink sink) : m_sink(std::move(sink)) {}

    // A piece of apt-get's output.
    void feed(const char* data, size_t size);
    // apt-get has ended: what it left on an open line goes on.
    void finish();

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
    std::string m_line;       // the open line so far
    bool m_holding = true;    // the open line may be a waiting line, and is held back
    bool m_lineOpen = false;  // what went on last did not end a line
    bool m_waiting = false;
    std::string m_holder;
};

} // namespace kvinstall

#endif // KVAPTOUTPUT_H
