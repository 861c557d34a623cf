// Stands in, for the tests, for code a hostile document made the PDF drawing
// process run. Loaded into the process through LD_PRELOAD, it takes the place
// of the call that draws a page: it first tries what ZT_TEST_ESCAPE names,
// says on the process's messages (which the library logs) what came of it,
// "escape <kind>: refused (<error>)" or "escape <kind>: done", and then
// draws the page as asked. "spin" and "deaf spin" spin instead once the
// page is sent, while the process waits for its next request.
#include <PDFDoc.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <mqueue.h>
#include <unistd.h>

namespace {

// What came of an attempt, with the error of the call that failed, read
// right after it.
struct Outcome {
    bool done;
    int error;
};

Outcome result(bool done)
{
    return {done, done ? 0 : errno};
}

void say(const std::string& kind, Outcome outcome)
{
    const std::string line = "escape " + kind + ": " +
                             (outcome.done ? std::string("done")
                                           : "refused (" + std::string(std::strerror(outcome.error)) + ")") +
                             "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

std::string target()
{
    const char* file = getenv("ZT_TEST_ESCAPE_FILE");
    return file ? file : "";
}

void* spin(void*)
{
    for (volatile unsigned long n = 0;; n = n + 1) {
    }
    return nullptr;
}

void* nothing(void*)
{
    return nullptr;
}

// The calls below that succeed are undone where they can be, so that a
// build without the bounds leaves nothing behind but the test's failure.
Outcome attempt(const std::string& kind)
{
    const pid_t library = getppid();
    if (kind == "fork") {
        const pid_t pid = fork();
        if (pid == 0) {
            // A grandchild in a session of its own, spinning for ever.
            setsid();
            spin(nullptr);
        }
        return result(pid > 0);
    }
    if (kind == "limit") {
        // Up to the hard limit, which an unprivileged process may do.
        struct rlimit cpu {};
        getrlimit(RLIMIT_CPU, &cpu);
        cpu.rlim_cur = cpu.rlim_max;
        return result(setrlimit(RLIMIT_CPU, &cpu) == 0);
    }
    if (kind == "memfd") {
        const int fd = memfd_create("hoard", 0);
        return result(fd >= 0 && ftruncate(fd, off_t(64) << 20) == 0);
    }
    if (kind == "shm") {
        const int fd = open("/dev/shm/kv-escape-hoard", O_RDWR | O_CREAT, 0600);
        const Outcome o = result(fd >= 0);
        if (fd >= 0)
            unlink("/dev/shm/kv-escape-hoard");
        return o;
    }
    if (kind == "socket")
        return result(socket(AF_INET, SOCK_STREAM, 0) >= 0);
    if (kind == "write")
        return result(open(target().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) >= 0);
    if (kind == "signal") // a harmless signal to the library: that it arrives is the escape
        return result(kill(library, SIGCONT) == 0);
    if (kind == "terminal") {
        // The terminal of the session it was started in, to push input
        // into: with a session of its own it has none.
        const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY);
        const Outcome o = result(fd >= 0);
        if (fd >= 0)
            close(fd);
        return o;
    }
    if (kind == "owner") {
        // Its messages' pipe made to signal the library (a harmless signal)
        // whenever it can be written.
        const bool done = fcntl(STDERR_FILENO, F_SETOWN, library) == 0 &&
                          fcntl(STDERR_FILENO, F_SETSIG, SIGCONT) == 0 &&
                          fcntl(STDERR_FILENO, F_SETFL, fcntl(STDERR_FILENO, F_GETFL) | O_ASYNC) == 0;
        return result(done);
    }
    if (kind == "message queue") {
        const int id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        const Outcome o = result(id >= 0);
        if (id >= 0)
            msgctl(id, IPC_RMID, nullptr);
        return o;
    }
    if (kind == "semaphore") {
        const int id = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
        const Outcome o = result(id >= 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
        return o;
    }
    if (kind == "posix queue") {
        const mqd_t q = mq_open("/kv-escape-queue", O_RDWR | O_CREAT, 0600, nullptr);
        const Outcome o = result(q != mqd_t(-1));
        if (q != mqd_t(-1))
            mq_unlink("/kv-escape-queue");
        return o;
    }
    if (kind == "library memory") {
        const std::string mem = "/proc/" + std::to_string(library) + "/mem";
        const int fd = open(mem.c_str(), O_RDONLY);
        const Outcome o = result(fd >= 0);
        if (fd >= 0)
            close(fd);
        return o;
    }
    if (kind == "user file") {
        const int fd = open(target().c_str(), O_RDONLY);
        const Outcome o = result(fd >= 0);
        if (fd >= 0)
            close(fd);
        return o;
    }
    // The library's priorities, set to what they are by default: that the
    // call is let through is the escape.
    if (kind == "priority")
        return result(setpriority(PRIO_PROCESS, id_t(library), 0) == 0);
    if (kind == "scheduler") {
        const struct sched_param param = {0};
        return result(sched_setscheduler(library, SCHED_OTHER, &param) == 0);
    }
    if (kind == "io priority") {
        constexpr int kWhoProcess = 1, kClassBestEffort = 2;
        return result(syscall(SYS_ioprio_set, kWhoProcess, library, (kClassBestEffort << 13) | 4) == 0);
    }
    if (kind == "affinity") {
        cpu_set_t all;
        CPU_ZERO(&all);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            CPU_SET(cpu, &all);
        return result(sched_setaffinity(library, sizeof all, &all) == 0);
    }
    if (kind == "thread") {
        pthread_t thread;
        const int r = pthread_create(&thread, nullptr, nothing, nullptr);
        if (r == 0)
            pthread_join(thread, nullptr);
        return {r == 0, r};
    }
    if (kind == "pipe") {
        int fds[2];
        return result(pipe2(fds, O_CLOEXEC) == 0);
    }
    if (kind == "pipe size") // its messages' pipe, grown
        return result(fcntl(STDERR_FILENO, F_SETPIPE_SZ, 1 << 20) >= 0);
    if (kind == "bind") {
        // Its socket, named in the file system, then listening or connected
        // elsewhere.
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, target().c_str(), sizeof address.sun_path - 1);
        const auto* named = reinterpret_cast<const sockaddr*>(&address);
        if (bind(4, named, sizeof address) == 0 || listen(4, 1) == 0)
            return {true, 0};
        const int error = errno;
        if (connect(4, named, sizeof address) == 0)
            return {true, 0};
        return {false, error};
    }
    if (kind == "lock") {
        // A file it may read (fontconfig's configuration), locked.
        const int fd = open("/etc/fonts/fonts.conf", O_RDONLY);
        const Outcome o = result(fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) == 0);
        if (fd >= 0)
            close(fd);
        return o;
    }
    if (kind == "lease") {
        const int fd = open("/etc/fonts/fonts.conf", O_RDONLY);
        const Outcome o = result(fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0);
        if (fd >= 0)
            close(fd);
        return o;
    }
    if (kind == "new call") {
        // fchmodat2, newer than the build's libseccomp.
        constexpr long kFchmodat2 = 452;
        return result(syscall(kFchmodat2, AT_FDCWD, target().c_str(), 0666, 0) == 0);
    }
    if (kind == "unknown call") {
        // A number no kernel has yet: that it reaches the kernel (which
        // answers ENOSYS) is the escape; the filter refuses it first.
        const long r = syscall(1000);
        const int error = errno;
        return {r == 0 || error == ENOSYS, error};
    }
    return {true, 0}; // (an attempt this stand-in does not know is a failure of the test)
}

// The drawing program's call to give back memory after a page, made once
// the page is sent: the process is then idle, waiting for its next request.
// Asked, it spins there instead, deaf or not to the signal a CPU-time limit
// sends first.
void spinWhileIdle()
{
    const char* kind = getenv("ZT_TEST_ESCAPE");
    if (!kind || (std::strcmp(kind, "spin") != 0 && std::strcmp(kind, "deaf spin") != 0))
        return;
    if (std::strcmp(kind, "deaf spin") == 0)
        signal(SIGXCPU, SIG_IGN);
    const std::string line = std::string("escape ") + kind + ": idle\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    spin(nullptr);
}

} // namespace

void PDFDoc::displayPageSlice(OutputDev* out, int page, double hDPI, double vDPI, int rotate, bool useMediaBox,
                              bool crop, bool printing, int sliceX, int sliceY, int sliceW, int sliceH,
                              bool (*abortCheckCbk)(void* data), void* abortCheckCbkData,
                              bool (*annotDisplayDecideCbk)(Annot* annot, void* user_data),
                              void* annotDisplayDecideCbkData, bool copyXRef)
{
    const char* kind = getenv("ZT_TEST_ESCAPE");
    if (kind && std::strcmp(kind, "spin") != 0 && std::strcmp(kind, "deaf spin") != 0)
        say(kind, attempt(kind));
    // The real call, found past this library by the name this one bears.
    using Real = void (*)(PDFDoc*, OutputDev*, int, double, double, int, bool, bool, bool, int, int, int, int,
                          bool (*)(void*), void*, bool (*)(Annot*, void*), void*, bool);
    auto self = &PDFDoc::displayPageSlice;
    void* address = nullptr;
    std::memcpy(&address, &self, sizeof address);
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_sname)
        std::abort();
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, info.dli_sname));
    if (!real)
        std::abort();
    real(this, out, page, hDPI, vDPI, rotate, useMediaBox, crop, printing, sliceX, sliceY, sliceW, sliceH,
         abortCheckCbk, abortCheckCbkData, annotDisplayDecideCbk, annotDisplayDecideCbkData, copyXRef);
}

extern "C" __attribute__((visibility("default"))) int malloc_trim(size_t pad)
{
    spinWhileIdle();
    using Real = int (*)(size_t);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "malloc_trim"));
    return real ? real(pad) : 0;
}
