// PNG through libpng. 1-bit grey PNG uses our own convention (1 = white), so
// 1-bit pages go through unchanged both ways.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "ImgFmtInternal.h"
#include "WriterSupport.h"

namespace ztimg {
namespace {

// Read state for libpng's input callback: the whole file in memory and a cursor that readMem keeps
// at or below size.
struct MemSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// libpng pulls its input here. A request for more than is left raises png_error, which through
// onPngError jumps back to decodeRows' setjmp as ZT_RESULT_CORRUPT. Since pos never passes size,
// size - pos cannot wrap.
void readMem(png_structp png, png_bytep out, png_size_t len)
{
    MemSource* src = static_cast<MemSource*>(png_get_io_ptr(png));
    if (len > src->size - src->pos)
        png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, len);
    src->pos += len;
}

// Every libpng error on read or write ends here and jumps to the setjmp of the running decodeRows
// or encodeRows; the message is dropped, and onPngWarning drops warnings the same way.
void onPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Filled by readInfo. xDpi and yDpi stay 0 unless pHYs gives its resolution in metres.
struct Header {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    bool hasTrns = false;
    uint32_t xDpi = 0, yDpi = 0;
};

// Any tRNS chunk makes the page RGBA, even for grey, so a grey PNG with a transparent shade
// decodes with alpha. Only 1-bit grey without tRNS is BW; grey of 2, 4, 8 or 16 bits is GRAY;
// palette without tRNS is RGB.
uint32_t nativeType(const Header& h)
{
    switch (h.colorType) {
    case PNG_COLOR_TYPE_GRAY:
        if (h.hasTrns)
            return ZT_IMAGE_TYPE_RGBA;
        return h.bitDepth == 1 ? ZT_IMAGE_TYPE_BW : ZT_IMAGE_TYPE_GRAY;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return ZT_IMAGE_TYPE_RGBA;
    default: // RGB, palette
        return h.hasTrns ? ZT_IMAGE_TYPE_RGBA : ZT_IMAGE_TYPE_RGB;
    }
}

// png_read_info reads the chunks before the image data. A pHYs with an unknown unit (aspect ratio
// only) leaves the resolution at 0.
void readInfo(png_structp png, png_infop info, Header* h)
{
    png_read_info(png, info);
    png_uint_32 w = 0, hgt = 0;
    png_get_IHDR(png, info, &w, &hgt, &h->bitDepth, &h->colorType, &h->interlace, nullptr, nullptr);
    h->width = w;
    h->height = hgt;
    h->hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        h->xDpi = dpiFromPixelsPerMetre(xppm);
        h->yDpi = dpiFromPixelsPerMetre(yppm);
    }
}

// The largest ancillary chunk a file may hold: pHYs and tRNS (all we read)
// take a few hundred bytes, profiles and texts a few megabytes at most.
constexpr uint32_t kMaxAncillaryChunk = 16u << 20;

// Walks the chunks of a file in memory before libpng sees it: every length
// must fit in the bytes that are left (a length is never trusted for an
// allocation), ancillary chunks stay within their cap. The walk ends at IEND;
// a file without one fails later in libpng, as a truncated file does.
bool chunksFit(const std::vector<uint8_t>& bytes)
{
    // Starts past the 8-byte signature. A chunk takes its data length plus 12 bytes (length, type,
    // CRC): an IHDR of length 13 takes 25. The check passes, so pos never goes past the end.
    size_t pos = 8;
    while (bytes.size() - pos >= 8) {
        const uint8_t* c = bytes.data() + pos;
        const uint32_t length = uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
        if (length > 0x7fffffffu || uint64_t(length) + 12 > bytes.size() - pos)
            return false;
        // Bit 0x20 of the first type byte (a lower-case letter) marks an ancillary chunk.
        const bool ancillary = (c[4] & 0x20) != 0;
        if (ancillary && length > kMaxAncillaryChunk)
            return false;
        if (std::memcmp(c + 4, "IEND", 4) == 0)
            return true;
        pos += size_t(length) + 12;
    }
    // Without an IEND, only a file that ends exactly on a chunk boundary passes; 1 to 7 stray
    // bytes after the last chunk fail.
    return pos == bytes.size();
}

png_structp newReadStruct()
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (png) {
        // Sides are judged by the pixel budget (ZT_RESULT_TOO_LARGE), not
        // by libpng's own limit; chunk sizes stay bounded.
        png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);
        png_set_chunk_malloc_max(png, kMaxAncillaryChunk);
        // Ancillary chunks other than the two we read are skipped unread,
        // so a compressed text or profile is never inflated.
        static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0hIST\0bKGD\0cHRM\0"
                                          "gAMA\0sRGB\0sBIT\0oFFs\0pCAL\0sCAL\0sTER\0";
        // Each name is 4 letters and a NUL, 5 bytes. sizeof also counts the literal's closing NUL,
        // so 86 / 5 gives the 17 names.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, int(sizeof skipped / 5));
    }
    return png;
}

// Decodes with setjmp; rows points at every row of the destination image.
ZtResult decodeRows(const std::vector<uint8_t>& bytes, png_bytep* rows, uint32_t expectType, bool headerOnly,
                    Header* h)
{
    // With headerOnly only the info chunks are read and rows may be null. Otherwise rows must hold
    // one pointer per row of an image of expectType. Every failure after the setjmp, from the
    // checks here or from libpng, comes back as ZT_RESULT_CORRUPT.
    png_structp png = newReadStruct();
    if (!png)
        return ZT_RESULT_NO_MEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ZT_RESULT_NO_MEMORY;
    }
    MemSource src{bytes.data(), bytes.size(), 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ZT_RESULT_CORRUPT;
    }
    // These checks run before libpng reads anything. Reading then starts again at offset 0, so
    // libpng sees the signature too.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0 || !chunksFit(bytes))
        png_error(png, "not a PNG");
    png_set_read_fn(png, &src, readMem);
    readInfo(png, info, h);
    if (headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ZT_RESULT_OK;
    }
    // The destination was sized for the type found by the header read. A file that now gives
    // another type is refused rather than written past its rows.
    if (nativeType(*h) != expectType)
        png_error(png, "changed");
    // 16-bit samples are scaled down to the 8 bits each page type stores.
    if (h->bitDepth == 16)
        png_set_scale_16(png);
    switch (expectType) {
    case ZT_IMAGE_TYPE_BW:
        break; // 1-bit grey, 1 = white, as ours
    case ZT_IMAGE_TYPE_GRAY:
        if (h->bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    case ZT_IMAGE_TYPE_RGB:
        if (h->colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        break;
    default: // RGBA
        // The RGBA target takes every source form: palette and grey are widened to RGB. tRNS
        // becomes the alpha channel, and forms without alpha get an opaque 0xff after the colour.
        // Each pixel ends as R, G, B, A bytes.
        if (h->colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (h->colorType == PNG_COLOR_TYPE_GRAY || h->colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            if (h->bitDepth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        if (h->hasTrns)
            png_set_tRNS_to_alpha(png);
        else if (!(h->colorType & PNG_COLOR_MASK_ALPHA))
            png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
        break;
    }
    // Lets png_read_image fill whole rows from an interlaced file. png_read_update_info then
    // applies all the transforms set above before any row is read.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return ZT_RESULT_OK;
}

// One page per file. readHeader runs at open (openPngReader), so probe only copies the cached
// header. decode decodes m_bytes anew on each call and leaves m_header unchanged.
class PngReader final : public PageReader {
public:
    explicit PngReader(std::vector<uint8_t>&& bytes) : m_bytes(std::move(bytes)) {}
    uint32_t fmtType() const override { return ZT_IMGFMT_TYPE_PNG; }
    uint32_t pageCount() const override { return 1; }
    ZtResult probe(uint32_t, PageProbe* probe) override
    {
        probe->width = m_header.width;
        probe->height = m_header.height;
        probe->type = nativeType(m_header);
        probe->xDpi = m_header.xDpi;
        probe->yDpi = m_header.yDpi;
        return ZT_RESULT_OK;
    }
    ZtResult readHeader() { return decodeRows(m_bytes, nullptr, 0, true, &m_header); }
    ZtResult decode(uint32_t, ZtImage* image) override
    {
        const uint32_t type = nativeType(m_header);
        ZtImage img = nullptr;
        ZtResult r = newImage(m_header.width, m_header.height, type, &img);
        if (r != ZT_RESULT_OK)
            return r;
        ZtByte* pixels = nullptr;
        ZtImageInfo info{};
        ZtBase_GetImageData(img, &pixels);
        ZtBase_GetImageInfo(img, &info);
        std::vector<png_bytep> rows;
        try {
            rows.resize(m_header.height);
        } catch (...) {
            ZtBase_DestroyImage(img);
            return ZT_RESULT_NO_MEMORY;
        }
        // Row pointers follow the image's widthStep, so any padding at the end of a row is kept.
        for (uint32_t y = 0; y < m_header.height; ++y)
            rows[y] = pixels + size_t(y) * info.widthStep;
        // A header of its own, so the cached m_header is not overwritten by the second read.
        Header h;
        r = decodeRows(m_bytes, rows.data(), type, false, &h);
        if (r != ZT_RESULT_OK) {
            ZtBase_DestroyImage(img);
            return r;
        }
        ZtBase_SetImageDpi(img, m_header.xDpi, m_header.yDpi);
        *image = img;
        return ZT_RESULT_OK;
    }

private:
    std::vector<uint8_t> m_bytes;
    Header m_header;
};

// ------------------------------------------------------------------ writing

void writeVec(png_structp png, png_bytep data, png_size_t len)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    try {
        // A failed append becomes png_error, so encodeRows returns ZT_RESULT_FAIL.
        out->insert(out->end(), data, data + len);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp) {}

ZtResult encodeRows(const PageView& page, png_bytep* rows, std::vector<uint8_t>* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!png)
        return ZT_RESULT_NO_MEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return ZT_RESULT_NO_MEMORY;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return ZT_RESULT_FAIL;
    }
    png_set_write_fn(png, out, writeVec, flushNothing);
    // RGB is the default colour type, covering ZT_IMAGE_TYPE_RGB and any other type not listed.
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    switch (page.type) {
    case ZT_IMAGE_TYPE_BW:
        colorType = PNG_COLOR_TYPE_GRAY;
        depth = 1;
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        break;
    case ZT_IMAGE_TYPE_GRAY: colorType = PNG_COLOR_TYPE_GRAY; break;
    case ZT_IMAGE_TYPE_RGBA: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: break;
    }
    // A middle level: most of the size gain for a fraction of the time.
    png_set_compression_level(png, 5);
    png_set_IHDR(png, info, page.width, page.height, depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Without both resolutions no pHYs chunk is written, and the file reads back with 0 dpi.
    if (page.xDpi > 0 && page.yDpi > 0)
        png_set_pHYs(png, info, pixelsPerMetreFromDpi(page.xDpi), pixelsPerMetreFromDpi(page.yDpi),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return ZT_RESULT_OK;
}

} // namespace

ZtResult encodePng(const PageView& page, std::vector<uint8_t>* out)
{
    std::vector<png_bytep> rows;
    try {
        rows.resize(page.height);
        out->clear();
        // Starts with a quarter of the raw size plus 4 KiB: stride 3000 and 4000 rows reserve
        // 3,004,096 bytes, and the vector grows past that as needed.
        out->reserve(size_t(page.stride) * page.height / 4 + 4096);
    } catch (...) {
        return ZT_RESULT_NO_MEMORY;
    }
    for (uint32_t y = 0; y < page.height; ++y)
        rows[y] = const_cast<png_bytep>(page.row(y));
    return encodeRows(page, rows.data(), out);
}

ZtResult openPngReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out)
{
    // The header is parsed at open, so a file that fails the chunk checks or the header read is
    // refused before any page is asked for.
    return handOut(std::make_unique<PngReader>(std::move(bytes)), [&](auto& reader) { return reader.readHeader(); }, out);
}

ZtResult openPngWriter(const std::string& path, std::unique_ptr<PageWriter>* out)
{
    // PNG takes no save options; the lambda only adapts encodePng to the single-page writer's
    // signature.
    auto encode = [](const PageView& page, const SaveOptions&, std::vector<uint8_t>* bytes) {
        return encodePng(page, bytes);
    };
    return openSinglePageWriter(path, encode, out);
}

} // namespace ztimg
