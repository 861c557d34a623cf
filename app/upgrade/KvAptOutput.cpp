#include "KvAptOutput.h"

#include <algorithm>
#include <deque>

#include "KvInstallStatus.h"
#include "ZtPackageVersion.h"

namespace kvinstall {

namespace {

// What apt-get says, in the C locale, while another program holds a lock.
const char kAptWaitingForLock[] = "Waiting for cache lock: ";

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A line as a terminal would show it: without the line end, and only what
// follows the last carriage return (dpkg redraws its "(Reading database
// ... 45%" line in place).
std::string shownLine(std::string line)
{
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    const size_t cr = line.rfind('\r');
    return cr == std::string::npos ? line : line.substr(cr + 1);
}

// The well-formed UTF-8 character at text[at]: its code point and its
// length. Where none starts there (a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate, past U+10FFFF) `valid` is false and
// `length` covers the bytes that began one (at least 1), which stand for
// one replaced character.
struct Utf8Char {
    char32_t code;
    size_t length;
    bool valid;
};

Utf8Char utf8At(const std::string& text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return { lead, 1, true };
    size_t follow = 0;
    char32_t code = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        follow = 1;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        follow = 2;
        code = lead & 0x0f;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // not overlong
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogate
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        follow = 3;
        code = lead & 0x07;
        low = lead == 0xf0 ? 0x90 : 0x80;  // not overlong
        high = lead == 0xf4 ? 0x8f : 0xbf; // not past U+10FFFF
    } else {
        return { 0, 1, false };
    }
    for (size_t k = 1; k <= follow; ++k) {
        if (at + k >= text.size())
            return { 0, k, false };
        const unsigned char c = static_cast<unsigned char>(text[at + k]);
        if (c < low || c > high)
            return { 0, k, false };
        low = 0x80;
        high = 0xbf;
        code = (code << 6) | (c & 0x3f);
    }
    return { code, follow + 1, true };
}

// Characters that steer a terminal or reorder the text around them: the C0
// and C1 controls, DEL, and the bidirectional formatting characters (marks,
// embeddings, overrides, isolates), with which a script's words could show
// reversed or hide what follows them.
bool steering(char32_t code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x061c || code == 0x200e || code == 0x200f
           || (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

// Characters that separate words as a blank does: a tab, and the line and
// paragraph separators, which would start lines of their own where the
// words are shown.
bool separating(char32_t code)
{
    return code == '\t' || code == 0x2028 || code == 0x2029;
}

const char kEsc = '\x1b';
const char kBel = '\x07';
const char kSt8[] = "\xc2\x9c"; // ST (U+009C) in UTF-8

// The C1 controls that open a control string (DCS, SOS, OSC, PM, APC),
// whose contents a terminal takes as commands, up to BEL or ST.
bool opensString(char32_t control)
{
    return control == 0x90 || control == 0x98 || control == 0x9d || control == 0x9e || control == 0x9f;
}

// The end of the terminal sequence that the C1 control `control` (CSI, or
// one that opens a control string) starts, whose own bytes end before
// text[at]; `at` for any other control, which stands alone.
size_t sequenceEnd(const std::string& text, size_t at, char32_t control)
{
    if (control == 0x9b) {
        // Parameters and intermediates up to the final byte.
        while (at < text.size() && !(text[at] >= 0x40 && text[at] <= 0x7e))
            ++at;
        return at < text.size() ? at + 1 : at;
    }
    if (!opensString(control))
        return at;
    for (; at < text.size(); ++at) {
        if (text[at] == kBel)
            return at + 1;
        if ((text[at] == kEsc && at + 1 < text.size() && text[at + 1] == '\\') || text.compare(at, 2, kSt8) == 0)
            return at + 2;
    }
    return at;
}

// `text` without terminal sequences and steering characters, trimmed: an
// escape sequence goes whole (ESC, its intermediate bytes and its final
// one); CSI (ESC [ or U+009B) with its parameters; a control string (OSC,
// DCS, SOS, PM, APC, in either form) with its contents up to BEL or ST.
// Tabs and line or paragraph separators become blanks. What is not UTF-8
// becomes U+FFFD: only whole characters are kept, so no bytes left around a
// removed one can join into a character of their own.
std::string withoutControls(const std::string& text)
{
    static const char kReplacement[] = "\xef\xbf\xbd";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = utf8At(text, i);
        if (!c.valid) {
            out += kReplacement;
            i += c.length;
            continue;
        }
        size_t next = i + c.length;
        char32_t control = 0; // the C1 control that starts at text[i], in either form
        if (c.code == 0x1b && next < text.size()) {
            const unsigned char after = static_cast<unsigned char>(text[next]);
            if (after >= 0x40 && after <= 0x5f) {
                control = 0x80 + (after - 0x40);
                ++next;
            } else {
                // ESC, intermediate bytes, and a final byte when one follows.
                while (next < text.size() && text[next] >= 0x20 && text[next] <= 0x2f)
                    ++next;
                if (next < text.size() && text[next] >= 0x30 && text[next] <= 0x7e)
                    ++next;
            }
        } else if (c.code >= 0x80 && c.code <= 0x9f) {
            control = c.code;
        }
        if (c.code == 0x1b || control != 0) {
            i = sequenceEnd(text, next, control);
            continue;
        }
        if (separating(c.code))
            out += ' ';
        else if (!steering(c.code))
            out.append(text, i, c.length);
        i = next;
    }
    return ztversion::Trimmed(out);
}

// The first bytes of `text`, at most `limit`, ending at a whole UTF-8
// character (`text` is UTF-8).
std::string head(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The last `limit` bytes of `text`, starting at a whole UTF-8 character,
// after "..." when something was cut.
std::string tail(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t start = text.size() - (limit - 3);
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
        ++start;
    return "..." + text.substr(start);
}

// dpkg's lines that start a step for a package, before which a maintainer
// script may print.
bool dpkgStepLine(const std::string& line)
{
    for (const char* step : { "Setting up ", "Unpacking ", "Preparing to unpack ", "Removing ",
                              "Purging configuration files for ", "Processing triggers for ",
                              "Selecting previously unselected package ", "(Reading database " })
        if (startsWith(line, step))
            return true;
    return false;
}

// Whose each line of apt-get's output is, line by line. After dpkg's line
// for a step it takes for a package ("Setting up kv (1.0-1) ..."), what
// follows is what that step ran printed (the package's maintainer script),
// whatever it begins with: a script may print "E: ..." or "W: ..." as
// apt-get does. That ends with dpkg's error for the step, dpkg's closing
// list of errors, or apt-get's line on how dpkg ended.
class Speakers
{
public:
    enum Kind {
        Step,   // dpkg's line for a step
        Script, // what the step ran printed
        Own,    // apt-get's or dpkg's own line
        Early,  // before any step: apt-get's own, unless the output kept lost its start
    };

    Kind of(const std::string& line)
    {
        if (dpkgStepLine(line)) {
            m_state = InStep;
            return Step;
        }
        if (startsWith(line, "dpkg: error processing ") || startsWith(line, "Errors were encountered while processing")
            || startsWith(line, "E: Sub-process ")) {
            m_state = Outside;
            return Own;
        }
        return m_state == InStep ? Script : m_state == Before ? Early : Own;
    }

private:
    enum { Before, InStep, Outside } m_state = Before;
};

constexpr size_t kReasonBytes = 600;

} // namespace

std::string ToolReason(const std::string& said)
{
    std::string reason;
    // `line` after `separator`, as much of it as the reason has room for.
    const auto append = [&reason](const char* separator, const std::string& line) {
        const std::string text = withoutControls(line);
        const size_t joint = reason.empty() ? 0 : std::char_traits<char>::length(separator);
        if (text.empty() || reason.size() + joint >= kReasonBytes)
            return;
        if (joint)
            reason += separator;
        reason += head(text, kReasonBytes - reason.size());
    };
    enum { None, Unmet, DpkgError } under = None;
    Speakers speakers;
    ztversion::ForEachLine(said, [&](const std::string& raw) {
        const std::string line = shownLine(raw);
        const Speakers::Kind kind = speakers.of(line);
        // A script's words are not apt-get's, whatever they look like.
        if (kind == Speakers::Step || kind == Speakers::Script) {
            under = None;
            return;
        }
        if (line.compare(0, 44, "The following packages have unmet dependenci") == 0) {
            under = Unmet;
            return;
        }
        // The unmet dependencies are the indented lines under that heading.
        if (under == Unmet && !line.empty() && line[0] == ' ') {
            append("; ", line);
            return;
        }
        // The cause of a dpkg error stands indented on the lines under it;
        // it joins its heading ("...(--configure): installed ... subprocess
        // returned error exit status 1").
        if (under == DpkgError && !line.empty() && line[0] == ' ') {
            append(" ", line);
            return;
        }
        under = None;
        if (line.compare(0, 12, "dpkg: error ") == 0) {
            append("; ", line);
            under = DpkgError;
        } else if (line.compare(0, 3, "E: ") == 0 || line.find(" is already the newest version") != std::string::npos) {
            append("; ", line);
        }
    });
    return reason;
}

std::string ScriptWords(const std::string& said)
{
    std::deque<std::string> words; // what the step printed last
    std::deque<std::string> atError;
    bool underError = false;       // indented lines under "dpkg: error processing ..."
    std::string found;
    bool done = false;
    Speakers speakers;
    ztversion::ForEachLine(said, [&](const std::string& raw) {
        if (done)
            return;
        const std::string line = shownLine(raw);
        switch (speakers.of(line)) {
        case Speakers::Step:
            words.clear();
            underError = false;
            return;
        case Speakers::Own:
            if (startsWith(line, "dpkg: error processing ")) {
                underError = true;
                atError = words;
                words.clear();
                return;
            }
            // " installed <name> package post-installation script
            // subprocess returned error exit status 1"
            if (underError && !line.empty() && line[0] == ' ') {
                if (line.find(" script subprocess returned error exit status ") != std::string::npos) {
                    std::string joined;
                    for (const std::string& w : atError)
                        joined += (joined.empty() ? "" : "; ") + w;
                    found = tail(joined, kScriptBytes);
                    done = true;
                }
                return;
            }
            underError = false;
            return;
        case Speakers::Script:
        case Speakers::Early:
            break;
        }
        underError = false;
        const std::string text = withoutControls(line);
        if (text.empty())
            return;
        words.push_back(text);
        if (words.size() > size_t(kScriptLines))
            words.pop_front();
    });
    return found;
}

bool InstalledNothing(const std::string& said)
{
    // apt-get writes "N reinstalled, " and "N downgraded, " before "to
    // remove" only when N is not 0.
    static const std::string kNothing = "0 upgraded, 0 newly installed, 0 to remove";
    bool nothing = false;
    ztversion::ForEachLine(said, [&nothing](const std::string& line) {
        if (line.compare(0, kNothing.size(), kNothing) == 0)
            nothing = true;
    });
    return nothing;
}

bool LockNotTaken(const std::string& said, const std::string& lockFile)
{
    return said.find("E: Could not get lock " + lockFile + ".") != std::string::npos
           || said.find("E: Could not get lock " + lockFile + "\n") != std::string::npos;
}

void AptOutputFilter::feed(const char* data, size_t size)
{
    const std::string prefix(kAptWaitingForLock);
    std::string pass; // what goes on from this piece
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (!m_holding)
                pass += c;
            forward(pass);
            pass.clear();
            completeLine();
            continue;
        }
        if (m_line.size() < 4096)
            m_line += c;
        if (!m_holding) {
            pass += c;
            continue;
        }
        // Held while it may still be a waiting line.
        const size_t n = std::min(m_line.size(), prefix.size());
        if (m_line.compare(0, n, prefix, 0, n) != 0) {
            m_holding = false;
            pass += m_line;
        }
    }
    forward(pass);
    // A waiting line left open until apt-get goes on: told once it says
    // who holds the lock ("...").
    if (m_holding && startsWith(m_line, kAptWaitingForLock) && m_line.size() > prefix.size() + 3
        && m_line.compare(m_line.size() - 3, 3, "...") == 0) {
        std::string who = ztversion::Trimmed(m_line.substr(prefix.size()));
        while (!who.empty() && who.back() == '.')
            who.pop_back();
        if (!m_waiting || who != m_holder)
            waiting(who);
    }
}

void AptOutputFilter::completeLine()
{
    const std::string line = shownLine(m_line);
    const bool held = m_holding;
    const std::string heldText = held ? m_line : std::string();
    m_line.clear();
    m_holding = true;
    if (held && startsWith(line, kAptWaitingForLock)) {
        std::string who = ztversion::Trimmed(line.substr(std::char_traits<char>::length(kAptWaitingForLock)));
        while (!who.empty() && who.back() == '.')
            who.pop_back();
        if (!m_waiting || who != m_holder)
            waiting(who);
        return;
    }
    // A short line held back in case it was one ("Wait").
    if (held)
        forward(heldText + "\n");
    // Once apt-get gives up waiting it says why ("E: Unable to acquire the
    // dpkg frontend lock ..."): the wait did not end.
    if (m_waiting && !ztversion::Trimmed(line).empty() && !startsWith(line, "E: "))
        goingOn();
}

void AptOutputFilter::finish()
{
    if (!m_line.empty()) {
        if (m_holding && startsWith(m_line, kAptWaitingForLock))
            m_line.clear();
        else if (m_holding)
            forward(m_line);
    }
    m_line.clear();
    m_holding = true;
}

void AptOutputFilter::waiting(const std::string& who)
{
    m_waiting = true;
    m_holder = who;
    tell(std::string(kWaitingForLock) + " " + who);
}

void AptOutputFilter::goingOn()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    tell(kInstalling);
}

void AptOutputFilter::forward(const std::string& text)
{
    if (text.empty())
        return;
    m_sink(text.data(), text.size());
    m_lineOpen = text.back() != '\n';
}

void AptOutputFilter::tell(const std::string& what)
{
    // On a line of its own, also after apt-get's open one.
    const std::string line = std::string(m_lineOpen ? "\n" : "") + kProgressPrefix + what + "\n";
    m_sink(line.data(), line.size());
    m_lineOpen = false;
}

} // namespace kvinstall
