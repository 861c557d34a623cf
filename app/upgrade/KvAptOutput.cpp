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

// A package's name without the architecture dpkg or apt-get may name with
// it ("kv:amd64").
std::string packageOf(const std::string& name)
{
    return name.substr(0, name.find(':'));
}

// The name of the file at `path`.
std::string fileOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
            subject = fileOf(named(from, " ..."));
        } else {
            subject = packageOf(named(from, " ("));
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
    subject = archive ? fileOf(subject) : packageOf(subject);
    const std::string action = line.substr(option + 4, line.find(')', option) - option - 4);
    const char* phase = action == "configure" || action == "triggers-only" ? "configure"
                        : action == "unpack" || action == "install" ? "unpack"
                        : action == "remove" || action == "purge"   ? "remove"
                                                                    : nullptr;
    if (phase && !subject.empty() && subject.size() <= 256)
        step = std::string(phase) + " " + subject;
    return true;
}

// A line of the status pipe: "<kind>:<name>:<percent>:<text>". The name may
// hold ':' itself (an archive's path, "kv:amd64"): it ends before the first
// field after it that is a number.
struct StatusLine {
    std::string kind, name, text;
};

bool isPercent(const std::string& text, size_t from, size_t to)
{
    bool digits = false;
    bool point = false;
    for (size_t i = from; i < to; ++i) {
        if (text[i] == '.' && !point)
            point = true;
        else if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else
            return false;
    }
    return digits;
}

bool parseStatus(const std::string& line, StatusLine& status)
{
    const size_t kindEnd = line.find(':');
    if (kindEnd == std::string::npos)
        return false;
    size_t nameEnd = line.find(':', kindEnd + 1);
    while (nameEnd != std::string::npos) {
        const size_t fieldEnd = line.find(':', nameEnd + 1);
        if (fieldEnd == std::string::npos)
            return false;
        if (nameEnd > kindEnd + 1 && isPercent(line, nameEnd + 1, fieldEnd)) {
            status.kind = line.substr(0, kindEnd);
            status.name = line.substr(kindEnd + 1, std::min<size_t>(nameEnd - kindEnd - 1, 4096));
            status.text = line.substr(fieldEnd + 1);
            return true;
        }
        nameEnd = fieldEnd;
    }
    return false;
}

// The step (in stepLine's words) that apt-get's words for it on the status
// pipe ("Configuring kv (amd64)") take for `package`; "" for one it does
// not name.
std::string statusStep(const std::string& text, const std::string& package)
{
    static const struct {
        const char* prefix;
        const char* phase;
    } kSteps[] = {
        // Longer words before those they begin with.
        { "Preparing to configure ", "configure" },
        { "Preparing for removal of ", "remove" },
        { "Preparing to completely remove ", "remove" },
        { "Preparing ", "unpack" },
        { "Unpacking ", "unpack" },
        { "Installing ", "unpack" },
        { "Configuring ", "configure" },
        { "Installed ", "configure" },
        { "Running post-installation trigger ", "configure" },
        { "Removing ", "remove" },
        { "Removed ", "remove" },
        { "Completely removing ", "remove" },
        { "Completely removed ", "remove" },
    };
    for (const auto& step : kSteps)
        if (startsWith(text, step.prefix))
            return std::string(step.phase) + " " + package;
    return std::string();
}

const char kJoint[] = "; ";
constexpr size_t kJointBytes = sizeof kJoint - 1;

// Appends `text` (controls removed) to a reason of at most kReasonBytes,
// after `joint` when it holds something already.
void appendReason(std::string& reason, const std::string& text, const char* joint = kJoint)
{
    const size_t jointBytes = reason.empty() ? 0 : std::char_traits<char>::length(joint);
    if (text.empty() || reason.size() + jointBytes >= kReasonBytes)
        return;
    if (jointBytes)
        reason += joint;
    reason += head(text, kReasonBytes - reason.size());
}

// Keeps the last messages of `messages` whose bytes, joined, a reason can
// hold, and at least the last one.
template <typename Messages>
void keepLast(Messages& messages, size_t& bytes)
{
    while (messages.size() > 1 && bytes - messages.front().bytes() >= kReasonBytes) {
        bytes -= messages.front().bytes();
        messages.pop_front();
    }
}

// Keeps the first message of `messages`, the last one, and the earliest
// of those between them as far as a reason could hold them: the one before
// the last goes first.
template <typename Messages>
void keepFirstAndLast(Messages& messages, size_t& bytes)
{
    while (messages.size() > 2 && bytes - messages[messages.size() - 2].bytes() >= 2 * kReasonBytes) {
        bytes -= messages[messages.size() - 2].bytes();
        messages.erase(messages.end() - 2);
    }
}

// `text` in at most `limit` bytes: whole, or its start (whole characters)
// and "...".
std::string cutShort(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    return limit < 3 ? std::string() : head(text, limit - 3) + "...";
}

// apt-get's headings, on standard output before dpkg runs, of what it
// cannot do (in the C locale): the lines after them that start with a
// blank name the packages and why.
const char kUnmetHeading[] = "The following packages have unmet dependencies:";
const char kRemovedHeading[] = "The following packages will be REMOVED:";
const char kHeldHeading[] = "The following held packages will be changed:";

// The steps a run remembers having seen (a name each, at most 256 bytes).
constexpr size_t kStepsKept = 1024;
// dpkg's errors on standard output remembered until the status pipe names
// the step that failed: dpkg's own comes within moments of the status
// pipe's, and those a script printed before it are no longer needed.
constexpr size_t kHeadingsKept = 16;

} // namespace

void AptOutputReader::line(AptChannel channel, const std::string& raw)
{
    switch (channel) {
    case AptChannel::Status:
        statusLine(raw);
        break;
    case AptChannel::Out:
        // Until dpkg's first step only apt-get and its hooks speak here.
        if (!m_dpkgStarted)
            aptOutLine(raw);
        outLine(raw);
        break;
    case AptChannel::Err:
        // Only apt-get and the hooks it runs write here, never a script.
        errLine(raw);
        if (startsWith(raw, "E: Could not get lock ") && m_lockRefusals.size() < 4)
            m_lockRefusals.push_back(raw.substr(0, 1024));
        break;
    }
}

void AptOutputReader::errLine(const std::string& raw)
{
    // A little more than a reason holds, so that a line cut short is known.
    const std::string text = head(withoutControls(raw), kReasonBytes + 4);
    if (text.empty()) {
        m_goesOn = GoesOn::None;
        return;
    }
    // apt-get prints a message of many lines with its first line after
    // "E: " (or "W: ", "N: ") and the others indented (a download that
    // failed verification, and its hashes).
    if ((raw[0] == ' ' || raw[0] == '\t') && m_goesOn != GoesOn::None) {
        const bool verdict = m_goesOn == GoesOn::Verdict;
        ErrMessage& message = verdict ? m_verdict.back() : m_otherErr.back();
        size_t& bytes = verdict ? m_verdictBytes : m_otherErrBytes;
        if (message.moreCut)
            return;
        bytes -= message.bytes();
        if (message.more.size() + 1 + text.size() > kReasonBytes) {
            message.more.clear();
            message.moreCut = true;
        } else {
            message.more += (message.more.empty() ? "" : " ") + text;
        }
        bytes += message.bytes();
        if (verdict)
            keepFirstAndLast(m_verdict, bytes);
        else
            keepLast(m_otherErr, bytes);
        return;
    }
    // Its verdict ("E: ..."): apt-get ends with it, after what its hooks
    // and its warnings said.
    const bool verdict = startsWith(text, "E: ");
    std::deque<ErrMessage>& messages = verdict ? m_verdict : m_otherErr;
    size_t& bytes = verdict ? m_verdictBytes : m_otherErrBytes;
    messages.push_back({ m_errLines++, text, std::string() });
    bytes += messages.back().bytes();
    if (verdict)
        keepFirstAndLast(messages, bytes);
    else
        keepLast(messages, bytes);
    m_goesOn = verdict                                             ? GoesOn::Verdict
               : startsWith(text, "W: ") || startsWith(text, "N: ") ? GoesOn::Other
                                                                    : GoesOn::None;
}

// A line of apt-get's own on standard output (before dpkg ran): what it
// says under a heading of why it cannot go on joins its reason; its
// progress (reading its lists, downloading) does not.
void AptOutputReader::aptOutLine(const std::string& raw)
{
    const std::string shown = shownLine(raw);
    const std::string text = withoutControls(shown);
    // Under a heading, its items start with a blank; anything else ends it.
    if (m_block != Block::None && !shown.empty() && shown[0] == ' ' && !text.empty()) {
        // A list of packages runs on over lines; each unmet dependency
        // stands on a line of its own.
        appendReason(m_stopExplained, text, m_blockItem && m_block == Block::Unmet ? kJoint : " ");
        m_blockItem = true;
        return;
    }
    m_block = text == kUnmetHeading    ? Block::Unmet
              : text == kRemovedHeading ? Block::Removed
              : text == kHeldHeading    ? Block::Held
                                        : Block::None;
    m_blockItem = false;
    if (m_block != Block::None)
        appendReason(m_stopExplained, text);
}

// apt-get's reason of at most kReasonBytes: why it stopped, as it said on
// standard output, then its standard error as it came, as far as there is
// room for each in turn (toolReason()).
void AptOutputReader::composeToolReason()
{
    // Each part costs its bytes and a joint; the first needs none.
    size_t room = kReasonBytes + kJointBytes;
    const auto take = [&room](size_t bytes) {
        if (bytes + kJointBytes > room)
            return false;
        room -= bytes + kJointBytes;
        return true;
    };
    struct Kept {
        const ErrMessage* message;
        std::string text;
        bool more;
    };
    std::vector<Kept> kept;
    // The first "E:" line and the last: both whole, or the last in at most
    // half of the room and the first in the rest, each cut short.
    if (!m_verdict.empty()) {
        const ErrMessage& first = m_verdict.front();
        const ErrMessage& last = m_verdict.back();
        if (&first == &last) {
            kept.push_back({ &first, cutShort(first.text, room - kJointBytes), false });
        } else {
            std::string lastText = last.text;
            std::string firstText = first.text;
            if (firstText.size() + lastText.size() + 2 * kJointBytes > room) {
                lastText = cutShort(lastText, room / 2 - kJointBytes);
                firstText = cutShort(firstText, room - lastText.size() - 2 * kJointBytes);
            }
            kept.push_back({ &first, firstText, false });
            kept.push_back({ &last, lastText, false });
        }
        for (const Kept& k : kept)
            room -= std::min(room, k.text.size() + kJointBytes);
        // Those between them, earliest first, as far as each fits whole.
        for (size_t i = 1; i + 1 < m_verdict.size(); ++i)
            if (take(m_verdict[i].text.size()))
                kept.push_back({ &m_verdict[i], m_verdict[i].text, false });
    }
    std::string explained = m_stopExplained;
    if (!explained.empty() && !take(explained.size())) {
        explained = room > kJointBytes + 3 ? cutShort(explained, room - kJointBytes) : std::string();
        room = 0;
    }
    // The others, the latest first, as long as each fits whole; the only
    // line of all cut short.
    for (auto message = m_otherErr.rbegin(); message != m_otherErr.rend(); ++message) {
        if (take(message->text.size())) {
            kept.push_back({ &*message, message->text, false });
            continue;
        }
        if (kept.empty() && explained.empty())
            kept.push_back({ &*message, cutShort(message->text, room - kJointBytes), false });
        break;
    }
    // The indented lines of the messages kept, each message's all or none.
    std::sort(kept.begin(), kept.end(),
              [](const Kept& a, const Kept& b) { return a.message->order < b.message->order; });
    for (Kept& k : kept)
        if (!k.message->more.empty() && k.text == k.message->text && take(k.message->more.size()))
            k.more = true;
    m_toolReason = explained;
    for (const Kept& k : kept)
        appendReason(m_toolReason, k.more ? k.text + " " + k.message->more : k.text);
}

void AptOutputReader::statusLine(const std::string& line)
{
    StatusLine status;
    if (!parseStatus(line, status))
        return;
    if (status.kind == "pmstatus") {
        m_dpkgStarted = true;
        // apt-get's own step before each run of dpkg.
        if (status.name == "dpkg-exec")
            return;
        m_stepTaken = true;
        m_statusPackage = packageOf(status.name);
        m_statusStep = status.text;
        return;
    }
    if (status.kind != "pmerror")
        return;
    // dpkg names the archive it could not unpack by its path, and a package
    // by its name; the step it was taking is the status pipe's last one for
    // that package.
    const bool archive = !status.name.empty() && status.name[0] == '/';
    const bool sameStep = (archive || packageOf(status.name) == m_statusPackage) && !m_statusStep.empty();
    appendReason(m_dpkgReason, withoutControls((sameStep ? m_statusStep : status.name) + ": " + status.text));
    if (m_failed)
        return;
    // The first error is the cause; what follows it (the packages that
    // depend on the failed one) follows from it.
    m_failed = true;
    m_failedStep = archive ? "unpack " + fileOf(status.name)
                   : sameStep ? statusStep(m_statusStep, packageOf(status.name))
                              : std::string();
    m_scriptFailed = status.text.find(" script subprocess ") != std::string::npos;
    m_headings.erase(std::remove_if(m_headings.begin(), m_headings.end(),
                                    [this](const Heading& h) { return h.step != m_failedStep; }),
                     m_headings.end());
}

void AptOutputReader::outLine(const std::string& raw)
{
    std::string line = raw;
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    // dpkg's error for a step, on a line of its own or glued to the end of
    // a script's last words that had no line end.
    static const char kHeading[] = "dpkg: error processing ";
    const size_t at = line.rfind(kHeading);
    std::string step;
    if (at != std::string::npos && line.size() >= 2 && line.compare(line.size() - 2, 2, "):") == 0
        && dpkgError(line.substr(at), step) && !step.empty()) {
        // What stands before it is the last of the script's lines.
        const std::string before = withoutControls(shownLine(line.substr(0, at)));
        std::string words = wordsSince(step, before.empty() ? kScriptLines : kScriptLines - 1);
        if (!before.empty())
            words += (words.empty() ? "" : "; ") + before;
        heading(step, tail(words, kScriptBytes));
        // It may be a script's own: then it is among the words before
        // dpkg's later error for the step.
        word(withoutControls(shownLine(line)), std::string());
        return;
    }
    const std::string shown = shownLine(line);
    if (stepLine(shown, step)) {
        // dpkg takes each step once in a run: the first line for it is
        // dpkg's, where a failed script's words may start. Any other may be
        // a script's.
        std::string firstStep;
        if (!step.empty() && std::find(m_steps.begin(), m_steps.end(), step) == m_steps.end()
            && m_steps.size() < kStepsKept) {
            m_steps.push_back(step);
            firstStep = step;
        }
        word(withoutControls(shown), firstStep);
        return;
    }
    word(withoutControls(shown), std::string());
}

void AptOutputReader::word(const std::string& text, const std::string& firstStep)
{
    if (text.empty() && firstStep.empty())
        return;
    m_words.push_back({ text, firstStep });
    if (m_words.size() > size_t(kScriptLines))
        m_words.pop_front();
}

// The last `lines` words since dpkg's line for `step`, when that is among
// them; before it, another spoke.
std::string AptOutputReader::wordsSince(const std::string& step, int lines) const
{
    auto from = m_words.size() > size_t(lines) ? m_words.end() - lines : m_words.begin();
    for (auto w = m_words.begin(); w != m_words.end(); ++w)
        if (w->firstStep == step && w + 1 > from)
            from = w + 1;
    std::string joined;
    for (auto w = from; w != m_words.end(); ++w)
        if (!w->text.empty())
            joined += (joined.empty() ? "" : "; ") + w->text;
    return joined;
}

void AptOutputReader::heading(const std::string& step, const std::string& words)
{
    if (m_failed && step != m_failedStep)
        return;
    m_headings.erase(std::remove_if(m_headings.begin(), m_headings.end(),
                                    [&step](const Heading& h) { return h.step == step; }),
                     m_headings.end());
    m_headings.push_back({ step, words });
    if (m_headings.size() > kHeadingsKept)
        m_headings.pop_front();
}

void AptOutputReader::finish()
{
    composeToolReason();
    m_scriptWords.clear();
    if (!m_scriptFailed || m_failedStep.empty())
        return;
    for (const Heading& h : m_headings)
        if (h.step == m_failedStep)
            m_scriptWords = h.words;
}

std::string AptOutputReader::lockRefusal(const std::string& lockFile) const
{
    const std::string refusal = "E: Could not get lock " + lockFile;
    for (const std::string& line : m_lockRefusals)
        if (line == refusal || startsWith(line, (refusal + ".").c_str()))
            return ztversion::Trimmed(line.substr(3, 300));
    return std::string();
}

AptOutputFilter::AptOutputFilter(Sink sink)
    : m_sink(std::move(sink))
    , m_status([this](const std::string& line) { completeLine(AptChannel::Status, line); })
    , m_out([this](const std::string& line) { completeLine(AptChannel::Out, line); })
    , m_err([this](const std::string& line) { completeLine(AptChannel::Err, line); })
{
}

void AptOutputFilter::begin()
{
    m_reader = AptOutputReader();
}

void AptOutputFilter::feed(AptChannel channel, const char* data, size_t size)
{
    switch (channel) {
    case AptChannel::Status:
        m_status.feed(data, size);
        return;
    case AptChannel::Err:
        m_err.feed(data, size);
        return;
    case AptChannel::Out:
        break;
    }
    m_out.feed(data, size);
    // apt-get's wait for a lock may stand on a line left open until it goes
    // on: told once it ends in "...".
    const std::string open = m_out.openStart();
    if (open.size() > 3 && open.compare(open.size() - 3, 3, "...") == 0)
        waitLine(open);
}

// apt-get's wait for a lock (on standard output, before dpkg runs): told
// once it names another holder, and not passed on.
bool AptOutputFilter::waitLine(const std::string& line)
{
    // (What a terminal shows of it: the part after its last "\r".)
    const std::string shown = shownLine(line);
    if (m_reader.dpkgStarted() || !startsWith(shown, kAptWaitingForLock))
        return false;
    std::string who = ztversion::Trimmed(shown.substr(std::char_traits<char>::length(kAptWaitingForLock)));
    while (!who.empty() && who.back() == '.')
        who.pop_back();
    if (!m_waiting || who != m_holder)
        waiting(who);
    return true;
}

void AptOutputFilter::completeLine(AptChannel channel, const std::string& line)
{
    if (channel == AptChannel::Out && waitLine(line))
        return;
    // Standard output is apt-get's own until dpkg's first step.
    const char* mark = channel == AptChannel::Status                         ? kAptStatusMark
                       : channel == AptChannel::Out && m_reader.dpkgStarted() ? kAptOutMark
                                                                               : kAptMark;
    m_reader.line(channel, line);
    const std::string passed = mark + line + "\n";
    m_sink(passed.data(), passed.size());
    // apt-get went on from its wait: to another line of its output, or to
    // dpkg. When it gives up it says why on standard error ("E: Unable to
    // acquire the dpkg frontend lock ..."): the wait did not end.
    if (m_waiting
        && ((channel == AptChannel::Out && !ztversion::Trimmed(shownLine(line)).empty())
            || (channel == AptChannel::Status && m_reader.dpkgStarted())))
        goingOn();
}

void AptOutputFilter::finish()
{
    m_status.finish();
    m_out.finish();
    m_err.finish();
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

void AptOutputFilter::tell(const std::string& what)
{
    const std::string line = kProgressPrefix + what + "\n";
    m_sink(line.data(), line.size());
}

} // namespace kvinstall
