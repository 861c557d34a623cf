// The PDF drawing process's bounds on what it may ask of the system, which
// the library hands to each process it starts and the process sets on
// itself once it holds its document and before it reads a byte of it: a
// seccomp program the library makes (with libseccomp), and the folders and
// files it may read (PdfChildReadable.h; the process holds itself to them
// with Landlock, where the kernel has it).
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

// Library side: sends a process its filter (`filter`, made for it by
// systemCallFilterFor), then what it may read (FoldersHeader: the places
// of PdfChildReadable.h, as they are now), over `socket`. False when it
// cannot.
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
