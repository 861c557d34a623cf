#include "KvAptOutput.h"

#include <algorithm>
#include <cstring>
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

// Whether `text` so far may still become a line that begins with `prefix`.
bool mayBe(const std::string& text, const char* prefix)
{
    const size_t n = std::min(text.size(), std::char_traits<char>::length(prefix));
    return text.compare(0, n, prefix, n) == 0;
}

// How the step's own lines begin (kStepLinePrefix, kProgressPrefix).
const char kStepOwn[] = "KvInstallPackage";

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

// What a line of dpkg's (or apt-get's) that starts a step names: the step
// itself, whose lines (a maintainer script's) may follow. `taken` is the
// step as dpkg takes it once in a run, matching dpkgError's ("configure
// kv", "unpack package.deb"), or "" for one that names no such step.
bool stepLine(const std::string& line, std::string& taken)
{
    taken.clear();
    // The package a step line names, up to " (" (or another end).
    const auto named = [&line](size_t from, const char* end) {
        const size_t stop = line.find(end, from);
        return stop == std::string::npos ? std::string() : line.substr(from, std::min<size_t>(stop - from, 256));
    };
    static const struct {
        const char* prefix;
        const char* phase; // nullptr: a step that names no package
    } kSteps[] = {
        { "Setting up ", "configure" },
        { "Processing triggers for ", "configure" },
        { "Unpacking ", "unpack-files" },
        { "Preparing to unpack ", "unpack" },
        { "Removing ", "remove" },
        { "Purging configuration files for ", "remove" },
        { "Selecting previously unselected package ", nullptr },
        { "(Reading database ", nullptr },
        // apt-get runs the packages' configuration scripts (debconf) first.
        { "Preconfiguring packages ", nullptr },
    };
    for (const auto& step : kSteps) {
        if (!startsWith(line, step.prefix))
            continue;
        if (!step.phase)
            return true;
        const size_t from = std::char_traits<char>::length(step.prefix);
        std::string subject;
        if (std::strcmp(step.phase, "unpack") == 0) {
            // "Preparing to unpack .../00-kv_1.0-1_amd64.deb ...": the file's name.
            subject = named(from, " ...");
            subject = subject.substr(subject.rfind('/') == std::string::npos ? 0 : subject.rfind('/') + 1);
        } else {
            subject = named(from, " (");
        }
        if (!subject.empty())
            taken = std::string(step.phase) + " " + subject;
        return true;
    }
    return false;
}

// dpkg's heading of an error for a package or an archive ("dpkg: error
// processing package kv (--configure):"), with the step it names in
// stepLine's words ("configure kv"; an archive by its file's name).
bool dpkgError(const std::string& line, std::string& step)
{
    static const char kHeading[] = "dpkg: error processing ";
    if (!startsWith(line, kHeading))
        return false;
    step.clear();
    size_t at = sizeof kHeading - 1;
    const bool archive = line.compare(at, 8, "archive ") == 0;
    if (archive)
        at += 8;
    else if (line.compare(at, 8, "package ") == 0)
        at += 8;
    const size_t option = line.rfind(" (--");
    if (option == std::string::npos || option < at)
        return true;
    std::string subject = line.substr(at, std::min<size_t>(option - at, 4096));
    if (archive)
        subject = subject.substr(subject.rfind('/') == std::string::npos ? 0 : subject.rfind('/') + 1);
    const std::string action = line.substr(option + 4, line.find(')', option) - option - 4);
    const char* phase = action == "configure"                     ? "configure"
                        : action == "unpack" || action == "install" ? "unpack"
                        : action == "remove" || action == "purge"   ? "remove"
                                                                    : nullptr;
    if (phase && !subject.empty() && subject.size() <= 256)
        step = std::string(phase) + " " + subject;
    return true;
}

constexpr size_t kReasonBytes = 600;
// The steps a run remembers having seen (a name each, at most 256 bytes).
constexpr size_t kStepsKept = 1024;

} // namespace

void AptOutputReader::line(const std::string& raw)
{
    const std::string line = shownLine(raw);
    std::string step;
    if (stepLine(line, step)) {
        if (m_state == AfterError)
            commitError();
        // dpkg takes each step once in a run: the first line for it is
        // dpkg's, where a failed script's words may start. Any other may be
        // a script's.
        std::string firstStep;
        if (!step.empty() && std::find(m_steps.begin(), m_steps.end(), step) == m_steps.end()
            && m_steps.size() < kStepsKept) {
            m_steps.push_back(step);
            firstStep = step;
        }
        if (m_state == Before)
            m_state = InScript;
        word(line, firstStep);
        return;
    }
    if (dpkgError(line, step) && m_state != Before) {
        // In a script's lines: dpkg's error that ends them, unless it is the
        // second for the same step, which shows that the first (and what
        // followed it) was the script's.
        if (m_state == AfterError && !step.empty() && step == m_errorStep) {
            m_reason = m_reasonBefore;
            m_state = InScript;
        }
        if (m_state == InScript) {
            beginError(step);
            word(line, std::string());
            append("; ", line);
            m_under = DpkgError;
            return;
        }
    }
    if (m_state == InScript) {
        word(line, std::string());
        return;
    }
    if (m_state == AfterError)
        word(line, std::string());
    own(line);
}

void AptOutputReader::finish()
{
    if (m_state == AfterError)
        commitError();
}

void AptOutputReader::own(const std::string& line)
{
    if (m_state == Before) {
        // apt-get says these before dpkg begins, never after.
        // (apt-get writes "N reinstalled, " and "N downgraded, " before "to
        // remove" only when N is not 0.)
        if (startsWith(line, "0 upgraded, 0 newly installed, 0 to remove"))
            m_installedNothing = true;
        if (startsWith(line, "E: Could not get lock ") && m_lockRefusals.size() < 4)
            m_lockRefusals.push_back(line.substr(0, 1024));
    }
    if (line.compare(0, 44, "The following packages have unmet dependenci") == 0) {
        m_under = Unmet;
        return;
    }
    // The unmet dependencies are the indented lines under that heading.
    if (m_under == Unmet && !line.empty() && line[0] == ' ') {
        append("; ", line);
        return;
    }
    // The cause of a dpkg error stands indented on the lines under it; it
    // joins its heading ("...(--configure): installed ... subprocess
    // returned error exit status 1").
    if (m_under == DpkgError && !line.empty() && line[0] == ' ') {
        append(" ", line);
        if (m_underError && line.find(" script subprocess returned error exit status ") != std::string::npos)
            m_errorIsScripts = true;
        return;
    }
    m_under = None;
    m_underError = false;
    if (startsWith(line, "dpkg: error ")) {
        append("; ", line);
        m_under = DpkgError;
    } else if (startsWith(line, "E: ") || line.find(" is already the newest version") != std::string::npos) {
        append("; ", line);
    }
}

void AptOutputReader::append(const char* separator, const std::string& line)
{
    const std::string text = withoutControls(line);
    const size_t joint = m_reason.empty() ? 0 : std::char_traits<char>::length(separator);
    if (text.empty() || m_reason.size() + joint >= kReasonBytes)
        return;
    if (joint)
        m_reason += separator;
    m_reason += head(text, kReasonBytes - m_reason.size());
}

void AptOutputReader::word(const std::string& line, const std::string& firstStep)
{
    std::string text = withoutControls(line);
    if (text.empty() && firstStep.empty())
        return;
    m_words.push_back({ std::move(text), firstStep });
    if (m_words.size() > size_t(kScriptLines))
        m_words.pop_front();
}

void AptOutputReader::beginError(const std::string& step)
{
    m_state = AfterError;
    m_errorStep = step;
    m_errorIsScripts = false;
    m_reasonBefore = m_reason;
    // The script's words start after dpkg's line for the step it ran in,
    // when that is among the last lines; before it, another spoke.
    auto from = m_words.begin();
    for (auto w = m_words.begin(); w != m_words.end(); ++w)
        if (!step.empty() && w->firstStep == step)
            from = w + 1;
    std::string joined;
    for (auto w = from; w != m_words.end(); ++w)
        if (!w->text.empty())
            joined += (joined.empty() ? "" : "; ") + w->text;
    m_errorWords = tail(joined, kScriptBytes);
    m_underError = true;
}

void AptOutputReader::commitError()
{
    if (!m_foundSet && m_errorIsScripts) {
        m_found = m_errorWords;
        m_foundSet = true;
    }
    m_state = InScript;
    m_underError = false;
    m_words.clear();
}

std::string AptOutputReader::lockRefusal(const std::string& lockFile) const
{
    const std::string refusal = "E: Could not get lock " + lockFile;
    for (const std::string& line : m_lockRefusals)
        if (line == refusal || startsWith(line, (refusal + ".").c_str()))
            return ztversion::Trimmed(line.substr(3, 300));
    return std::string();
}

std::string ToolReason(const std::string& said)
{
    AptOutputReader reader;
    ztversion::ForEachLine(said, [&reader](const std::string& line) { reader.line(line); });
    reader.finish();
    return reader.reason();
}

std::string ScriptWords(const std::string& said)
{
    AptOutputReader reader;
    ztversion::ForEachLine(said, [&reader](const std::string& line) { reader.line(line); });
    reader.finish();
    return reader.scriptWords();
}

AptOutputFilter::AptOutputFilter(Sink sink)
    : m_sink(std::move(sink)), m_lines([this](const std::string& line) { m_reader.line(line); })
{
}

void AptOutputFilter::begin()
{
    m_reader = AptOutputReader();
    m_line.clear();
    m_holding = true;
    m_waitable = true;
}

void AptOutputFilter::feed(const char* data, size_t size)
{
    const std::string prefix(kAptWaitingForLock);
    std::string pass; // what goes on from this piece
    size_t read = 0;  // what the reader has of this piece
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (!m_holding)
                pass += c;
            forward(pass);
            pass.clear();
            completeLine();
            // The reader follows line by line, so that whose the next line
            // is is known when it starts.
            m_lines.feed(data + read, i + 1 - read);
            read = i + 1;
            m_holding = true;
            m_waitable = !m_reader.dpkgStarted();
            continue;
        }
        if (m_line.size() < 4096)
            m_line += c;
        if (!m_holding) {
            pass += c;
            continue;
        }
        // The step's own lines are told apart by how they begin: a line of
        // apt-get's output (a script's) that begins so goes on after a blank.
        if (startsWith(m_line, kStepOwn)) {
            m_holding = false;
            pass += ' ' + m_line;
            continue;
        }
        // Held while it may still be a waiting line, or begin as the step's own.
        if ((m_waitable && mayBe(m_line, kAptWaitingForLock)) || mayBe(m_line, kStepOwn))
            continue;
        m_holding = false;
        pass += m_line;
    }
    forward(pass);
    m_lines.feed(data + read, size - read);
    // A waiting line left open until apt-get goes on: told once it says
    // who holds the lock ("...").
    if (m_holding && m_waitable && startsWith(m_line, kAptWaitingForLock) && m_line.size() > prefix.size() + 3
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
    if (held && m_waitable && startsWith(line, kAptWaitingForLock)) {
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
        if (m_holding && m_waitable && startsWith(m_line, kAptWaitingForLock))
            m_line.clear();
        else if (m_holding)
            forward(m_line);
    }
    m_line.clear();
    m_holding = true;
    m_lines.finish();
    m_reader.finish();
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
