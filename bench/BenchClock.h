#ifndef BENCHCLOCK_H
#define BENCHCLOCK_H

// The clocks every bench reads: wall seconds on a steady clock, and the CPU
// seconds of the whole process (all its threads), so ours and the reference
// are measured the same way.

#include <chrono>
#include <ctime>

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

} // namespace bench

#endif // BENCHCLOCK_H
