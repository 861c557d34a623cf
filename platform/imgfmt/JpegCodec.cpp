// JPEG through libjpeg-turbo. Errors leave through longjmp from the error
// manager, so the frames between setjmp and the library hold no C++ objects
// with destructors.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include <jpeglib.h>
#include <jerror.h>

#include "ImgFmtInternal.h"
#include "WriterSupport.h"

namespace ztimg {
namespace {

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool truncated;
    bool warned; // any complaint at all about the data
};

void onError(j_common_ptr cinfo)
{
    ErrorMgr* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
    longjmp(e->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level)
{
    // Messages are never printed; a stream that ends early is an error,
    // whether the bytes run out or a marker (an end of image) comes before
    // the rows the header claims.
    ErrorMgr* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
    if (level < 0)
        e->warned = true;
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        e->truncated = true;
}

void initErrors(ErrorMgr* e)
{
    jpeg_std_error(&e->pub);
    e->pub.error_exit = onError;
    e->pub.emit_message = onMessage;
    e->pub.output_message = [](j_common_ptr) {};
    e->truncated = false;
    e->warned = false;
}

// 8 x 8 blocks of all components of the page, as libjpeg counts them.
uint64_t blocksOf(const jpeg_decompress_struct& cinfo)
{
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    return blocks;
}

// Every block of every component is coded at least once, and with Huffman
// codes in at least one bit (no code is shorter): coded data of fewer bits
// than the page has blocks cannot fill that page. Only the scans' coded
// bytes count, never the file's size, which comment or application segments
// (zeros, say) inflate at no cost. Refused before any work, since a file
// with several scans would otherwise have libjpeg fill a coefficient buffer
// as large as the claimed page first.
// Arithmetic coding takes a plain block in far less than a bit: a blank
// page of any size codes in about a hundred bytes, and a small file whose
// header claims a larger page decodes just as silently (the decoder makes
// up the rest from zeros, and zero bytes in the data do the same). Nothing
// in the data tells the two apart, so the page's size must: one up to an A4
// sheet at 600 dpi is taken as it comes (it costs what a whole page that
// size costs), a larger one is held to the bound of a bit a block
// (jpegDataCanFill).
bool dataCanFill(const jpeg_decompress_struct& cinfo, const std::vector<uint8_t>& bytes)
{
    const uint64_t blocks = blocksOf(cinfo);
    const uint64_t pixels = uint64_t(cinfo.image_width) * cinfo.image_height;
    JpegScanCounter scans;
    // (Counting stops once the data is known to be enough.)
    scans.stopAt((blocks + 7) / 8);
    scans.feed(bytes.data(), bytes.size());
    return jpegDataCanFill(blocks, pixels, cinfo.arith_code, scans.codedBytes());
}

// ------------------------------------------------------------------ reading

// What a decode may spend: the decoder's memory (0: libjpeg's own default,
// no bound) and its work in blocks visited (0: no bound).
struct DecodeBudget {
    uint64_t memoryBytes;
    uint64_t blockVisits;
};

// Counts a decode's work as libjpeg does it. A file of several scans is
// read whole into the coefficients first, one row of 8 x 8 blocks (of the
// scan's components) at a time, and the monitor is called before each
// step: each call is counted as a row of the current scan, so a scan that
// codes nothing (an end-of-band run covers a whole scan in a few bits)
// still costs what libjpeg spends on it. The pass that makes the rows
// visits every block once more; it is counted up front.
struct WorkMonitor {
    jpeg_progress_mgr pub;
    ErrorMgr* err;
    uint64_t visits;
    uint64_t limit; // 0: no limit
    bool reading;   // still reading scans into the coefficients
    bool over;      // stopped for passing the limit
};

void onProgress(j_common_ptr common)
{
    j_decompress_ptr cinfo = reinterpret_cast<j_decompress_ptr>(common);
    WorkMonitor* m = reinterpret_cast<WorkMonitor*>(cinfo->progress);
    if (!m->reading)
        return;
    // One step reads one row of MCUs of a scan of several components, or
    // as many rows of blocks of a scan of one component as its vertical
    // sampling factor (an MCU is then one block).
    uint64_t rowBlocks = uint64_t(cinfo->MCUs_per_row) * cinfo->blocks_in_MCU;
    if (cinfo->comps_in_scan == 1)
        rowBlocks *= cinfo->cur_comp_info[0]->v_samp_factor;
    m->visits += rowBlocks;
    if (m->limit && m->visits > m->limit) {
        m->over = true;
        longjmp(m->err->jump, 1);
    }
}

class JpegReader final : public PageReader {
public:
    explicit JpegReader(std::vector<uint8_t>&& bytes) : m_bytes(std::move(bytes)) {}
    uint32_t fmtType() const override { return ZT_IMGFMT_TYPE_JPEG; }
    uint32_t pageCount() const override { return 1; }
    ZtResult probe(uint32_t, PageProbe* probe) override
    {
        *probe = m_probe;
        return ZT_RESULT_OK;
    }
    ZtResult decode(uint32_t, ZtImage* image) override;
    ZtResult decodeReduced(uint32_t, uint32_t minSide, ZtImage* image) override;
    ZtResult readHeader();

private:
    std::vector<uint8_t> m_bytes;
    PageProbe m_probe;
};

uint32_t densityDpi(unsigned unit, unsigned density)
{
    if (unit == 1)
        return density;
    if (unit == 2)
        return uint32_t(density * 2.54 + 0.5);
    return 0;
}

// What a read header says of the page: its size, grey or colour, density.
PageProbe probeOf(const jpeg_decompress_struct& cinfo)
{
    PageProbe probe;
    probe.width = cinfo.image_width;
    probe.height = cinfo.image_height;
    probe.type = cinfo.jpeg_color_space == JCS_GRAYSCALE ? ZT_IMAGE_TYPE_GRAY : ZT_IMAGE_TYPE_RGB;
    probe.xDpi = densityDpi(cinfo.density_unit, cinfo.X_density);
    probe.yDpi = densityDpi(cinfo.density_unit, cinfo.Y_density);
    return probe;
}

ZtResult JpegReader::readHeader()
{
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    initErrors(&err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return ZT_RESULT_CORRUPT;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, m_bytes.data(), static_cast<unsigned long>(m_bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    m_probe = probeOf(cinfo);
    const bool canFill = dataCanFill(cinfo, m_bytes);
    jpeg_destroy_decompress(&cinfo);
    // (A page past the budget is refused as too large when it is loaded.)
    if (!canFill && checkBudget(m_probe.width, m_probe.height, m_probe.type) == ZT_RESULT_OK)
        return ZT_RESULT_CORRUPT;
    return ZT_RESULT_OK;
}

// The largest DCT reduction (1/8, 1/4, 1/2) whose longer side still has at
// least `minSide` pixels; 1 when none does or `minSide` is 0 (full size).
unsigned reductionFor(uint32_t width, uint32_t height, uint32_t minSide)
{
    if (minSide == 0)
        return 1;
    const uint32_t longer = width > height ? width : height;
    for (unsigned denom : {8u, 4u, 2u}) {
        if ((longer + denom - 1) / denom >= minSide)
            return denom;
    }
    return 1;
}

// Output size of a decode at 1/denom (libjpeg rounds up).
void reducedSize(uint32_t width, uint32_t height, unsigned denom, uint32_t* outW, uint32_t* outH)
{
    *outW = (width + denom - 1) / denom;
    *outH = (height + denom - 1) / denom;
}

// The pixel loop of decode(); kept apart so that decode's frame holds no C++
// objects across setjmp. `denom` decodes at 1/denom of the stored size (the
// image must have that size). Past its budget the decode stops with
// ZT_RESULT_TOO_LARGE.
ZtResult decodeInto(const uint8_t* bytes, size_t size, ZtByte* pixels, uint32_t stride, uint32_t type,
                    unsigned char* cmykRow, unsigned denom, uint32_t outWidth, uint32_t outHeight,
                    const DecodeBudget& budget)
{
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    initErrors(&err);
    cinfo.err = &err.pub;
    WorkMonitor work{};
    work.pub.progress_monitor = onProgress;
    work.err = &err;
    work.limit = budget.blockVisits;
    if (setjmp(err.jump)) {
        // libjpeg has no backing store: past its memory bound it stops
        // before allocating what would not fit.
        const bool tooLarge = work.over || err.pub.msg_code == JERR_NO_BACKING_STORE;
        jpeg_destroy_decompress(&cinfo);
        return tooLarge ? ZT_RESULT_TOO_LARGE : ZT_RESULT_CORRUPT;
    }
    jpeg_create_decompress(&cinfo);
    // Files of several scans keep every coefficient of the page in memory
    // (128 bytes a block, twice a grey page's pixels): bound it, whatever
    // size the header claims.
    cinfo.mem->max_memory_to_use = long(budget.memoryBytes);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.progress = &work.pub;
    work.visits = blocksOf(cinfo);
    if (work.limit && work.visits > work.limit) {
        jpeg_destroy_decompress(&cinfo);
        return ZT_RESULT_TOO_LARGE;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (type == ZT_IMAGE_TYPE_GRAY)
        cinfo.out_color_space = JCS_GRAYSCALE;
    else if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else
        cinfo.out_color_space = JCS_RGB;
    if (cmyk && !cmykRow) {
        jpeg_destroy_decompress(&cinfo);
        return ZT_RESULT_NO_MEMORY;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_width != outWidth || cinfo.output_height != outHeight) {
        jpeg_destroy_decompress(&cinfo);
        return ZT_RESULT_CORRUPT;
    }
    work.reading = true;
    jpeg_start_decompress(&cinfo);
    work.reading = false;
    // Adobe writes CMYK inverted.
    const bool inverted = cinfo.saw_Adobe_marker;
    // The data's end stops the loop in every colour space: past it libjpeg
    // would make up every remaining row of a page the file only claims.
    while (cinfo.output_scanline < cinfo.output_height && !err.truncated) {
        ZtByte* row = pixels + size_t(cinfo.output_scanline) * stride;
        JSAMPROW rows[1] = {cmyk ? cmykRow : row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            break;
        if (!cmyk)
            continue;
        for (uint32_t x = 0; x < cinfo.output_width; ++x) {
            unsigned c = cmykRow[4 * x], m = cmykRow[4 * x + 1], y = cmykRow[4 * x + 2], k = cmykRow[4 * x + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            row[3 * x] = ZtByte(c * k / 255);
            row[3 * x + 1] = ZtByte(m * k / 255);
            row[3 * x + 2] = ZtByte(y * k / 255);
        }
    }
    if (err.truncated || cinfo.output_scanline < cinfo.output_height) {
        jpeg_destroy_decompress(&cinfo);
        return ZT_RESULT_CORRUPT;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return err.truncated ? ZT_RESULT_CORRUPT : ZT_RESULT_OK;
}

ZtResult JpegReader::decode(uint32_t, ZtImage* image)
{
    return decodeReduced(0, 0, image);
}

ZtResult JpegReader::decodeReduced(uint32_t, uint32_t minSide, ZtImage* image)
{
    const unsigned denom = reductionFor(m_probe.width, m_probe.height, minSide);
    uint32_t width = 0, height = 0;
    reducedSize(m_probe.width, m_probe.height, denom, &width, &height);
    ZtImage img = nullptr;
    ZtResult r = newImage(width, height, m_probe.type, &img);
    if (r != ZT_RESULT_OK)
        return r;
    ZtByte* pixels = nullptr;
    ZtImageInfo info{};
    ZtBase_GetImageData(img, &pixels);
    ZtBase_GetImageInfo(img, &info);
    std::vector<unsigned char> cmykRow;
    try {
        cmykRow.resize(size_t(m_probe.width) * 4);
    } catch (...) {
        ZtBase_DestroyImage(img);
        return ZT_RESULT_NO_MEMORY;
    }
    // A thumbnail gets the thumbnail's budget, a full load the page's.
    const DecodeBudget budget = minSide ? DecodeBudget{kThumbDecoderBytes, kThumbBlockVisits}
                                        : DecodeBudget{ZT_IMAGE_MAX_BYTES, 0};
    r = decodeInto(m_bytes.data(), m_bytes.size(), pixels, info.widthStep, m_probe.type, cmykRow.data(), denom, width,
                   height, budget);
    if (r != ZT_RESULT_OK) {
        ZtBase_DestroyImage(img);
        return r;
    }
    // A reduced page keeps its physical size: its resolution is reduced too.
    ZtBase_SetImageDpi(img, m_probe.xDpi / denom, m_probe.yDpi / denom);
    *image = img;
    return ZT_RESULT_OK;
}

// ------------------------------------------------------------------ writing

struct VectorDest {
    jpeg_destination_mgr pub;
    std::vector<uint8_t>* out;
    bool failed;
};

constexpr size_t kDestChunk = 256 * 1024;

void destInit(j_compress_ptr cinfo)
{
    VectorDest* d = reinterpret_cast<VectorDest*>(cinfo->dest);
    try {
        d->out->resize(kDestChunk);
    } catch (...) {
        d->failed = true;
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    d->pub.next_output_byte = d->out->data();
    d->pub.free_in_buffer = d->out->size();
}

boolean destEmpty(j_compress_ptr cinfo)
{
    VectorDest* d = reinterpret_cast<VectorDest*>(cinfo->dest);
    size_t used = d->out->size();
    try {
        d->out->resize(used + used / 2 + kDestChunk);
    } catch (...) {
        d->failed = true;
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    d->pub.next_output_byte = d->out->data() + used;
    d->pub.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void destTerm(j_compress_ptr cinfo)
{
    VectorDest* d = reinterpret_cast<VectorDest*>(cinfo->dest);
    d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

ZtResult encodeRows(const PageView& page, uint32_t quality, std::vector<uint8_t>* out, unsigned char* greyRow)
{
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    initErrors(&err);
    cinfo.err = &err.pub;
    VectorDest dest;
    dest.out = out;
    dest.failed = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return dest.failed ? ZT_RESULT_NO_MEMORY : ZT_RESULT_FAIL;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = destInit;
    dest.pub.empty_output_buffer = destEmpty;
    dest.pub.term_destination = destTerm;
    cinfo.dest = &dest.pub;
    cinfo.image_width = page.width;
    cinfo.image_height = page.height;
    switch (page.type) {
    case ZT_IMAGE_TYPE_BW:
    case ZT_IMAGE_TYPE_GRAY:
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case ZT_IMAGE_TYPE_RGB:
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        break;
    default:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_RGBX; // the alpha byte is skipped
        break;
    }
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, int(quality), TRUE);
    if (page.xDpi > 0 && page.yDpi > 0 && page.xDpi <= 65535 && page.yDpi <= 65535) {
        cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(page.xDpi);
        cinfo.Y_density = UINT16(page.yDpi);
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = page.row(cinfo.next_scanline);
        JSAMPROW rows[1];
        if (page.type == ZT_IMAGE_TYPE_BW) {
            for (uint32_t x = 0; x < page.width; ++x)
                greyRow[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            rows[0] = greyRow;
        } else {
            rows[0] = const_cast<JSAMPROW>(src);
        }
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return ZT_RESULT_OK;
}

// ------------------------------------------------------- bytes kept as they are

// The quantisation tables (natural order) that encodeJpeg writes at a quality:
// [0] for the first component, [1] for the others.
bool referenceTables(uint32_t quality, uint16_t tables[2][DCTSIZE2])
{
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    initErrors(&err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, int(quality), TRUE);
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < DCTSIZE2; ++k)
            tables[t][k] = cinfo.quant_tbl_ptrs[t]->quantval[k];
    jpeg_destroy_compress(&cinfo);
    return true;
}

// What the header says, read by libjpeg as the decoder reads it.
struct KeepHeader {
    bool ok = false;
    bool keep = false;
    PageProbe probe;
};

KeepHeader readKeepHeader(const uint8_t* bytes, size_t size, const uint16_t ref[2][DCTSIZE2])
{
    KeepHeader h;
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    initErrors(&err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return h;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    h.ok = true;
    h.probe = probeOf(cinfo);
    // (Baseline itself, SOF0, is the marker walk's to check.)
    bool keep = !cinfo.progressive_mode && !cinfo.arith_code && cinfo.data_precision == 8;
    // Grey, or YCbCr as every reader of the document takes three components
    // without a marker saying otherwise (ids 1, 2, 3, no Adobe "no transform").
    if (cinfo.num_components == 1) {
        keep = keep && cinfo.jpeg_color_space == JCS_GRAYSCALE;
    } else if (cinfo.num_components == 3) {
        keep = keep && cinfo.jpeg_color_space == JCS_YCbCr && cinfo.comp_info[0].component_id == 1 &&
               cinfo.comp_info[1].component_id == 2 && cinfo.comp_info[2].component_id == 3 &&
               !(cinfo.saw_Adobe_marker && cinfo.Adobe_transform == 0);
    } else {
        keep = false;
    }
    for (int c = 0; keep && c < cinfo.num_components; ++c) {
        const int no = cinfo.comp_info[c].quant_tbl_no;
        const JQUANT_TBL* tbl = (no >= 0 && no < NUM_QUANT_TBLS) ? cinfo.quant_tbl_ptrs[no] : nullptr;
        if (!tbl) {
            keep = false;
            break;
        }
        for (int k = 0; k < DCTSIZE2 && keep; ++k)
            keep = tbl->quantval[k] == ref[c == 0 ? 0 : 1][k];
    }
    h.keep = keep;
    jpeg_destroy_decompress(&cinfo);
    return h;
}

// The marker structure: SOI, marker segments, exactly one scan (holding every
// component, as a baseline encoder writes), and EOI as the last two bytes.
bool oneScanToTheEnd(const uint8_t* b, size_t n)
{
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    size_t i = 2;
    int components = -1; // from the frame header
    for (;;) {
        if (i >= n || b[i] != 0xFF)
            return false;
        while (i < n && b[i] == 0xFF) // fill bytes
            ++i;
        if (i >= n)
            return false;
        const uint8_t m = b[i++];
        const bool segment = m == 0xC0 || m == 0xC4 || m == 0xDB || m == 0xDD || m == 0xFE ||
                             (m >= 0xE0 && m <= 0xEF) || m == 0xDA;
        if (!segment || i + 2 > n)
            return false;
        const size_t len = (size_t(b[i]) << 8) | b[i + 1];
        if (len < 2 || i + len > n)
            return false;
        if (m == 0xC0 && len > 7)
            components = b[i + 7];
        const bool allInScan = m == 0xDA && len > 2 && int(b[i + 2]) == components;
        i += len;
        if (m != 0xDA)
            continue;
        if (!allInScan)
            return false;
        // Entropy-coded data: only stuffed zeros and restart markers until
        // the end of image.
        for (;;) {
            const void* ff = std::memchr(b + i, 0xFF, n - i);
            if (!ff)
                return false;
            i = size_t(static_cast<const uint8_t*>(ff) - b) + 1;
            while (i < n && b[i] == 0xFF)
                ++i;
            if (i >= n)
                return false;
            const uint8_t e = b[i++];
            if (e == 0x00 || (e >= 0xD0 && e <= 0xD7))
                continue;
            return e == 0xD9 && i == n;
        }
    }
}

// The file's bytes fed to libjpeg a little at a time: the decoder then reads
// every code through its careful path, which reports a bad code, where its
// fast path (taken while a long stretch of data is at hand) reads one as a
// zero without a word.
struct ChunkSource {
    jpeg_source_mgr pub;
    const uint8_t* next;
    const uint8_t* end;
};

// (Below the 512 bytes for each block of an MCU that the fast path wants.)
constexpr size_t kCheckChunk = 256;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void chunkInit(j_decompress_ptr) {}

boolean chunkFill(j_decompress_ptr cinfo)
{
    ChunkSource* s = reinterpret_cast<ChunkSource*>(cinfo->src);
    if (s->next >= s->end) {
        // Past the end: an end of image as any source makes up, with its
        // warning.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->pub.next_input_byte = kEndOfImage;
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    const size_t n = std::min(kCheckChunk, size_t(s->end - s->next));
    s->pub.next_input_byte = s->next;
    s->pub.bytes_in_buffer = n;
    s->next += n;
    return TRUE;
}

void chunkSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    while (size_t(count) > cinfo->src->bytes_in_buffer) {
        count -= long(cinfo->src->bytes_in_buffer);
        chunkFill(cinfo);
    }
    cinfo->src->next_input_byte += count;
    cinfo->src->bytes_in_buffer -= size_t(count);
}

void chunkTerm(j_decompress_ptr) {}

// Whether the coded data decodes to the page's last block without a single
// complaint (data cut short, a marker before the last row, a bad code, a
// restart marker out of order, anything). Decoded at 1/8 and in grey: each
// block's inverse transform is then its DC alone and no colour is made, but
// every code of every component is still read. `row` holds one output row.
bool decodesWhole(const uint8_t* bytes, size_t size, unsigned char* row)
{
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    initErrors(&err);
    cinfo.err = &err.pub;
    ChunkSource src;
    src.pub.init_source = chunkInit;
    src.pub.fill_input_buffer = chunkFill;
    src.pub.skip_input_data = chunkSkip;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = chunkTerm;
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    src.next = bytes;
    src.end = bytes + size;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.src = &src.pub;
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    // The first complaint settles it: a page the header only claims is not
    // walked to its end.
    while (cinfo.output_scanline < cinfo.output_height && !err.warned) {
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            break;
    }
    bool whole = !err.warned && cinfo.output_scanline == cinfo.output_height;
    if (whole) {
        jpeg_finish_decompress(&cinfo);
        whole = !err.warned;
    }
    jpeg_destroy_decompress(&cinfo);
    return whole;
}

// Files lately found to decode whole, by their bytes. The export asks ahead
// on its read-ahead threads (ZtImgFmt_WriterKeepsFile) and then appends the
// same file in order on one thread (ZtImgFmt_SaveFileToWriter): the second
// look at the same bytes is a comparison, not a second decode. Only exact
// bytes match, so the answer is the decode's own. A file is forgotten once
// matched, so an export that runs to its end leaves nothing behind; one
// stopped between the two looks leaves the few files it read ahead, held
// until newer ones push them out (the bounds below).
class WholeFiles {
public:
    bool take(const std::vector<uint8_t>& bytes)
    {
        std::vector<std::shared_ptr<const std::vector<uint8_t>>> files;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            files.assign(m_files.begin(), m_files.end());
        }
        for (const auto& f : files) {
            if (*f != bytes)
                continue;
            std::lock_guard<std::mutex> hold(m_lock);
            for (auto it = m_files.begin(); it != m_files.end(); ++it) {
                if (*it == f) {
                    m_bytes -= f->size();
                    m_files.erase(it);
                    break;
                }
            }
            return true;
        }
        return false;
    }
    void add(const std::vector<uint8_t>& bytes)
    {
        if (bytes.size() > kMostBytes / 4)
            return;
        auto copy = std::make_shared<const std::vector<uint8_t>>(bytes);
        std::lock_guard<std::mutex> hold(m_lock);
        m_files.push_back(std::move(copy));
        m_bytes += bytes.size();
        while (m_files.size() > kMostFiles || m_bytes > kMostBytes) {
            m_bytes -= m_files.front()->size();
            m_files.pop_front();
        }
    }

private:
    // More than the read-ahead holds in flight; a little memory.
    static constexpr size_t kMostFiles = 16;
    static constexpr size_t kMostBytes = size_t(64) << 20;
    std::mutex m_lock;
    std::deque<std::shared_ptr<const std::vector<uint8_t>>> m_files;
    size_t m_bytes = 0;
};

WholeFiles& wholeFiles()
{
    static WholeFiles files;
    return files;
}

} // namespace

ZtResult jpegKeepable(const std::vector<uint8_t>& bytes, uint32_t quality, PageProbe* probe, bool* keep)
{
    *keep = false;
    uint16_t ref[2][DCTSIZE2];
    if (!referenceTables(clampQuality(quality), ref))
        return ZT_RESULT_FAIL;
    const KeepHeader h = readKeepHeader(bytes.data(), bytes.size(), ref);
    if (!h.ok)
        return ZT_RESULT_CORRUPT;
    *probe = h.probe;
    // A page the reader would refuse is not let in by the back door.
    ZtResult r = checkBudget(h.probe.width, h.probe.height, h.probe.type);
    if (r != ZT_RESULT_OK)
        return r;
    if (!h.keep || !oneScanToTheEnd(bytes.data(), bytes.size()))
        return ZT_RESULT_OK;
    try {
        if (wholeFiles().take(bytes)) {
            *keep = true;
            return ZT_RESULT_OK;
        }
        std::vector<unsigned char> row(size_t(h.probe.width) / 8 + 16);
        *keep = decodesWhole(bytes.data(), bytes.size(), row.data());
        if (*keep)
            wholeFiles().add(bytes);
    } catch (...) {
        *keep = false;
        return ZT_RESULT_NO_MEMORY;
    }
    return ZT_RESULT_OK;
}

ZtResult encodeJpeg(const PageView& page, uint32_t quality, std::vector<uint8_t>* out)
{
    std::vector<unsigned char> greyRow;
    try {
        if (page.type == ZT_IMAGE_TYPE_BW)
            greyRow.resize(page.width);
        out->clear();
        out->reserve(size_t(page.stride) * page.height / 8 + kDestChunk);
    } catch (...) {
        return ZT_RESULT_NO_MEMORY;
    }
    return encodeRows(page, clampQuality(quality), out, greyRow.data());
}

ZtResult openJpegReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out)
{
    return handOut(std::make_unique<JpegReader>(std::move(bytes)), [&](auto& reader) { return reader.readHeader(); }, out);
}

ZtResult openJpegWriter(const std::string& path, std::unique_ptr<PageWriter>* out)
{
    auto encode = [](const PageView& page, const SaveOptions& options, std::vector<uint8_t>* bytes) {
        return encodeJpeg(page, options.jpegQuality, bytes);
    };
    return openSinglePageWriter(path, encode, out);
}

} // namespace ztimg
