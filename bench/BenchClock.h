#ifndef BENCHCLOCK_H
#define BENCHCLOCK_H

// The clocks every bench reads: wall seconds on a steady clock, and the CPU
// seconds of the whole process (all its threads), so ours and the reference
// are measured the same way; and the CPU seconds of child processes from
// their resource usage.

#include <chrono>
#include <ctime>
#include <sys/resource.h>

namespace bench {

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double processCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// CPU seconds of the calling thread alone.
inline double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// User plus system CPU seconds of a resource usage record (a child's from
// wait4, or all children's from getrusage).
inline double cpuOf(const rusage& u)
{
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace bench

#endif // BENCHCLOCK_H
