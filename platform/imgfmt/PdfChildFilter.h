// The PDF drawing process's bounds on what it may ask of the system: a
// seccomp program the library makes (with libseccomp) and hands to each
// process it starts, which sets it once it holds its document and before it
// reads a byte of it.
#pragma once

#include <cstdint>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <vector>

namespace ztimg {

// The most instructions a filter the library hands over may have.
constexpr size_t kMostInstructions = 4096;

// Library side: the program for the process `pid`. Under it the process can
// start no process (nor a thread that is not its own), open no socket, open
// no file for writing nor change one by its name, make no memory file or
// shared memory, change no resource limit, signal or trace no other
// process, and use no interface that would do these around the filter
// (io_uring, user namespaces). A refused call fails with EPERM (ENOSYS where
// the C library then falls back to a call that is checked), so a library
// that copes with a refusal goes on. Empty when it cannot be made. Made
// once per program (it takes milliseconds), copied for each process; may be
// called from any thread.
std::vector<sock_filter> systemCallFilterFor(pid_t pid);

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
