// The signal state the runner and the install step start from, whatever
// their caller left them. Plain C++, no Qt: both include it.
#ifndef KVCLEANSIGNALS_H
#define KVCLEANSIGNALS_H

#include <signal.h>

namespace kvinstall {

// Puts every ignored signal back to its default action and unblocks all.
// Ignored dispositions and the signal mask are what survives exec: a caller
// that ignores SIGCHLD makes the kernel reap the programs run here before
// their exit status is read (a valid package is then refused, a finished
// install reported as failed), and ignored or blocked signals would reach
// the package tools and the maintainer scripts. Handlers cannot survive
// exec, so a handled signal is one the program itself (or a sanitizer's
// run-time) set before main, and stays as it is. To be called first thing in
// main, before any thread exists.
inline void ResetInheritedSignals()
{
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        // The C library's own signals refuse, and stay as they are.
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &current) != 0)
            continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            sigaction(sig, &action, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace kvinstall

#endif // KVCLEANSIGNALS_H
