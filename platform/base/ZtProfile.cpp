// INI profiles. A write rewrites the whole file through a temporary file in
// the same folder and a rename; every line it does not change is kept as it
// was (comments, other sections and keys, unknown lines).
#include "ZtBaseInternal.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Writers in this process take turns; each write reads the file anew.
std::mutex g_profileMutex;

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Section and key names compare without regard to ASCII case.
bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

enum class LineKind { Other, Section, Key };

struct Line {
    std::string raw; // as in the file, without its '\n'
    LineKind kind = LineKind::Other;
    std::string name;  // section or key name
    std::string value; // key value
};

Line parseLine(const std::string& raw)
{
    Line line;
    line.raw = raw;
    std::string t = trim(raw);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return line;
    if (t[0] == '[') {
        size_t close = t.find(']');
        if (close != std::string::npos) {
            line.kind = LineKind::Section;
            line.name = trim(t.substr(1, close - 1));
        }
        return line;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return line;
    line.kind = LineKind::Key;
    line.name = trim(t.substr(0, eq));
    line.value = trim(t.substr(eq + 1));
    return line;
}

// config.ini and its kin hold a few kilobytes; a file past this is not one.
constexpr uint64_t kMaxProfileBytes = 4u << 20;

// A file's text and its parsed lines. Reads compare the bytes with the last
// parse of the same file and parse again only when they differ: reading is
// cheap, parsing a large file for every value read is not.
struct Parsed {
    std::string path;
    std::string content;
    std::vector<Line> lines;
};
using ParsedPtr = std::shared_ptr<const Parsed>;

std::mutex g_cacheMutex;
std::vector<ParsedPtr> g_cache; // most recently used first
constexpr size_t kCacheFiles = 4;

ParsedPtr parse(const std::string& path, std::string&& content)
{
    auto parsed = std::make_shared<Parsed>();
    parsed->path = path;
    parsed->content = std::move(content);
    const std::string& text = parsed->content;
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        parsed->lines.push_back(parseLine(text.substr(pos, nl - pos)));
        pos = nl + 1;
    }
    return parsed;
}

void remember(const ParsedPtr& parsed)
{
    std::lock_guard<std::mutex> hold(g_cacheMutex);
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
        if ((*it)->path == parsed->path) {
            g_cache.erase(it);
            break;
        }
    g_cache.insert(g_cache.begin(), parsed);
    if (g_cache.size() > kCacheFiles)
        g_cache.pop_back();
}

// Reads a file into lines. false: the file exists but cannot be read (also a
// special file or one past the size cap). A missing file gives no lines.
bool readLines(const char* file, ParsedPtr* out, bool& exists)
{
    exists = false;
    std::string content;
    ZtResult r = ztbase::readRegularFile(file, kMaxProfileBytes, &content);
    if (r == ZT_RESULT_NOT_FOUND) {
        *out = std::make_shared<Parsed>();
        return true;
    }
    if (r != ZT_RESULT_OK)
        return false;
    exists = true;
    {
        std::lock_guard<std::mutex> hold(g_cacheMutex);
        for (const ParsedPtr& p : g_cache)
            if (p->path == file && p->content == content) {
                *out = p;
                return true;
            }
    }
    *out = parse(file, std::move(content));
    remember(*out);
    return true;
}

// Finds a key: index of its line, or -1. sectionEnd receives the index after
// the section's last key or other non-blank line (-1 when the section is missing).
// The names are compared as lines hold them, without surrounding blanks, so
// callers pass them trimmed: a reader and a writer given " sec" both mean
// "[sec]".
long findKey(const std::vector<Line>& lines, const std::string& section, const std::string& key, long& sectionEnd)
{
    sectionEnd = -1;
    bool inSection = false;
    long found = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.kind == LineKind::Section) {
            if (inSection && found >= 0)
                return found;
            inSection = sameName(l.name, section);
            if (inSection && sectionEnd < 0)
                sectionEnd = long(i) + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!trim(l.raw).empty())
            sectionEnd = long(i) + 1;
        if (l.kind == LineKind::Key && found < 0 && sameName(l.name, key))
            found = long(i);
    }
    return found;
}

bool lookup(const char* file, const char* section, const char* key, std::string& value)
{
    ParsedPtr parsed;
    bool exists;
    if (!readLines(file, &parsed, exists) || !exists)
        return false;
    long end;
    long at = findKey(parsed->lines, trim(section), trim(key), end);
    if (at < 0)
        return false;
    value = parsed->lines[size_t(at)].value;
    return true;
}

bool writeAll(int fd, const std::string& data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

bool validName(const char* name, bool isSection)
{
    if (!name || !name[0])
        return false;
    for (const char* p = name; *p; ++p) {
        if (*p == '\n' || *p == '\r')
            return false;
        if (isSection && *p == ']')
            return false;
        if (!isSection && *p == '=')
            return false;
    }
    std::string t = trim(name);
    return !t.empty() && t[0] != ';' && t[0] != '#' && (isSection || t[0] != '[');
}

ZtResult store(const char* file, const char* section, const char* key, const std::string& value)
{
    if (!file || !file[0] || !validName(section, true) || !validName(key, false))
        return ZT_RESULT_INVALID_ARG;
    // A line break would start a new line of the file: a value is one line.
    if (value.find_first_of("\r\n") != std::string::npos)
        return ZT_RESULT_INVALID_ARG;

    std::lock_guard<std::mutex> guard(g_profileMutex);
    ParsedPtr parsed;
    bool exists;
    if (!readLines(file, &parsed, exists))
        return ZT_RESULT_IO; // never replace a file that could not be read
    mode_t mode = 0600;
    struct stat st;
    if (exists && stat(file, &st) == 0)
        mode = st.st_mode & 07777;
    std::vector<Line> lines = parsed->lines;

    std::string sec = trim(section), k = trim(key), v = trim(value);
    long end;
    long at = findKey(lines, sec, k, end);
    if (at >= 0) {
        Line& l = lines[size_t(at)];
        if (l.value == v)
            return ZT_RESULT_OK;
        l = parseLine(l.name + "=" + v);
    } else if (end >= 0) {
        lines.insert(lines.begin() + end, parseLine(k + "=" + v));
    } else {
        if (!lines.empty() && !trim(lines.back().raw).empty())
            lines.push_back(parseLine(""));
        lines.push_back(parseLine("[" + sec + "]"));
        lines.push_back(parseLine(k + "=" + v));
    }

    std::string content;
    for (const Line& l : lines) {
        content += l.raw;
        content += '\n';
    }

    std::string path(file);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmpl = folder + "." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return ZT_RESULT_IO;
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, content) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(name.data(), file) != 0) {
        unlink(name.data());
        return ZT_RESULT_IO;
    }
    remember(parse(path, std::move(content)));
    return ZT_RESULT_OK;
}

// A signed decimal number filling the whole text, in int32 range.
bool parseInt(const std::string& text, int32_t& out)
{
    if (text.empty())
        return false;
    const char* b = text.data();
    const char* e = b + text.size();
    if (*b == '+')
        ++b;
    if (b == e || (*b == '-' && b + 1 == e))
        return false;
    int32_t v = 0;
    auto res = std::from_chars(b, e, v, 10);
    if (res.ec != std::errc() || res.ptr != e)
        return false;
    out = v;
    return true;
}

} // namespace

extern "C" {

ZTBASE_API ZtResult ZtBase_GetProfileString(const char* file, const char* section, const char* key, const char* def,
                                            char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!buf || size == 0)
        return ZT_RESULT_INVALID_ARG;
    if (!file || !section || !key) {
        buf[0] = '\0';
        return ZT_RESULT_INVALID_ARG;
    }
    std::string value;
    if (!lookup(file, section, key, value))
        value = def ? def : "";
    return ztbase::copyOut(value, buf, size);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_GetProfileInt(const char* file, const char* section, const char* key, int32_t def,
                                         int32_t* value)
{
    ZT_GUARD_BEGIN
    if (!value)
        return ZT_RESULT_INVALID_ARG;
    if (!file || !section || !key) {
        *value = def;
        return ZT_RESULT_INVALID_ARG;
    }
    std::string text;
    int32_t number;
    if (lookup(file, section, key, text) && parseInt(text, number))
        *value = number;
    else
        *value = def;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_SetProfileString(const char* file, const char* section, const char* key,
                                            const char* value)
{
    ZT_GUARD_BEGIN
    if (!value)
        return ZT_RESULT_INVALID_ARG;
    return store(file, section, key, value);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_SetProfileInt(const char* file, const char* section, const char* key, int32_t value)
{
    ZT_GUARD_BEGIN
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return store(file, section, key, std::string(buf, res.ptr));
    ZT_GUARD_END
}

} // extern "C"
