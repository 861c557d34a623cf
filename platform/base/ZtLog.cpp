// The library's log: one file per program and day in the log folder.
#include "ZtBaseInternal.h"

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

std::string logFolder()
{
    char buf[4096];
    if (ZtBase_GetLogFilePath(buf, sizeof buf) != ZT_RESULT_OK)
        return std::string();
    return buf;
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
    // One entry is one line, whatever the text holds.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';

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
