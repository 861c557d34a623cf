// Image objects: creation, conversion between the four pixel layouts, and the
// quarter and half turns.
#include "ZtBaseInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct ZtImageObj {
    ZtImageInfo info;
    ZtByte* data;
    bool ownsData;
    uint32_t xDpi;
    uint32_t yDpi;
};

namespace {

bool validType(uint32_t type)
{
    return type == ZT_IMAGE_TYPE_BW || type == ZT_IMAGE_TYPE_GRAY || type == ZT_IMAGE_TYPE_RGB ||
           type == ZT_IMAGE_TYPE_RGBA;
}

// Bytes per pixel of the byte-aligned types (0 for 1-bit images).
uint32_t bytesPerPixel(uint32_t type)
{
    switch (type) {
    case ZT_IMAGE_TYPE_GRAY: return 1;
    case ZT_IMAGE_TYPE_RGB: return 3;
    case ZT_IMAGE_TYPE_RGBA: return 4;
    default: return 0;
    }
}

uint64_t packedRowBytes(uint32_t width, uint32_t type)
{
    if (type == ZT_IMAGE_TYPE_BW)
        return (uint64_t(width) + 7) / 8;
    return uint64_t(width) * bytesPerPixel(type);
}

ZtResult checkSize(uint32_t width, uint32_t height, uint32_t type)
{
    if (width == 0 || height == 0)
        return ZT_RESULT_INVALID_ARG;
    if (width > ZT_IMAGE_MAX_SIDE || height > ZT_IMAGE_MAX_SIDE)
        return ZT_RESULT_TOO_LARGE;
    if (uint64_t(ZtBase_GetImageWidthStep(width, type)) * height > ZT_IMAGE_MAX_BYTES)
        return ZT_RESULT_TOO_LARGE;
    return ZT_RESULT_OK;
}

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kAlignedImageBytes = size_t(8) << 20;

// A new owned image, zero-filled unless the caller writes every byte itself
// (arguments already checked).
ZtResult newImage(uint32_t width, uint32_t height, uint32_t type, ZtImageObj** out, bool zeroed = true)
{
    ZtResult r = checkSize(width, height, type);
    if (r != ZT_RESULT_OK)
        return r;
    uint32_t step = ZtBase_GetImageWidthStep(width, type);
    const size_t bytes = size_t(step) * height;
    ZtByte* data = nullptr;
    if (zeroed) {
        data = static_cast<ZtByte*>(std::calloc(bytes, 1));
    } else if (bytes >= kAlignedImageBytes) {
        // A large page whose writer fills it starts on a huge-page boundary
        // and ends on one, so that the system can back all of it with huge
        // pages: fewer faults and mappings for the writer and every later
        // reader.
        data = static_cast<ZtByte*>(std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage));
    } else {
        data = static_cast<ZtByte*>(std::malloc(bytes));
    }
    if (!data)
        return ZT_RESULT_NO_MEMORY;
    auto* img = new (std::nothrow) ZtImageObj;
    if (!img) {
        std::free(data);
        return ZT_RESULT_NO_MEMORY;
    }
    img->info = ZtImageInfo{width, height, type, step, ZT_IMAGE_ORIGIN_TOP};
    img->data = data;
    img->ownsData = true;
    img->xDpi = 0;
    img->yDpi = 0;
    *out = img;
    return ZT_RESULT_OK;
}

inline bool getBit(const ZtByte* row, uint32_t x)
{
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline ZtByte grayOf(ZtByte r, ZtByte g, ZtByte b)
{
    return ZtByte((299u * r + 587u * g + 114u * b) / 1000u);
}

// One row of pixels: `width` pixels starting at pixel x0 of a source row into
// a destination row (pixel 0 on). Every byte of the destination's packed row
// is written (the bits of a 1-bit row past its width as 0).
using RowConverter = void (*)(const ZtByte* src, uint32_t x0, ZtByte* dst, uint32_t width);

template <uint32_t BPP>
void copyBytesRow(const ZtByte* src, uint32_t x0, ZtByte* dst, uint32_t width)
{
    std::memcpy(dst, src + size_t(x0) * BPP, size_t(width) * BPP);
}

void copyBitsRow(const ZtByte* src, uint32_t x0, ZtByte* dst, uint32_t width)
{
    const uint32_t full = width / 8, rest = width & 7;
    const uint32_t shift = x0 & 7;
    src += x0 / 8;
    if (shift == 0) {
        std::memcpy(dst, src, full);
    } else {
        for (uint32_t i = 0; i < full; ++i)
            dst[i] = ZtByte((src[i] << shift) | (src[i + 1] >> (8 - shift)));
    }
    if (rest) {
        // Only the source bytes the row's last pixels lie in are read.
        const uint32_t last = full * 8 + shift; // bit offset of the first leftover pixel
        unsigned bits = unsigned(src[last / 8]) << 8;
        if ((last + rest - 1) / 8 != last / 8)
            bits |= src[last / 8 + 1];
        const ZtByte keep = ZtByte(0xFFu << (8 - rest));
        dst[full] = ZtByte((bits >> (8 - (last & 7))) & keep);
    }
}

// Reads pixel x of a row of type S as R, G, B, A and its grey value.
template <uint32_t S>
inline void readPixel(const ZtByte* row, uint32_t x, ZtByte& r, ZtByte& g, ZtByte& b, ZtByte& a)
{
    a = 255;
    if (S == ZT_IMAGE_TYPE_BW) {
        r = g = b = getBit(row, x) ? 255 : 0;
    } else if (S == ZT_IMAGE_TYPE_GRAY) {
        r = g = b = row[x];
    } else if (S == ZT_IMAGE_TYPE_RGB) {
        r = row[size_t(x) * 3];
        g = row[size_t(x) * 3 + 1];
        b = row[size_t(x) * 3 + 2];
    } else {
        r = row[size_t(x) * 4];
        g = row[size_t(x) * 4 + 1];
        b = row[size_t(x) * 4 + 2];
        a = row[size_t(x) * 4 + 3];
    }
}

template <uint32_t S>
inline ZtByte greyOfPixel(ZtByte r, ZtByte g, ZtByte b)
{
    return (S == ZT_IMAGE_TYPE_BW || S == ZT_IMAGE_TYPE_GRAY) ? r : grayOf(r, g, b);
}

// A conversion between two different types, the type switch resolved once
// per row rather than per pixel.
template <uint32_t S, uint32_t D>
void convertRow(const ZtByte* src, uint32_t x0, ZtByte* dst, uint32_t width)
{
    ZtByte r, g, b, a;
    if (D == ZT_IMAGE_TYPE_BW) {
        unsigned acc = 0;
        for (uint32_t x = 0; x < width; ++x) {
            readPixel<S>(src, x0 + x, r, g, b, a);
            acc = (acc << 1) | (greyOfPixel<S>(r, g, b) >= 128 ? 1u : 0u);
            if ((x & 7) == 7) {
                dst[x >> 3] = ZtByte(acc);
                acc = 0;
            }
        }
        if (width & 7)
            dst[width >> 3] = ZtByte(acc << (8 - (width & 7)));
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        readPixel<S>(src, x0 + x, r, g, b, a);
        if (D == ZT_IMAGE_TYPE_GRAY) {
            dst[x] = greyOfPixel<S>(r, g, b);
        } else if (D == ZT_IMAGE_TYPE_RGB) {
            dst[size_t(x) * 3] = r;
            dst[size_t(x) * 3 + 1] = g;
            dst[size_t(x) * 3 + 2] = b;
        } else {
            dst[size_t(x) * 4] = r;
            dst[size_t(x) * 4 + 1] = g;
            dst[size_t(x) * 4 + 2] = b;
            dst[size_t(x) * 4 + 3] = a;
        }
    }
}

int typeIndex(uint32_t type)
{
    switch (type) {
    case ZT_IMAGE_TYPE_BW: return 0;
    case ZT_IMAGE_TYPE_GRAY: return 1;
    case ZT_IMAGE_TYPE_RGB: return 2;
    default: return 3;
    }
}

RowConverter rowConverter(uint32_t srcType, uint32_t dstType)
{
    constexpr uint32_t BW = ZT_IMAGE_TYPE_BW, G = ZT_IMAGE_TYPE_GRAY, C = ZT_IMAGE_TYPE_RGB, A = ZT_IMAGE_TYPE_RGBA;
    static const RowConverter table[4][4] = {
        {copyBitsRow, convertRow<BW, G>, convertRow<BW, C>, convertRow<BW, A>},
        {convertRow<G, BW>, copyBytesRow<1>, convertRow<G, C>, convertRow<G, A>},
        {convertRow<C, BW>, convertRow<C, G>, copyBytesRow<3>, convertRow<C, A>},
        {convertRow<A, BW>, convertRow<A, G>, convertRow<A, C>, copyBytesRow<4>},
    };
    return table[typeIndex(srcType)][typeIndex(dstType)];
}

// Copies (and converts) a rectangle of a pixel buffer into a new image. A
// whole top-down image of the same type and row length is one block copy;
// otherwise row by row. Row padding of the new image is always zero. Every
// byte is written here, so the new image is not zero-filled first.
ZtResult copyRegion(const ZtByte* data, const ZtImageInfo& info, const ZtRect& rc, uint32_t type,
                    ZtImageObj** out)
{
    uint32_t w = uint32_t(rc.right - rc.left);
    uint32_t h = uint32_t(rc.bottom - rc.top);
    ZtImageObj* img = nullptr;
    ZtResult r = newImage(w, h, type, &img, false);
    if (r != ZT_RESULT_OK)
        return r;
    const uint32_t step = img->info.widthStep;
    const size_t packed = size_t(packedRowBytes(w, type));
    const bool whole = rc.left == 0 && rc.top == 0 && w == info.width && h == info.height;
    if (whole && type == info.type && info.origin == ZT_IMAGE_ORIGIN_TOP && info.widthStep == step) {
        std::memcpy(img->data, data, size_t(step) * h);
        // The source's padding and the bits past a 1-bit row's end may hold
        // anything; the copy's are zero, as for every other copy.
        const bool loose = type == ZT_IMAGE_TYPE_BW && (w & 7) != 0;
        if (loose || packed < step) {
            const ZtByte keep = ZtByte(0xFFu << (8 - (w & 7)));
            for (uint32_t y = 0; y < h; ++y) {
                ZtByte* row = img->data + size_t(y) * step;
                if (loose)
                    row[packed - 1] &= keep;
                std::memset(row + packed, 0, step - packed);
            }
        }
        *out = img;
        return ZT_RESULT_OK;
    }
    const RowConverter convert = rowConverter(info.type, type);
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t sy = uint32_t(rc.top) + y;
        if (info.origin == ZT_IMAGE_ORIGIN_BOTTOM)
            sy = info.height - 1 - sy;
        const ZtByte* srow = data + size_t(sy) * info.widthStep;
        ZtByte* drow = img->data + size_t(y) * step;
        convert(srow, uint32_t(rc.left), drow, w);
        std::memset(drow + packed, 0, step - packed);
    }
    *out = img;
    return ZT_RESULT_OK;
}

// Checks a caller's description of a pixel buffer.
ZtResult checkInfo(const ZtImageInfo* info)
{
    if (!validType(info->type) || info->width == 0 || info->height == 0)
        return ZT_RESULT_INVALID_ARG;
    if (info->origin != ZT_IMAGE_ORIGIN_TOP && info->origin != ZT_IMAGE_ORIGIN_BOTTOM)
        return ZT_RESULT_INVALID_ARG;
    if (info->width > ZT_IMAGE_MAX_SIDE || info->height > ZT_IMAGE_MAX_SIDE)
        return ZT_RESULT_TOO_LARGE;
    if (info->widthStep < packedRowBytes(info->width, info->type))
        return ZT_RESULT_INVALID_ARG;
    return ZT_RESULT_OK;
}

// ------------------------------------------------------------- the turns

enum class Turn { Left, Right, Half };

// Every turn walks the destination row by row. For destination pixel
// (dx, dy) of a source W x H:
//   Left (counter-clockwise): source (W-1-dy, dx)   - down a source column
//   Right (clockwise):        source (dy, H-1-dx)   - up a source column
//   Half:                     source (W-1-dx, H-1-dy) - a source row backwards
// First source pixel of destination row dy and the byte distance between the
// source pixels of neighbouring destination pixels.
inline void rowStart(Turn turn, uint32_t W, uint32_t H, uint32_t sStep, uint32_t bpp, uint32_t dy, uint32_t dx0,
                     uint32_t& sx, uint32_t& sy, ptrdiff_t& stride)
{
    switch (turn) {
    case Turn::Left:
        sx = W - 1 - dy;
        sy = dx0;
        stride = ptrdiff_t(sStep);
        break;
    case Turn::Right:
        sx = dy;
        sy = H - 1 - dx0;
        stride = -ptrdiff_t(sStep);
        break;
    default:
        sx = W - 1 - dx0;
        sy = H - 1 - dy;
        stride = -ptrdiff_t(bpp);
        break;
    }
}

// Square blocks of K x K pixels turned in registers: K source row pieces in,
// K destination row pieces out (out[j] holds pixel j of every piece, in
// piece order). K is 1 where no such kernel is worth having: for 3- and
// 4-byte pixels a pixel at a time inside the tile is as fast.
template <uint32_t BPP>
struct Block {
    static constexpr uint32_t K = 1;
};

#if defined(__SSE2__)
template <>
struct Block<1> {
    static constexpr uint32_t K = 8;
    static void transpose(const ZtByte* const* in, ZtByte* const* out)
    {
        __m128i r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[i]));
        const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
        const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
        const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
        const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
        const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                              _mm_unpackhi_epi32(b1, b3)};
        for (int k = 0; k < 4; ++k) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * k]), c[k]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * k + 1]), _mm_srli_si128(c[k], 8));
        }
    }
};

#endif

// A quarter turn reads the source down its columns. Done a destination row at
// a time, every pixel read would be a cache line (and often a page) of its
// own; so the destination is cut into square tiles small enough that the
// source rows a tile reads and the destination rows it writes stay in the
// caches together, and each tile is turned whole, in register-sized blocks
// where there is a kernel for the pixel size.
template <uint32_t BPP>
void quarterTurnTiled(Turn turn, const ZtByte* src, uint32_t sStep, uint32_t W, uint32_t H, ZtByte* dst,
                      uint32_t dStep, uint32_t DW, uint32_t yFrom, uint32_t yTo)
{
    constexpr uint32_t T = 64; // pixels: at most 16 KiB read and 16 KiB written per tile
    constexpr uint32_t K = Block<BPP>::K;
    const bool left = turn == Turn::Left;
    // Moving one destination column on moves the source one row on.
    const ptrdiff_t rowStride = left ? ptrdiff_t(sStep) : -ptrdiff_t(sStep);
    for (uint32_t ty = yFrom; ty < yTo; ty += T) {
        const uint32_t yEnd = std::min(yTo, ty + T);
        for (uint32_t tx = 0; tx < DW; tx += T) {
            const uint32_t xEnd = std::min(DW, tx + T);
            // Rows above dy go in whole blocks, all but the columns past the
            // last whole block; the rest a pixel at a time.
            uint32_t dy = ty;
            if constexpr (K > 1) {
                const uint32_t xBlocksEnd = tx + (xEnd - tx) / K * K;
                for (; dy + K <= yEnd; dy += K) {
                    // The block's first source pixel: that of its first
                    // destination row in source order.
                    uint32_t c0, r0;
                    ptrdiff_t unused;
                    rowStart(turn, W, H, sStep, BPP, left ? dy + K - 1 : dy, tx, c0, r0, unused);
                    const ZtByte* p = src + size_t(r0) * sStep + size_t(c0) * BPP;
                    ZtByte* out[K];
                    for (uint32_t j = 0; j < K; ++j)
                        out[j] = dst + size_t(left ? dy + K - 1 - j : dy + j) * dStep + size_t(tx) * BPP;
                    for (uint32_t dx = tx; dx < xBlocksEnd; dx += K) {
                        const ZtByte* in[K];
                        for (uint32_t i = 0; i < K; ++i)
                            in[i] = p + ptrdiff_t(i) * rowStride;
                        Block<BPP>::transpose(in, out);
                        p += ptrdiff_t(K) * rowStride;
                        for (uint32_t j = 0; j < K; ++j)
                            out[j] += K * BPP;
                    }
                }
            }
            for (uint32_t y = ty; y < yEnd; ++y) {
                const uint32_t xStart = y < dy ? tx + (xEnd - tx) / K * K : tx;
                uint32_t sx, sy;
                ptrdiff_t stride;
                rowStart(turn, W, H, sStep, BPP, y, xStart, sx, sy, stride);
                const ZtByte* sp = src + size_t(sy) * sStep + size_t(sx) * BPP;
                ZtByte* dp = dst + size_t(y) * dStep + size_t(xStart) * BPP;
                for (uint32_t i = 0; i < xEnd - xStart; ++i, sp += stride, dp += BPP)
                    std::memcpy(dp, sp, BPP);
            }
        }
    }
}

template <uint32_t BPP>
void turnBytes(Turn turn, const ZtByte* src, uint32_t sStep, uint32_t W, uint32_t H, ZtByte* dst, uint32_t dStep,
               uint32_t DW, uint32_t DH)
{
    if (turn != Turn::Half) {
        // A large page is shared out in bands of destination rows: the turn
        // is bound by memory latency and page faults, which other cores
        // take on side by side.
        const uint64_t bytes = uint64_t(dStep) * DH;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned parts = bytes < (8u << 20) ? 1u : std::min(4u, cores);
        const uint32_t band = (DH + parts - 1) / parts;
        std::vector<std::thread> helpers;
        uint32_t y = 0;
        for (unsigned k = 1; k < parts && y + band < DH; ++k, y += band) {
            try {
                helpers.emplace_back(quarterTurnTiled<BPP>, turn, src, sStep, W, H, dst, dStep, DW, y, y + band);
            } catch (...) {
                break; // no thread to be had: the rest on this one
            }
        }
        quarterTurnTiled<BPP>(turn, src, sStep, W, H, dst, dStep, DW, y, DH);
        for (std::thread& t : helpers)
            t.join();
        return;
    }
    // A half turn reads each source row backwards: already in cache order.
    for (uint32_t dy = 0; dy < DH; ++dy) {
        uint32_t sx, sy;
        ptrdiff_t stride;
        rowStart(turn, W, H, sStep, BPP, dy, 0, sx, sy, stride);
        const ZtByte* sp = src + size_t(sy) * sStep + size_t(sx) * BPP;
        ZtByte* dp = dst + size_t(dy) * dStep;
        for (uint32_t dx = 0; dx < DW; ++dx, sp -= BPP, dp += BPP)
            std::memcpy(dp, sp, BPP);
    }
}

void turnBits(Turn turn, const ZtByte* src, uint32_t sStep, uint32_t W, uint32_t H, ZtByte* dst, uint32_t dStep,
              uint32_t DW, uint32_t DH)
{
    const uint32_t T = (turn == Turn::Half) ? ((DW + 7) & ~7u) : 512; // a multiple of 8
    uint32_t rowBytes = uint32_t(packedRowBytes(DW, ZT_IMAGE_TYPE_BW));
    for (uint32_t dy = 0; dy < DH; ++dy)
        std::memset(dst + size_t(dy) * dStep, 0, rowBytes);
    for (uint32_t tx = 0; tx < DW; tx += T) {
        uint32_t xEnd = std::min(DW, tx + T);
        for (uint32_t dy = 0; dy < DH; ++dy) {
            ZtByte* drow = dst + size_t(dy) * dStep;
            uint32_t sx, sy;
            ptrdiff_t stride;
            rowStart(turn, W, H, sStep, 0, dy, tx, sx, sy, stride);
            if (turn == Turn::Half) {
                // Along a source row, backwards.
                const ZtByte* srow = src + size_t(sy) * sStep;
                for (uint32_t dx = tx; dx < xEnd; ++dx, --sx)
                    if (getBit(srow, sx))
                        drow[dx >> 3] |= ZtByte(0x80u >> (dx & 7));
                continue;
            }
            // Along a source column: one fixed bit of one byte per row.
            const ZtByte* sp = src + size_t(sy) * sStep + (sx >> 3);
            const ZtByte mask = ZtByte(0x80u >> (sx & 7));
            for (uint32_t dx = tx; dx < xEnd; ++dx, sp += stride)
                if (*sp & mask)
                    drow[dx >> 3] |= ZtByte(0x80u >> (dx & 7));
        }
    }
}

ZtResult turnImage(Turn turn, ZtImage src, ZtImage dst)
{
    if (!src || !dst || !src->data || !dst->data)
        return ZT_RESULT_INVALID_ARG;
    const ZtImageInfo& si = src->info;
    const ZtImageInfo& di = dst->info;
    if (si.type != di.type)
        return ZT_RESULT_INVALID_ARG;
    if (turn == Turn::Half) {
        if (di.width != si.width || di.height != si.height)
            return ZT_RESULT_INVALID_ARG;
    } else if (di.width != si.height || di.height != si.width) {
        return ZT_RESULT_INVALID_ARG;
    }

    // Work from a copy when the two images share pixels (in place, or one
    // image wrapping the other's buffer).
    const ZtByte* sData = src->data;
    size_t sBytes = size_t(si.widthStep) * si.height;
    size_t dBytes = size_t(di.widthStep) * di.height;
    std::vector<ZtByte> copy;
    if (src->data < dst->data + dBytes && dst->data < src->data + sBytes) {
        copy.assign(src->data, src->data + sBytes);
        sData = copy.data();
    }

    uint32_t W = si.width, H = si.height;
    switch (si.type) {
    case ZT_IMAGE_TYPE_BW: turnBits(turn, sData, si.widthStep, W, H, dst->data, di.widthStep, di.width, di.height); break;
    case ZT_IMAGE_TYPE_GRAY:
        turnBytes<1>(turn, sData, si.widthStep, W, H, dst->data, di.widthStep, di.width, di.height);
        break;
    case ZT_IMAGE_TYPE_RGB:
        turnBytes<3>(turn, sData, si.widthStep, W, H, dst->data, di.widthStep, di.width, di.height);
        break;
    default:
        turnBytes<4>(turn, sData, si.widthStep, W, H, dst->data, di.widthStep, di.width, di.height);
        break;
    }

    uint32_t xDpi = src->xDpi, yDpi = src->yDpi;
    if (turn == Turn::Half) {
        dst->xDpi = xDpi;
        dst->yDpi = yDpi;
    } else {
        dst->xDpi = yDpi;
        dst->yDpi = xDpi;
    }
    return ZT_RESULT_OK;
}

} // namespace

extern "C" {

ZTBASE_API uint32_t ZtBase_GetImageWidthStep(uint32_t width, uint32_t type)
{
    if (!validType(type))
        return 0;
    uint64_t packed = packedRowBytes(width, type);
    uint64_t step = (packed + 3) / 4 * 4;
    return step > UINT32_MAX ? 0 : uint32_t(step);
}

ZTBASE_API ZtResult ZtBase_CreateImage(uint32_t width, uint32_t height, uint32_t type, uint32_t origin, ZtImage* image)
{
    ZT_GUARD_BEGIN
    if (!image)
        return ZT_RESULT_INVALID_ARG;
    *image = nullptr;
    if (!validType(type) || origin != ZT_IMAGE_ORIGIN_TOP)
        return ZT_RESULT_INVALID_ARG;
    return newImage(width, height, type, image);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_CreateImageFromData(const void* data, const ZtImageInfo* info, const ZtRect* region,
                                               uint32_t type, uint32_t origin, ZtImage* image)
{
    ZT_GUARD_BEGIN
    if (!image)
        return ZT_RESULT_INVALID_ARG;
    *image = nullptr;
    if (!data || !info || origin != ZT_IMAGE_ORIGIN_TOP)
        return ZT_RESULT_INVALID_ARG;
    ZtResult r = checkInfo(info);
    if (r != ZT_RESULT_OK)
        return r;
    if (type == ZT_IMAGE_TYPE_KEEP)
        type = info->type;
    if (!validType(type))
        return ZT_RESULT_INVALID_ARG;
    ZtRect rc{0, 0, int32_t(info->width), int32_t(info->height)};
    if (region) {
        rc = *region;
        if (rc.left < 0 || rc.top < 0 || rc.left >= rc.right || rc.top >= rc.bottom ||
            uint32_t(rc.right) > info->width || uint32_t(rc.bottom) > info->height)
            return ZT_RESULT_INVALID_ARG;
    }
    return copyRegion(static_cast<const ZtByte*>(data), *info, rc, type, image);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_CreateImageUnfilled(uint32_t width, uint32_t height, uint32_t type, uint32_t origin,
                                               ZtImage* image)
{
    ZT_GUARD_BEGIN
    if (!image)
        return ZT_RESULT_INVALID_ARG;
    *image = nullptr;
    if (!validType(type) || origin != ZT_IMAGE_ORIGIN_TOP)
        return ZT_RESULT_INVALID_ARG;
    return newImage(width, height, type, image, false);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_CreateImageWithData(void* data, const ZtImageInfo* info, ZtImage* image)
{
    ZT_GUARD_BEGIN
    if (!image)
        return ZT_RESULT_INVALID_ARG;
    *image = nullptr;
    if (!data || !info || info->origin != ZT_IMAGE_ORIGIN_TOP)
        return ZT_RESULT_INVALID_ARG;
    ZtResult r = checkInfo(info);
    if (r != ZT_RESULT_OK)
        return r;
    auto* img = new ZtImageObj;
    img->info = *info;
    img->data = static_cast<ZtByte*>(data);
    img->ownsData = false;
    img->xDpi = 0;
    img->yDpi = 0;
    *image = img;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_CloneImage(ZtImage src, uint32_t type, uint32_t origin, ZtImage* copy)
{
    ZT_GUARD_BEGIN
    if (!copy)
        return ZT_RESULT_INVALID_ARG;
    *copy = nullptr;
    if (!src || !src->data || origin != ZT_IMAGE_ORIGIN_TOP)
        return ZT_RESULT_INVALID_ARG;
    if (type == ZT_IMAGE_TYPE_KEEP)
        type = src->info.type;
    if (!validType(type))
        return ZT_RESULT_INVALID_ARG;
    ZtRect rc{0, 0, int32_t(src->info.width), int32_t(src->info.height)};
    ZtImageObj* img = nullptr;
    ZtResult r = copyRegion(src->data, src->info, rc, type, &img);
    if (r != ZT_RESULT_OK)
        return r;
    img->xDpi = src->xDpi;
    img->yDpi = src->yDpi;
    *copy = img;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_DestroyImage(ZtImage image)
{
    if (!image)
        return ZT_RESULT_OK;
    if (image->ownsData)
        std::free(image->data);
    delete image;
    return ZT_RESULT_OK;
}

ZTBASE_API ZtResult ZtBase_GetImageInfo(ZtImage image, ZtImageInfo* info)
{
    if (!image || !info)
        return ZT_RESULT_INVALID_ARG;
    *info = image->info;
    return ZT_RESULT_OK;
}

ZTBASE_API ZtResult ZtBase_GetImageData(ZtImage image, ZtByte** data)
{
    if (!data)
        return ZT_RESULT_INVALID_ARG;
    if (!image) {
        *data = nullptr;
        return ZT_RESULT_INVALID_ARG;
    }
    *data = image->data;
    return ZT_RESULT_OK;
}

ZTBASE_API ZtResult ZtBase_GetImageDpi(ZtImage image, uint32_t* xDpi, uint32_t* yDpi)
{
    if (!image || !xDpi || !yDpi)
        return ZT_RESULT_INVALID_ARG;
    *xDpi = image->xDpi;
    *yDpi = image->yDpi;
    return ZT_RESULT_OK;
}

ZTBASE_API ZtResult ZtBase_SetImageDpi(ZtImage image, uint32_t xDpi, uint32_t yDpi)
{
    if (!image)
        return ZT_RESULT_INVALID_ARG;
    image->xDpi = xDpi;
    image->yDpi = yDpi;
    return ZT_RESULT_OK;
}

ZTBASE_API ZtResult ZtBase_ImageRotateLeft(ZtImage src, ZtImage dst)
{
    ZT_GUARD_BEGIN
    return turnImage(Turn::Left, src, dst);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_ImageRotateRight(ZtImage src, ZtImage dst)
{
    ZT_GUARD_BEGIN
    return turnImage(Turn::Right, src, dst);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_ImageRotate180(ZtImage src, ZtImage dst)
{
    ZT_GUARD_BEGIN
    return turnImage(Turn::Half, src, dst);
    ZT_GUARD_END
}

} // extern "C"
