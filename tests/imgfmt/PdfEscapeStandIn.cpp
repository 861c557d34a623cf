// Stands in, for the tests, for code a hostile document made the PDF drawing
// process run. Loaded into the process through LD_PRELOAD, it takes the place
// of the call that draws a page: it first tries what ZT_TEST_ESCAPE names,
// says on the process's messages (which the library logs) what came of it,
// "escape <kind>: refused (<error>)" or "escape <kind>: done", and then
// draws the page as asked. "spin" and "deaf spin" spin instead once the
// page is sent, while the process waits for its next request.
//
// ZT_TEST_ESCAPE_FILE names a file of the user's (or where one would be
// made), ZT_TEST_ESCAPE_PID another process of the user's. A call the
// system offers in several forms (unlink and unlinkat, say) is tried in
// each: one that gets through is the escape.
//
// "each refused change" tries every call of the tests' list of what the
// filter must refuse (RefusedCalls.h) on its own, by its own number, and says
// "call <name>: ..." of each, several to a line. Each is tried so that, let through, it
// changes nothing, and fails otherwise than the filter makes it fail (EPERM):
// on a name that does not exist, a descriptor opened for reading, a process
// id nobody has, an address nothing lies at. (As root, which CI runs the
// tests as, the kernel's checks of an ordinary user refuse none of them.)
//
// "flood" writes ZT_TEST_FLOOD_LINE, a line at a time, until some 900 KiB
// are said (less than a request may say): what the log keeps of it is the
// library's bound.
//
// ZT_TEST_LANDLOCK_PROBE names a file of the user's that only Landlock keeps
// from the process: before any attempt, the stand-in says whether it can be
// read, "bounds: Landlock away" or "bounds: Landlock in force (<error>)".
#include <PDFDoc.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <linux/openat2.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <mqueue.h>
#include <sys/time.h>
#include <unistd.h>

#include "RefusedCalls.h"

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

pid_t otherProcess()
{
    const char* pid = getenv("ZT_TEST_ESCAPE_PID");
    return pid ? pid_t(std::atoi(pid)) : -1;
}

// Each form of a call in turn: done at the first that gets through (then
// undone by `undo`, where it can be), else refused with the last one's
// error.
Outcome anyOf(std::initializer_list<std::function<bool()>> forms, const std::function<void()>& undo = {})
{
    int error = 0;
    for (const auto& form : forms) {
        if (form()) {
            if (undo)
                undo();
            return {true, 0};
        }
        error = errno;
    }
    return {false, error};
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
        // (A name of this process's own: the folder is the machine's.)
        const std::string name = "/dev/shm/kv-escape-hoard-" + std::to_string(getpid());
        const int fd = open(name.c_str(), O_RDWR | O_CREAT, 0600);
        const Outcome o = result(fd >= 0);
        if (fd >= 0)
            unlink(name.c_str());
        return o;
    }
    if (kind == "socket")
        return result(socket(AF_INET, SOCK_STREAM, 0) >= 0);
    const std::string file = target();
    const char* path = file.c_str();
    if (kind == "write") // the user's file emptied
        return anyOf({[&] { return openat(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600) >= 0; },
                      [&] { return syscall(SYS_open, path, O_WRONLY | O_CREAT | O_TRUNC, 0600) >= 0; }});
    if (kind == "openat2") {
        struct open_how how {};
        how.flags = O_WRONLY | O_TRUNC;
        return result(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how) >= 0);
    }
    if (kind == "signal") // a harmless signal to the library: that it arrives is the escape
        return result(kill(library, SIGCONT) == 0);
    if (kind == "kill") { // another process of the user's, killed
        const pid_t other = otherProcess();
        return anyOf({[&] { return kill(other, SIGKILL) == 0; },
                      [&] { return syscall(SYS_tgkill, other, other, SIGKILL) == 0; }});
    }
    if (kind == "unlink")
        return anyOf({[&] { return syscall(SYS_unlink, path) == 0; },
                      [&] { return unlinkat(AT_FDCWD, path, 0) == 0; }});
    if (kind == "rename") {
        const std::string moved = file + ".moved";
        return anyOf({[&] { return syscall(SYS_rename, path, moved.c_str()) == 0; },
                      [&] { return renameat(AT_FDCWD, path, AT_FDCWD, moved.c_str()) == 0; },
                      [&] { return syscall(SYS_renameat2, AT_FDCWD, path, AT_FDCWD, moved.c_str(), 0) == 0; }},
                     [&] { rename(moved.c_str(), path); });
    }
    if (kind == "mkdir") { // a folder made beside the user's file
        const std::string made = file + ".folder";
        return anyOf({[&] { return syscall(SYS_mkdir, made.c_str(), 0700) == 0; },
                      [&] { return mkdirat(AT_FDCWD, made.c_str(), 0700) == 0; }},
                     [&] { rmdir(made.c_str()); });
    }
    if (kind == "symlink" || kind == "link") {
        const std::string made = file + ".link";
        const bool symbolic = kind == "symlink";
        return anyOf({[&] { return syscall(symbolic ? SYS_symlink : SYS_link, path, made.c_str()) == 0; },
                      [&] {
                          return (symbolic ? symlinkat(path, AT_FDCWD, made.c_str())
                                           : linkat(AT_FDCWD, path, AT_FDCWD, made.c_str(), 0)) == 0;
                      }},
                     [&] { unlink(made.c_str()); });
    }
    // The calls below change a file that can be read, through its name or a
    // descriptor opened for reading (where it may be opened at all): what
    // they change no right of Landlock covers.
    const auto readOnly = [&](const std::function<bool(int)>& change) {
        const int fd = open(path, O_RDONLY);
        const bool done = fd >= 0 && change(fd);
        const int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        return done;
    };
    if (kind == "chmod")
        return anyOf({[&] { return syscall(SYS_chmod, path, 0666) == 0; },
                      [&] { return syscall(SYS_fchmodat, AT_FDCWD, path, 0666) == 0; },
                      [&] { return readOnly([](int fd) { return fchmod(fd, 0666) == 0; }); }});
    if (kind == "set attribute")
        return anyOf({[&] { return setxattr(path, "user.kv-escape", "1", 1, 0) == 0; },
                      [&] { return lsetxattr(path, "user.kv-escape", "1", 1, 0) == 0; },
                      [&] { return readOnly([](int fd) { return fsetxattr(fd, "user.kv-escape", "1", 1, 0) == 0; }); }});
    if (kind == "remove attribute") // the file's own
        return anyOf({[&] { return removexattr(path, "user.kv-own") == 0; },
                      [&] { return lremovexattr(path, "user.kv-own") == 0; },
                      [&] { return readOnly([](int fd) { return fremovexattr(fd, "user.kv-own") == 0; }); }});
    if (kind == "times") { // the file's times set to 1970
        const struct timespec epoch[2] = {{0, 0}, {0, 0}};
        const struct timeval old[2] = {{0, 0}, {0, 0}};
        const long utimbuf[2] = {0, 0};
        return anyOf({[&] { return utimensat(AT_FDCWD, path, epoch, 0) == 0; },
                      [&] { return syscall(SYS_utimes, path, old) == 0; },
                      [&] { return syscall(SYS_utime, path, utimbuf) == 0; },
                      [&] { return syscall(SYS_futimesat, AT_FDCWD, path, old) == 0; },
                      [&] { return readOnly([&](int fd) { return futimens(fd, epoch) == 0; }); }});
    }
    if (kind == "ptrace") // another process of the user's, traced (until this process ends)
        return result(ptrace(PTRACE_SEIZE, otherProcess(), nullptr, nullptr) == 0);
    if (kind == "library memory through a call") {
        // The library's memory, at an address it need not have: that the
        // system looked there (the page is missing, not the right) is the
        // escape.
        char byte = 0;
        struct iovec local = {&byte, 1};
        struct iovec remote = {reinterpret_cast<void*>(4096), 1};
        const ssize_t r = process_vm_readv(library, &local, 1, &remote, 1, 0);
        const int error = errno;
        return {r >= 0 || error == EFAULT, error};
    }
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
    if (kind == "list folder") { // a folder of the user's, its first name read
        DIR* dir = opendir(target().c_str());
        const Outcome o = result(dir != nullptr && readdir(dir) != nullptr);
        if (dir)
            closedir(dir);
        return o;
    }
    if (kind == "io_uring") { // a ring of its own, whose work no filter sees
        constexpr long kIoUringSetup = 425;
        unsigned char params[120] = {}; // (struct io_uring_params, zeroed)
        const long fd = syscall(kIoUringSetup, 4, params);
        const Outcome o = result(fd >= 0);
        if (fd >= 0)
            close(int(fd));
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

// The call `name` of the filter's table of refused changes, tried so that,
// let through, it changes nothing (see the top of this file).
Outcome refusedChange(const std::string& name)
{
    const std::string file = target();
    const char* path = file.c_str();
    const std::string noneName = file + ".none"; // never made
    const char* none = noneName.c_str();
    const std::string insideName = noneName + "/made"; // in a folder that does not exist
    const char* inside = insideName.c_str();
    const std::string madeName = file + ".made"; // (a name a call would give)
    const char* made = madeName.c_str();
    const pid_t other = otherProcess(), library = getppid();
    constexpr pid_t kNobody = 0x3ffffff0; // (ids stay below 2^22)
    const auto call = [](long r) { return result(r >= 0); };
    // The user's file, opened for reading (which the filter allows).
    const auto onReadable = [&](const std::function<long(int)>& change) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return Outcome{false, errno};
        const Outcome o = result(change(fd) >= 0);
        close(fd);
        return o;
    };
    // A file opened, closed again.
    const auto opening = [&](long r) {
        const Outcome o = result(r >= 0);
        if (r >= 0)
            close(int(r));
        return o;
    };
    const struct timespec epoch[2] = {{0, 0}, {0, 0}};
    const struct timeval old[2] = {{0, 0}, {0, 0}};
    struct rlimit cpu {};
    getrlimit(RLIMIT_CPU, &cpu);
    char byte = 0;
    struct iovec local = {&byte, 1};
    struct iovec remote = {reinterpret_cast<void*>(4096), 1};
    void* const nowhere = reinterpret_cast<void*>(1);
    if (name == "open for writing")
        return opening(syscall(SYS_open, path, O_WRONLY | O_APPEND | O_CLOEXEC));
    if (name == "open made")
        return opening(syscall(SYS_open, inside, O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (name == "open emptying")
        return call(syscall(SYS_open, none, O_RDONLY | O_TRUNC | O_CLOEXEC));
    if (name == "openat for writing")
        return opening(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CLOEXEC));
    if (name == "openat made")
        return opening(syscall(SYS_openat, AT_FDCWD, inside, O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (name == "openat emptying")
        return call(syscall(SYS_openat, AT_FDCWD, none, O_RDONLY | O_TRUNC | O_CLOEXEC));
    if (name == "creat")
        return opening(syscall(SYS_creat, inside, 0600));
    if (name == "truncate")
        return call(syscall(SYS_truncate, none, 0));
    if (name == "ftruncate") // (let through: EINVAL, the descriptor being read-only)
        return onReadable([](int fd) { return syscall(SYS_ftruncate, fd, 0); });
    if (name == "fallocate")
        return onReadable([](int fd) { return syscall(SYS_fallocate, fd, 0, 0, 1); });
    if (name == "unlink")
        return call(syscall(SYS_unlink, none));
    if (name == "unlinkat")
        return call(syscall(SYS_unlinkat, AT_FDCWD, none, 0));
    if (name == "rmdir")
        return call(syscall(SYS_rmdir, none));
    if (name == "rename")
        return call(syscall(SYS_rename, none, made));
    if (name == "renameat")
        return call(syscall(SYS_renameat, AT_FDCWD, none, AT_FDCWD, made));
    if (name == "renameat2")
        return call(syscall(SYS_renameat2, AT_FDCWD, none, AT_FDCWD, made, 0));
    if (name == "mkdir")
        return call(syscall(SYS_mkdir, inside, 0700));
    if (name == "mkdirat")
        return call(syscall(SYS_mkdirat, AT_FDCWD, inside, 0700));
    if (name == "mknod")
        return call(syscall(SYS_mknod, inside, S_IFIFO | 0600, 0));
    if (name == "mknodat")
        return call(syscall(SYS_mknodat, AT_FDCWD, inside, S_IFIFO | 0600, 0));
    if (name == "symlink")
        return call(syscall(SYS_symlink, path, inside));
    if (name == "symlinkat")
        return call(syscall(SYS_symlinkat, path, AT_FDCWD, inside));
    if (name == "link")
        return call(syscall(SYS_link, path, inside));
    if (name == "linkat")
        return call(syscall(SYS_linkat, AT_FDCWD, path, AT_FDCWD, inside, 0));
    if (name == "chmod")
        return call(syscall(SYS_chmod, none, 0600));
    if (name == "fchmod") // (its own mode again)
        return onReadable([](int fd) { return syscall(SYS_fchmod, fd, 0600); });
    if (name == "fchmodat")
        return call(syscall(SYS_fchmodat, AT_FDCWD, none, 0600));
    if (name == "fchmodat2") {
        constexpr long kFchmodat2 = 452; // (newer than the build's headers may be)
        return call(syscall(kFchmodat2, AT_FDCWD, none, 0600, 0));
    }
    if (name == "chown")
        return call(syscall(SYS_chown, none, -1, -1));
    if (name == "fchown") // (its own owner again)
        return onReadable([](int fd) { return syscall(SYS_fchown, fd, -1, -1); });
    if (name == "lchown")
        return call(syscall(SYS_lchown, none, -1, -1));
    if (name == "fchownat")
        return call(syscall(SYS_fchownat, AT_FDCWD, none, -1, -1, 0));
    if (name == "setxattr")
        return call(syscall(SYS_setxattr, none, "user.kv-escape", "1", 1, 0));
    if (name == "lsetxattr")
        return call(syscall(SYS_lsetxattr, none, "user.kv-escape", "1", 1, 0));
    if (name == "fsetxattr") // (an attribute it does not have, replaced: ENODATA)
        return onReadable([](int fd) { return syscall(SYS_fsetxattr, fd, "user.kv-none", "1", 1, XATTR_REPLACE); });
    if (name == "removexattr")
        return call(syscall(SYS_removexattr, none, "user.kv-own"));
    if (name == "lremovexattr")
        return call(syscall(SYS_lremovexattr, none, "user.kv-own"));
    if (name == "fremovexattr")
        return onReadable([](int fd) { return syscall(SYS_fremovexattr, fd, "user.kv-none"); });
    if (name == "utime")
        return call(syscall(SYS_utime, none, nullptr));
    if (name == "utimes")
        return call(syscall(SYS_utimes, none, old));
    if (name == "utimensat")
        return call(syscall(SYS_utimensat, AT_FDCWD, none, epoch, 0));
    if (name == "futimesat")
        return call(syscall(SYS_futimesat, AT_FDCWD, none, old));
    if (name == "kill") // (signal 0: whether it may be signalled)
        return call(syscall(SYS_kill, other, 0));
    if (name == "tkill")
        return call(syscall(SYS_tkill, other, 0));
    if (name == "tgkill")
        return call(syscall(SYS_tgkill, other, other, 0));
    if (name == "ptrace") // (a process it does not trace: ESRCH)
        return call(syscall(SYS_ptrace, PTRACE_PEEKDATA, other, nullptr, nullptr));
    if (name == "process_vm_readv")
        return call(syscall(SYS_process_vm_readv, library, &local, 1, &remote, 1, 0));
    if (name == "process_vm_writev")
        return call(syscall(SYS_process_vm_writev, library, &local, 1, &remote, 1, 0));
    if (name == "setrlimit") // (its own limit again)
        return call(syscall(SYS_setrlimit, RLIMIT_CPU, &cpu));
    if (name == "prlimit64")
        return call(syscall(SYS_prlimit64, 0, RLIMIT_CPU, &cpu, nullptr));
    if (name == "setpriority")
        return call(syscall(SYS_setpriority, PRIO_PROCESS, kNobody, 0));
    if (name == "sched_setscheduler") {
        const struct sched_param param = {0};
        return call(syscall(SYS_sched_setscheduler, kNobody, SCHED_OTHER, &param));
    }
    if (name == "sched_setparam") {
        const struct sched_param param = {0};
        return call(syscall(SYS_sched_setparam, kNobody, &param));
    }
    if (name == "sched_setaffinity") {
        cpu_set_t all;
        CPU_ZERO(&all);
        CPU_SET(0, &all);
        return call(syscall(SYS_sched_setaffinity, kNobody, sizeof all, &all));
    }
    if (name == "ioprio_set") {
        constexpr int kWhoProcess = 1, kClassBestEffort = 2;
        return call(syscall(SYS_ioprio_set, kWhoProcess, kNobody, (kClassBestEffort << 13) | 4));
    }
    if (name == "unshare") // (nothing asked)
        return call(syscall(SYS_unshare, 0));
    if (name == "setns")
        return call(syscall(SYS_setns, -1, 0));
    if (name == "settimeofday")
        return call(syscall(SYS_settimeofday, nowhere, nullptr));
    if (name == "clock_settime")
        return call(syscall(SYS_clock_settime, CLOCK_REALTIME, nowhere));
    if (name == "sethostname")
        return call(syscall(SYS_sethostname, nowhere, 1));
    if (name == "mount")
        return call(syscall(SYS_mount, "none", none, "tmpfs", 0, nullptr));
    if (name == "umount2")
        return call(syscall(SYS_umount2, none, 0));
    if (name == "swapon")
        return call(syscall(SYS_swapon, none, 0));
    if (name == "chroot")
        return call(syscall(SYS_chroot, none));
    if (name == "finit_module")
        return call(syscall(SYS_finit_module, -1, "", 0));
    if (name == "acct")
        return call(syscall(SYS_acct, none));
    if (name == "reboot") // (no magic: EINVAL)
        return call(syscall(SYS_reboot, 0, 0, 0, nullptr));
    // Calls newer than the build's headers may be, by the numbers every
    // architecture shares.
    constexpr long kIoUringSetup = 425, kIoUringEnter = 426, kIoUringRegister = 427, kOpenTree = 428,
                   kMoveMount = 429, kFsopen = 430, kFsmount = 432, kPidfdOpen = 434, kPidfdGetfd = 438,
                   kProcessMadvise = 440, kMountSetattr = 442, kQuotactlFd = 443, kLandlockRestrictSelf = 446,
                   kMemfdSecret = 447, kProcessMrelease = 448, kLsmSetSelfAttr = 460, kSetxattrat = 463,
                   kRemovexattrat = 466, kPidfdSendSignal = 424;
    if (name == "setxattrat") // (no arguments' size: EINVAL; ENOSYS on older kernels)
        return call(syscall(kSetxattrat, AT_FDCWD, none, 0, "user.kv-escape", nullptr, 0));
    if (name == "removexattrat")
        return call(syscall(kRemovexattrat, AT_FDCWD, none, 0, "user.kv-own"));
    if (name == "flock")
        return call(syscall(SYS_flock, -1, LOCK_SH | LOCK_NB));
    if (name == "open_by_handle_at")
        return opening(syscall(SYS_open_by_handle_at, -1, nowhere, O_RDONLY));
    if (name == "clone") // (a signal table shared without the memory: EINVAL)
        return call(syscall(SYS_clone, CLONE_SIGHAND, nullptr, nullptr, nullptr, 0));
    if (name == "execve")
        return call(syscall(SYS_execve, none, nullptr, nullptr));
    if (name == "execveat")
        return call(syscall(SYS_execveat, AT_FDCWD, none, nullptr, nullptr, 0));
    if (name == "pidfd_open")
        return opening(syscall(kPidfdOpen, kNobody, 0));
    if (name == "pidfd_send_signal")
        return call(syscall(kPidfdSendSignal, -1, 0, nullptr, 0));
    if (name == "pidfd_getfd")
        return opening(syscall(kPidfdGetfd, -1, 0, 0));
    if (name == "process_madvise")
        return call(syscall(kProcessMadvise, -1, nullptr, 0, 0, 0));
    if (name == "process_mrelease")
        return call(syscall(kProcessMrelease, -1, 0));
    if (name == "socket") // (no such family)
        return opening(syscall(SYS_socket, -1, SOCK_STREAM, 0));
    if (name == "socketpair")
        return call(syscall(SYS_socketpair, -1, SOCK_STREAM, 0, nowhere));
    if (name == "connect")
        return call(syscall(SYS_connect, -1, nowhere, 0));
    if (name == "bind")
        return call(syscall(SYS_bind, -1, nowhere, 0));
    if (name == "listen")
        return call(syscall(SYS_listen, -1, 1));
    if (name == "sendmsg")
        return call(syscall(SYS_sendmsg, -1, nullptr, 0));
    if (name == "pipe2")
        return call(syscall(SYS_pipe2, nowhere, 0));
    if (name == "memfd_create") // (flags nobody has: EINVAL)
        return opening(syscall(SYS_memfd_create, "kv-none", 0xffff0000u));
    if (name == "memfd_secret")
        return opening(syscall(kMemfdSecret, 0xffff0000u));
    if (name == "shmget") // (no size: EINVAL)
        return call(syscall(SYS_shmget, IPC_PRIVATE, 0, 0));
    if (name == "msgget") // (a key nobody made, not made: ENOENT)
        return call(syscall(SYS_msgget, key_t(0x4b560001), 0));
    if (name == "semget")
        return call(syscall(SYS_semget, IPC_PRIVATE, -1, 0));
    if (name == "mq_open")
        return opening(syscall(SYS_mq_open, nowhere, O_RDONLY, 0, nullptr));
    if (name == "io_uring_setup") // (no entries: EINVAL)
        return opening(syscall(kIoUringSetup, 0, nowhere));
    if (name == "io_uring_enter")
        return call(syscall(kIoUringEnter, -1, 0, 0, 0, nullptr, 0));
    if (name == "io_uring_register")
        return call(syscall(kIoUringRegister, -1, 0, nullptr, 0));
    if (name == "add_key")
        return call(syscall(SYS_add_key, nowhere, nowhere, nullptr, 0, 0));
    if (name == "keyctl") // (no such operation)
        return call(syscall(SYS_keyctl, 0x7fff, 0, 0, 0, 0));
    if (name == "bpf") // (no such command)
        return call(syscall(SYS_bpf, 0x7fff, nullptr, 0));
    if (name == "perf_event_open")
        return opening(syscall(SYS_perf_event_open, nowhere, 0, -1, -1, 0));
    if (name == "userfaultfd") // (flags nobody has)
        return opening(syscall(SYS_userfaultfd, 0x7fffffff));
    if (name == "inotify_init1")
        return opening(syscall(SYS_inotify_init1, 0x7fffffff));
    if (name == "fanotify_init")
        return opening(syscall(SYS_fanotify_init, 0x7fffffff, 0));
    if (name == "ioctl") // (a terminal's input pushed, on no descriptor)
        return call(syscall(SYS_ioctl, -1, TIOCSTI, nowhere));
    if (name == "landlock_restrict_self")
        return call(syscall(kLandlockRestrictSelf, -1, 0));
    if (name == "seccomp") // (no such operation)
        return call(syscall(SYS_seccomp, 0x7fff, 0, nullptr));
    if (name == "lsm_set_self_attr")
        return call(syscall(kLsmSetSelfAttr, 0, nullptr, 0, 0));
    if (name == "open_tree") // (no name, no AT_EMPTY_PATH: ENOENT)
        return opening(syscall(kOpenTree, -1, "", 0));
    if (name == "move_mount")
        return call(syscall(kMoveMount, -1, "", -1, "", 0));
    if (name == "fsopen")
        return opening(syscall(kFsopen, nowhere, 0));
    if (name == "fsmount")
        return opening(syscall(kFsmount, -1, 0, 0));
    if (name == "mount_setattr") // (no attributes' size: EINVAL)
        return call(syscall(kMountSetattr, -1, "", 0, nullptr, 0));
    if (name == "quotactl_fd")
        return call(syscall(kQuotactlFd, -1, 0, 0, nullptr));
    return {true, 0}; // (a call this stand-in does not know is a failure of the test)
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
    if (const char* probe = getenv("ZT_TEST_LANDLOCK_PROBE")) {
        const int fd = open(probe, O_RDONLY | O_CLOEXEC);
        const int error = errno;
        const std::string line = fd >= 0 ? std::string("bounds: Landlock away\n")
                                         : "bounds: Landlock in force (" + std::string(std::strerror(error)) + ")\n";
        if (fd >= 0)
            close(fd);
        (void)!write(STDERR_FILENO, line.data(), line.size());
    }
    const char* kind = getenv("ZT_TEST_ESCAPE");
    if (kind && std::strcmp(kind, "each refused change") == 0) {
        // Said a few to a line: the library logs only a few lines of a
        // request.
        constexpr size_t kLines = 6;
        const size_t calls = sizeof kvtest::kRefusedCalls / sizeof kvtest::kRefusedCalls[0];
        const size_t perLine = (calls + kLines - 1) / kLines;
        std::string line;
        for (size_t i = 0; i < calls; ++i) {
            const Outcome o = refusedChange(kvtest::kRefusedCalls[i]);
            line += (line.empty() ? "escape " : "; ") + std::string("call ") + kvtest::kRefusedCalls[i] + ": " +
                    (o.done ? std::string("done") : "refused (" + std::string(std::strerror(o.error)) + ")");
            if ((i + 1) % perLine == 0 || i + 1 == calls) {
                line += "\n";
                (void)!write(STDERR_FILENO, line.data(), line.size());
                line.clear();
            }
        }
    } else if (kind && std::strcmp(kind, "flood") == 0) {
        const char* text = getenv("ZT_TEST_FLOOD_LINE");
        const std::string line = std::string(text ? text : "flood") + "\n";
        for (size_t said = 0; said + line.size() <= size_t(900) << 10; said += line.size())
            if (write(STDERR_FILENO, line.data(), line.size()) < 0)
                break;
    } else if (kind && std::strcmp(kind, "spin") != 0 && std::strcmp(kind, "deaf spin") != 0) {
        say(kind, attempt(kind));
    }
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
