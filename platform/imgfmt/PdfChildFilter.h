// The PDF drawing process's bounds on what it may ask of the system, which
// the library hands to each process it starts and the process sets on
// itself once it holds its document and before it reads a byte of it: a
// seccomp program the library makes (with libseccomp), and the folders and
// files it may read (which the process holds itself to with Landlock,
// where the kernel has it).
#pragma once

#include <cstdint>
#include <string>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <vector>

namespace ztimg {

// The most instructions a filter the library hands over may have.
constexpr size_t kMostInstructions = 4096;

// Library side: the program for the process `pid`, an allow-list. Under it
// the process may read and write the descriptors it holds, open files for
// reading only, use its own memory, time and signals, read its own limits,
// and end; nothing else. It starts no process and no thread, opens or binds
// no socket, writes and changes no file, makes no memory file, shared
// memory, message queue, semaphore or pipe, takes no lock or lease, asks
// for no notification, sets no descriptor's owner or signal, changes no
// limit or priority, signals, traces or reads no other process, and uses
// none of io_uring, user namespaces, Landlock or seccomp again. A refused
// call fails with EPERM (ENOSYS where the C library then falls back to a
// call that is checked; ENOTTY for the question whether a descriptor is a
// terminal), calls this build's libseccomp does not know included, so a
// library that copes with a refusal goes on; none ends the process. Empty
// when it cannot be made. Made once per program (it takes milliseconds),
// copied for each process; may be called from any thread.
std::vector<sock_filter> systemCallFilterFor(pid_t pid);

// The calls that change a file, a process or the system, each of which the
// filter above refuses (some only as they reach outside the process: a file
// opened for writing, made or emptied, a signal to another process, limits
// set): one by one, so that no test stands on Landlock for any of them. The
// tests try each in a drawing process kept from Landlock; a call allowed
// above that changes anything belongs here.
constexpr const char* kRefusedChanges[] = {
    // Files: written, made, emptied, removed, moved, linked, or changed.
    "open for writing", "open made", "open emptying", "openat for writing", "openat made", "openat emptying",
    "creat", "truncate", "ftruncate", "fallocate", "unlink", "unlinkat", "rmdir", "rename", "renameat",
    "renameat2", "mkdir", "mkdirat", "mknod", "mknodat", "symlink", "symlinkat", "link", "linkat", "chmod",
    "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat", "setxattr", "lsetxattr",
    "fsetxattr", "removexattr", "lremovexattr", "fremovexattr", "utime", "utimes", "utimensat", "futimesat",
    // Processes: signalled, traced, read or written, their limits,
    // priorities or places changed.
    "kill", "tkill", "tgkill", "ptrace", "process_vm_readv", "process_vm_writev", "setrlimit", "prlimit64",
    "setpriority", "sched_setscheduler", "sched_setparam", "sched_setaffinity", "ioprio_set", "unshare", "setns",
    // The system: its time, name, mounts, swap, root, modules, accounting.
    "settimeofday", "clock_settime", "sethostname", "mount", "umount2", "swapon", "chroot", "finit_module",
    "acct", "reboot"};

// Library side: what the process may read once it holds its document,
// paths each ended by a NUL: the font folders, fontconfig's configuration
// and caches as fontconfig itself names them (a user's own font folder
// included), and poppler's data. A font reached through a link is listed
// as its own file, never the folder the link leads to. Asked of fontconfig once per program, in
// the library's process, which also writes the cache of a font folder that
// has none, so that no drawing process scans one again.
const std::string& readableByDrawing();

// Library side: sends a process its filter (`filter`, made for it by
// systemCallFilterFor), then what it may read (FoldersHeader), over
// `socket`. False when it cannot.
bool sendBounds(int socket, const std::vector<sock_filter>& filter);

// Process side: sets `program` for this process, for good. False when it
// cannot: the process must then read nothing.
inline bool installSystemCallFilter(const std::vector<sock_filter>& program)
{
    if (program.empty() || program.size() > kMostInstructions)
        return false;
    struct sock_fprog prog = {static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

} // namespace ztimg
