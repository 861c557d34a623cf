// Shared helpers of the base library's implementation (not installed).
#ifndef ZTBASEINTERNAL_H
#define ZTBASEINTERNAL_H

#include "ZtBase.h"

#include <cstring>
#include <new>
#include <string>

// Every exported function runs its body through this, so that no C++
// exception crosses the C boundary.
#define ZT_GUARD_BEGIN try {
#define ZT_GUARD_END                          \
    }                                         \
    catch (const std::bad_alloc&)             \
    {                                         \
        return ZT_RESULT_NO_MEMORY;           \
    }                                         \
    catch (...)                               \
    {                                         \
        return ZT_RESULT_FAIL;                \
    }

namespace ztbase {

// Copies `text` into a caller's buffer: the whole text and its zero, or ""
// and ZT_RESULT_BUFFER_TOO_SMALL. size 0 cannot hold the zero: INVALID_ARG.
inline ZtResult copyOut(const std::string& text, char* buf, uint32_t size)
{
    if (!buf || size == 0)
        return ZT_RESULT_INVALID_ARG;
    if (text.size() + 1 > size) {
        buf[0] = '\0';
        return ZT_RESULT_BUFFER_TOO_SMALL;
    }
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    return ZT_RESULT_OK;
}

// Name of the running program (file name of the executable).
std::string processName();
// Full path of the running executable ("" when unknown).
std::string executablePath();
// Home folder ($HOME, else the password database).
std::string homeFolder();
// mkdir -p; true when the folder exists afterwards.
bool makeDirs(const std::string& path, unsigned mode);

// Reads a whole regular file (ZtBase_OpenRegularFile's checks and results)
// of at most maxSize bytes; a file that grew past the cap while being read
// is refused as well.
ZtResult readRegularFile(const char* path, uint64_t maxSize, std::string* out);

// Gives the calling thread an alternate signal stack (kept until thread end).
void ensureAltSignalStack();

} // namespace ztbase

#endif
