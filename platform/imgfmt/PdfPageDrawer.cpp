// rudUzUruRaz-pdf: the image-format library's PDF drawing process. A PDF
// page is a program; what it costs cannot be told before it runs, so it runs
// here, held by the operating system to its road's limits (hard limits of
// address space and CPU time, set before it reads anything; the library sets
// each request's CPU time within them), and the library kills the process
// when it passes them. It runs in a session of its own; once it holds its
// document it runs behind a system-call allow-list (PdfChildFilter.h) and
// reads only fonts and their like (PdfChildReadable.h), and it ends with
// the library's process. An allocation that fails ends the process
// (PdfChildAllocator.cpp): no library draws on past it. The protocol is in
// PdfChildProtocol.h.
//
// One document per process, parsed once: the same document serves the check
// of a page's images and the drawing, so the check sees the page exactly as
// the renderer parses it. A page is drawn whole in one pass.
//
// What poppler and the JPEG decoder inside it say goes to stderr, one
// message a line, which the library reads and logs.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include <malloc.h>

#include <fontconfig/fontconfig.h>

#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <splash/SplashBitmap.h>

#include "PdfChildFilter.h"
#include "PdfChildProtocol.h"
#include "PdfImageCheck.h"

using namespace ztimg::pdfchild;

namespace {

void printError(ErrorCategory, Goffset pos, const char* msg)
{
    // One message a line, as the library logs them.
    std::string text = pos >= 0 ? "error (" + std::to_string(pos) + "): " : "error: ";
    for (const char* p = msg; *p; ++p)
        text += *p == '\n' || *p == '\r' ? ' ' : *p;
    text += '\n';
    (void)!write(STDERR_FILENO, text.data(), text.size());
}

// poppler's Splash device, but for the last step of a page. Splash draws a
// page on a transparent bitmap and then lays it on the paper, pixel by
// pixel, as the page ends. Here a run of pixels that are all bare paper or
// all ink takes one step, and most of a page is such runs; the rest is laid
// on as Splash lays it, so the page comes out the same to the byte. The
// paper is white.
//
// One device draws all of a document's pages, as it holds the fonts it has
// loaded (and the glyphs it has drawn) for the next page: a font found on
// the system is opened, and one the document embeds is read, once a process.
class PageDevice final : public SplashOutputDev {
public:
    explicit PageDevice(SplashColorPtr white) : SplashOutputDev(splashModeRGB8, kRowPad, false, white, true) {}
    // Rows padded to four bytes, as the library's pages are: the page is
    // read in one piece.
    static constexpr int kRowPad = 4;

    // The next page's last step as Splash takes it (for the tests that
    // compare the two), or ours.
    void setSplashOwn(bool splashOwn) { m_splashOwn = splashOwn; }

    // The drawn page is done with. Its bitmap serves the next page of its
    // size (a document's pages mostly are one size): Splash clears it for
    // that page, which costs less than new memory faulted in again, most of
    // all on a virtual machine. Only a page of an ordinary size is kept, so
    // that an idle process holds no large one.
    void pageDone()
    {
        const SplashBitmap* bitmap = getBitmap();
        if (!bitmap)
            return;
        const uint64_t pixels = uint64_t(std::max(0, bitmap->getWidth())) * uint64_t(std::max(0, bitmap->getHeight()));
        if (uint64_t(std::abs(bitmap->getRowSize())) * uint64_t(std::max(0, bitmap->getHeight())) + pixels >
            kKeptPageBytes)
            delete takeBitmap();
    }
    // An A4 page at 300 dpi or an A3 page at 200 dpi, with its alpha.
    static constexpr uint64_t kKeptPageBytes = uint64_t(64) << 20;

    // A page of `width` x `height` pixels is asked for next: a kept bitmap
    // of another size is given back first, so that it is not held while
    // the page is read and its images checked (Splash would only make
    // another). Splash may draw a page a pixel longer or shorter than
    // asked.
    void nextPage(uint32_t width, uint32_t height)
    {
        const SplashBitmap* bitmap = getBitmap();
        if (bitmap && (std::abs(int64_t(bitmap->getWidth()) - int64_t(width)) > 1 ||
                       std::abs(int64_t(bitmap->getHeight()) - int64_t(height)) > 1))
            delete takeBitmap();
    }

    void endPage() override
    {
        SplashBitmap* bitmap = getBitmap();
        const unsigned char* alpha = bitmap ? bitmap->getAlphaPtr() : nullptr;
        // (A bitmap laid out otherwise than asked is Splash's to finish.)
        if (m_splashOwn || !alpha || !bitmap->getDataPtr() || bitmap->getRowSize() <= 0) {
            SplashOutputDev::endPage();
            return;
        }
        const size_t width = size_t(std::max(0, bitmap->getWidth()));
        const size_t height = size_t(std::max(0, bitmap->getHeight()));
        for (size_t y = 0; y < height; ++y)
            layOnPaper(bitmap->getDataPtr() + y * size_t(bitmap->getRowSize()), alpha + y * width, width);
    }

private:
    // (x + 127) / 255, rounded as Splash rounds it.
    static unsigned char div255(unsigned x) { return static_cast<unsigned char>((x + (x >> 8) + 0x80) >> 8); }

    static void layOnPaper(unsigned char* p, const unsigned char* a, size_t width)
    {
        constexpr size_t kRun = 8;
        size_t x = 0;
        while (x < width) {
            if (x + kRun <= width) {
                uint64_t run;
                std::memcpy(&run, a + x, sizeof run);
                if (run == 0) { // bare paper
                    std::memset(p + 3 * x, 0xff, 3 * kRun);
                    x += kRun;
                    continue;
                }
                if (run == ~uint64_t(0)) { // ink
                    x += kRun;
                    continue;
                }
            }
            const size_t end = std::min(width, x + kRun);
            for (; x < end; ++x) {
                unsigned char* q = p + 3 * x;
                const unsigned alphaOf = a[x];
                if (alphaOf == 0) {
                    q[0] = q[1] = q[2] = 0xff;
                } else if (alphaOf != 255) {
                    const unsigned paper = (255 - alphaOf) * 255;
                    q[0] = div255(paper + alphaOf * q[0]);
                    q[1] = div255(paper + alphaOf * q[1]);
                    q[2] = div255(paper + alphaOf * q[2]);
                }
            }
        }
    }

    bool m_splashOwn = false;
};

// `size` bytes whole; false at the end of the stream.
bool readAll(int fd, void* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, static_cast<char*>(data) + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// The next request whole; false at the end of the stream.
bool readRequest(int fd, Request* req)
{
    return readAll(fd, req, sizeof *req);
}

// The system-call filter the library sends first; empty when none came.
std::vector<sock_filter> readFilter(int fd)
{
    FilterHeader head;
    std::vector<sock_filter> program;
    if (!readAll(fd, &head, sizeof head) || head.magic != kFilterMagic || head.count == 0 ||
        head.count > ztimg::kMostInstructions)
        return program;
    program.resize(head.count);
    if (!readAll(fd, program.data(), program.size() * sizeof(sock_filter)))
        program.clear();
    return program;
}

// What the library sends after the filter: the paths this process may read
// once it holds its document, and its flags. False when it did not come
// whole.
bool readFolders(int fd, std::vector<std::string>* folders, uint32_t* flags)
{
    FoldersHeader head;
    if (!readAll(fd, &head, sizeof head) || head.magic != kFoldersMagic || head.bytes > kMostFolderBytes)
        return false;
    *flags = head.flags;
    std::string paths(head.bytes, '\0');
    if (head.bytes > 0 && !readAll(fd, &paths[0], paths.size()))
        return false;
    for (size_t at = 0; at < paths.size();) {
        const size_t end = paths.find('\0', at);
        if (end == std::string::npos)
            return false;
        if (end > at)
            folders->push_back(paths.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// Landlock, by its system calls (the C library has no wrappers), with the
// parts of its interface newer than this system's headers.
struct RulesetAttributes {
    uint64_t handledAccessFs = 0;
    uint64_t handledAccessNet = 0; // from the interface's version 4
    uint64_t scoped = 0;           // from version 6
};
constexpr uint32_t kLandlockVersion = 1u << 0;              // LANDLOCK_CREATE_RULESET_VERSION
constexpr int kLandlockRulePathBeneath = 1;                 // LANDLOCK_RULE_PATH_BENEATH
constexpr uint64_t kFsReadFile = 1ull << 2;                 // LANDLOCK_ACCESS_FS_READ_FILE
constexpr uint64_t kFsReadDir = 1ull << 3;                  // LANDLOCK_ACCESS_FS_READ_DIR
constexpr uint64_t kNetBindConnectTcp = 3;                  // LANDLOCK_ACCESS_NET_BIND_TCP, _CONNECT_TCP
constexpr uint64_t kScopeAbstractUnixAndSignal = 3;         // LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET, _SIGNAL
struct PathBeneath {
    uint64_t allowedAccess;
    int32_t parentFd;
} __attribute__((packed));

// Every right over files the kernel's Landlock of `version` knows: all of
// them are held, so what no rule grants is refused.
uint64_t fileRightsOf(int version)
{
    uint64_t rights = (1ull << 13) - 1; // version 1: executing to making links
    if (version >= 2)
        rights |= 1ull << 13; // moving a file across folders
    if (version >= 3)
        rights |= 1ull << 14; // truncating
    if (version >= 5)
        rights |= 1ull << 15; // device control
    return rights;
}

enum class Held { Files, NoLandlock, Failed };

// Holds this process, and whatever it could start, to reading `paths` (a
// folder with what lies beneath it, or a file), and nothing else of the file
// system: no other file, no file written, made or removed, no other
// process's /proc entries. Where the kernel has them, also no TCP port bound
// or connected, and no signal or abstract socket beyond this process. Its
// ptrace scope bars it from tracing or reading the memory of any process
// outside it (the library's included), whatever the system's own setting.
// NoLandlock where the kernel has none (or is kept from it): the process is
// then held by its system-call filter only (the README says what that
// leaves).
Held holdFilesTo(const std::vector<std::string>& paths)
{
    // (A container's own filter may refuse Landlock's calls as a kernel
    // without it would.)
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, kLandlockVersion);
    if (version < 0)
        return errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM ? Held::NoLandlock : Held::Failed;
    RulesetAttributes attributes;
    attributes.handledAccessFs = fileRightsOf(int(version));
    size_t size = sizeof attributes.handledAccessFs;
    if (version >= 4) {
        attributes.handledAccessNet = kNetBindConnectTcp;
        size = offsetof(RulesetAttributes, scoped);
    }
    if (version >= 6) {
        attributes.scoped = kScopeAbstractUnixAndSignal;
        size = sizeof attributes;
    }
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0)
        return Held::Failed;
    // A rule the kernel refuses is a bound that cannot be set as asked: the
    // ruleset is not applied without it (the process would read none of
    // that place, and draw without its fonts, telling nobody why).
    bool added = true;
    for (size_t i = 0; added && i < paths.size(); ++i) {
        const int fd = open(paths[i].c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            continue; // (nothing there to read)
        // (A device or a socket is nothing drawing reads.)
        struct stat st {};
        if (fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
            const PathBeneath rule = {S_ISDIR(st.st_mode) ? kFsReadFile | kFsReadDir : kFsReadFile, fd};
            added = syscall(SYS_landlock_add_rule, ruleset, kLandlockRulePathBeneath, &rule, 0) == 0;
        }
        close(fd);
    }
    const bool held = added && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                      syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return held ? Held::Files : Held::Failed;
}

#ifdef ZT_PDF_CHILD_TEST_SEAMS
// Misbehaviour on request, for the library's tests of what it accepts, in
// the test-only build of this program (never installed):
// ZT_IMGFMT_PDF_CHILD_FAULT="<kind>:<page from 1>[:<argument>]" makes the
// draw of that page
// - answer wrongly: rows of another size and byte count (size), of another
//   shape but as many bytes (shape), a byte count other than the rows'
//   (bytes), a reply or a trailer of another request (seq, trailer), rows
//   cut short (short) or followed by more (long), garbage for a reply
//   (garbage), rows at an address never mapped (where) or said to lie
//   further apart than asked (stride);
// - send its rows over the socket only (socket), or draw them with Splash's
//   own last step (splash): no faults, the tests compare the roads;
// - end the process (exit); wait, saying so on stderr, until the file
//   <argument> exists (hold); take <argument> MiB of memory past the
//   address-space limit the library asked for, as a process a file has
//   taken over could, then draw (grab);
// - answer that page's box as no size, NaN (nan) or infinite (infinite),
//   its draw with a status no process gives (status) or one only a
//   document has (locked), or the document's page count, asked with page
//   1, as 4,294,967,295 (count), 0 (empty) or one more than it has (more);
// - close its socket half-way through the page's rows and run on until it
//   is killed (close);
// and makes the process, whatever the page, take the list of what it may
// read as not come whole (folders), or end as unable to bound itself before
// its hello (silent).
struct Fault {
    std::string kind;
    uint32_t page = 0;
    std::string argument;
};

Fault faultWanted()
{
    Fault f;
    const char* v = getenv("ZT_IMGFMT_PDF_CHILD_FAULT");
    if (!v)
        return f;
    const std::string s(v);
    const size_t a = s.find(':');
    if (a == std::string::npos)
        return f;
    const size_t b = s.find(':', a + 1);
    f.kind = s.substr(0, a);
    f.page = uint32_t(std::strtoul(s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1).c_str(),
                                   nullptr, 10));
    if (b != std::string::npos)
        f.argument = s.substr(b + 1);
    return f;
}

// Whether the process is to fail its start as `kind` says.
bool faultyStart(const char* kind)
{
    return faultWanted().kind == kind;
}
#else
// (The installed program misbehaves on no request.)
constexpr bool faultyStart(const char*)
{
    return false;
}
#endif

class Drawer {
public:
    Drawer(const char* data, size_t size)
    {
        // (The stream is the document's to delete; it only borrows the bytes.)
        m_doc = std::make_unique<PDFDoc>(new MemStream(data, 0, Goffset(size), Object(objNull)));
    }

    // The next request and its answer; false when the library is done.
    bool serve(int sock)
    {
        Request req;
        return readRequest(sock, &req) && answer(sock, req);
    }

    bool answer(int sock, const Request& req)
    {
        if (req.magic != kRequestMagic)
            return false;
        Reply reply;
        reply.seq = req.seq;
        bool ok = true;
        switch (Op(req.op)) {
        case Op::Open: open(req, &reply); break;
        case Op::Box: box(req, &reply); break;
        case Op::Draw:
            ok = draw(sock, req, &reply);
            if (m_device)
                m_device->pageDone();
            malloc_trim(0);
            return ok;
        default: reply.status = uint32_t(Status::Damaged); break;
        }
        return writeAll(sock, &reply, sizeof reply);
    }

private:
    void open(const Request& req, Reply* reply)
    {
        if (!m_doc->isOk()) {
            reply->status = uint32_t(m_doc->getErrorCode() == errEncrypted ? Status::Locked : Status::Damaged);
            return;
        }
        const int n = m_doc->getNumPages();
        if (n <= 0) {
            reply->status = uint32_t(Status::Damaged);
            return;
        }
        m_images = std::make_unique<ztimg::PdfPageImages>(*m_doc);
        reply->pages = uint32_t(n);
        if (faulty(req, "count"))
            reply->pages = UINT32_MAX;
        if (faulty(req, "empty"))
            reply->pages = 0;
        if (faulty(req, "more"))
            reply->pages += 1;
    }

    Page* pageOf(const Request& req)
    {
        if (!m_images || req.page >= uint32_t(m_doc->getNumPages()))
            return nullptr;
        return m_doc->getPage(int(req.page) + 1);
    }

    void box(const Request& req, Reply* reply)
    {
        Page* page = pageOf(req);
        if (!page) {
            reply->status = uint32_t(Status::Damaged);
            return;
        }
        const PDFRectangle* r = page->getCropBox();
        reply->boxWidth = r->x2 - r->x1;
        reply->boxHeight = r->y2 - r->y1;
        reply->rotate = page->getRotate();
        if (faulty(req, "nan"))
            reply->boxWidth = std::nan("");
        if (faulty(req, "infinite"))
            reply->boxHeight = HUGE_VAL;
    }

    bool draw(int sock, const Request& req, Reply* reply)
    {
        if (faulty(req, "exit"))
            _exit(1);
        if (faulty(req, "hold"))
            hold();
        if (faulty(req, "grab"))
            grab();
        if (faulty(req, "status") || faulty(req, "locked")) {
            reply->status = faulty(req, "locked") ? uint32_t(Status::Locked) : 77;
            return writeAll(sock, reply, sizeof *reply);
        }
        if (!pageOf(req) || req.width == 0 || req.height == 0) {
            reply->status = uint32_t(Status::Damaged);
            return writeAll(sock, reply, sizeof *reply);
        }
        if (m_device)
            m_device->nextPage(req.width, req.height);
        if (m_images->check(req.page) != ZT_RESULT_OK) {
            reply->status = uint32_t(Status::ImageClaim);
            return writeAll(sock, reply, sizeof *reply);
        }
        PageDevice& out = device();
        out.setSplashOwn(faulty(req, "splash"));
        m_doc->displayPageSlice(&out, int(req.page) + 1, 72.0 * req.xScale, 72.0 * req.yScale, 0, false, true,
                                false, 0, 0, int(req.width), int(req.height));
        SplashBitmap* bitmap = out.getBitmap();
        const uint32_t bw = uint32_t(std::max(0, bitmap->getWidth()));
        const uint32_t bh = uint32_t(std::max(0, bitmap->getHeight()));
        if (!bitmap->getDataPtr() || (bw == 1 && bh == 1 && req.width * uint64_t(req.height) > 1)) {
            // poppler draws into one pixel when the page's bitmap could
            // not be had.
            reply->status = uint32_t(Status::OutOfMemory);
            return writeAll(sock, reply, sizeof *reply);
        }
        reply->width = req.width;
        reply->height = req.height;
        reply->bytes = uint64_t(req.width) * req.height * 3;
        if (faulty(req, "size")) {
            reply->width += 1;
            reply->bytes = uint64_t(reply->width) * req.height * 3;
        }
        if (faulty(req, "shape") && req.height % 2 == 0) {
            reply->width *= 2;
            reply->height /= 2;
        }
        if (faulty(req, "bytes"))
            reply->bytes += 3;
        if (faulty(req, "seq"))
            reply->seq += 1;
        if (faulty(req, "garbage")) {
            const std::string junk(sizeof *reply, 'Z');
            return writeAll(sock, junk.data(), junk.size());
        }
        // The rows are read where they lie when the bitmap holds the whole
        // page as asked: a page's bytes cross once, not through the socket
        // too. (The faults of the rows' length are told on the socket.)
        const bool sentOnly =
            faulty(req, "short") || faulty(req, "long") || faulty(req, "socket") || faulty(req, "close");
        if (!sentOnly && bw >= req.width && bh >= req.height) {
            reply->rowsAt = uint64_t(reinterpret_cast<uintptr_t>(bitmap->getDataPtr()));
            reply->rowStride = uint64_t(std::abs(bitmap->getRowSize()));
            if (faulty(req, "where"))
                reply->rowsAt = 4096; // (never mapped)
            if (faulty(req, "stride"))
                reply->rowStride += 4;
        }
        if (!writeAll(sock, reply, sizeof *reply))
            return false;
        if (reply->rowsAt != 0) {
            Request next;
            if (!readRequest(sock, &next) || next.magic != kRequestMagic || next.seq != req.seq)
                return false;
            if (Op(next.op) == Op::Taken) {
                Trailer trailer;
                trailer.seq = req.seq + (faulty(req, "trailer") ? 1 : 0);
                return writeAll(sock, &trailer, sizeof trailer);
            }
            if (Op(next.op) != Op::Send)
                return false;
        }
        // Rows of exactly the asked width: poppler may round the page's
        // edge a pixel short or long; what it leaves out stays paper white.
        const uint32_t cols = std::min(bw, req.width);
        const size_t rowBytes = size_t(reply->width) * 3;
        const size_t stride = size_t(std::abs(bitmap->getRowSize()));
        const uint8_t* data = bitmap->getDataPtr();
        std::vector<uint8_t> buffer;
        const size_t batchRows = std::max<size_t>(1, (4u << 20) / rowBytes);
        uint64_t left = reply->bytes;
        if (faulty(req, "short") || faulty(req, "close"))
            left /= 2;
        for (uint32_t y = 0; y < reply->height && left > 0; y += uint32_t(batchRows)) {
            const uint32_t rows = uint32_t(std::min<size_t>(batchRows, reply->height - y));
            if (cols == reply->width && bh >= y + rows && stride == rowBytes) {
                const size_t n = size_t(std::min<uint64_t>(left, uint64_t(rows) * rowBytes));
                if (!writeAll(sock, data + size_t(y) * stride, n))
                    return false;
                left -= n;
                continue;
            }
            buffer.assign(size_t(rows) * rowBytes, 0xff);
            for (uint32_t r = 0; r < rows && y + r < bh; ++r)
                std::memcpy(buffer.data() + size_t(r) * rowBytes, data + size_t(y + r) * stride, size_t(cols) * 3);
            const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
            if (!writeAll(sock, buffer.data(), n))
                return false;
            left -= n;
        }
        if (faulty(req, "short"))
            _exit(1);
        if (faulty(req, "close"))
            closeAndWait(sock);
        if (faulty(req, "long")) {
            const std::string more(16, '\xff');
            if (!writeAll(sock, more.data(), more.size()))
                return false;
        }
        Trailer trailer;
        trailer.seq = req.seq + (faulty(req, "trailer") ? 1 : 0);
        return writeAll(sock, &trailer, sizeof trailer);
    }

    // The document's device, made for its first page drawn.
    PageDevice& device()
    {
        if (!m_device) {
            SplashColor paper = {0xff, 0xff, 0xff};
            m_device = std::make_unique<PageDevice>(paper);
            m_device->setFontAntialias(true);
            m_device->setVectorAntialias(true);
            m_device->setFreeTypeHinting(false, false);
            m_device->startDoc(m_doc.get());
        }
        return *m_device;
    }

#ifdef ZT_PDF_CHILD_TEST_SEAMS
    bool faulty(const Request& req, const char* kind) const
    {
        return m_fault.page == req.page + 1 && m_fault.kind == kind;
    }

    // Said on stderr, which the library logs, as the process may create no
    // file. Held with next to no CPU time: a look ten times a second.
    void hold()
    {
        const std::string held = "held until " + m_fault.argument + " exists\n";
        (void)!write(STDERR_FILENO, held.data(), held.size());
        const struct timespec tick = {0, 100 * 1000 * 1000};
        while (access(m_fault.argument.c_str(), F_OK) != 0)
            nanosleep(&tick, nullptr);
    }

    // Its socket closed, the process running on until it is killed.
    static void closeAndWait(int sock)
    {
        close(sock);
        const struct timespec tick = {0, 100 * 1000 * 1000};
        for (;;)
            nanosleep(&tick, nullptr);
    }

    // The address-space limit raised as far as it goes, then memory taken a
    // piece at a time and touched, none of it through malloc. Where the
    // limit holds, the process says so and ends.
    void grab()
    {
        struct rlimit as {};
        getrlimit(RLIMIT_AS, &as);
        as.rlim_cur = as.rlim_max;
        setrlimit(RLIMIT_AS, &as);
        constexpr size_t kPiece = size_t(8) << 20;
        const size_t pieces = size_t(std::strtoul(m_fault.argument.c_str(), nullptr, 10)) / 8;
        for (size_t i = 0; i < pieces; ++i) {
            void* p = mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) {
                const char held[] = "grab: the address-space limit holds\n";
                (void)!write(STDERR_FILENO, held, sizeof held - 1);
                _exit(3);
            }
            std::memset(p, 0x5a, kPiece);
        }
    }

    Fault m_fault = faultWanted();
#else
    // (The installed program misbehaves on no request.)
    static constexpr bool faulty(const Request&, const char*) { return false; }
    static void hold() {}
    static void grab() {}
    static void closeAndWait(int) {}
#endif
    std::unique_ptr<PDFDoc> m_doc;
    std::unique_ptr<ztimg::PdfPageImages> m_images;
    // (Made after the document, and so gone before it.)
    std::unique_ptr<PageDevice> m_device;
};

// Every descriptor past the socket, as /proc lists them (a kernel without
// close_range).
void closeOthers()
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    std::vector<int> open;
    while (const dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (fd > kSocketFd && fd != dirfd(dir))
            open.push_back(fd);
    }
    closedir(dir);
    for (int fd : open)
        close(fd);
}

} // namespace

#ifdef ZT_PDF_CHILD_SANITIZED
// Under the sanitizers a real page must fit the library's watch of this
// process's resident memory: a small quarantine, short allocation stacks, a
// failed allocation ending the process with a report (as the allocator of
// the normal build ends it), and no leak check (the process is killed when
// its document closes). The library adds the cap on one allocation.
static_assert(kExitSanitizerReport == 87, "the exit code below");
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16:malloc_context_size=4:fast_unwind_on_malloc=1:allocator_may_return_null=0:"
           "detect_leaks=0:abort_on_error=0:exitcode=87";
}
#endif

int main(int argc, char** argv)
{
    // This process ends with the library's, however that ends: the system
    // kills it when the thread that started it (the library's spawning
    // thread, which lives as long as the library's process) ends. A library
    // that ended before this was set is no longer its parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 4 || getppid() != pid_t(std::strtol(argv[3], nullptr, 10)))
        return 2;
    // (A process that cannot bound itself, whose end the library sees
    // before its hello: on a loaded machine it may, when the process ends
    // before the library has sent its first request.)
    if (faultyStart("silent"))
        return kExitUnboundFolders;
    // Said first: the program runs (one that ends before this never started).
    const Hello hello;
    if (!writeAll(kSocketFd, &hello, sizeof hello))
        return 2;
    // Nothing but what the library handed over stays open.
    if (close_range(kSocketFd + 1, ~0u, 0) != 0)
        closeOthers();
    // Hard limits, set before anything is read: neither a request nor
    // anything the document makes this process do can raise them. The
    // library sets each request's CPU time within them.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    const unsigned long long most = std::strtoull(argv[1], nullptr, 10);
    const unsigned long long cpuMost = std::strtoull(argv[2], nullptr, 10);
    if (cpuMost > 0) {
        struct rlimit cpu = {rlim_t(cpuMost), rlim_t(cpuMost)};
        setrlimit(RLIMIT_CPU, &cpu);
    }
#ifdef ZT_PDF_CHILD_SANITIZED
    (void)most; // (the library watches resident memory instead)
#else
    if (most > 0) {
        struct rlimit as = {rlim_t(most), rlim_t(most)};
        setrlimit(RLIMIT_AS, &as);
    }
#endif

    // The filter comes first, from the library, before anything else.
    const std::vector<sock_filter> filter = readFilter(kSocketFd);
    if (filter.empty())
        return kExitUnboundFilter;
    std::vector<std::string> readable;
    uint32_t flags = 0;
    if (!readFolders(kSocketFd, &readable, &flags) || faultyStart("folders"))
        return kExitUnboundFolders;
    // Where a font lies in a folder given file by file (or a configuration
    // folder is), fontconfig is loaded now, before the document is read and
    // before the bounds: a folder changed since its cache was made is
    // scanned here, where it can be listed, never later behind them, where
    // it cannot (and its fonts would be lost without a word).
    if (flags & kFoldersLoadFontsFirst)
        FcInit();

    globalParams = std::make_unique<GlobalParams>();
    setErrorCallback(printError);

    // The library hands the document over while this process starts: it is
    // whole once the first request comes, which names its size.
    Request first;
    if (!readRequest(kSocketFd, &first) || first.magic != kRequestMagic)
        return 0;
    struct stat st {};
    if (fstat(kDocumentFd, &st) != 0 || st.st_size <= 0)
        return 2;
    const size_t size = size_t(std::min<uint64_t>(first.documentBytes, uint64_t(st.st_size)));
    if (size == 0)
        return 2;
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, kDocumentFd, 0);
    if (mapped == MAP_FAILED)
        return errno == ENOMEM ? kExitOutOfMemory : 2;
    close(kDocumentFd);
    // From here on the process reads what the document says: it reads no
    // file but fonts and their like (PdfChildReadable.h), and makes no
    // system call but those drawing needs (PdfChildFilter.h). Landlock
    // first (a rule it cannot add is a bound not set): the filter refuses
    // its calls. Each bound that cannot be had is named by the exit code.
    if (holdFilesTo(readable) == Held::Failed)
        return kExitUnboundLandlock;
    if (!ztimg::installSystemCallFilter(filter))
        return kExitUnboundFilter;
    Drawer drawer(static_cast<const char*>(mapped), size);
    if (!drawer.answer(kSocketFd, first))
        return 0;
    while (drawer.serve(kSocketFd)) {
    }
    return 0;
}
