/*
 * Shared groundwork for the image codecs: row strides and size budgets, creation of top-origin
 * images, page views and owned copies, resolution conversion, reading a whole file, and an output
 * file that writes to a temporary path until committed. Readers meet callers in loadPage, which
 * probes a page's size and type, checks the budget for both the stored and the requested type
 * before any pixels are decoded, decodes at full or reduced size, and converts the result when its
 * type differs. OutputFile must be opened before any write, and commit ends its use of the
 * descriptor.
 */
#include <cerrno>
#include <climits>
#include <cmath>
#include <thread>
#include <unistd.h>

#include "ImgFmtInternal.h"

namespace ztimg {

// Bytes per row, rounded up to 4: 10 BW pixels take 2 bytes, padded to 4, and 3 RGB pixels take 9,
// padded to 12. An unknown type or a stride past 32 bits gives 0, which callers treat as
// unsupported.
uint32_t strideOf(uint32_t width, uint32_t type)
{
    uint64_t bits;
    switch (type) {
    case ZT_IMAGE_TYPE_BW: bits = 1; break;
    case ZT_IMAGE_TYPE_GRAY: bits = 8; break;
    case ZT_IMAGE_TYPE_RGB: bits = 24; break;
    case ZT_IMAGE_TYPE_RGBA: bits = 32; break;
    default: return 0;
    }
    uint64_t bytes = (uint64_t(width) * bits + 7) / 8;
    bytes = (bytes + 3) & ~uint64_t(3);
    return bytes > UINT32_MAX ? 0 : uint32_t(bytes);
}

// Zero sizes are corrupt; sides or total bytes past the fixed limits are too large, and all is
// decided before any memory is taken.
ZtResult checkBudget(uint32_t width, uint32_t height, uint32_t type)
{
    if (width == 0 || height == 0)
        return ZT_RESULT_CORRUPT;
    if (width > ZT_IMAGE_MAX_SIDE || height > ZT_IMAGE_MAX_SIDE)
        return ZT_RESULT_TOO_LARGE;
    uint32_t stride = strideOf(width, type);
    if (stride == 0)
        return ZT_RESULT_UNSUPPORTED;
    if (uint64_t(stride) * height > ZT_IMAGE_MAX_BYTES)
        return ZT_RESULT_TOO_LARGE;
    return ZT_RESULT_OK;
}

ZtResult newImage(uint32_t width, uint32_t height, uint32_t type, ZtImage* image, bool filled)
{
    ZtResult r = checkBudget(width, height, type);
    if (r != ZT_RESULT_OK)
        return r;
    *image = nullptr;
    // filled picks between the two base calls; an OK result with no image is still reported as out
    // of memory.
    r = filled ? ZtBase_CreateImage(width, height, type, ZT_IMAGE_ORIGIN_TOP, image)
               : ZtBase_CreateImageUnfilled(width, height, type, ZT_IMAGE_ORIGIN_TOP, image);
    if (r == ZT_RESULT_OK && !*image)
        r = ZT_RESULT_NO_MEMORY;
    return r;
}

ZtResult viewOf(ZtImage image, PageView* view)
{
    if (!image)
        return ZT_RESULT_INVALID_ARG;
    ZtImageInfo info{};
    ZtResult r = ZtBase_GetImageInfo(image, &info);
    if (r != ZT_RESULT_OK)
        return r;
    ZtByte* data = nullptr;
    r = ZtBase_GetImageData(image, &data);
    if (r != ZT_RESULT_OK)
        return r;
    // Only top-origin images with pixels and a supported type can be viewed, since views address
    // rows from the top by stride.
    if (!data || info.width == 0 || info.height == 0 || info.origin != ZT_IMAGE_ORIGIN_TOP)
        return ZT_RESULT_INVALID_ARG;
    if (strideOf(info.width, info.type) == 0)
        return ZT_RESULT_UNSUPPORTED;
    view->data = data;
    view->width = info.width;
    view->height = info.height;
    view->type = info.type;
    view->stride = info.widthStep;
    // Zeroed before the call, whose result is not checked.
    view->xDpi = view->yDpi = 0;
    ZtBase_GetImageDpi(image, &view->xDpi, &view->yDpi);
    return ZT_RESULT_OK;
}

ZtResult copyPage(const PageView& src, OwnedPage* dst)
{
    try {
        // Copies stride times height bytes, padding included; the view then points at the copy, so
        // it is valid as long as dst.
        dst->pixels.assign(src.data, src.data + size_t(src.stride) * src.height);
    } catch (...) {
        return ZT_RESULT_NO_MEMORY;
    }
    dst->view = src;
    dst->view.data = dst->pixels.data();
    return ZT_RESULT_OK;
}

uint32_t dpiFromPixelsPerMetre(uint32_t ppm)
{
    // 11811 pixels per metre gives round(299.9994) = 300 dpi, and 300 dpi gives back 11811.
    return uint32_t(std::lround(double(ppm) * 0.0254));
}

uint32_t pixelsPerMetreFromDpi(uint32_t dpi)
{
    return uint32_t(std::lround(double(dpi) / 0.0254));
}

uint32_t clampQuality(uint32_t q)
{
    // 0 becomes 1 and 150 becomes 100.
    return q < 1 ? 1 : q > 100 ? 100 : q;
}

ZtResult openWholeFile(const std::string& path, int* fd, uint64_t* size)
{
    // Files read whole: a few hundred MiB at most in practice; past 2 GiB
    // (poppler's own limit as well) the file is refused, not allocated. Only
    // regular files: a FIFO or device would block or never end.
    const ZtResult r = ZtBase_OpenRegularFile(path.c_str(), uint64_t(INT32_MAX), fd, size);
    // An unsupported file kind reaches callers as an I/O error.
    return r == ZT_RESULT_UNSUPPORTED ? ZT_RESULT_IO : r;
}

ZtResult readFile(const std::string& path, std::vector<uint8_t>* out)
{
    int fd = -1;
    uint64_t size = 0;
    ZtResult r = openWholeFile(path, &fd, &size);
    if (r != ZT_RESULT_OK)
        return r;
    try {
        out->resize(size_t(size));
        size_t got = 0;
        while (got < out->size()) {
            // Reads until the expected size, retrying after signals; an end of file or an error
            // stops early.
            ssize_t n = ::read(fd, out->data() + got, out->size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        out->resize(got); // a file cut short meanwhile is just shorter
    } catch (...) {
        r = ZT_RESULT_NO_MEMORY;
    }
    ::close(fd);
    return r;
}

// --------------------------------------------------------------- output

OutputFile::~OutputFile()
{
    ZtBase_CloseSaveFile(m_file);
}

ZtResult OutputFile::open(const std::string& target)
{
    // An empty target is refused first, then a second open.
    if (m_file || target.empty())
        return target.empty() ? ZT_RESULT_INVALID_ARG : ZT_RESULT_BAD_STATE;
    ZtResult r = ZtBase_OpenSaveFile(target.c_str(), &m_file);
    if (r != ZT_RESULT_OK)
        return r;
    // The temporary path gets PATH_MAX plus some room; the descriptor kept here serves writeAll,
    // truncate and positioned writes by the codecs.
    std::vector<char> temp(PATH_MAX + 64);
    if ((r = ZtBase_GetSaveFileTempPath(m_file, temp.data(), uint32_t(temp.size()))) != ZT_RESULT_OK ||
        (r = ZtBase_GetSaveFileDescriptor(m_file, &m_fd)) != ZT_RESULT_OK)
        return r;
    m_temp = temp.data();
    return ZT_RESULT_OK;
}

ZtResult OutputFile::writeAll(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // Loops until every byte is written, retrying after signals; m_written counts the bytes so
        // writers can record where frames end.
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return ZT_RESULT_IO;
        p += n;
        size -= size_t(n);
        m_written += uint64_t(n);
    }
    return ZT_RESULT_OK;
}

ZtResult OutputFile::truncate(uint64_t size)
{
    // The position moves to the new end as well, so later writes continue right there.
    if (m_fd < 0 || ::ftruncate(m_fd, off_t(size)) != 0 || ::lseek(m_fd, off_t(size), SEEK_SET) < 0)
        return ZT_RESULT_IO;
    m_written = size;
    return ZT_RESULT_OK;
}

ZtResult OutputFile::commit()
{
    m_fd = -1; // closed by the commit, whatever its result
    return ZtBase_CommitSaveFile(m_file);
}

SaveOptions optionsFrom(const ZtImgFmtSaveInfo* info)
{
    SaveOptions o;
    if (info) {
        o.jpegQuality = clampQuality(info->jpegQuality);
        // A null info leaves the SaveOptions defaults; a zero TIFF compression means the default
        // one, and qualities are clamped to 1..100.
        o.tiffCompression = info->tiffCompression ? info->tiffCompression : ZT_IMGFMT_DEFAULT_TIFF_COMPRESSION;
        o.tiffJpegQuality = clampQuality(info->tiffJpegQuality);
    }
    return o;
}

std::vector<uint8_t> BufferPool::take()
{
    if (m_free.empty())
        return {};
    std::vector<uint8_t> b = std::move(m_free.back());
    m_free.pop_back();
    return b;
}

void BufferPool::give(std::vector<uint8_t>&& buffer)
{
    // Keeps at most two buffers per parallel job and drops ones without storage, so the pool stays
    // small.
    if (m_free.size() < 2 * size_t(parallelJobs()) && buffer.capacity() > 0)
        m_free.push_back(std::move(buffer));
}

unsigned parallelJobs()
{
    // hardware_concurrency may report 0; the result is kept between 1 and 8.
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0)
        n = 1;
    return n > 8 ? 8 : n;
}

// --------------------------------------------------------------- loading

ZtResult loadPage(PageReader& reader, uint32_t index, ZtImgFmtLoadInfo* info, uint32_t type, uint32_t origin,
                  ZtImage* image, uint32_t minSide)
{
    // Only top-origin output is produced, and a requested type must be one strideOf knows, checked
    // with a one-pixel row.
    if (origin != ZT_IMAGE_ORIGIN_TOP)
        return ZT_RESULT_INVALID_ARG;
    if (type != ZT_IMAGE_TYPE_KEEP && strideOf(1, type) == 0)
        return ZT_RESULT_INVALID_ARG;
    if (index >= reader.pageCount())
        return ZT_RESULT_INVALID_ARG;
    PageProbe probe;
    ZtResult r = reader.probe(index, &probe);
    if (r != ZT_RESULT_OK)
        return r;
    // info is filled from the probe before decoding, so callers learn the size and page count even
    // when the budget or the decode fails.
    if (info) {
        info->fmtType = reader.fmtType();
        info->pageCount = reader.pageCount();
        info->width = probe.width;
        info->height = probe.height;
        info->type = probe.type;
        info->xDpi = probe.xDpi;
        info->yDpi = probe.yDpi;
    }
    const uint32_t want = type == ZT_IMAGE_TYPE_KEEP ? probe.type : type;
    // Both the stored and the requested type must fit the budget before decoding; a reader whose
    // parse let an oversized page through is refused here with the budget's code.
    if ((r = checkBudget(probe.width, probe.height, probe.type)) != ZT_RESULT_OK)
        return r;
    if (want != probe.type && (r = checkBudget(probe.width, probe.height, want)) != ZT_RESULT_OK)
        return r;
    ZtImage decoded = nullptr;
    // A non-zero minSide asks the reader for a reduced decode.
    r = minSide ? reader.decodeReduced(index, minSide, &decoded) : reader.decode(index, &decoded);
    if (r != ZT_RESULT_OK) {
        // A reader may have left an image behind on failure, so it is destroyed here.
        ZtBase_DestroyImage(decoded);
        return r;
    }
    ZtImageInfo got{};
    ZtBase_GetImageInfo(decoded, &got);
    // A decoder may return another type than the one wanted; it is cloned into that type and the
    // decoded image freed.
    if (got.type != want) {
        ZtImage converted = nullptr;
        r = ZtBase_CloneImage(decoded, want, ZT_IMAGE_ORIGIN_TOP, &converted);
        ZtBase_DestroyImage(decoded);
        if (r != ZT_RESULT_OK || !converted) {
            ZtBase_DestroyImage(converted);
            return r != ZT_RESULT_OK ? r : ZT_RESULT_NO_MEMORY;
        }
        decoded = converted;
    }
    *image = decoded;
    return ZT_RESULT_OK;
}

} // namespace ztimg
