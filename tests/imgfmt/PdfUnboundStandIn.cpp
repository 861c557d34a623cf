// Loaded into the PDF drawing process (LD_PRELOAD) by the owner tests: a
// system that refuses the process its system-call filter, so that the
// process cannot bound itself. Every other prctl goes through (Landlock's
// step before the filter needs none of it).
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/prctl.h>

extern "C" __attribute__((visibility("default"))) int prctl(int option, ...)
{
    va_list args;
    va_start(args, option);
    const unsigned long a = va_arg(args, unsigned long), b = va_arg(args, unsigned long),
                        c = va_arg(args, unsigned long), d = va_arg(args, unsigned long);
    va_end(args);
    if (option == PR_SET_SECCOMP) {
        errno = EINVAL;
        return -1;
    }
    using Prctl = int (*)(int, ...);
    static const Prctl real = reinterpret_cast<Prctl>(dlsym(RTLD_NEXT, "prctl"));
    return real ? real(option, a, b, c, d) : (errno = ENOSYS, -1);
}
