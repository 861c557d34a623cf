// What the library and its PDF drawing process (rudUzUruRaz-pdf) say to each
// other over their socket. Both are built from this header in one build, so
// the records are plain structures in the machine's own layout.
//
// The process is started with these descriptors and no others:
//   0 /dev/null, 1 /dev/null, 2 a pipe the library reads (poppler's and
//   libjpeg's messages, one a line),
//   kDocumentFd  the document, read-only: the file itself, or a sealed
//                memory file of bytes the library held; the process maps
//                the size its first request names,
//   kSocketFd    requests in, replies out,
// and three arguments: the most address space and the most CPU seconds it
// may ever take (its hard limits, set before it reads anything), and the
// library's process id (it ends when that process ends). The library sets
// each request's CPU time from outside, within the hard limit.
//
// The process first says Hello, before it reads anything. The library then
// sends a Request and reads one Reply for it. A Draw that
// succeeded names where the page's rows lie in the process's memory; the
// library reads them there (one copy, none through the socket) and sends
// Taken, or, where the system refuses it that, sends Send, and the process
// sends exactly width x height x 3 bytes of rows (R, G, B, top row first, no
// padding). Either way a Trailer ends the page, and the process keeps the
// rows untouched until then. Every record carries the request's sequence
// number. The library trusts only what it asked for: a reply of another
// sequence, size or length, or rows that cannot be read where it says, end
// the process.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <sys/socket.h>
#include <unistd.h>

namespace ztimg {
namespace pdfchild {

constexpr int kDocumentFd = 3;
constexpr int kSocketFd = 4;

constexpr uint32_t kRequestMagic = 0x7a705251; // "QRpz"
constexpr uint32_t kReplyMagic = 0x7a705052;   // "RPpz"
constexpr uint32_t kTrailerMagic = 0x7a704e45; // "ENpz"

// The process ends with this code when an allocation fails, whatever asked
// for it (PdfChildAllocator.cpp).
constexpr int kExitOutOfMemory = 86;
// Under the sanitizers, whose run-time owns malloc, the run-time ends the
// process with this code after any report of its own; the report's summary
// line says whether an allocation failed.
constexpr int kExitSanitizerReport = 87;
// The process ends with one of these codes when it cannot bound itself,
// each naming the bound that failed: it reads no document unbounded. Its
// system-call filter did not come whole or cannot be set; its Landlock
// rules cannot be applied on a kernel that has Landlock; the list of what
// it may read did not come whole.
constexpr int kExitUnboundFilter = 88;
constexpr int kExitUnboundLandlock = 89;
constexpr int kExitUnboundFolders = 90;

enum class Op : uint32_t {
    Open = 1, // parse the document: page count, locked or not
    Box = 2,  // a page's crop box and rotation
    Draw = 3, // check a page's images, then draw it whole at the asked size
    // After a Draw's reply, the same sequence number:
    Taken = 4, // the rows were read where they lie: free them, send the trailer
    Send = 5,  // send the rows over the socket, then the trailer
};

enum class Status : uint32_t {
    Ok = 0,
    Damaged = 1,     // not a document, or the page cannot be made
    Locked = 2,      // encrypted, needs a password
    ImageClaim = 3,  // an image on the page claims more than its data holds
    OutOfMemory = 4, // an allocation failed at the memory limit
};
// The last of them: a reply with a later status is refused.
constexpr Status kLastStatus = Status::OutOfMemory;

// The process's first word on its socket, said as soon as it runs: one
// that ends before it never started (its libraries missing or unreadable,
// say), whatever the document.
constexpr uint32_t kHelloMagic = 0x7a704c48; // "HLpz"
struct Hello {
    uint32_t magic = kHelloMagic;
};

// Before its first request the library sends the process its system-call
// filter (PdfChildFilter.h): this header, then `count` instructions.
constexpr uint32_t kFilterMagic = 0x7a704c46; // "FLpz"
struct FilterHeader {
    uint32_t magic = kFilterMagic;
    uint32_t count = 0;
};

// Then the folders and files it may read once it holds its document
// (PdfChildReadable.h): this header, then `bytes` bytes of paths, each
// ended by a NUL. With kFoldersLoadFontsFirst in `flags`, it loads
// fontconfig before it holds itself to them.
constexpr uint32_t kFoldersMagic = 0x7a70524c; // "LRpz"
constexpr uint32_t kMostFolderBytes = 1u << 20;
constexpr uint32_t kFoldersLoadFontsFirst = 1;
struct FoldersHeader {
    uint32_t magic = kFoldersMagic;
    uint32_t bytes = 0;
    uint32_t flags = 0;
};

struct Request {
    uint32_t magic = kRequestMagic;
    uint32_t op = 0;
    uint32_t seq = 0;
    uint32_t page = 0; // from 0
    // Draw: pixels per point, and the size wanted at that scale.
    double xScale = 0;
    double yScale = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Open: the document's size in bytes.
    uint64_t documentBytes = 0;
};

struct Reply {
    uint32_t magic = kReplyMagic;
    uint32_t seq = 0;
    uint32_t status = 0;
    uint32_t pages = 0;    // Open
    double boxWidth = 0;   // Box: the crop box in points, as stored
    double boxHeight = 0;
    int32_t rotate = 0;    // Box: 0, 90, 180 or 270
    uint32_t width = 0;    // Draw: the page's rows
    uint32_t height = 0;
    uint64_t bytes = 0;
    uint64_t rowsAt = 0;   // Draw: the first row's address in the process (0: none, sent only)
    uint64_t rowStride = 0; // and the bytes from one row to the next there
};

struct Trailer {
    uint32_t magic = kTrailerMagic;
    uint32_t seq = 0;
};

static_assert(std::is_trivially_copyable<Hello>::value && std::is_trivially_copyable<FilterHeader>::value &&
                  std::is_trivially_copyable<FoldersHeader>::value && std::is_trivially_copyable<Request>::value &&
                  std::is_trivially_copyable<Reply>::value &&
                  std::is_trivially_copyable<Trailer>::value,
              "records travel as bytes");

// Writes all of `data` to `fd` (a socket or a file), again after an
// interruption; false when it cannot. A socket whose other end has gone
// (a process that ended as it started) fails the write; it raises no
// SIGPIPE, which would end the program that uses the library.
inline bool writeAll(int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*>(data);
    bool socket = true;
    while (size > 0) {
        ssize_t put = socket ? send(fd, p, size, MSG_NOSIGNAL) : write(fd, p, size);
        if (put < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        size -= size_t(put);
    }
    return true;
}

} // namespace pdfchild
} // namespace ztimg
