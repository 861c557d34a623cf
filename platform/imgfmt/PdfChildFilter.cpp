#include "PdfChildFilter.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace ztimg {

namespace {

struct FilterDeleter {
    void operator()(void* ctx) const { seccomp_release(ctx); }
};

// A process id no process has (ids stay below 2^22): the filter is made
// for it, and each process's copy bears the process's own.
constexpr uint32_t kSomeProcess = 0x7ffffffe;

// The filter for a process whose id is kSomeProcess; built once.
std::vector<sock_filter> buildFilter()
{
    std::unique_ptr<void, FilterDeleter> ctx(seccomp_init(SCMP_ACT_ALLOW));
    if (!ctx)
        return {};
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    bool ok = true;
    // A call that does not exist on this architecture is nothing to refuse.
    const auto rule = [&](uint32_t action, int call, unsigned count, const scmp_arg_cmp* args) {
        if (call < 0)
            return;
        const int r = seccomp_rule_add_array(ctx.get(), action, call, count, args);
        ok = ok && (r == 0 || r == -EEXIST);
    };
    const auto never = [&](int call) { rule(refuse, call, 0, nullptr); };

    // No process: neither a new program nor a copy of this one. A thread
    // stays allowed (its work counts towards this process's limits);
    // clone3's flags cannot be looked at, so it is unknown, and the C
    // library falls back to clone.
    for (int call : {SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork)})
        never(call);
    {
        const scmp_arg_cmp notThread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0);
        rule(refuse, SCMP_SYS(clone), 1, &notThread);
    }
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0, nullptr);

    // No socket: the library's end is all it needs.
    for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)})
        never(call);

    // No file written or changed: files open for reading only (fonts), and
    // nothing made, removed, renamed or changed by its name. openat2 keeps
    // its flags where they cannot be looked at: unknown, so the C library
    // uses openat.
    for (unsigned flag : {unsigned(O_WRONLY), unsigned(O_RDWR), unsigned(O_CREAT), unsigned(O_TRUNC)}) {
        const scmp_arg_cmp open1 = SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag);
        const scmp_arg_cmp open2 = SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag);
        rule(refuse, SCMP_SYS(open), 1, &open1);
        rule(refuse, SCMP_SYS(openat), 1, &open2);
    }
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0, nullptr);
    for (int call : {SCMP_SYS(creat), SCMP_SYS(truncate), SCMP_SYS(rename), SCMP_SYS(renameat),
                     SCMP_SYS(renameat2), SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rmdir), SCMP_SYS(mkdir),
                     SCMP_SYS(mkdirat), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink), SCMP_SYS(symlinkat),
                     SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat),
                     SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(utime),
                     SCMP_SYS(utimes), SCMP_SYS(utimensat), SCMP_SYS(futimesat), SCMP_SYS(setxattr),
                     SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), SCMP_SYS(removexattr), SCMP_SYS(lremovexattr),
                     SCMP_SYS(fremovexattr), SCMP_SYS(open_by_handle_at), SCMP_SYS(name_to_handle_at)})
        never(call);

    // No memory that its limits do not count: no memory file, no System V
    // shared memory.
    for (int call : {SCMP_SYS(memfd_create), SCMP_SYS(memfd_secret), SCMP_SYS(shmget), SCMP_SYS(shmat)})
        never(call);

    // Its limits stay as they were set: they may be read, not changed.
    never(SCMP_SYS(setrlimit));
    {
        const scmp_arg_cmp setting = SCMP_A2(SCMP_CMP_NE, 0);
        rule(refuse, SCMP_SYS(prlimit64), 1, &setting);
    }

    // No other process signalled, traced or read, and no way to outlive the
    // library (its parent-death signal stays).
    const scmp_datum_t self = scmp_datum_t(kSomeProcess);
    {
        const scmp_arg_cmp other = SCMP_A0(SCMP_CMP_NE, self);
        rule(refuse, SCMP_SYS(kill), 1, &other);
        rule(refuse, SCMP_SYS(tgkill), 1, &other);
    }
    never(SCMP_SYS(tkill));
    {
        const scmp_arg_cmp deathSignal = SCMP_A0(SCMP_CMP_EQ, PR_SET_PDEATHSIG);
        rule(refuse, SCMP_SYS(prctl), 1, &deathSignal);
    }
    for (int call : {SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
                     SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal),
                     SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)})
        never(call);

    // Nothing that would do the above around the filter.
    for (int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
                     SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(userfaultfd), SCMP_SYS(bpf),
                     SCMP_SYS(perf_event_open), SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root),
                     SCMP_SYS(chroot), SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key),
                     SCMP_SYS(personality), SCMP_SYS(seccomp)})
        never(call);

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
