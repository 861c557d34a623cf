// The library's log: one file per program and day in the log folder.
#include "ZtBaseInternal.h"
#include "ZtBase.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_logMutex;
bool g_logDisabled = false; // guarded by g_logMutex

const char* levelText(int32_t level)
{
    switch (level) {
    case ZT_LOG_LEVEL_ERROR: return "ERROR";
    case ZT_LOG_LEVEL_WARNING: return "WARN ";
    case ZT_LOG_LEVEL_INFO: return "INFO ";
    case ZT_LOG_LEVEL_DEBUG: return "DEBUG";
    default: return "LOG  ";
    }
}

// Debug lines carry values and paths a user may not want kept: only on request.
bool debugWanted()
{
    static const bool wanted = [] {
        const char* v = std::getenv("KIVORA_LOG_DEBUG");
        return v && v[0] && !(v[0] == '0' && v[1] == '\0');
    }();
    return wanted;
}

// Opens a log file for appending, only as a regular file: a FIFO, device or
// socket planted at its name is refused without waiting (opening a FIFO for
// writing would wait for a reader), as is a link. -1 when refused.
int openLogFile(const std::string& path)
{
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    const int flags = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The bytes of the well-formed UTF-8 character at text[at], or 0 where none
// starts there (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate, past U+10FFFF); its code point into `code`.
size_t utf8Length(const std::string& text, size_t at, char32_t& code)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t follow = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        follow = 1;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        follow = 2;
        code = lead & 0x0f;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        follow = 3;
        code = lead & 0x07;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= follow; ++k) {
        if (at + k >= text.size())
            return 0;
        const unsigned char c = static_cast<unsigned char>(text[at + k]);
        if (c < low || c > high)
            return 0;
        low = 0x80;
        high = 0xbf;
        code = (code << 6) | (c & 0x3f);
    }
    return follow + 1;
}

// Characters a terminal or a viewer that shows the log would act on rather
// than show, or would show as nothing: C0 and C1 controls (ESC starts the
// sequences that recolour, retitle or rewrite a terminal), DEL, the
// bidirectional formatting characters (which show the text around them
// reversed), the line and paragraph separators, and the zero-width
// characters and the byte order mark (U+200B-U+200D, U+2060, U+FEFF), which
// would let a line that begins with them read as one that does not.
bool acting(char32_t code)
{
    return (code < 0x20 && code != '\t') || (code >= 0x7f && code <= 0x9f) || code == 0x061c
           || (code >= 0x200b && code <= 0x200f) || (code >= 0x2028 && code <= 0x202e) || code == 0x2060
           || (code >= 0x2066 && code <= 0x2069) || code == 0xfeff;
}

// `text` as one entry stands in the log: on one line (line breaks become
// blanks), every byte of a character that would act (NUL too) and every
// byte that is not part of UTF-8 written as \xNN, and a backslash as \\, so
// that the log shows what a program said, whoever reads it and with what:
// the text "\x1b" never reads as an ESC that was said.
std::string logged(std::string text)
{
    bool plain = true;
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
        else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || static_cast<unsigned char>(c) >= 0x7f
                 || c == '\\')
            plain = false;
    }
    if (plain)
        return text;
    std::string out;
    out.reserve(text.size() + 16);
    const auto escape = [&out](unsigned char byte) {
        static const char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    };
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t length = utf8Length(text, i, code);
        if (length == 0) {
            escape(static_cast<unsigned char>(text[i++]));
            continue;
        }
        if (acting(code)) {
            for (size_t k = 0; k < length; ++k)
                escape(static_cast<unsigned char>(text[i + k]));
        } else if (code == '\\') {
            out += "\\\\";
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string logFolder()
{
    char buf[4096];
    if (ZtBase_GetLogFilePath(buf, sizeof buf) != ZT_RESULT_OK)
        return std::string();
    return buf;
}

// Writes `text` as one entry of the log.
ZtResult writeEntry(int32_t level, std::string text)
{
    // One entry is one line, shown as written, whatever the text holds.
    text = logged(std::move(text));

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    localtime_r(&tv.tv_sec, &tmv);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, int(tv.tv_usec / 1000));
    char day[32];
    std::snprintf(day, sizeof day, "%04d%02d%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
    char head[128];
    std::snprintf(head, sizeof head, "%s [%s] [%ld] ", stamp, levelText(level), long(syscall(SYS_gettid)));
    std::string line = std::string(head) + text + "\n";

    // Holding the lock while writing lets DisableInfo wait for a write in
    // progress: after it returns, no log file is touched.
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logDisabled)
        return ZT_RESULT_OK;
    std::string folder = logFolder();
    if (folder.empty())
        return ZT_RESULT_IO;
    std::string file = folder + ztbase::processName() + "_" + day + ".log";
    int fd = openLogFile(file);
    if (fd < 0)
        return ZT_RESULT_IO;
    const char* p = line.data();
    size_t left = line.size();
    ZtResult r = ZT_RESULT_OK;
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            r = ZT_RESULT_IO;
            break;
        }
        p += w;
        left -= size_t(w);
    }
    close(fd);
    return r;
}

} // namespace

extern "C" {

ZTBASE_API ZtResult ZtBase_WriteInfo(int32_t level, const char* format, ...)
{
    ZT_GUARD_BEGIN
    if (!format)
        return ZT_RESULT_INVALID_ARG;
    if (level == ZT_LOG_LEVEL_DEBUG && !debugWanted())
        return ZT_RESULT_OK;

    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        std::vector<char> buf(size_t(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, again);
        text.assign(buf.data(), size_t(n));
    }
    va_end(again);
    return writeEntry(level, std::move(text));
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_WriteInfoText(int32_t level, const char* prefix, const char* text, size_t size)
{
    ZT_GUARD_BEGIN
    if (!prefix || (!text && size > 0))
        return ZT_RESULT_INVALID_ARG;
    if (level == ZT_LOG_LEVEL_DEBUG && !debugWanted())
        return ZT_RESULT_OK;
    std::string entry(prefix);
    if (size > 0)
        entry.append(text, size);
    return writeEntry(level, std::move(entry));
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_DisableInfo(void)
{
    ZT_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logDisabled = true;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_EnableInfo(void)
{
    ZT_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logDisabled = false;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

} // extern "C"
