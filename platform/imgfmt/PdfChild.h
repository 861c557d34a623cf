// One PDF document's drawing process, seen from the library: the helper
// program rudUzUruRaz-pdf (PdfPageDrawer.cpp) found beside the library,
// started with an argument vector and only the descriptors it needs, asked
// for a page count, page boxes and pages drawn at a size the library chose.
//
//   library thread --request--> process: parse, check images, draw
//        |  waits, every few tens of ms reading the process's CPU time and
//        |  resident memory; kills it past the road's limits
//        <--reply: where the rows lie; read from there straight into the
//           page (or, where the system forbids that, sent), trailer--
//
// The operating system holds the process to each request's limits as well
// (address space, CPU time, set by the process itself). A process that is
// killed, ends, or answers other than asked is gone: the request fails as
// damaged, with a warning naming the page and the limit, and the next
// request starts a new one. Nothing here is shared between documents, so
// one document's slow page never makes another's wait.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ZtImgFmt.h"

namespace ztimg {

namespace pdfchild {
struct Request;
struct Reply;
} // namespace pdfchild

class PdfChild {
public:
    // Which load a request serves: a thumbnail, or a whole page.
    enum class Road { Thumbnail, Full };
    struct Limits {
        double cpuSeconds;
        uint64_t memoryMiB;
    };
    // The road's limits: 5 s and 500 MiB for a thumbnail, 30 s and the
    // image budget for a whole page; lowered by ZT_IMGFMT_PDF_LIMITS (see
    // the source).
    static Limits limitsOf(Road road);

    PdfChild() = default;
    ~PdfChild();
    PdfChild(const PdfChild&) = delete;
    PdfChild& operator=(const PdfChild&) = delete;

    // Takes the document and starts its process: the page count, or
    // CORRUPT, or UNSUPPORTED for a document locked by a password.
    ZtResult open(const std::vector<uint8_t>& bytes, uint32_t* pages);
    // The same for the first `size` bytes of the open file `file` (read
    // from its start; the caller keeps and closes it).
    ZtResult openFile(int file, uint64_t size, uint32_t* pages);
    // A page's crop box in points and its rotation (0, 90, 180, 270).
    ZtResult box(uint32_t page, double* width, double* height, int* rotate);
    // Draws page `page` at the scales into `image` (RGB, the size asked for,
    // made by the caller, filled or not), under the road's limits: on
    // success every row and its padding is written.
    ZtResult draw(uint32_t page, double xScale, double yScale, Road road, ZtImage image);

private:
    enum class Stop { None, Cpu, Memory, Wall };
    struct Call;
    template <typename Fill>
    ZtResult openWith(Fill fill, uint32_t* pages);
    ZtResult spawn(Road road);
    ZtResult start(Road road);
    ZtResult opened(Road road);
    ZtResult exchange(pdfchild::Request& req, pdfchild::Reply* reply, Road road, int page, ZtImage rows);
    ZtResult ended(Call& call, Stop stop, const Limits& limits);
    void stop();
    void readMessages(Call& call, bool last);

    int m_document = -1; // the sealed memory file, read-only
    int m_socket = -1;
    int m_messages = -1;
    pid_t m_pid = -1;
    uint64_t m_startedMiB = 0; // the memory limit the process was started with
    uint32_t m_seq = 0;
    uint32_t m_pages = 0;
    std::string m_partial; // of a message line
};

} // namespace ztimg
