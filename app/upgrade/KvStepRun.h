// How the install step runs the package system's programs: with an
// argument vector and no shell, in the step's fixed environment, each of
// their channels on a pipe of its own, heard all at once as they speak and
// passed on to our standard error (the runner's log) under the mark of who
// said it, until the program has ended; a process it left behind that still
// holds a pipe is neither heard nor waited for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "KvAptOutput.h"

namespace kvinstall {

// The descriptor apt-get writes its status lines to (APT::Status-Fd): the
// one descriptor beyond the standard three that it is given.
constexpr int kAptStatusFd = 3;

// Writes all of `data` to standard error (the runner's log).
void toStderr(const char* data, size_t size);

// Runs a program of the package system (dpkg-deb, dpkg-query) and keeps
// the first 64 KiB of its standard output in `output`. What it says on its
// standard error passes on under its own mark. Returns the wait status, or
// -1 when it could not be started.
int runTool(const std::vector<std::string>& args, std::string& output);

// Runs apt-get, whose arguments name kAptStatusFd as its status
// descriptor, and hears it on its three channels at once, as it speaks: its
// status pipe, its standard output and its standard error, each through
// `filter`, which passes them on to our standard error and reads them.
// When a process apt-get left behind still held its output, says so on a
// progress line (kLeftHolding). Returns the wait status, or -1.
int runAptGet(const std::vector<std::string>& args, AptOutputFilter& filter);

// The tests' build says kNoHandleSaid and the program on a line of its own
// for each program it runs without a process handle.
constexpr char kNoHandleSaid[] = "KvInstallPackage-test: no process handle for ";
#ifdef KV_INSTALL_STEP_TEST_HOOKS
// The tests' build: from now on the step runs its programs as on a kernel
// that offers no process handle (pidfd_open).
void RefuseProcessHandles();
#endif

} // namespace kvinstall
