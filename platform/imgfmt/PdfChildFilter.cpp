#include "PdfChildFilter.h"
#include "PdfChildProtocol.h"
#include "PdfChildReadable.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sched.h>
#include <seccomp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>


namespace ztimg {

using namespace pdfchild;

namespace {

struct FilterDeleter {
    void operator()(void* ctx) const { seccomp_release(ctx); }
};

// A process id no process has (ids stay below 2^22): the filter is made
// for it, and each process's copy bears the process's own.
constexpr uint32_t kSomeProcess = 0x7ffffffe;

// The filter for a process whose id is kSomeProcess; built once. An
// allow-list: what the drawing program is seen to call while it reads a
// document and draws its pages (poppler, FreeType, fontconfig's lookups,
// the C library), with the arguments of the calls that reach outside the
// process checked. Every other call fails with EPERM, whatever its number:
// calls newer than this build's libseccomp, and numbers no kernel has yet,
// included. Nothing ends the process.
std::vector<sock_filter> buildFilter()
{
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    std::unique_ptr<void, FilterDeleter> ctx(seccomp_init(refuse));
    if (!ctx)
        return {};
    bool ok = true;
    // A call of another architecture's numbering (32-bit calls, x32) is
    // refused as an unknown one is, not punished.
    ok = seccomp_attr_set(ctx.get(), SCMP_FLTATR_ACT_BADARCH, refuse) == 0;
    // A call this architecture does not have is one nobody can make: it
    // stays refused.
    const auto rule = [&](uint32_t action, int call, std::initializer_list<scmp_arg_cmp> args) {
        if (call < 0)
            return;
        const int r = seccomp_rule_add_array(ctx.get(), action, call, unsigned(args.size()), args.begin());
        ok = ok && (r == 0 || r == -EEXIST);
    };
    const auto allow = [&](int call, std::initializer_list<scmp_arg_cmp> args = {}) {
        rule(SCMP_ACT_ALLOW, call, args);
    };

    // Its own descriptors: the socket, the messages' pipe, the files it
    // opened. (A descriptor of another process cannot be had: no socket
    // call takes one in.) send's address stays empty, as on a connected
    // socket; sendmsg, which could hand a descriptor out, is not here.
    for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
                     SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(fstatfs), SCMP_SYS(fadvise64),
                     SCMP_SYS(getdents64)})
        allow(call);
    allow(SCMP_SYS(sendto), {SCMP_A4(SCMP_CMP_EQ, 0)});
    allow(SCMP_SYS(recvfrom), {SCMP_A4(SCMP_CMP_EQ, 0)});

    // Files opened for reading only (fonts, fontconfig's configuration and
    // caches; which files, Landlock decides): nothing made, emptied or
    // opened for writing. Looked at by name. openat2 keeps its flags where
    // the filter cannot see them: unknown, so the C library uses openat.
    // (O_TMPFILE's own bit: the flag itself carries O_DIRECTORY too.)
    constexpr scmp_datum_t kTemporaryFile = 020000000;
    const scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | kTemporaryFile;
    allow(SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0)});
    allow(SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0)});
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), {});
    for (int call : {SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(readlink),
                     SCMP_SYS(readlinkat), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
                     SCMP_SYS(getcwd)})
        allow(call);
    // Descriptors' own flags, nothing more: no owner for signals, no
    // signal, no lease, lock or notification, no pipe grown, no seals.
    for (int command : {F_GETFD, F_SETFD, F_GETFL, F_DUPFD_CLOEXEC})
        allow(SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(command))});
    allow(SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, F_SETFL), SCMP_A2(SCMP_CMP_MASKED_EQ, O_ASYNC, 0)});
    // No device or terminal control: a library that asks whether a
    // descriptor is a terminal hears that it is not.
    rule(SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_EQ, TCGETS)});

    // Its own memory. (What it maps counts towards its address-space
    // limit; no memory file, no shared memory of the system's.)
    for (int call : {SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect),
                     SCMP_SYS(madvise), SCMP_SYS(mincore)})
        allow(call);

    // Time, waiting on its own locks (one thread: no other to wait for),
    // randomness, who it is.
    for (int call : {SCMP_SYS(futex), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                     SCMP_SYS(time), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(sched_yield),
                     SCMP_SYS(getrandom), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid),
                     SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(uname),
                     SCMP_SYS(getrusage), SCMP_SYS(sysinfo)})
        allow(call);

    // Its own signals and its end. A signal reaches this process only
    // (abort() sends itself one); no other process is signalled, not even
    // by way of a descriptor's owner (fcntl above).
    for (int call : {SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                     SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group)})
        allow(call);
    const scmp_datum_t self = scmp_datum_t(kSomeProcess);
    allow(SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, self)});
    allow(SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, self)});

    // Its limits may be read, not changed, and only its own.
    allow(SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
    allow(SCMP_SYS(getrlimit));
    allow(SCMP_SYS(sched_getaffinity), {SCMP_A0(SCMP_CMP_EQ, 0)});

    // No thread: drawing needs none, and a thread's kernel stack is memory
    // no limit counts. clone3's flags cannot be looked at: unknown, so the
    // C library tries clone, which is refused.
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), {});

    // (The sanitizers' run-time, seen in their build, needs no call more:
    // it sets itself up before the filter, and a report it makes is
    // written to the messages' pipe.)

    if (!ok)
        return {};
    // The program as the kernel takes it, read back from a memory file.
    const int fd = memfd_create("seccomp-filter", MFD_CLOEXEC);
    if (fd < 0)
        return {};
    std::vector<sock_filter> program;
    if (seccomp_export_bpf(ctx.get(), fd) == 0) {
        const off_t size = lseek(fd, 0, SEEK_END);
        if (size > 0 && size % off_t(sizeof(sock_filter)) == 0 && size <= off_t(kMostInstructions * sizeof(sock_filter))) {
            program.resize(size_t(size) / sizeof(sock_filter));
            if (pread(fd, program.data(), size_t(size), 0) != ssize_t(size))
                program.clear();
        }
    }
    close(fd);
    return program;
}

} // namespace

bool sendBounds(int socket, const std::vector<sock_filter>& filter)
{
    FilterHeader head;
    head.count = uint32_t(filter.size());
    if (filter.empty() || !writeAll(socket, &head, sizeof head) ||
        !writeAll(socket, filter.data(), filter.size() * sizeof(sock_filter)))
        return false;
    const std::shared_ptr<const ReadablePlaces> places = readableByDrawing();
    FoldersHeader folders;
    folders.bytes = uint32_t(places->paths.size());
    folders.flags = places->fontsLoadedFirst ? kFoldersLoadFontsFirst : 0;
    return writeAll(socket, &folders, sizeof folders) &&
           writeAll(socket, places->paths.data(), places->paths.size());
}

std::vector<sock_filter> systemCallFilterFor(pid_t pid)
{
    // libseccomp takes milliseconds to make the program: it is made once,
    // for a stand-in process id, which each process's copy replaces.
    static std::once_flag made;
    static std::vector<sock_filter> program;
    std::call_once(made, [] {
        try {
            program = buildFilter();
        } catch (...) {
            program.clear();
        }
    });
    std::vector<sock_filter> own = program;
    for (sock_filter& insn : own)
        if (BPF_CLASS(insn.code) == BPF_JMP && BPF_SRC(insn.code) == BPF_K && insn.k == kSomeProcess)
            insn.k = uint32_t(pid);
    return own;
}

} // namespace ztimg
