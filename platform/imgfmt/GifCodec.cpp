// GIF through giflib: every frame is a page. Pages are written with their own
// palette: 1-bit pages black and white, grey pages the 256 greys, colour
// pages their exact colours when there are at most 256, otherwise a
// median-cut palette with error diffusion (no banding on photos).
#include <algorithm>
#include <cstring>
#include <unistd.h>

#include <gif_lib.h>

#include "ImgFmtInternal.h"
#include "WriterSupport.h"

namespace ztimg {
namespace {

// ------------------------------------------------------------------ reading

struct MemIn {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// giflib's read callback: copies up to len bytes from the buffer and moves pos on; at the end it
// returns 0, which giflib sees as a short read.
int readMem(GifFileType* gif, GifByteType* out, int len)
{
    MemIn* in = static_cast<MemIn*>(gif->UserData);
    if (len <= 0)
        return 0;
    size_t n = std::min(size_t(len), in->size - in->pos);
    if (n == 0)
        return 0;
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
    return int(n);
}

// Frees giflib's decoder state, ignoring its error code.
struct GifCloser {
    void operator()(GifFileType* g) const
    {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};
using GifIn = std::unique_ptr<GifFileType, GifCloser>;

// A page's size and type found by scan, and where its record starts so decode can jump straight to
// it.
struct Frame {
    uint32_t width = 0, height = 0;
    uint32_t type = ZT_IMAGE_TYPE_RGB;
    size_t offset = 0; // of the frame's image separator in the file
};

// A missing or empty palette means RGB; two entries black and white in either order mean BW; a
// palette whose every entry has equal red, green and blue means GRAY, and any other colour makes
// it RGB. 256 greys give GRAY; black plus red gives RGB.
uint32_t typeOfMap(const ColorMapObject* map)
{
    if (!map || map->ColorCount <= 0)
        return ZT_IMAGE_TYPE_RGB;
    const GifColorType* c = map->Colors;
    auto isBlack = [](const GifColorType& k) { return k.Red == 0 && k.Green == 0 && k.Blue == 0; };
    auto isWhite = [](const GifColorType& k) { return k.Red == 255 && k.Green == 255 && k.Blue == 255; };
    if (map->ColorCount == 2 && ((isBlack(c[0]) && isWhite(c[1])) || (isWhite(c[0]) && isBlack(c[1]))))
        return ZT_IMAGE_TYPE_BW;
    for (int i = 0; i < map->ColorCount; ++i)
        if (c[i].Red != c[i].Green || c[i].Green != c[i].Blue)
            return ZT_IMAGE_TYPE_RGB;
    return ZT_IMAGE_TYPE_GRAY;
}

class GifReader final : public PageReader {
public:
    explicit GifReader(std::vector<uint8_t>&& bytes) : m_bytes(std::move(bytes)) {}
    uint32_t fmtType() const override { return ZT_IMGFMT_TYPE_GIF; }
    uint32_t pageCount() const override { return uint32_t(m_frames.size()); }
    // No index check here: loadPage refuses an index at or past pageCount before probing. GIF
    // carries no resolution, so both are 0.
    ZtResult probe(uint32_t index, PageProbe* probe) override
    {
        probe->width = m_frames[index].width;
        probe->height = m_frames[index].height;
        probe->type = m_frames[index].type;
        probe->xDpi = probe->yDpi = 0;
        return ZT_RESULT_OK;
    }
    // Walks the file once: counts frames and skips their pixel data.
    ZtResult scan();
    ZtResult decode(uint32_t index, ZtImage* image) override;

private:
    // Restarts reading at the first byte each time, so scan and every decode use their own giflib
    // state.
    GifIn open(MemIn* in)
    {
        *in = MemIn{m_bytes.data(), m_bytes.size(), 0};
        int err = 0;
        return GifIn(DGifOpen(in, readMem, &err));
    }
    // Moves past the extension or image data that follows.
    static bool skipExtension(GifFileType* gif)
    {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            return false;
        // Sub-blocks are fetched until giflib reports none left.
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return false;
        return true;
    }
    static bool skipImage(GifFileType* gif)
    {
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
            return false;
        // Walks the compressed data blocks without decoding any pixels.
        while (block)
            if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
                return false;
        return true;
    }

    std::vector<uint8_t> m_bytes;
    std::vector<Frame> m_frames;
};

ZtResult GifReader::scan()
{
    MemIn in;
    GifIn gif = open(&in);
    if (!gif)
        return ZT_RESULT_CORRUPT;
    for (;;) {
        const size_t at = in.pos; // giflib reads no further than it needs
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            // Only a missing trailer after complete frames is forgiven.
            if (!m_frames.empty() && in.pos >= in.size)
                break;
            return ZT_RESULT_CORRUPT;
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!skipExtension(gif.get()))
                return ZT_RESULT_CORRUPT;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return ZT_RESULT_CORRUPT;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return ZT_RESULT_CORRUPT;
        // A frame's own palette, or else the global one, picks its type.
        const GifImageDesc& d = gif->Image;
        Frame f;
        f.offset = at;
        f.width = uint32_t(d.Width);
        f.height = uint32_t(d.Height);
        if (f.width == 0 || f.height == 0)
            return ZT_RESULT_CORRUPT;
        f.type = typeOfMap(d.ColorMap ? d.ColorMap : gif->SColorMap);
        if (!skipImage(gif.get()))
            return ZT_RESULT_CORRUPT;
        m_frames.push_back(f);
        // More than 100000 frames is refused as corrupt.
        if (m_frames.size() > 100000)
            return ZT_RESULT_CORRUPT;
    }
    // A file without a single frame is corrupt.
    return m_frames.empty() ? ZT_RESULT_CORRUPT : ZT_RESULT_OK;
}

ZtResult GifReader::decode(uint32_t index, ZtImage* image)
{
    MemIn in;
    GifIn gif = open(&in);
    if (!gif)
        return ZT_RESULT_CORRUPT;
    // Straight to the frame: the header and global palette are read by the
    // open, the frame's own record from where the scan found it, so every
    // page costs its own bytes only.
    in.pos = m_frames[index].offset;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    // The record at the saved offset must be an image descriptor, and its size must match the
    // scan's.
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return ZT_RESULT_CORRUPT;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    const Frame& f = m_frames[index];
    if (uint32_t(d.Width) != f.width || uint32_t(d.Height) != f.height)
        return ZT_RESULT_CORRUPT;
    ZtImage img = nullptr;
    ZtResult r = newImage(f.width, f.height, f.type, &img);
    if (r != ZT_RESULT_OK)
        return r;
    ZtByte* px = nullptr;
    ZtImageInfo info{};
    ZtBase_GetImageData(img, &px);
    ZtBase_GetImageInfo(img, &info);
    // One row of palette indexes, reused for every row.
    std::vector<GifPixelType> line;
    try {
        line.resize(f.width);
    } catch (...) {
        ZtBase_DestroyImage(img);
        return ZT_RESULT_NO_MEMORY;
    }
    // Colours of the 256 possible indexes (out-of-map indexes are black).
    GifColorType colors[256] = {};
    // Up to 256 entries are copied; the rest stay zero.
    const int count = map ? std::min(map->ColorCount, 256) : 0;
    for (int i = 0; i < count; ++i)
        colors[i] = map->Colors[i];
    // For a BW frame whiteFirst says index 0 is white; a pixel's bit is set when it is white, that
    // is index 1 with black first or index 0 with white first.
    const bool whiteFirst = count == 2 && colors[0].Red == 255;
    // Interlaced frames store rows in four passes.
    std::vector<uint32_t> order;
    order.reserve(f.height);
    if (d.Interlace) {
        // Rows of an interlaced frame arrive pass by pass: height 10 gives 0, 8, then 4, then 2,
        // 6, then 1, 3, 5, 7, 9.
        const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (uint32_t y = start[p]; y < f.height; y += step[p])
                order.push_back(y);
    } else {
        for (uint32_t y = 0; y < f.height; ++y)
            order.push_back(y);
    }
    for (uint32_t y : order) {
        // giflib returns rows in stored order; y places each one in the output.
        if (DGifGetLine(gif.get(), line.data(), int(f.width)) == GIF_ERROR) {
            ZtBase_DestroyImage(img);
            return ZT_RESULT_CORRUPT;
        }
        ZtByte* row = px + size_t(y) * info.widthStep;
        for (uint32_t x = 0; x < f.width; ++x) {
            const GifColorType& c = colors[line[x]];
            switch (f.type) {
            case ZT_IMAGE_TYPE_BW:
                // Bits are ORed in most significant first, so only white pixels touch the row.
                if ((line[x] == 1) != whiteFirst)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                break;
            // GRAY was chosen only for all-grey palettes, so red is the level.
            case ZT_IMAGE_TYPE_GRAY: row[x] = c.Red; break;
            default:
                row[3 * x] = c.Red;
                row[3 * x + 1] = c.Green;
                row[3 * x + 2] = c.Blue;
                break;
            }
        }
    }
    *image = img;
    return ZT_RESULT_OK;
}

// ------------------------------------------------------------- quantizing

// Median cut on a 5-6-5 histogram, then Floyd-Steinberg error diffusion.
class Quantizer {
public:
    // 32 x 64 x 32 cells: 5 bits of red, 6 of green, 5 of blue.
    static constexpr int kCells = 32 * 64 * 32;
    // (255, 128, 0) falls in cell (31<<11)|(32<<5)|0 = 64512.
    static int cell(int r, int g, int b) { return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); }

    // Counts pixels and sums colours per cell, then splits boxes of cells until there are 256 or
    // none can be split; each palette entry is the mean colour of the pixels in one box. Alpha is
    // ignored, and the lookup cache is cleared for the new palette.
    void build(const PageView& page)
    {
        m_count.assign(kCells, 0);
        m_sum.assign(size_t(kCells) * 3, 0);
        const uint32_t bpp = page.type == ZT_IMAGE_TYPE_RGBA ? 4 : 3;
        for (uint32_t y = 0; y < page.height; ++y) {
            const uint8_t* p = page.row(y);
            for (uint32_t x = 0; x < page.width; ++x, p += bpp) {
                const int c = cell(p[0], p[1], p[2]);
                ++m_count[c];
                m_sum[3 * c] += p[0];
                m_sum[3 * c + 1] += p[1];
                m_sum[3 * c + 2] += p[2];
            }
        }
        struct Box {
            int lo[3], hi[3];
            uint64_t n;
        };
        std::vector<Box> boxes;
        // The first box is the whole cube shrunk to its occupied cells.
        boxes.push_back(shrink(Box{{0, 0, 0}, {31, 63, 31}, 0}));
        while (boxes.size() < 256) {
            // Split the box with the most pixels times its widest side.
            int best = -1;
            uint64_t bestScore = 0;
            for (size_t i = 0; i < boxes.size(); ++i) {
                const Box& b = boxes[i];
                // Red and blue sides are doubled to match green's finer 6-bit scale; a box of one
                // cell has side 0 and is never split.
                const int side = std::max({(b.hi[0] - b.lo[0]) * 2, b.hi[1] - b.lo[1], (b.hi[2] - b.lo[2]) * 2});
                if (side == 0)
                    continue;
                const uint64_t score = b.n * uint64_t(side);
                if (score > bestScore) {
                    bestScore = score;
                    best = int(i);
                }
            }
            // best stays -1 when every box is a single cell.
            if (best < 0)
                break;
            Box b = boxes[size_t(best)];
            int axis = 0;
            const int sides[3] = {(b.hi[0] - b.lo[0]) * 2, b.hi[1] - b.lo[1], (b.hi[2] - b.lo[2]) * 2};
            if (sides[1] > sides[axis])
                axis = 1;
            if (sides[2] > sides[axis])
                axis = 2;
            // The median plane along that axis.
            std::vector<uint64_t> plane(size_t(b.hi[axis] - b.lo[axis] + 1), 0);
            forCells(b, [&](int c, const int* at) { plane[size_t(at[axis] - b.lo[axis])] += m_count[c]; });
            uint64_t acc = 0;
            int cut = b.lo[axis];
            // Accumulates planes until half the pixels are reached; the last plane is never the
            // cut, so both halves keep part of the box. Plane counts 5, 1, 4 (n = 10) are cut
            // after the first plane.
            for (size_t i = 0; i + 1 < plane.size(); ++i) {
                acc += plane[i];
                cut = b.lo[axis] + int(i);
                if (acc * 2 >= b.n)
                    break;
            }
            Box a = b, c = b;
            a.hi[axis] = cut;
            c.lo[axis] = cut + 1;
            // The split box keeps its slot and the upper half is appended; both are shrunk to
            // their occupied cells.
            boxes[size_t(best)] = shrink(a);
            boxes.push_back(shrink(c));
        }
        m_palette.clear();
        for (const Box& b : boxes) {
            uint64_t n = 0, s[3] = {0, 0, 0};
            forCells(b, [&](int c, const int*) {
                n += m_count[c];
                s[0] += m_sum[3 * c];
                s[1] += m_sum[3 * c + 1];
                s[2] += m_sum[3 * c + 2];
            });
            // Empty boxes give no entry, so the palette may have fewer than 256 colours.
            if (n == 0)
                continue;
            m_palette.push_back(GifColorType{uint8_t(s[0] / n), uint8_t(s[1] / n), uint8_t(s[2] / n)});
        }
        // A page with no pixels still gets one black entry.
        if (m_palette.empty())
            m_palette.push_back(GifColorType{0, 0, 0});
        m_lookup.assign(kCells, -1);
    }

    // Finds the entry closest to the colour's cell, weighting red, green and blue 3, 4 and 2, and
    // caches it per cell, so every colour in one cell maps to the same entry.
    int nearest(int r, int g, int b)
    {
        const int c = cell(r, g, b);
        if (m_lookup[c] >= 0)
            return m_lookup[c];
        // The cell's centre picks the entry.
        const int cr = ((c >> 11) << 3) | 4, cg = (((c >> 5) & 63) << 2) | 2, cb = ((c & 31) << 3) | 4;
        int best = 0, bestD = INT32_MAX;
        for (size_t i = 0; i < m_palette.size(); ++i) {
            const int dr = cr - m_palette[i].Red, dg = cg - m_palette[i].Green, db = cb - m_palette[i].Blue;
            const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (d < bestD) {
                bestD = d;
                best = int(i);
            }
        }
        // int16_t is enough, as the palette has at most 256 entries.
        m_lookup[c] = int16_t(best);
        return best;
    }

    const std::vector<GifColorType>& palette() const { return m_palette; }

private:
    // Shrinks a box to the bounds of its occupied cells and counts their pixels; an empty box
    // collapses to the single cell at its low corner with n 0.
    template <typename Box>
    Box shrink(Box b)
    {
        int lo[3] = {b.hi[0], b.hi[1], b.hi[2]}, hi[3] = {b.lo[0], b.lo[1], b.lo[2]};
        uint64_t n = 0;
        forCells(b, [&](int c, const int* at) {
            if (!m_count[c])
                return;
            n += m_count[c];
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], at[k]);
                hi[k] = std::max(hi[k], at[k]);
            }
        });
        if (n == 0)
            return Box{{b.lo[0], b.lo[1], b.lo[2]}, {b.lo[0], b.lo[1], b.lo[2]}, 0};
        return Box{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}, n};
    }
    // Visits every cell of a box with its index, laid out as cell() lays it out, and its three
    // coordinates.
    template <typename Box, typename F>
    void forCells(const Box& b, F&& f)
    {
        int at[3];
        for (at[0] = b.lo[0]; at[0] <= b.hi[0]; ++at[0])
            for (at[1] = b.lo[1]; at[1] <= b.hi[1]; ++at[1])
                for (at[2] = b.lo[2]; at[2] <= b.hi[2]; ++at[2])
                    f((at[0] << 11) | (at[1] << 5) | at[2], at);
    }

    std::vector<uint32_t> m_count;
    std::vector<uint64_t> m_sum;
    std::vector<GifColorType> m_palette;
    std::vector<int16_t> m_lookup;
};

// Exact palette when a colour page has at most 256 colours.
bool exactPalette(const PageView& page, std::vector<GifColorType>* palette)
{
    const uint32_t bpp = page.type == ZT_IMAGE_TYPE_RGBA ? 4 : 3;
    std::vector<uint64_t> bits(size_t(1) << 18, 0); // one bit per 24-bit colour
    std::vector<uint32_t> seen;
    for (uint32_t y = 0; y < page.height; ++y) {
        const uint8_t* p = page.row(y);
        for (uint32_t x = 0; x < page.width; ++x, p += bpp) {
            const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            uint64_t& word = bits[v >> 6];
            const uint64_t bit = uint64_t(1) << (v & 63);
            if (word & bit)
                continue;
            // Stops at the 257th distinct colour; the bit set of 2^24 bits (2 MiB) finds repeats
            // in constant time. Alpha is ignored.
            if (seen.size() == 256)
                return false;
            word |= bit;
            seen.push_back(v);
        }
    }
    // Sorted so indexPage can find each index by binary search.
    std::sort(seen.begin(), seen.end());
    palette->clear();
    for (uint32_t v : seen)
        palette->push_back(GifColorType{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    return true;
}

// ------------------------------------------------------------------ writing

// Where the coder's bytes go; a coder dropped after a failed page writes
// nothing more.
struct GifSink {
    OutputFile out;
    bool closed = false;
};

// giflib's write callback: a closed sink swallows bytes and reports success, so giflib's close
// writes nothing; a failed write returns 0, which giflib takes as a failed write.
int writeOut(GifFileType* gif, const GifByteType* data, int len)
{
    GifSink* sink = static_cast<GifSink*>(gif->UserData);
    if (sink->closed)
        return len;
    return sink->out.writeAll(data, size_t(len)) == ZT_RESULT_OK ? len : 0;
}

// A page turned into palette indexes, ready for the GIF coder.
struct IndexedPage {
    // Carries an indexing failure from the job to emit, which returns it.
    ZtResult result = ZT_RESULT_OK;
    uint32_t width = 0, height = 0;
    std::vector<GifColorType> colors; // padded to a power of two
    std::vector<GifPixelType> indexes; // width x height
    std::vector<uint8_t> pixels;       // a job's page buffer, back for reuse
};

// Builds the palette and one index per pixel: BW and GRAY map bits or bytes straight into fixed
// palettes, colour pages use their exact sorted colours or a quantized palette with error
// diffusion. Any allocation failure comes back in result, not as an exception.
IndexedPage indexPage(const PageView& page)
{
    IndexedPage out;
    out.width = page.width;
    out.height = page.height;
    try {
        out.indexes.resize(size_t(page.width) * page.height);
        std::vector<GifColorType>& colors = out.colors;
        Quantizer quant;
        bool dither = false;
        switch (page.type) {
        // Black then white, so a set bit, white, is index 1.
        case ZT_IMAGE_TYPE_BW: colors = {GifColorType{0, 0, 0}, GifColorType{255, 255, 255}}; break;
        case ZT_IMAGE_TYPE_GRAY:
            for (int i = 0; i < 256; ++i)
                colors.push_back(GifColorType{uint8_t(i), uint8_t(i), uint8_t(i)});
            break;
        default:
            if (!exactPalette(page, &colors)) {
                quant.build(page);
                colors = quant.palette();
                dither = true;
            }
            break;
        }
        // Exact colours map through the sorted table of the real entries.
        std::vector<uint32_t> keys;
        // Keys are taken before padding, so lower_bound only finds real colours.
        if (!dither && page.type != ZT_IMAGE_TYPE_BW && page.type != ZT_IMAGE_TYPE_GRAY)
            for (const GifColorType& c : colors)
                keys.push_back((uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue);
        // GIF palettes have a power-of-two size of at least 2: 5 colours become 8, padded with
        // black.
        size_t mapSize = 2;
        while (mapSize < colors.size())
            mapSize *= 2;
        colors.resize(mapSize, GifColorType{0, 0, 0});

        std::vector<int> errCur, errNext;
        if (dither) {
            // One padding slot on each side holds error pushed past the edges; pixel x uses slot
            // x+1.
            errCur.assign(size_t(page.width + 2) * 3, 0);
            errNext.assign(size_t(page.width + 2) * 3, 0);
        }
        const uint32_t bpp = page.type == ZT_IMAGE_TYPE_RGBA ? 4 : 3;
        // Dithered indexes are looked up in the quantizer's own unpadded palette.
        const auto& pal = quant.palette();
        for (uint32_t y = 0; y < page.height; ++y) {
            const uint8_t* src = page.row(y);
            GifPixelType* line = out.indexes.data() + size_t(y) * page.width;
            if (page.type == ZT_IMAGE_TYPE_BW) {
                // Most significant bit first: pixel x reads bit 7 - x%8 of byte x/8.
                for (uint32_t x = 0; x < page.width; ++x)
                    line[x] = (src[x / 8] >> (7 - x % 8)) & 1;
            } else if (page.type == ZT_IMAGE_TYPE_GRAY) {
                // Grey levels serve as their own indexes into the 256-grey palette.
                std::memcpy(line, src, page.width);
            } else if (!dither) {
                for (uint32_t x = 0; x < page.width; ++x) {
                    const uint8_t* p = src + bpp * x;
                    const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                    // Every colour was seen by exactPalette, so lower_bound lands on its exact
                    // entry.
                    line[x] = GifPixelType(std::lower_bound(keys.begin(), keys.end(), v) - keys.begin());
                }
            } else {
                // Floyd-Steinberg: errors kept in sixteenths.
                std::fill(errNext.begin(), errNext.end(), 0);
                for (uint32_t x = 0; x < page.width; ++x) {
                    const uint8_t* p = src + bpp * x;
                    // Pending error is kept in sixteenths and divided here, then added to the
                    // pixel and clamped to 0..255.
                    const int* e = &errCur[size_t(x + 1) * 3];
                    int want[3];
                    for (int k = 0; k < 3; ++k)
                        want[k] = std::clamp(int(p[k]) + e[k] / 16, 0, 255);
                    const int idx = quant.nearest(want[0], want[1], want[2]);
                    line[x] = GifPixelType(idx);
                    const int got[3] = {pal[size_t(idx)].Red, pal[size_t(idx)].Green, pal[size_t(idx)].Blue};
                    for (int k = 0; k < 3; ++k) {
                        // The error is taken from the clamped colour: 7/16 goes right in this row,
                        // and 3/16, 5/16 and 1/16 go below left, below and below right.
                        const int d = want[k] - got[k];
                        errCur[size_t(x + 2) * 3 + size_t(k)] += d * 7;
                        errNext[size_t(x) * 3 + size_t(k)] += d * 3;
                        errNext[size_t(x + 1) * 3 + size_t(k)] += d * 5;
                        errNext[size_t(x + 2) * 3 + size_t(k)] += d;
                    }
                }
                // The next row's errors become current; errNext is cleared at the start of each
                // row.
                std::swap(errCur, errNext);
            }
        }
    } catch (...) {
        out.result = ZT_RESULT_NO_MEMORY;
    }
    return out;
}

// Colour pages are indexed on other cores (the palette search and error
// diffusion are the expensive part); the GIF coder takes them in order.
class GifWriter final : public PageWriter {
public:
    // A writer dropped unfinished lets giflib free its state without writing more; the output file
    // is not committed here.
    ~GifWriter() override
    {
        if (m_gif) {
            m_sink.closed = true; // the unfinished file is dropped
            int err = 0;
            EGifCloseFile(m_gif, &err);
        }
    }
    ZtResult open(const std::string& path) { return m_sink.out.open(path); }
    // Pages coded meanwhile are written now: a page that cannot be written
    // is known at the next call.
    ZtResult takeCoded() override
    {
        // Stops at the first page still being coded or at the first error, which stays in m_error.
        while (m_error == ZT_RESULT_OK && m_queue.frontDone())
            drainOne();
        return m_error;
    }
    ZtResult addPage(const PageView& page, const SaveOptions&) override
    {
        if (takeCoded() != ZT_RESULT_OK)
            return m_error;
        // GIF sizes are 16 bits.
        if (page.width > 65535 || page.height > 65535)
            return ZT_RESULT_TOO_LARGE;
        const bool colour = page.type == ZT_IMAGE_TYPE_RGB || page.type == ZT_IMAGE_TYPE_RGBA;
        // Grey and BW pages, or any page when the queue is not parallel, are indexed here after
        // the queued pages are written, so frames keep their order.
        if (!colour || !m_queue.parallel()) {
            while (!m_queue.empty() && m_error == ZT_RESULT_OK)
                drainOne();
            if (m_error == ZT_RESULT_OK)
                m_error = emit(indexPage(page));
            if (m_error == ZT_RESULT_OK)
                ++m_pages;
            return m_error;
        }
        // Colour pages are indexed by a job; m_pages counts them at once, while m_frames counts
        // only frames written.
        ZtResult r = m_queue.submit(page, [](const PageView& v) { return indexPage(v); });
        if (r != ZT_RESULT_OK)
            return r;
        ++m_pages;
        // Drained while full, so no more pages wait than the queue allows.
        while (m_queue.full() && m_error == ZT_RESULT_OK)
            drainOne();
        return m_error;
    }
    ZtResult finish() override;
    ZtResult finishWhole(uint32_t* pages) override;
    uint32_t pages() const override { return m_pages; }
    uint32_t wholePages() const override { return m_frames; }
    void synchronous() override { m_queue.synchronous(); }

private:
    void drainOne()
    {
        // Pages are taken even after an error, so the queue empties; their results are then
        // dropped.
        IndexedPage p = m_queue.next();
        if (m_error == ZT_RESULT_OK)
            m_error = emit(std::move(p));
    }
    ZtResult emit(IndexedPage page);

    // Ends the file after its frames: the trailer, and the logical screen
    // (bytes 6..9) widened to the largest of them.
    ZtResult writeEnd();

    GifSink m_sink;
    OutputFile& m_out = m_sink.out;
    GifFileType* m_gif = nullptr;
    PageQueue<IndexedPage> m_queue;
    uint32_t m_pages = 0;
    uint32_t m_frames = 0;            // frames whole in the file
    std::vector<uint64_t> m_frameEnds; // where the file ends after each of them
    // Largest page size so far, written into the header at the end.
    uint32_t m_screenW = 0, m_screenH = 0;
    // The first failure; once set, no further page is coded.
    ZtResult m_error = ZT_RESULT_OK;
};

ZtResult GifWriter::emit(IndexedPage page)
{
    if (page.result != ZT_RESULT_OK)
        return page.result;
    // The coder is opened at the first frame, writing the header with the first page's size and no
    // global palette, as GIF89.
    if (!m_gif) {
        int err = 0;
        m_gif = EGifOpen(&m_sink, writeOut, &err);
        if (!m_gif)
            return ZT_RESULT_IO;
        EGifSetGifVersion(m_gif, true);
        // The screen is widened to the largest page when the file is finished.
        if (EGifPutScreenDesc(m_gif, int(page.width), int(page.height), 8, 0, nullptr) == GIF_ERROR)
            return ZT_RESULT_IO;
    }
    // Each frame carries its own palette and sits at the top left of the screen.
    ColorMapObject* map = GifMakeMapObject(int(page.colors.size()), page.colors.data());
    if (!map)
        return ZT_RESULT_NO_MEMORY;
    const int put = EGifPutImageDesc(m_gif, 0, 0, int(page.width), int(page.height), false, map);
    GifFreeMapObject(map);
    if (put == GIF_ERROR)
        return ZT_RESULT_IO;
    for (uint32_t y = 0; y < page.height; ++y)
        if (EGifPutLine(m_gif, page.indexes.data() + size_t(y) * page.width, int(page.width)) == GIF_ERROR)
            return ZT_RESULT_IO;
    // Pages of 800x600 and 1024x300 give a 1024x600 screen.
    m_screenW = std::max(m_screenW, page.width);
    m_screenH = std::max(m_screenH, page.height);
    // The coder hands on a frame's last bytes with its last line.
    m_frameEnds.resize(m_frames);
    // The resize above trims entries past the whole frames, so entry i is the file length after
    // frame i.
    m_frameEnds.push_back(m_out.written());
    ++m_frames;
    return ZT_RESULT_OK;
}

ZtResult GifWriter::finish()
{
    // Every queued page is written before the file is ended.
    while (!m_queue.empty())
        drainOne();
    if (m_error != ZT_RESULT_OK)
        return m_error;
    // A file with no frame is not committed.
    if (!m_gif || m_pages == 0)
        return ZT_RESULT_BAD_STATE;
    // giflib frees its state whatever it could write: the end is written here.
    m_sink.closed = true;
    int err = 0;
    EGifCloseFile(m_gif, &err);
    m_gif = nullptr;
    return writeEnd();
}

// Like finish, but on failure keeps the frames already whole and reports their count in pages,
// returning OK when any could be kept.
ZtResult GifWriter::finishWhole(uint32_t* pages)
{
    *pages = 0;
    while (!m_queue.empty())
        drainOne();
    ZtResult r = m_error;
    if (r == ZT_RESULT_OK) {
        r = finish();
        if (r == ZT_RESULT_OK) {
            *pages = m_frames;
            return r;
        }
    }
    // What the failed page left is cut off and the frames before it end the
    // file; where even the end finds no room, the last frame is given up
    // for it, one at a time.
    if (m_gif) {
        m_sink.closed = true;
        int err = 0;
        EGifCloseFile(m_gif, &err);
        m_gif = nullptr;
    }
    while (m_frames > 0) {
        // Cuts the file after the last kept frame; if even that fails, the first error is
        // returned.
        if (m_out.truncate(m_frameEnds[m_frames - 1]) != ZT_RESULT_OK)
            return r;
        if (writeEnd() == ZT_RESULT_OK) {
            *pages = m_frames;
            return ZT_RESULT_OK;
        }
        // With 3 whole frames and no room for the end, the file is tried with 2 frames, then with
        // 1.
        --m_frames;
    }
    return r;
}

ZtResult GifWriter::writeEnd()
{
    // The GIF trailer byte goes after the last frame.
    const uint8_t trailer = 0x3B;
    if (m_out.writeAll(&trailer, 1) != ZT_RESULT_OK)
        return ZT_RESULT_IO;
    // Width and height, little-endian, go to bytes 6..9; pwrite leaves the file position alone.
    const uint8_t screen[4] = {uint8_t(m_screenW), uint8_t(m_screenW >> 8), uint8_t(m_screenH), uint8_t(m_screenH >> 8)};
    if (::pwrite(m_out.fd(), screen, 4, 6) != 4)
        return ZT_RESULT_IO;
    // Commit ends use of the descriptor whatever its result.
    return m_out.commit();
}

} // namespace

// Hands the new reader and its scan step to handOut.
ZtResult openGifReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out)
{
    return handOut(std::make_unique<GifReader>(std::move(bytes)), [&](auto& reader) { return reader.scan(); }, out);
}

ZtResult openGifWriter(const std::string& path, std::unique_ptr<PageWriter>* out)
{
    return handOut(std::make_unique<GifWriter>(), [&](auto& writer) { return writer.open(path); }, out);
}

} // namespace ztimg
