// BMP by our own code: uncompressed 1/4/8-bit palette, 16/24/32-bit files;
// run-length coded files are refused. 1-bit pages are written with the
// palette black, white, so a set bit stays white.
#include <algorithm>
#include <cstring>

#include "ImgFmtInternal.h"

namespace ztimg {
namespace {

// Little-endian readers and writers for the BMP header fields; put32 stores the low half first,
// then the high half, so bytes go out least significant first.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, v); put16(p + 2, v >> 16); }

// Turns a channel bit mask into the shift and width of its lowest run of set bits, and scales the
// field it selects to 0..255; for example 0x03e0 gives shift 5 and 5 bits. A zero mask leaves the
// channel empty, and get then returns 0.
struct Mask {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    void set(uint32_t m)
    {
        mask = m;
        shift = 0;
        bits = 0;
        if (!m)
            return;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        while (m & 1) {
            m >>= 1;
            ++bits;
        }
    }
    uint8_t get(uint32_t v) const
    {
        if (!mask)
            return 0;
        uint32_t c = (v & mask) >> shift;
        // Fields of 8 bits or more keep their top 8 bits; narrower ones are scaled with rounding,
        // so a 5-bit 31 gives (31*255+15)/31 = 255 and a 16 gives 132.
        if (bits >= 8)
            return uint8_t(c >> (bits - 8));
        uint32_t max = (1u << bits) - 1;
        return uint8_t((c * 255 + max / 2) / max);
    }
};

struct Rgb {
    uint8_t r, g, b;
};

// Holds the whole file in memory; parse must succeed before probe or decode, since both read only
// what parse stored. A BMP always counts as one page.
class BmpReader final : public PageReader {
public:
    explicit BmpReader(std::vector<uint8_t>&& bytes) : m_bytes(std::move(bytes)) {}
    uint32_t fmtType() const override { return ZT_IMGFMT_TYPE_BMP; }
    uint32_t pageCount() const override { return 1; }
    ZtResult probe(uint32_t, PageProbe* probe) override
    {
        *probe = m_probe;
        return ZT_RESULT_OK;
    }
    ZtResult parse();
    ZtResult decode(uint32_t, ZtImage* image) override;

private:
    std::vector<uint8_t> m_bytes;
    PageProbe m_probe;
    uint32_t m_bpp = 0;
    // Set when the stored height is negative; rows then run top to bottom in the file.
    bool m_topDown = false;
    size_t m_dataOffset = 0;
    // Bytes per stored row, padded to 4; stays 0 when parse returned early at the budget check,
    // and decode then refuses the page.
    size_t m_rowSize = 0;
    std::vector<Rgb> m_palette;
    // Set for a 1-bit file whose palette is white, then black, so decode flips the bits and a set
    // bit still means white.
    bool m_invertBw = false;
    // Channel masks for 16- and 32-bit files; m_a stays empty unless the header gives an alpha
    // mask.
    Mask m_r, m_g, m_b, m_a;
};

ZtResult BmpReader::parse()
{
    const uint8_t* d = m_bytes.data();
    const size_t size = m_bytes.size();
    // 26 bytes cover the 14-byte file header plus the smallest, 12-byte, info header.
    if (size < 26 || d[0] != 'B' || d[1] != 'M')
        return ZT_RESULT_CORRUPT;
    m_dataOffset = le32(d + 10);
    // The info header size picks the layout: 12 bytes has 16-bit sizes and 3-byte palette entries,
    // 40 or more has signed 32-bit sizes plus the compression, resolution and palette-count
    // fields, and 13 to 39 is refused.
    const uint32_t hdr = le32(d + 14);
    if (hdr < 12 || 14 + size_t(hdr) > size)
        return ZT_RESULT_CORRUPT;
    int64_t width, height;
    uint32_t compression = 0, xppm = 0, yppm = 0, colorsUsed = 0;
    size_t paletteEntry = 4;
    if (hdr == 12) {
        width = le16(d + 18);
        height = int16_t(le16(d + 20));
        m_bpp = le16(d + 24);
        paletteEntry = 3;
    } else if (hdr >= 40) {
        width = int32_t(le32(d + 18));
        height = int32_t(le32(d + 22));
        m_bpp = le16(d + 28);
        compression = le32(d + 30);
        xppm = le32(d + 38);
        yppm = le32(d + 42);
        colorsUsed = le32(d + 46);
    } else {
        return ZT_RESULT_UNSUPPORTED;
    }
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return ZT_RESULT_CORRUPT;
    // A negative height marks a top-down file; its magnitude is the row count.
    m_topDown = height < 0;
    if (height < 0)
        height = -height;
    if (width > int64_t(UINT32_MAX) || height > int64_t(UINT32_MAX))
        return ZT_RESULT_TOO_LARGE;
    m_probe.width = uint32_t(width);
    m_probe.height = uint32_t(height);
    m_probe.xDpi = dpiFromPixelsPerMetre(xppm);
    m_probe.yDpi = dpiFromPixelsPerMetre(yppm);

    // The palette, or the masks that follow a 40-byte header, start right after the info header.
    size_t paletteOffset = 14 + hdr;
    bool alpha = false;
    if (compression == 3 || compression == 6) { // bit fields
        if (m_bpp != 16 && m_bpp != 32)
            return ZT_RESULT_CORRUPT;
        // The masks sit at offset 40 of the info header: inside a header of 52 bytes or more, or
        // appended to a 40-byte one, where the palette then starts 12 bytes later, or 16 with the
        // alpha mask of compression 6. Headers of 41 to 51 bytes cannot hold them and are refused.
        const uint8_t* masks = d + 14 + 40;
        if (hdr == 40) {
            const size_t n = compression == 6 ? 16 : 12;
            if (paletteOffset + n > size)
                return ZT_RESULT_CORRUPT;
            paletteOffset += n;
        } else if (hdr < 52) {
            return ZT_RESULT_CORRUPT;
        }
        m_r.set(le32(masks));
        m_g.set(le32(masks + 4));
        m_b.set(le32(masks + 8));
        // The alpha mask: in a 56-byte or longer header, or after a
        // 40-byte one when the compression says it is there.
        if (hdr >= 56 || (hdr == 40 && compression == 6))
            m_a.set(le32(masks + 12));
        alpha = m_a.mask != 0;
    } else if (compression == 0) {
        // Uncompressed 16-bit pixels use 5 bits per channel and 32-bit ones 8, with no alpha mask
        // set so the top byte is ignored; 24-bit pixels need no masks.
        if (m_bpp == 16) {
            m_r.set(0x7c00);
            m_g.set(0x03e0);
            m_b.set(0x001f);
        } else if (m_bpp == 32) {
            m_r.set(0x00ff0000);
            m_g.set(0x0000ff00);
            m_b.set(0x000000ff);
        }
    } else {
        return ZT_RESULT_UNSUPPORTED; // run-length or embedded JPEG/PNG
    }
    if (m_bpp != 1 && m_bpp != 4 && m_bpp != 8 && m_bpp != 16 && m_bpp != 24 && m_bpp != 32)
        return ZT_RESULT_UNSUPPORTED;

    if (m_bpp <= 8) {
        // Entries read: the header's count, or 1 << bpp when it is 0, capped at 1 << bpp; an 8-bit
        // file listing 16 colours reads 16 entries and leaves the other 240 black. The palette
        // always gets 1 << bpp entries, so any pixel index is in range.
        uint32_t count = colorsUsed ? colorsUsed : (1u << m_bpp);
        if (count > (1u << m_bpp))
            count = 1u << m_bpp;
        if (paletteOffset + size_t(count) * paletteEntry > size)
            return ZT_RESULT_CORRUPT;
        m_palette.resize(1u << m_bpp, Rgb{0, 0, 0});
        bool grey = true;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = d + paletteOffset + i * paletteEntry;
            // Entries are stored blue, green, red, with one more unused byte in 4-byte entries.
            m_palette[i] = Rgb{e[2], e[1], e[0]};
            grey = grey && e[0] == e[1] && e[1] == e[2];
        }
        const Rgb p0 = m_palette[0], p1 = m_palette[1];
        const bool black0 = p0.r == 0 && p0.g == 0 && p0.b == 0, white0 = p0.r == 255 && p0.g == 255 && p0.b == 255;
        const bool black1 = p1.r == 0 && p1.g == 0 && p1.b == 0, white1 = p1.r == 255 && p1.g == 255 && p1.b == 255;
        // Only a 1-bit file with exactly black and white, in either order, becomes BW; other
        // palettes become GRAY when every listed entry is grey, else RGB.
        if (m_bpp == 1 && ((black0 && white1) || (white0 && black1))) {
            m_probe.type = ZT_IMAGE_TYPE_BW;
            m_invertBw = white0;
        } else {
            m_probe.type = grey ? ZT_IMAGE_TYPE_GRAY : ZT_IMAGE_TYPE_RGB;
        }
    } else {
        m_probe.type = alpha ? ZT_IMAGE_TYPE_RGBA : ZT_IMAGE_TYPE_RGB;
    }

    // Rows are padded to 4 bytes: 3 pixels at 24 bits give (72+31)/32*4 = 12 bytes.
    const uint64_t rowSize = (uint64_t(m_probe.width) * m_bpp + 31) / 32 * 4;
    // m_rowSize is left at 0 on this path, so decode on its own also refuses such a page.
    if (checkBudget(m_probe.width, m_probe.height, m_probe.type) != ZT_RESULT_OK)
        return ZT_RESULT_OK; // refused at load with the budget's own code
    // Every row must lie inside the file; comparing against size - m_dataOffset avoids adding to
    // an offset read from the file.
    if (m_dataOffset > size || rowSize * m_probe.height > size - m_dataOffset)
        return ZT_RESULT_CORRUPT; // cut short
    m_rowSize = size_t(rowSize);
    return ZT_RESULT_OK;
}

// Fills the page top row first from the stored rows, taking one of four paths: packed BW, palette
// indexes, 24-bit, or masked 16/32-bit.
ZtResult BmpReader::decode(uint32_t, ZtImage* image)
{
    ZtImage img = nullptr;
    ZtResult r = newImage(m_probe.width, m_probe.height, m_probe.type, &img);
    if (r != ZT_RESULT_OK)
        return r;
    if (m_rowSize == 0) {
        ZtBase_DestroyImage(img);
        return ZT_RESULT_CORRUPT;
    }
    ZtByte* pixels = nullptr;
    ZtImageInfo info{};
    ZtBase_GetImageData(img, &pixels);
    ZtBase_GetImageInfo(img, &info);
    const uint32_t w = m_probe.width;
    const size_t packedBw = (size_t(w) + 7) / 8;
    for (uint32_t y = 0; y < m_probe.height; ++y) {
        // Bottom-up files store the top row last: with height 4, output row 0 comes from stored
        // row 3.
        const uint8_t* src = m_bytes.data() + m_dataOffset + size_t(m_topDown ? y : m_probe.height - 1 - y) * m_rowSize;
        ZtByte* dst = pixels + size_t(y) * info.widthStep;
        if (m_probe.type == ZT_IMAGE_TYPE_BW) {
            // 1-bit rows are copied packed, most significant bit first in both; a white-first
            // palette is inverted so a set bit means white. Padding bytes past (w+7)/8 are not
            // copied.
            if (m_invertBw)
                for (size_t i = 0; i < packedBw; ++i)
                    dst[i] = uint8_t(~src[i]);
            else
                std::memcpy(dst, src, packedBw);
            continue;
        }
        if (m_bpp <= 8) {
            // Pixels are packed most significant first: at 4 bits perByte is 2 and mask is 15, so
            // x = 3 reads the low nibble of byte 1.
            const uint32_t perByte = 8 / m_bpp, mask = (1u << m_bpp) - 1;
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t shift = (perByte - 1 - x % perByte) * m_bpp;
                const Rgb c = m_palette[(src[x / perByte] >> shift) & mask];
                if (m_probe.type == ZT_IMAGE_TYPE_GRAY) {
                    // GRAY was chosen only when every palette entry has equal channels, so red
                    // alone gives the level.
                    dst[x] = c.r;
                } else {
                    dst[3 * x] = c.r;
                    dst[3 * x + 1] = c.g;
                    dst[3 * x + 2] = c.b;
                }
            }
            continue;
        }
        if (m_bpp == 24) {
            for (uint32_t x = 0; x < w; ++x) {
                // Stored blue, green, red is turned into red, green, blue.
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
            continue;
        }
        // 16- and 32-bit pixels go through the masks; a fourth channel is written only when parse
        // found an alpha mask.
        const uint32_t channels = m_probe.type == ZT_IMAGE_TYPE_RGBA ? 4 : 3;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = m_bpp == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
            ZtByte* p = dst + channels * x;
            p[0] = m_r.get(v);
            p[1] = m_g.get(v);
            p[2] = m_b.get(v);
            if (channels == 4)
                p[3] = m_a.get(v);
        }
    }
    ZtBase_SetImageDpi(img, m_probe.xDpi, m_probe.yDpi);
    *image = img;
    return ZT_RESULT_OK;
}

// ------------------------------------------------------------------ writing

class BmpWriter final : public PageWriter {
public:
    ZtResult open(const std::string& path) { return m_out.open(path); }
    ZtResult addPage(const PageView& page, const SaveOptions&) override;
    // The file is committed only after a page was written; without one finish reports BAD_STATE.
    ZtResult finish() override { return m_pages ? m_out.commit() : ZT_RESULT_BAD_STATE; }
    uint32_t pages() const override { return m_pages; }

private:
    OutputFile m_out;
    uint32_t m_pages = 0;
};

ZtResult BmpWriter::addPage(const PageView& page, const SaveOptions&)
{
    // A BMP holds one page, so a second page is refused.
    if (m_pages > 0)
        return ZT_RESULT_UNSUPPORTED;
    // BW goes out as 1 bit with a 2-entry palette, GRAY as 8 bits with 256 greys, RGBA as 32 bits
    // with a 108-byte header carrying masks, and any other type as 24 bits.
    uint32_t bpp = 24, paletteCount = 0, hdr = 40;
    switch (page.type) {
    case ZT_IMAGE_TYPE_BW: bpp = 1; paletteCount = 2; break;
    case ZT_IMAGE_TYPE_GRAY: bpp = 8; paletteCount = 256; break;
    case ZT_IMAGE_TYPE_RGBA: bpp = 32; hdr = 108; break;
    default: break;
    }
    const uint64_t rowSize = (uint64_t(page.width) * bpp + 31) / 32 * 4;
    // Pixel data follows the file header, the info header and 4-byte palette entries: 62 bytes for
    // BW, 1078 for GRAY, 122 for RGBA, 54 for RGB.
    const uint64_t dataOffset = 14 + hdr + paletteCount * 4;
    const uint64_t fileSize = dataOffset + rowSize * page.height;
    // The file size field is 32 bits, so larger files are refused before anything is written.
    if (fileSize > UINT32_MAX)
        return ZT_RESULT_TOO_LARGE;
    std::vector<uint8_t> head;
    try {
        head.assign(size_t(dataOffset), 0);
    } catch (...) {
        return ZT_RESULT_NO_MEMORY;
    }
    uint8_t* h = head.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, uint32_t(fileSize));
    put32(h + 10, uint32_t(dataOffset));
    put32(h + 14, hdr);
    put32(h + 18, page.width);
    // A positive height marks bottom-up rows, so the loop below writes the last page row first.
    put32(h + 22, page.height); // bottom-up
    put16(h + 26, 1);
    put16(h + 28, bpp);
    // 32-bit pages use bit fields, compression 3, with the masks below; other depths are
    // uncompressed.
    put32(h + 30, bpp == 32 ? 3 : 0);
    put32(h + 34, uint32_t(rowSize * page.height));
    put32(h + 38, pixelsPerMetreFromDpi(page.xDpi));
    put32(h + 42, pixelsPerMetreFromDpi(page.yDpi));
    put32(h + 46, paletteCount);
    if (bpp == 32) {
        // Red, green, blue and alpha masks, then the colour space type, in the 108-byte header.
        put32(h + 54, 0x00ff0000);
        put32(h + 58, 0x0000ff00);
        put32(h + 62, 0x000000ff);
        put32(h + 66, 0xff000000);
        put32(h + 70, 0x73524742); // 'sRGB'
    }
    for (uint32_t i = 0; i < paletteCount; ++i) {
        // BW gets black then white, so a set bit, index 1, reads white; GRAY entry i is grey level
        // i, so each byte is its own index. The fourth byte of each entry stays 0.
        const uint8_t v = paletteCount == 2 ? uint8_t(i ? 255 : 0) : uint8_t(i);
        uint8_t* e = h + 14 + hdr + 4 * i;
        e[0] = e[1] = e[2] = v;
    }
    // Rows go out through one buffer of a few MiB.
    std::vector<uint8_t> buf;
    // Rows per chunk keep one chunk near 4 MiB with at least one row; 3000-byte rows give 1398
    // rows, and the buffer never holds more rows than the page has.
    const size_t rowsPerChunk = size_t(std::max<uint64_t>(1, (4u << 20) / rowSize));
    try {
        buf.resize(size_t(rowSize) * std::min<size_t>(rowsPerChunk, page.height));
    } catch (...) {
        return ZT_RESULT_NO_MEMORY;
    }
    ZtResult r = m_out.writeAll(head.data(), head.size());
    size_t fill = 0;
    for (uint32_t i = 0; i < page.height && r == ZT_RESULT_OK; ++i) {
        const uint8_t* src = page.row(page.height - 1 - i);
        uint8_t* dst = buf.data() + fill;
        // Clearing first leaves the padding bytes of each row zero.
        std::memset(dst, 0, size_t(rowSize));
        switch (page.type) {
        case ZT_IMAGE_TYPE_BW: std::memcpy(dst, src, (page.width + 7) / 8); break;
        case ZT_IMAGE_TYPE_GRAY: std::memcpy(dst, src, page.width); break;
        case ZT_IMAGE_TYPE_RGBA:
            for (uint32_t x = 0; x < page.width; ++x) {
                // Red, green, blue, alpha becomes blue, green, red, alpha, matching the masks in
                // the header.
                dst[4 * x] = src[4 * x + 2];
                dst[4 * x + 1] = src[4 * x + 1];
                dst[4 * x + 2] = src[4 * x];
                dst[4 * x + 3] = src[4 * x + 3];
            }
            break;
        default:
            for (uint32_t x = 0; x < page.width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
            break;
        }
        fill += size_t(rowSize);
        // The buffer holds a whole number of rows, so fill reaches its size exactly; the last rows
        // go out whatever their count.
        if (fill == buf.size() || i + 1 == page.height) {
            r = m_out.writeAll(buf.data(), fill);
            fill = 0;
        }
    }
    // A page counts only when every byte was written, and finish commits only then.
    if (r == ZT_RESULT_OK)
        ++m_pages;
    return r;
}

} // namespace

// Hands the new reader and its parse step to handOut.
ZtResult openBmpReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out)
{
    return handOut(std::make_unique<BmpReader>(std::move(bytes)), [&](auto& reader) { return reader.parse(); }, out);
}

ZtResult openBmpWriter(const std::string& path, std::unique_ptr<PageWriter>* out)
{
    return handOut(std::make_unique<BmpWriter>(), [&](auto& writer) { return writer.open(path); }, out);
}

} // namespace ztimg
