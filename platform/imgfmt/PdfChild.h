// One PDF document's drawing process, seen from the library: the helper
// program rudUzUruRaz-pdf (PdfPageDrawer.cpp) found beside the library,
// started with an argument vector and only the descriptors it needs, asked
// for a page count, page boxes and pages drawn at a size the library chose.
//
//   library thread --request--> process: parse, check images, draw
//        |  waits, every few tens of ms reading the process's CPU time and
//        |  resident memory and asking whether the load is still wanted;
//        |  kills it past the road's limits or when nobody wants the page
//        <--reply: where the rows lie; read from there straight into the
//           page (or, where the system forbids that, sent), trailer--
//
// A process serves one road (a thumbnail, or a whole page) from the
// document's reading on: it is started under that road's limits, which it
// cannot raise (hard limits, set before it reads anything), and a request
// of the other road gets a process of its own. It runs in a session of its
// own; once it holds its document it makes only the system calls drawing
// needs (PdfChildFilter.h) and reads only fonts and their like
// (PdfChildReadable.h), and it dies with the program, however that ends.
// The document is the file itself, read-only, never a copy.
//
// Program-wide, a road has a fixed number of processes
// (ZT_IMGFMT_PDF_FULL_PROCESSES, ZT_IMGFMT_PDF_THUMBNAIL_PROCESSES): a
// document that needs one when all are taken ends the longest idle one of
// another document, or waits for one to become idle, so the processes
// together stay within those numbers times their road's memory limit,
// however many documents are open. Each process has one owner from its
// start to its reaping, a PdfProcess (PdfChildPlaces.h); the document holds
// it and asks it to end the process.
//
// A process that is killed, ends, answers other than asked, or says more
// than a request may (its messages) is gone: the request fails as damaged,
// with a warning naming the document, the page and the cause, and the next
// request starts a new one. A page box that is no number, or a page count
// past the document's bytes, is the document's and refused as damaged, with
// a warning. One that ends before its first word, or cannot bound itself
// (the warning names the bound), fails the request as such (the program
// cannot run here), never as a damaged document. One that ended
// while idle is replaced before the next request, which is drawn. No lock is
// held while a page is drawn, so one document's slow page never makes
// another's wait, but for a place when all are taken.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ZtImgFmt.h"

namespace ztimg {

namespace pdfchild {
struct Request;
struct Reply;
} // namespace pdfchild
class PdfProcess;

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

    // `name` names the document in the log (its file's path).
    explicit PdfChild(std::string name);
    ~PdfChild();
    PdfChild(const PdfChild&) = delete;
    PdfChild& operator=(const PdfChild&) = delete;

    // Takes the document and starts its process for `road`: the page count,
    // or CORRUPT, or UNSUPPORTED for a document locked by a password.
    ZtResult open(const std::vector<uint8_t>& bytes, Road road, uint32_t* pages);
    // The same for the first `size` bytes of the open file `file`, which the
    // process reads itself (a descriptor of its own is kept: the caller may
    // close `file`).
    ZtResult openFile(int file, uint64_t size, Road road, uint32_t* pages);
    // A page's crop box in points and its rotation (0, 90, 180, 270).
    ZtResult box(uint32_t page, Road road, double* width, double* height, int* rotate);
    // Draws page `page` at the scales into `image` (RGB, the size asked for,
    // made by the caller, filled or not), under the road's limits: on
    // success every row and its padding is written.
    ZtResult draw(uint32_t page, double xScale, double yScale, Road road, ZtImage image);

private:
    // Why a process is gone: ended (its status tells), stopped at a limit,
    // not wanted, flooding, or its socket closed while it ran on.
    enum class Stop { None, Cpu, Memory, Wall, Unwanted, Flood, Closed };
    struct Call;
    ZtResult openWith(Road road, uint32_t* pages);
    ZtResult spawn(Road road, Call& call);
    ZtResult acquire(Road road, Call& call);
    ZtResult opened(Road road);
    void release();
    ZtResult talk(pdfchild::Request& req, pdfchild::Reply* reply, Road road, Call& call, ZtImage rows);
    ZtResult ended(Call& call, Stop stop, const Limits& limits);
    ZtResult notStarted(Call& call);
    void stop();
    // False when the process said more than a request may: it is ended.
    bool readMessages(Call& call, bool last);

    std::string m_name;
    int m_document = -1; // the file, or the sealed memory file; read-only
    uint64_t m_documentBytes = 0;
    std::shared_ptr<PdfProcess> m_process; // none, or its owner
    Road m_road = Road::Full; // the road m_process serves
    double m_cpuBudget = 0;   // its hard CPU limit, in seconds
    uint32_t m_seq = 0;
    uint32_t m_pages = 0;
    std::string m_partial;  // of a message line
    uint64_t m_said = 0;    // bytes of messages in this request
};

} // namespace ztimg
