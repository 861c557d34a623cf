// Crash hook and crash files. Everything that runs after a fatal signal uses
// async-signal-safe calls only; what needs memory or the loader is prepared
// when the hook is installed.
#include "ZtBaseInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <time.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
const int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Room for the crash function too, which may do real work (an upload).
const size_t kAltStackSize = 256 * 1024;

std::mutex g_installMutex;
bool g_installed = false;                 // guarded by g_installMutex
struct sigaction g_previous[kSignalCount]; // guarded by g_installMutex

std::atomic<ZtCrashFunc> g_func{nullptr};
std::atomic<ZtPointer> g_param{nullptr};
std::atomic<int> g_crashState{0}; // 0 none, 1 handling, 2 handled
volatile sig_atomic_t g_signal = 0;
void* volatile g_address = nullptr;

// Filled before any crash so the handler need not allocate.
char g_programPath[1024] = "";
char g_programName[256] = "";

struct AltStack {
    void* memory = nullptr;
    ~AltStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local AltStack t_altStack;

void copyText(char* dst, size_t size, const std::string& text)
{
    size_t n = std::min(size - 1, text.size());
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// --- async-signal-safe output

void put(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += n;
        left -= size_t(n);
    }
}

void putUnsigned(int fd, unsigned long long value)
{
    char buf[32];
    char* p = buf + sizeof buf;
    *--p = '\0';
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value);
    put(fd, p);
}

void putHex(int fd, uintptr_t value)
{
    char buf[2 + 2 * sizeof(uintptr_t) + 1];
    buf[0] = '0';
    buf[1] = 'x';
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < 2 * sizeof(uintptr_t); ++i)
        buf[2 + i] = hex[(value >> (4 * (2 * sizeof(uintptr_t) - 1 - i))) & 15];
    buf[sizeof buf - 1] = '\0';
    put(fd, buf);
}

const char* signalName(int sig)
{
    switch (sig) {
    case 0: return "none";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "other";
    }
}

void crashHandler(int sig, siginfo_t* info, void*)
{
    // Only faults carry an address; a sent signal's field holds a process id.
    void* address = (info && info->si_code > 0) ? info->si_addr : nullptr;
    int expected = 0;
    if (g_crashState.compare_exchange_strong(expected, 1)) {
        g_signal = sig;
        g_address = address;
        ZtCrashFunc func = g_func.load();
        if (func)
            func(address, g_param.load());
        g_crashState.store(2);
    } else {
        // Another thread is writing its report: give it time to finish.
        struct timespec pause = {0, 10 * 1000 * 1000};
        for (int i = 0; i < 1000 && g_crashState.load() == 1; ++i)
            nanosleep(&pause, nullptr);
    }
    // Let the signal take its default course once this handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

namespace ztbase {

void ensureAltSignalStack()
{
    if (t_altStack.memory)
        return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return; // the thread has one already
    void* memory = std::malloc(kAltStackSize);
    if (!memory)
        return;
    stack_t st{};
    st.ss_sp = memory;
    st.ss_size = kAltStackSize;
    if (sigaltstack(&st, nullptr) != 0) {
        std::free(memory);
        return;
    }
    t_altStack.memory = memory;
}

} // namespace ztbase

extern "C" {

ZTBASE_API ZtResult ZtBase_RegisterCrashFunc(ZtCrashFunc func, ZtPointer param)
{
    ZT_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (!func) {
        g_func.store(nullptr);
        if (g_installed) {
            for (int i = 0; i < kSignalCount; ++i)
                sigaction(kSignals[i], &g_previous[i], nullptr);
            g_installed = false;
        }
        return ZT_RESULT_OK;
    }

    copyText(g_programPath, sizeof g_programPath, ztbase::executablePath());
    copyText(g_programName, sizeof g_programName, ztbase::processName());
    // The first backtrace() loads its unwinder; do that now, not in a crash.
    void* warm[4];
    backtrace(warm, 4);
    ztbase::ensureAltSignalStack();

    g_param.store(param);
    g_func.store(func);
    if (!g_installed) {
        struct sigaction sa{};
        sa.sa_sigaction = crashHandler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < kSignalCount; ++i) {
            if (sigaction(kSignals[i], &sa, &g_previous[i]) != 0) {
                for (int j = 0; j < i; ++j)
                    sigaction(kSignals[j], &g_previous[j], nullptr);
                g_func.store(nullptr);
                return ZT_RESULT_FAIL;
            }
        }
        g_installed = true;
    }
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_MakeCrashFile(const char* path)
{
    // No allocation, no locks, no stdio: this runs inside a signal handler.
    if (!path || !path[0])
        return ZT_RESULT_INVALID_ARG;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return ZT_RESULT_IO;
    int sig = g_signal;
    put(fd, "crash report\nprogram: ");
    put(fd, g_programName[0] ? g_programName : "unknown");
    put(fd, "\npath: ");
    put(fd, g_programPath[0] ? g_programPath : "unknown");
    put(fd, "\nbuild: zurEdIdez " ZTBASE_VERSION_TEXT " (" __DATE__ ")\npid: ");
    putUnsigned(fd, (unsigned long long)getpid());
    put(fd, "\ntime: ");
    putUnsigned(fd, (unsigned long long)time(nullptr));
    put(fd, "\nsignal: ");
    putUnsigned(fd, (unsigned long long)sig);
    put(fd, " (");
    put(fd, signalName(sig));
    put(fd, ")\naddress: ");
    putHex(fd, uintptr_t(g_address));
    put(fd, "\nbacktrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    if (count > 0)
        backtrace_symbols_fd(frames, count, fd);
    put(fd, "end\n");
    int rc = fsync(fd);
    (void)rc;
    if (close(fd) != 0)
        return ZT_RESULT_IO;
    return ZT_RESULT_OK;
}

} // extern "C"
