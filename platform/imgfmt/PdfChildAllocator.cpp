// The drawing process's allocator: glibc's own, through the entry points
// glibc exports for a program that replaces malloc, except that a request
// it cannot meet ends the process at once with kExitOutOfMemory, which the
// library reports as the page stopped at the memory limit.
//
// Why: the process runs under an address-space limit, and the libraries
// that draw a page (poppler and its JBIG2 decoder, openjpeg, libjpeg) take a
// null from malloc as a page they cannot draw and go on, leaving it blank
// or half drawn, or spinning on what they could not hold. Whatever library
// asks, a page that needs more than its limit must be refused, never shown
// blank. operator new comes here too: libstdc++ allocates through malloc
// and aligned_alloc.
//
// glibc's manual lists what a replacement defines: malloc, free, calloc,
// realloc, and aligned_alloc, memalign, posix_memalign, pvalloc, valloc;
// reallocarray (2.26) is defined here too, as its own is reached through a
// private symbol. malloc_usable_size, malloc_trim and the statistics are
// left to glibc: the blocks are its own. Each failure path is
// async-signal-safe (_exit only), as an allocation may fail anywhere.
//
// Not built under the sanitizers, whose run-time owns malloc: there the
// library gives the run-time options with the same effect.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

#include "PdfChildProtocol.h"

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_pvalloc(size_t size);
void* __libc_valloc(size_t size);
}

#define KV_EXPORTED __attribute__((visibility("default")))

namespace {

[[noreturn]] void outOfMemory()
{
    _exit(ztimg::pdfchild::kExitOutOfMemory);
}

// `p`, or the end of the process if a request of a non-zero size failed.
inline void* had(void* p, bool wanted)
{
    if (!p && wanted)
        outOfMemory();
    return p;
}

} // namespace

extern "C" {

KV_EXPORTED void* malloc(size_t size) noexcept
{
    // (glibc answers 0 bytes with a block of its own.)
    return had(__libc_malloc(size), true);
}

KV_EXPORTED void free(void* p) noexcept
{
    __libc_free(p);
}

// A count whose product overflows asks for more than any limit: it fails
// like any other request that cannot be met.
KV_EXPORTED void* calloc(size_t count, size_t size) noexcept
{
    return had(__libc_calloc(count, size), true);
}

// realloc(p, 0) frees p and answers null: no failure.
KV_EXPORTED void* realloc(void* p, size_t size) noexcept
{
    return had(__libc_realloc(p, size), size != 0 || !p);
}

KV_EXPORTED void* reallocarray(void* p, size_t count, size_t size) noexcept
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
        outOfMemory();
    return realloc(p, bytes);
}

KV_EXPORTED void* memalign(size_t alignment, size_t size) noexcept
{
    return had(__libc_memalign(alignment, size), true);
}

KV_EXPORTED void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    return had(__libc_memalign(alignment, size), true);
}

// A wrong alignment is the caller's error, answered as glibc answers it;
// only a block that cannot be had ends the process.
KV_EXPORTED int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    *out = had(__libc_memalign(alignment, size), true);
    return 0;
}

KV_EXPORTED void* valloc(size_t size) noexcept
{
    return had(__libc_valloc(size), true);
}

KV_EXPORTED void* pvalloc(size_t size) noexcept
{
    return had(__libc_pvalloc(size), true);
}

} // extern "C"
