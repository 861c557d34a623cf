// Shared pieces of the image-format library: page views, the pixel budget,
// the reader and writer interfaces every format implements, and the output
// file that is renamed into place when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZtImgFmt.h"

namespace ztimg {

// A page's pixels as the writers see them (borrowed, origin top).
struct PageView {
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = 0;
    uint32_t stride = 0;
    uint32_t xDpi = 0;
    uint32_t yDpi = 0;
    const uint8_t* row(uint32_t y) const { return data + size_t(y) * stride; }
};

// A page's pixels owned by a writer's background job.
struct OwnedPage {
    std::vector<uint8_t> pixels;
    PageView view;
};

ZtResult viewOf(ZtImage image, PageView* view);
// Deep copy of the pixels (rows kept at the image's stride), into dst's
// buffer (whose capacity is reused).
ZtResult copyPage(const PageView& src, OwnedPage* dst);

// Bytes per row of the library's images (4-byte aligned).
uint32_t strideOf(uint32_t width, uint32_t type);
// ZT_RESULT_OK when an image of this size and type fits the budget.
ZtResult checkBudget(uint32_t width, uint32_t height, uint32_t type);
// A new zero-filled image, budget checked first; not `filled`, nothing in
// it is (padding neither), for a reader that writes every row whole.
ZtResult newImage(uint32_t width, uint32_t height, uint32_t type, ZtImage* image, bool filled = true);

uint32_t dpiFromPixelsPerMetre(uint32_t ppm);
uint32_t pixelsPerMetreFromDpi(uint32_t dpi);

// What the calling thread's loads ask (ZtImgFmt_SetThreadWanted), and
// whether its load is still wanted: asked by the waits a load may spend long
// in (PdfChild.cpp).
void setLoadWanted(ZtImgFmtWanted wanted, void* user);
bool loadStillWanted();
// The drawing processes made to end and not yet reaped, program-wide
// (ZtImgFmt_GetPdfProcessesEnding; PdfChildPlaces.cpp).
unsigned drawingProcessesEnding();

// Why the calling thread's reading call is failing, where more is known
// than its result (ZtImgFmt_GetThreadFailure): set where the cause is logged.
// `limit` is the limit passed, in its unit (0 for other causes).
void noteFailureCause(uint32_t cause, double limit = 0);

// Opens a regular file to be read whole (at most 2 GiB): a close-on-exec
// descriptor the caller closes, and its size.
ZtResult openWholeFile(const std::string& path, int* fd, uint64_t* size);
// Reads a whole file into memory.
ZtResult readFile(const std::string& path, std::vector<uint8_t>* out);

// What a thumbnail's decode may cost, whatever the page it makes: the
// decoder's own memory, and its work in 8 x 8 blocks visited (each scan's
// blocks, and the blocks of the pass that makes the rows): about five
// seconds' worth of a photo's scans, at about 100 ns a block (a block a
// scan skips costs far less). A camera's progressive photo visits each of
// its blocks about seven times, so its memory runs out first; a baseline
// page within the page budget visits at most 24 Mi. A page past either is
// refused as too large for a thumbnail; its full load is held to the page
// budget alone.
constexpr uint64_t kThumbDecoderBytes = uint64_t(500) << 20;
constexpr uint64_t kThumbBlockVisits = uint64_t(48) << 20;

// Quality clamped to what the JPEG encoder takes, 1..100: 0 asks for the
// lowest quality, never for a default.
uint32_t clampQuality(uint32_t q);

// Hands out a new reader or writer once its own opening step, open(obj),
// succeeded; a failed one is destroyed here.
template <typename T, typename Base, typename Open>
ZtResult handOut(std::unique_ptr<T> obj, Open open, std::unique_ptr<Base>* out)
{
    ZtResult r = open(*obj);
    if (r == ZT_RESULT_OK)
        *out = std::move(obj);
    return r;
}

// ----------------------------------------------------------------- readers

struct PageProbe {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = 0; // native ZT_IMAGE_TYPE_*
    uint32_t xDpi = 0;
    uint32_t yDpi = 0;
};

class PageReader {
public:
    virtual ~PageReader() = default;
    virtual uint32_t fmtType() const = 0;
    virtual uint32_t pageCount() const = 0;
    // Size and native type of a page, without decoding its pixels.
    virtual ZtResult probe(uint32_t index, PageProbe* probe) = 0;
    // Decodes a page into a new image of its native type, dpi set.
    virtual ZtResult decode(uint32_t index, ZtImage* image) = 0;
    // As decode, but a format that can decode at a reduced size cheaply
    // (JPEG, PDF) may return a smaller image whose longer side is still at
    // least `minSide` pixels. Others decode at full size.
    virtual ZtResult decodeReduced(uint32_t index, uint32_t minSide, ZtImage* image)
    {
        (void)minSide;
        return decode(index, image);
    }
};

// Loads one page through a reader: probe, budget for native and requested
// type, decode, convert.
// `minSide` non-zero allows a reduced decode (PageReader::decodeReduced);
// `info` still describes the page as stored.
ZtResult loadPage(PageReader& reader, uint32_t index, ZtImgFmtLoadInfo* info, uint32_t type, uint32_t origin,
                  ZtImage* image, uint32_t minSide = 0);

// Readers over a whole file's bytes (the reader keeps them).
ZtResult openJpegReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out);
ZtResult openPngReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out);
ZtResult openBmpReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out);
ZtResult openGifReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out);
ZtResult openOfdReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out);
ZtResult openPdfPageReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out);
// `thumbnail`: the reader serves thumbnails (its document is read under
// their limits).
ZtResult openPdfPageReaderFile(const std::string& path, std::unique_ptr<PageReader>* out, bool thumbnail = false);
// A PDF reader only for a file whose content starts like a PDF: any other
// gives ZT_RESULT_UNSUPPORTED.
ZtResult openPdfPageReaderByContent(const std::string& path, std::unique_ptr<PageReader>* out);
// TIFF reads from a file descriptor (pages are read on demand) or memory.
class TiffFile;
ZtResult openTiffReaderFile(const std::string& path, std::unique_ptr<PageReader>* out);
ZtResult openTiffReaderMemory(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out);
// A reader for a format type (never UNKNOWN).
ZtResult openReader(const std::string& path, uint32_t fmtType, std::unique_ptr<PageReader>* out,
                    bool thumbnail = false);
ZtResult openReaderMemory(std::vector<uint8_t>&& bytes, uint32_t fmtType, std::unique_ptr<PageReader>* out);

// TIFF page tags for ZtImgFmt_LoadImageFromTiffReader.
ZtResult tiffPageInfo(PageReader& reader, uint32_t index, ZtTiffLoadInfo* info);

// PDF rendering at a chosen scale.
ZtResult pdfRender(PageReader& reader, uint32_t index, double xScale, double yScale, uint32_t type,
                   ZtImage* image);

// ------------------------------------------------------------ JPEG claims

// What a JPEG stream's coded data can fill, learnt from its markers alone:
// the page its frame header claims, and the bytes of entropy-coded data its
// scans really hold. Comment, application and table segments, fill bytes,
// stuffing and restart markers are not coded data, so padding a file with
// them adds nothing here. Fed the stream in pieces of any size (a PDF image
// is read through its filters); it stops at the end of image.
class JpegScanCounter {
public:
    // Takes the next bytes; false once the end of image has come (the rest
    // is not looked at) or `enough` coded bytes are counted (0: no limit).
    bool feed(const uint8_t* p, size_t n);
    void stopAt(uint64_t enough) { m_enough = enough; }

    bool hasFrame() const { return m_frame; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    bool arithmetic() const { return m_arith; }
    // 8 x 8 blocks of all components of the claimed page, as libjpeg
    // counts them.
    uint64_t blocks() const { return m_blocks; }
    uint64_t codedBytes() const { return m_coded; }
    bool ended() const { return m_state == State::End; }

private:
    enum class State { Marker, Code, LengthHigh, LengthLow, Segment, Scan, ScanFF, End };
    void segmentDone();
    State m_state = State::Marker;
    uint8_t m_code = 0;
    uint32_t m_length = 0; // bytes of the segment still to come
    std::vector<uint8_t> m_segment; // the frame and scan headers, kept
    bool m_keep = false;
    bool m_frame = false;
    bool m_arith = false;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint64_t m_blocks = 0;
    uint64_t m_coded = 0;
    uint64_t m_enough = 0;
};

// Whether coded data of `codedBytes` can fill a page of `blocks` blocks of
// `pixels` pixels: every block is coded in at least one bit with Huffman
// codes. Arithmetic coding takes a plain block in far less than a bit, so an
// arithmetic-coded page up to the pixels of an A4 sheet at 600 dpi is taken
// whatever its data holds (it costs what a whole page that size costs).
bool jpegDataCanFill(uint64_t blocks, uint64_t pixels, bool arithmetic, uint64_t codedBytes);

// ---------------------------------------------------------------- encoders

// In-memory encoders used by several containers.
ZtResult encodeJpeg(const PageView& page, uint32_t quality, std::vector<uint8_t>* out);
ZtResult encodePng(const PageView& page, std::vector<uint8_t>* out);
ZtResult encodeG4(const PageView& page, std::vector<uint8_t>* out);

// Whether a JPEG file's bytes are what encodeJpeg would write for its pixels
// at `quality` in all that matters: baseline, 8-bit, grey or YCbCr colour,
// the quantisation tables of that quality, one scan and nothing after the
// end of image. *keep tells; *probe describes the page as the reader would
// load it. CORRUPT when the header cannot be read, TOO_LARGE past the budget.
ZtResult jpegKeepable(const std::vector<uint8_t>& bytes, uint32_t quality, PageProbe* probe, bool* keep);

// A JPEG file going into a document as it is.
struct KeptJpeg {
    std::vector<uint8_t> bytes;
    PageProbe probe;
};

// ---------------------------------------------------------------- writers

// A file written under a temporary name beside the target and renamed over
// it by commit(); destroyed uncommitted, it removes the temporary file. The
// base library's atomic save (ZtBase_OpenSaveFile) does the work, so every
// writer keeps what the target was and follows links by the same rule.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    ZtResult open(const std::string& target);
    int fd() const { return m_fd; }
    const std::string& tempPath() const { return m_temp; }
    // Closes the descriptor and renames into place.
    ZtResult commit();
    ZtResult writeAll(const void* data, size_t size);
    uint64_t written() const { return m_written; }
    // Cuts the temporary file back to `size` bytes.
    ZtResult truncate(uint64_t size);

private:
    ZtSaveFile m_file = nullptr;
    std::string m_temp;
    int m_fd = -1;
    uint64_t m_written = 0;
};

struct SaveOptions {
    uint32_t jpegQuality = ZT_IMGFMT_DEFAULT_JPEG_QUALITY;
    uint32_t tiffCompression = ZT_IMGFMT_DEFAULT_TIFF_COMPRESSION;
    uint32_t tiffJpegQuality = ZT_IMGFMT_DEFAULT_TIFF_JPEG_QUALITY;
    // TIFF writer resolution override (unit 0 = the page's own dpi).
    uint16_t resolutionUnit = 0;
    float xResolution = 0;
    float yResolution = 0;
};

SaveOptions optionsFrom(const ZtImgFmtSaveInfo* info);

class PageWriter {
public:
    virtual ~PageWriter() = default;
    // Appends a page. The view is only valid during the call.
    virtual ZtResult addPage(const PageView& page, const SaveOptions& options) = 0;
    // Completes the file and renames it into place.
    virtual ZtResult finish() = 0;
    // After a page failed: takes back what that page left, completes the
    // file with the pages that were whole before it (*pages of them) and
    // renames it into place. A format that cannot take a page back finishes
    // as finish() does: after a failed page that is the page's error, with
    // the target left as it was.
    virtual ZtResult finishWhole(uint32_t* pages)
    {
        const ZtResult r = finish();
        *pages = r == ZT_RESULT_OK ? this->pages() : 0;
        return r;
    }
    virtual uint32_t pages() const = 0;
    // Pages whose bytes are in the file whole, or (a format written at its
    // end) coded and kept whole for it. After a failure, the page with this
    // index (from 0) is the one that failed.
    virtual uint32_t wholePages() const { return pages(); }
    // Writes the pages whose background coding is done, without waiting
    // for the others: the first failure so far.
    virtual ZtResult takeCoded() { return ZT_RESULT_OK; }
    // As addPage, for a page the writer now owns: a writer that codes in
    // the background codes straight from it (no copy) and destroys it when
    // done; otherwise it is coded as addPage does and destroyed.
    virtual ZtResult addOwnedPage(ZtImage image, const SaveOptions& options)
    {
        std::unique_ptr<ZtImageObj, ZtResult (*)(ZtImage)> hold(image, ZtBase_DestroyImage);
        PageView view;
        ZtResult r = viewOf(image, &view);
        return r == ZT_RESULT_OK ? addPage(view, options) : r;
    }
    // Whether the format holds JPEG-coded pages that addKeptJpeg takes.
    virtual bool keepsJpeg() const { return false; }
    // Appends a JPEG file's bytes unchanged as the next page (after the
    // pages before it, whatever is still being coded).
    virtual ZtResult addKeptJpeg(KeptJpeg&& page)
    {
        (void)page;
        return ZT_RESULT_UNSUPPORTED;
    }
    // Code every page on the calling thread, so each page's own result is
    // final when addPage returns: for one-shot saves (nothing to overlap)
    // and for the TIFF writer calls, whose callers go by that result.
    virtual void synchronous() {}
};

ZtResult openWriter(const std::string& path, uint32_t fmtType, std::unique_ptr<PageWriter>* out);
ZtResult openJpegWriter(const std::string& path, std::unique_ptr<PageWriter>* out);
ZtResult openPngWriter(const std::string& path, std::unique_ptr<PageWriter>* out);
ZtResult openBmpWriter(const std::string& path, std::unique_ptr<PageWriter>* out);
ZtResult openTiffWriter(const std::string& path, std::unique_ptr<PageWriter>* out);
ZtResult openGifWriter(const std::string& path, std::unique_ptr<PageWriter>* out);
ZtResult openPdfWriter(const std::string& path, std::unique_ptr<PageWriter>* out);
ZtResult openOfdWriter(const std::string& path, std::unique_ptr<PageWriter>* out);

// TIFF compression a page gets for a requested tag value.
uint16_t tiffCompressionFor(uint32_t requested, uint32_t pageType);

// Number of background encoding jobs a writer may keep in flight.
unsigned parallelJobs();

// Page buffers of a writer's background jobs, reused from page to page: a
// fresh allocation of a full page costs more in page faults than the copy.
class BufferPool {
public:
    std::vector<uint8_t> take();
    void give(std::vector<uint8_t>&& buffer);

private:
    std::vector<std::vector<uint8_t>> m_free;
};

} // namespace ztimg
