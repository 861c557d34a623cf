#include "KvStepRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>

#include "KvInstallStatus.h"
#include "KvOutputLines.h"

namespace kvinstall {

namespace {

// The first bytes of a program's standard output that runTool() keeps.
constexpr size_t kOutputKept = 65536;

} // namespace

void toStderr(const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t w = write(2, data + done, size - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
}

namespace {

// What a program the step runs printed on one of its descriptors, a piece
// at a time as it comes: the descriptor's place in the list run() was given.
using Heard = std::function<void(size_t place, const char* data, size_t size)>;

// How long a program's pipes are still read once it has ended: what it
// printed lies in them already (and is read first, whatever this says);
// this is for its last children that end with it. A process it left behind
// that still holds a pipe is not waited for.
constexpr int kAfterEndMs = 300;
// Where the kernel offers no process handle: how often a running program
// is looked at to learn that it has ended.
constexpr int kEndLookMs = 100;
// What is read at most of one pipe at once when the program has ended: what
// the pipe can hold, and never without end while a process left behind
// writes on.
constexpr size_t kDrainBytes = 1 << 20;

#ifdef KV_INSTALL_STEP_TEST_HOOKS
bool handlesRefused = false;
#endif

// A descriptor that becomes readable when process `pid` (a child of ours)
// ends; -1 where the kernel offers none.
int processHandle(pid_t pid)
{
#ifdef KV_INSTALL_STEP_TEST_HOOKS
    if (handlesRefused) {
        errno = ENOSYS;
        return -1;
    }
#endif
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Runs a program with an argument vector (no shell) in the fixed
// environment, standard input from /dev/null, every signal as
// cleanSignals() left it but SIGPIPE, which it gets back. Each of its
// descriptors `heard` lists is a pipe to us, and no other descriptor of
// ours reaches it (they are all opened with close-on-exec). Hears all of
// them at once as the program (and whatever it started that kept them)
// writes, however much is written, until it has ended: then what its pipes
// hold, and what they get for up to kAfterEndMs more, until each has ended.
// A process it left behind that holds one (a hook's `sleep 60 &`) is no
// longer heard, nor waited for; `leftHeld` (may be null) then says so.
// Returns the wait status, or -1 when it could not be started.
int run(const std::vector<std::string>& args, const std::vector<int>& targets, const Heard& heard,
        bool* leftHeld = nullptr)
{
    if (leftHeld)
        *leftHeld = false;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    struct Pipe {
        int read = -1;
        int write = -1;
    };
    std::vector<Pipe> pipes(targets.size());
    const auto closeAll = [&pipes] {
        for (Pipe& p : pipes)
            for (int* fd : { &p.read, &p.write })
                if (*fd >= 0)
                    close(*fd), *fd = -1;
    };
    const int highest = *std::max_element(targets.begin(), targets.end());
    for (Pipe& p : pipes) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            closeAll();
            return -1;
        }
        p.read = fds[0];
        p.write = fds[1];
        // Our end never blocks, so that a pipe is read only as far as it
        // holds something.
        fcntl(p.read, F_SETFL, fcntl(p.read, F_GETFL) | O_NONBLOCK);
        // A write end that holds the number of a descriptor the program is
        // to get would be taken over (or keep its close-on-exec) before it
        // is passed on: it moves above them first.
        if (p.write <= highest) {
            const int moved = fcntl(p.write, F_DUPFD_CLOEXEC, highest + 1);
            close(p.write);
            p.write = moved;
            if (moved < 0) {
                closeAll();
                return -1;
            }
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (size_t i = 0; i < targets.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, pipes[i].write, targets[i]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The write ends are the program's alone: each pipe ends when it (and
    // whatever it started that kept it) is done with it.
    for (Pipe& p : pipes)
        close(p.write), p.write = -1;
    if (spawned != 0) {
        closeAll();
        return -1;
    }
    // Our process handle for it, which wakes the wait when it ends; it is
    // never reaped before, so the handle cannot name another process.
    const int handle = processHandle(pid);
#ifdef KV_INSTALL_STEP_TEST_HOOKS
    if (handle < 0) {
        const std::string said = kNoHandleSaid + args[0] + "\n";
        toStderr(said.data(), said.size());
    }
#endif
    char buffer[4096];
    // Reads what pipe `i` holds now, at most `limit` bytes; closes it at
    // its end.
    const auto readPipe = [&](size_t i, size_t limit) {
        Pipe& p = pipes[i];
        for (size_t taken = 0; p.read >= 0 && taken < limit;) {
            const ssize_t n = read(p.read, buffer, std::min(sizeof buffer, limit - taken));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                close(p.read);
                p.read = -1;
                return;
            }
            heard(i, buffer, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
        }
    };
    int status = 0;
    bool ended = false;
    std::chrono::steady_clock::time_point stopAt;
    std::vector<pollfd> polled;
    std::vector<size_t> places;
    for (;;) {
        polled.clear();
        places.clear();
        for (size_t i = 0; i < pipes.size(); ++i) {
            if (pipes[i].read >= 0) {
                polled.push_back({ pipes[i].read, POLLIN, 0 });
                places.push_back(i);
            }
        }
        if (polled.empty())
            break;
        int timeout = -1;
        if (ended) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                stopAt - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                if (leftHeld)
                    *leftHeld = true;
                break;
            }
            timeout = static_cast<int>(left.count());
        } else if (handle >= 0) {
            polled.push_back({ handle, POLLIN, 0 });
        } else {
            timeout = kEndLookMs;
        }
        const int ready = poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        for (size_t k = 0; ready > 0 && k < places.size(); ++k)
            if (polled[k].revents != 0)
                readPipe(places[k], sizeof buffer);
        if (!ended && (handle < 0 || (ready > 0 && polled.back().revents != 0))) {
            const pid_t reaped = waitpid(pid, &status, WNOHANG);
            if (reaped == pid || (reaped < 0 && errno != EINTR)) {
                ended = true;
                if (reaped != pid)
                    status = -1;
                // What it printed before it ended is all in its pipes.
                for (size_t i = 0; i < pipes.size(); ++i)
                    readPipe(i, kDrainBytes);
                stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAfterEndMs);
            }
        }
    }
    closeAll();
    if (handle >= 0)
        close(handle);
    if (!ended) {
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return -1;
        }
    }
    return status;
}

} // namespace

#ifdef KV_INSTALL_STEP_TEST_HOOKS
void RefuseProcessHandles()
{
    handlesRefused = true;
}
#endif

int runTool(const std::vector<std::string>& args, std::string& output)
{
    const size_t slash = args[0].rfind('/');
    const std::string mark = kToolMarkStart + args[0].substr(slash == std::string::npos ? 0 : slash + 1) + ": ";
    OutputLines said([&mark](const std::string& line) {
        const std::string passed = mark + line + "\n";
        toStderr(passed.data(), passed.size());
    });
    const int status = run(args, { 1, 2 }, [&output, &said](size_t place, const char* data, size_t size) {
        if (place == 1)
            said.feed(data, size);
        else if (output.size() < kOutputKept)
            output.append(data, std::min(size, kOutputKept - output.size()));
    });
    said.finish();
    return status;
}

int runAptGet(const std::vector<std::string>& args, AptOutputFilter& filter)
{
    static const AptChannel kChannels[] = { AptChannel::Status, AptChannel::Out, AptChannel::Err };
    filter.begin();
    bool leftHeld = false;
    const int status = run(
        args, { kAptStatusFd, 1, 2 },
        [&filter](size_t place, const char* data, size_t size) { filter.feed(kChannels[place], data, size); },
        &leftHeld);
    filter.finish();
    if (leftHeld) {
        const std::string line = std::string(kProgressPrefix) + kLeftHolding + "\n";
        toStderr(line.data(), line.size());
    }
    return status;
}

} // namespace kvinstall
