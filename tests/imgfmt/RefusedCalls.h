// The system calls a PDF drawing process must be refused by its
// system-call filter alone (EPERM, its answer), with Landlock away: every
// call that changes a file, a process or the system, or reaches outside the
// process, the calls newer than the build's libseccomp included. The
// tests' own list, not the filter's: a call let through by the filter
// fails its row here, whatever the filter's own source says.
//
// The stand-in loaded into the drawing process (PdfEscapeStandIn.cpp) tries
// each by its own number, so that, let through, it changes nothing and
// fails otherwise than the filter makes it fail; a name it does not know
// fails its row.
#pragma once

namespace kvtest {

constexpr const char* kRefusedCalls[] = {
    // Files: written, made, emptied, removed, moved, linked, or changed.
    "open for writing", "open made", "open emptying", "openat for writing", "openat made", "openat emptying",
    "creat", "truncate", "ftruncate", "fallocate", "unlink", "unlinkat", "rmdir", "rename", "renameat",
    "renameat2", "mkdir", "mkdirat", "mknod", "mknodat", "symlink", "symlinkat", "link", "linkat", "chmod",
    "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat", "setxattr", "lsetxattr",
    "fsetxattr", "setxattrat", "removexattr", "lremovexattr", "fremovexattr", "removexattrat", "utime",
    "utimes", "utimensat", "futimesat", "flock", "open_by_handle_at",
    // Processes: started, signalled, traced, read or written, their
    // limits, priorities or places changed.
    "clone", "execve", "execveat", "kill", "tkill", "tgkill", "pidfd_open", "pidfd_send_signal", "pidfd_getfd",
    "ptrace", "process_vm_readv", "process_vm_writev", "process_madvise", "process_mrelease", "setrlimit",
    "prlimit64", "setpriority", "sched_setscheduler", "sched_setparam", "sched_setaffinity", "ioprio_set",
    "unshare", "setns",
    // What reaches outside: sockets, pipes, memory files, IPC, io_uring,
    // keys, kernel programs, notifications, devices.
    "socket", "socketpair", "connect", "bind", "listen", "sendmsg", "pipe2", "memfd_create", "memfd_secret",
    "shmget", "msgget", "semget", "mq_open", "io_uring_setup", "io_uring_enter", "io_uring_register",
    "add_key", "keyctl", "bpf", "perf_event_open", "userfaultfd", "inotify_init1", "fanotify_init", "ioctl",
    // The bounds themselves: Landlock and seccomp again, security modules.
    "landlock_restrict_self", "seccomp", "lsm_set_self_attr",
    // The system: its time, name, mounts, swap, root, modules, accounting.
    "settimeofday", "clock_settime", "sethostname", "mount", "umount2", "open_tree", "move_mount", "fsopen",
    "fsmount", "mount_setattr", "swapon", "chroot", "quotactl_fd", "finit_module", "acct", "reboot"};

} // namespace kvtest
