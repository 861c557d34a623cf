#ifndef BENCHTOOL_H
#define BENCHTOOL_H

// The command-line tools the benches time beside our code: a tool runs as a
// child process of its own, started with an argument vector (no shell), and
// is measured as BenchClock.h measures ours.

#include "BenchClock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

struct ToolRun {
    bool ok = false; // started and exited with 0
    double wall = 0; // seconds from starting it until it ended
    double cpu = 0;  // its CPU seconds (user and system)
    double peakMiB = 0; // its peak resident memory
};

// Runs `args` (args[0] looked up on PATH) with `env` ("NAME=value", taking
// precedence) added to the environment, its output written to `out` (thrown
// away by default) and its errors thrown away, and waits for it.
inline ToolRun runTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                       const std::string& out = "/dev/null")
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // (The program's own value of a variable in `env` is left out: some
    // readers, glibc's tunables among them, take every one they find.)
    std::vector<std::string> envStrings(env);
    for (char** e = environ; *e; ++e) {
        const std::string var(*e);
        const auto named = [&](const std::string& mine) {
            const size_t eq = mine.find('=');
            return eq != std::string::npos && var.compare(0, eq + 1, mine, 0, eq + 1) == 0;
        };
        if (std::none_of(env.begin(), env.end(), named))
            envStrings.push_back(var);
    }
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double t0 = now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ToolRun r;
    if (rc != 0)
        return r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.wall = now() - t0;
    r.cpu = cpuOf(usage);
    r.peakMiB = usage.ru_maxrss / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Our side of a row, in a forked child of its own so that its peak memory is
// its own: `work` runs there and returns a plain record (copied back through
// a pipe, so trivially copyable), of which this fills `cpu` and `peakMiB`
// from the child's usage. The CPU time wait4 gives holds that of every
// process the child waited for (the image-format library's PDF drawing
// process: the child waits for any the work left behind before it ends),
// but the peak is the child's own: the largest peak of those it waited for
// counts too. A child that never reported gives a default record with those
// two filled.
template <typename Record, typename Work>
Record runInChild(Work work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Record();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Record r = work();
        // Every process the work started is counted once it has ended, even
        // one that it left to be waited for in the background (the library
        // does that with a PDF drawing process it is done with).
        while (wait(nullptr) > 0 || errno == EINTR) {
        }
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        r.peakMiB = children.ru_maxrss / 1024.0;
        if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Record r;
    if (pid < 0 || read(fds[0], &r, sizeof r) != ssize_t(sizeof r))
        r = Record();
    close(fds[0]);
    int status = 0;
    rusage u{};
    if (pid > 0)
        wait4(pid, &status, 0, &u);
    r.cpu = cpuOf(u);
    r.peakMiB = std::max(u.ru_maxrss / 1024.0, r.peakMiB);
    return r;
}

// The folder a bench works in: the one named by its first argument, else a
// new private one under /tmp named after `name` (empty when that cannot be
// made, which the caller reports).
inline std::string workFolder(int argc, char** argv, const std::string& name)
{
    if (argc > 1 && argv[1][0])
        return argv[1];
    std::string tmpl = "/tmp/" + name + "_XXXXXX";
    return mkdtemp(&tmpl[0]) ? tmpl : std::string();
}

} // namespace bench

#endif // BENCHTOOL_H
