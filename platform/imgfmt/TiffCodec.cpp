// TIFF through libtiff, with per-handle error handlers (nothing reaches
// stderr) and a bound on single allocations. Files are read through our own
// I/O procedures (pread, no memory mapping: a file cut short under a reader
// gives an error, not SIGBUS), or from memory. A codec's report that the
// data of the page it decodes is missing or damaged makes the page damaged,
// whether libtiff calls it an error or only warns and makes up the rest;
// so does any error libtiff reports while it reads a page's pixels, on the
// row-by-row path and on its general one (tiles, planes, other depths and
// colour spaces), which is asked to stop at the first.
//
// 1-bit pages are written PHOTOMETRIC_MINISWHITE with the bits inverted (set
// bit = black), the form fax codecs and viewers expect; both photometric
// values are read.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <tiffio.h>
#include <jpeglib.h>
#include <jerror.h>

#include "ImgFmtInternal.h"
#include "WriterSupport.h"

namespace ztimg {
namespace {

// ------------------------------------------------------------------- I/O

struct TiffIo {
    int fd = -1;                             // file mode
    const std::vector<uint8_t>* in = nullptr; // memory reading
    std::vector<uint8_t>* out = nullptr;      // memory writing
    uint64_t pos = 0;
    bool failed = false;
    bool damaged = false; // a codec reported missing or damaged data
    bool errors = false;  // libtiff reported an error
};

tmsize_t ioRead(thandle_t h, void* buf, tmsize_t size)
{
    TiffIo* io = static_cast<TiffIo*>(h);
    if (size <= 0)
        return 0;
    if (io->fd >= 0) {
        size_t got = 0;
        while (got < size_t(size)) {
            ssize_t n = ::pread(io->fd, static_cast<char*>(buf) + got, size_t(size) - got, off_t(io->pos + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        io->pos += got;
        return tmsize_t(got);
    }
    const std::vector<uint8_t>* v = io->in ? io->in : io->out;
    if (!v || io->pos >= v->size())
        return 0;
    size_t n = std::min<uint64_t>(uint64_t(size), v->size() - io->pos);
    std::memcpy(buf, v->data() + io->pos, n);
    io->pos += n;
    return tmsize_t(n);
}

tmsize_t ioWrite(thandle_t h, void* buf, tmsize_t size)
{
    TiffIo* io = static_cast<TiffIo*>(h);
    if (size <= 0)
        return 0;
    if (io->fd >= 0) {
        size_t done = 0;
        while (done < size_t(size)) {
            ssize_t n = ::pwrite(io->fd, static_cast<char*>(buf) + done, size_t(size) - done, off_t(io->pos + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                io->failed = true;
                break;
            }
            done += size_t(n);
        }
        io->pos += done;
        return tmsize_t(done);
    }
    if (!io->out)
        return 0;
    try {
        if (io->out->size() < io->pos + uint64_t(size))
            io->out->resize(size_t(io->pos + uint64_t(size)));
    } catch (...) {
        io->failed = true;
        return 0;
    }
    std::memcpy(io->out->data() + io->pos, buf, size_t(size));
    io->pos += uint64_t(size);
    return size;
}

toff_t ioSize(thandle_t h)
{
    TiffIo* io = static_cast<TiffIo*>(h);
    if (io->fd >= 0) {
        struct stat st {};
        return fstat(io->fd, &st) == 0 ? toff_t(st.st_size) : 0;
    }
    const std::vector<uint8_t>* v = io->in ? io->in : io->out;
    return v ? v->size() : 0;
}

toff_t ioSeek(thandle_t h, toff_t off, int whence)
{
    TiffIo* io = static_cast<TiffIo*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = io->pos;
    else if (whence == SEEK_END)
        base = ioSize(h);
    io->pos = base + off;
    return io->pos;
}

int ioClose(thandle_t) { return 0; }
int ioMap(thandle_t, void**, toff_t*) { return 0; }
void ioUnmap(thandle_t, void*, toff_t) {}

// The error handler of every handle: silent, and it notes the error on the
// handle's I/O record. libtiff reports every strip or tile it cannot read or
// decode as an error (data past the end of the file, a code stream that
// ends early or holds a bad code), also where its general decoding would go
// on after it.
int noteError(TIFF*, void* user, const char*, const char*, va_list)
{
    static_cast<TiffIo*>(user)->errors = true;
    return 1;
}

// libjpeg's own words for data that is missing or damaged, up to the first
// conversion of each: the data ends early (the file or a segment), a code
// is not in its table, a restart marker is out of order. Its other warnings
// (an unknown Adobe or JFIF version, bytes between markers) leave the
// pixels whole. libjpeg passes on only the first warning of each strip, so
// a harmless one there hides what follows it in that strip.
const std::vector<std::string>& jpegDamageTexts()
{
    static const std::vector<std::string> texts = [] {
        jpeg_error_mgr err;
        jpeg_std_error(&err);
        std::vector<std::string> out;
        for (int code : {JWRN_JPEG_EOF, JWRN_HIT_MARKER, JWRN_HUFF_BAD_CODE, JWRN_ARITH_BAD_CODE, JWRN_MUST_RESYNC}) {
            if (code > err.last_jpeg_message || !err.jpeg_message_table[code])
                continue;
            const char* text = err.jpeg_message_table[code];
            out.emplace_back(text, std::strcspn(text, "%"));
        }
        return out;
    }();
    return texts;
}

// Whether a warning is a codec's report that the data of the page being
// decoded is missing or damaged. libtiff only warns, and hands on rows it
// made up, for a JPEG strip that ends early or holds a bad code (libjpeg's
// warnings, which its JPEG codec passes on under "JPEGLib"), for a fax strip
// that ends early or a fax row of the wrong length, and for a PackBits run
// longer than its row. Warnings about tags (unknown ones, ASCII values
// without their null byte, deprecated fields) are common in scanners' files
// and harmless: they never count.
bool reportsDamage(const char* module, const char* fmt, va_list ap)
{
    if (!module)
        return false;
    static const char* const rowCodecs[] = {"Fax3Decode1D", "Fax3Decode2D", "Fax4Decode", "Fax3DecodeRLE",
                                            "PackBitsDecode"};
    for (const char* codec : rowCodecs)
        if (std::strcmp(module, codec) == 0)
            return true;
    if (std::strcmp(module, "JPEGLib") != 0)
        return false;
    char text[JMSG_LENGTH_MAX + 64];
    std::vsnprintf(text, sizeof text, fmt, ap);
    for (const std::string& damage : jpegDamageTexts())
        if (std::strncmp(text, damage.c_str(), damage.size()) == 0)
            return true;
    return false;
}

// The warning handler of every handle: silent, and it notes damage on the
// handle's I/O record, which the reader looks at after each page.
int noteDamage(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    if (reportsDamage(module, fmt, ap))
        static_cast<TiffIo*>(user)->damaged = true;
    return 1;
}

TIFF* openTiff(TiffIo* io, const char* mode)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Anything that still reaches the global handlers stays quiet too.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(ZT_IMAGE_MAX_BYTES));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, noteError, io);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, noteDamage, io);
    TIFF* tif = TIFFClientOpenExt("page", mode, io, ioRead, ioWrite, ioSeek, ioClose, ioSize, ioMap, ioUnmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

// Where every page's directory starts, from the file's own chain of
// directory offsets: the pages are then reached directly, not by walking
// from the first for each one. The chain ends at a zero offset, at one seen
// before (a loop), at one that cannot be read, or after kMaxPages.
constexpr size_t kMaxPages = 100000;

std::vector<uint64_t> directoryOffsets(TiffIo* io)
{
    std::vector<uint64_t> offsets;
    const uint64_t saved = io->pos;
    auto readAt = [io](uint64_t at, void* buf, size_t n) {
        io->pos = at;
        return ioRead(io, buf, tmsize_t(n)) == tmsize_t(n);
    };
    uint8_t head[16];
    if (readAt(0, head, 8)) {
        const bool little = head[0] == 'I';
        auto get = [little](const uint8_t* p, int n) {
            uint64_t v = 0;
            for (int i = 0; i < n; ++i)
                v |= uint64_t(p[little ? i : n - 1 - i]) << (8 * i);
            return v;
        };
        const uint64_t magic = get(head + 2, 2);
        const bool big = magic == 43;
        uint64_t next = 0;
        if (magic == 42)
            next = get(head + 4, 4);
        else if (big && readAt(8, head + 8, 8))
            next = get(head + 8, 8);
        std::vector<uint64_t> seen;
        while (next != 0 && offsets.size() < kMaxPages) {
            auto it = std::lower_bound(seen.begin(), seen.end(), next);
            if (it != seen.end() && *it == next)
                break;
            seen.insert(it, next);
            uint8_t count[8];
            if (!readAt(next, count, big ? 8 : 2))
                break;
            const uint64_t entries = get(count, big ? 8 : 2);
            const uint64_t nextAt = next + (big ? 8 : 2) + entries * (big ? 20 : 12);
            offsets.push_back(next);
            uint8_t link[8];
            if (entries > (uint64_t(1) << 40) || !readAt(nextAt, link, big ? 8 : 4))
                break;
            next = get(link, big ? 8 : 4);
        }
    }
    io->pos = saved;
    return offsets;
}

uint32_t dpiOf(float res, uint16_t unit)
{
    if (!(res > 0) || res > 1e6f)
        return 0;
    if (unit == RESUNIT_CENTIMETER)
        return uint32_t(res * 2.54f + 0.5f);
    if (unit == RESUNIT_INCH)
        return uint32_t(res + 0.5f);
    return 0;
}

// ---------------------------------------------------------------- reading

enum class Mode { Bw, Gray, Rgb, Rgba, Generic };

class TiffReader final : public PageReader {
public:
    ~TiffReader() override
    {
        if (m_tif)
            TIFFClose(m_tif);
        if (m_io.fd >= 0)
            ::close(m_io.fd);
    }
    ZtResult openFile(const std::string& path)
    {
        // Read on demand, so no size cap; only a regular file, never one
        // that could block.
        ZtResult r = ZtBase_OpenRegularFile(path.c_str(), 0, &m_io.fd, nullptr);
        if (r != ZT_RESULT_OK)
            return r == ZT_RESULT_UNSUPPORTED ? ZT_RESULT_IO : r;
        return start();
    }
    ZtResult openMemory(std::vector<uint8_t>&& bytes)
    {
        m_bytes = std::move(bytes);
        m_io.in = &m_bytes;
        return start();
    }
    uint32_t fmtType() const override { return ZT_IMGFMT_TYPE_TIFF; }
    uint32_t pageCount() const override { return m_pages; }
    ZtResult probe(uint32_t index, PageProbe* probe) override;
    ZtResult decode(uint32_t index, ZtImage* image) override;
    ZtResult info(uint32_t index, ZtTiffLoadInfo* info);

private:
    ZtResult start()
    {
        m_tif = openTiff(&m_io, "rm");
        if (!m_tif)
            return ZT_RESULT_CORRUPT;
        m_offsets = directoryOffsets(&m_io);
        if (m_offsets.empty())
            return ZT_RESULT_CORRUPT;
        m_pages = uint32_t(m_offsets.size());
        m_current = 0;
        return ZT_RESULT_OK;
    }
    ZtResult select(uint32_t index)
    {
        if (index >= m_pages)
            return ZT_RESULT_INVALID_ARG;
        if (index != m_current || !m_valid) {
            m_valid = false;
            if (!TIFFSetSubDirectory(m_tif, m_offsets[index]))
                return ZT_RESULT_CORRUPT;
            m_current = index;
        }
        m_valid = true;
        return ZT_RESULT_OK;
    }
    Mode modeOf(uint32_t* type);

    std::vector<uint8_t> m_bytes;
    TiffIo m_io;
    TIFF* m_tif = nullptr;
    std::vector<uint64_t> m_offsets; // of each page's directory
    uint32_t m_pages = 0;
    uint32_t m_current = 0;
    bool m_valid = true;
};

Mode TiffReader::modeOf(uint32_t* type)
{
    uint16_t bps = 1, spp = 1, photo = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG, comp = 1;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &comp);
    if (!TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &photo))
        photo = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(m_tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool alpha = extraCount > 0 && extra &&
                       (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    const bool plain = !TIFFIsTiled(m_tif) && planar == PLANARCONFIG_CONTIG && comp != COMPRESSION_OJPEG;
    const bool grey = photo == PHOTOMETRIC_MINISWHITE || photo == PHOTOMETRIC_MINISBLACK;
    if (grey && spp == 1 && bps == 1) {
        *type = ZT_IMAGE_TYPE_BW;
        return plain ? Mode::Bw : Mode::Generic;
    }
    if (grey && spp == 1) {
        *type = ZT_IMAGE_TYPE_GRAY;
        return plain && bps == 8 ? Mode::Gray : Mode::Generic;
    }
    if (photo == PHOTOMETRIC_RGB && bps == 8 && spp == 3 && plain) {
        *type = ZT_IMAGE_TYPE_RGB;
        return Mode::Rgb;
    }
    if (photo == PHOTOMETRIC_YCBCR && comp == COMPRESSION_JPEG && bps == 8 && spp == 3 && plain) {
        *type = ZT_IMAGE_TYPE_RGB;
        return Mode::Rgb;
    }
    if (photo == PHOTOMETRIC_RGB && bps == 8 && spp == 4 && alpha && plain) {
        *type = ZT_IMAGE_TYPE_RGBA;
        return Mode::Rgba;
    }
    *type = alpha ? ZT_IMAGE_TYPE_RGBA : ZT_IMAGE_TYPE_RGB;
    return Mode::Generic;
}

ZtResult TiffReader::probe(uint32_t index, PageProbe* probe)
{
    ZtResult r = select(index);
    if (r != ZT_RESULT_OK)
        return r;
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &h))
        return ZT_RESULT_CORRUPT;
    probe->width = w;
    probe->height = h;
    modeOf(&probe->type);
    float xr = 0, yr = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(m_tif, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(m_tif, TIFFTAG_YRESOLUTION, &yr)) {
        probe->xDpi = dpiOf(xr, unit);
        probe->yDpi = dpiOf(yr, unit);
    } else {
        probe->xDpi = probe->yDpi = 0;
    }
    return ZT_RESULT_OK;
}

ZtResult TiffReader::decode(uint32_t index, ZtImage* image)
{
    m_io.damaged = false;
    PageProbe p;
    ZtResult r = probe(index, &p);
    if (r != ZT_RESULT_OK)
        return r;
    uint32_t type = 0;
    const Mode mode = modeOf(&type);
    uint16_t photo = PHOTOMETRIC_MINISWHITE;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_PHOTOMETRIC, &photo);
    const bool invert = photo == PHOTOMETRIC_MINISWHITE;

    if (mode == Mode::Generic) {
        char msg[1024];
        if (!TIFFRGBAImageOK(m_tif, msg))
            return ZT_RESULT_UNSUPPORTED;
        ZtImage rgba = nullptr;
        if ((r = newImage(p.width, p.height, ZT_IMAGE_TYPE_RGBA, &rgba)) != ZT_RESULT_OK)
            return r;
        ZtByte* px = nullptr;
        ZtBase_GetImageData(rgba, &px);
        // RGBA rows are width * 4 bytes, exactly the raster libtiff fills;
        // on little-endian machines its packed ABGR words are bytes R,G,B,A.
        // It stops at the first strip or tile it cannot read, and an error
        // it reports on the way counts as well.
        m_io.errors = false;
        if (!TIFFReadRGBAImageOriented(m_tif, p.width, p.height, reinterpret_cast<uint32_t*>(px),
                                       ORIENTATION_TOPLEFT, 1)
            || m_io.errors || m_io.damaged) {
            ZtBase_DestroyImage(rgba);
            m_valid = false;
            return ZT_RESULT_CORRUPT;
        }
        ZtBase_SetImageDpi(rgba, p.xDpi, p.yDpi);
        if (type == ZT_IMAGE_TYPE_RGBA) {
            *image = rgba;
            return ZT_RESULT_OK;
        }
        ZtImage out = nullptr;
        r = ZtBase_CloneImage(rgba, type, ZT_IMAGE_ORIGIN_TOP, &out);
        ZtBase_DestroyImage(rgba);
        if (r != ZT_RESULT_OK) {
            ZtBase_DestroyImage(out);
            return r;
        }
        *image = out;
        return ZT_RESULT_OK;
    }

    uint16_t comp = 1;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &comp);
    if (comp == COMPRESSION_JPEG && type == ZT_IMAGE_TYPE_RGB)
        TIFFSetField(m_tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const tmsize_t lineSize = TIFFScanlineSize(m_tif);
    const uint64_t need = type == ZT_IMAGE_TYPE_BW ? (uint64_t(p.width) + 7) / 8
                                                   : uint64_t(p.width) * (type == ZT_IMAGE_TYPE_GRAY ? 1 : type == ZT_IMAGE_TYPE_RGB ? 3 : 4);
    if (lineSize <= 0 || uint64_t(lineSize) != need)
        return ZT_RESULT_CORRUPT;
    ZtImage img = nullptr;
    if ((r = newImage(p.width, p.height, type, &img)) != ZT_RESULT_OK)
        return r;
    ZtByte* px = nullptr;
    ZtImageInfo info{};
    ZtBase_GetImageData(img, &px);
    ZtBase_GetImageInfo(img, &info);
    m_io.errors = false;
    for (uint32_t y = 0; y < p.height; ++y) {
        ZtByte* row = px + size_t(y) * info.widthStep;
        if (TIFFReadScanline(m_tif, row, y, 0) < 0 || m_io.errors || m_io.damaged) {
            ZtBase_DestroyImage(img);
            m_valid = false; // reload the directory before the next read
            return ZT_RESULT_CORRUPT;
        }
        if (invert && (type == ZT_IMAGE_TYPE_BW || type == ZT_IMAGE_TYPE_GRAY))
            for (uint64_t i = 0; i < need; ++i)
                row[i] = ZtByte(~row[i]);
    }
    m_valid = false; // scanline state is spent: select the page anew next time
    ZtBase_SetImageDpi(img, p.xDpi, p.yDpi);
    *image = img;
    return ZT_RESULT_OK;
}

ZtResult TiffReader::info(uint32_t index, ZtTiffLoadInfo* out)
{
    ZtResult r = select(index);
    if (r != ZT_RESULT_OK)
        return r;
    ZtTiffLoadInfo i{};
    if (!TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &i.width) || !TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &i.height))
        return ZT_RESULT_CORRUPT;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &i.bitsPerSample);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLESPERPIXEL, &i.samplesPerPixel);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &i.compression);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &i.planarConfig);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_RESOLUTIONUNIT, &i.resolutionUnit);
    if (!TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &i.photometric))
        i.photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(m_tif, TIFFTAG_XRESOLUTION, &i.xResolution);
    TIFFGetField(m_tif, TIFFTAG_YRESOLUTION, &i.yResolution);
    i.pageCount = m_pages;
    *out = i;
    return ZT_RESULT_OK;
}

// ----------------------------------------------------------------- writing

// Sets one page's tags on an open TIFF handle (the strip layout included,
// so the same call on two handles gives the same strips).
ZtResult setPageTags(TIFF* tif, const PageView& page, const SaveOptions& o, uint32_t pageNumber)
{
    const uint16_t comp = tiffCompressionFor(o.tiffCompression, page.type);
    uint16_t spp = 1, bps = 8, photo = PHOTOMETRIC_MINISBLACK;
    switch (page.type) {
    case ZT_IMAGE_TYPE_BW: bps = 1; photo = PHOTOMETRIC_MINISWHITE; break;
    case ZT_IMAGE_TYPE_GRAY: break;
    case ZT_IMAGE_TYPE_RGB: spp = 3; photo = PHOTOMETRIC_RGB; break;
    default: spp = 4; photo = PHOTOMETRIC_RGB; break;
    }
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(std::min<uint32_t>(pageNumber, 65535)), uint16_t(0));
    if (spp == 4) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, comp))
        return ZT_RESULT_UNSUPPORTED;
    if (comp == COMPRESSION_JPEG && spp == 3) {
        photo = PHOTOMETRIC_YCBCR;
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photo);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photo);
    }
    if (comp == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, int(clampQuality(o.tiffJpegQuality)));
    if (comp == COMPRESSION_LZW && bps == 8)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (o.resolutionUnit != 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, o.resolutionUnit);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, o.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, o.yResolution);
    } else if (page.xDpi > 0 && page.yDpi > 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.xDpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.yDpi));
    }
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0)
        return ZT_RESULT_FAIL;
    uint32_t rowsPerStrip;
    if (comp == COMPRESSION_CCITTFAX4) {
        rowsPerStrip = page.height; // one run of coding per page
    } else {
        rowsPerStrip = std::max<uint32_t>(1, uint32_t((256 * 1024) / lineSize));
        if (comp == COMPRESSION_JPEG)
            rowsPerStrip = (rowsPerStrip + 15) / 16 * 16;
        rowsPerStrip = std::min(rowsPerStrip, page.height);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    return ZT_RESULT_OK;
}

// Writes one page's tags and rows into an open TIFF handle. Codecs (the
// predictor among them) change the rows they are given and 1-bit rows are
// inverted, so the caller's rows go through a private buffer unless the page
// is the writer's own copy (`ownCopy`: it is changed in place).
ZtResult writePage(TIFF* tif, const PageView& page, const SaveOptions& o, uint32_t pageNumber, bool ownCopy = false)
{
    ZtResult r = setPageTags(tif, page, o, pageNumber);
    if (r != ZT_RESULT_OK)
        return r;
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    std::vector<uint8_t> row;
    try {
        if (!ownCopy)
            row.resize(size_t(lineSize));
    } catch (...) {
        return ZT_RESULT_NO_MEMORY;
    }
    for (uint32_t y = 0; y < page.height; ++y) {
        uint8_t* dst = ownCopy ? const_cast<uint8_t*>(page.row(y)) : row.data();
        const uint8_t* src = page.row(y);
        if (page.type == ZT_IMAGE_TYPE_BW)
            for (tmsize_t i = 0; i < lineSize; ++i)
                dst[i] = uint8_t(~src[i]);
        else if (!ownCopy)
            std::memcpy(dst, src, size_t(lineSize));
        if (TIFFWriteScanline(tif, dst, y, 0) < 0)
            return ZT_RESULT_IO;
    }
    return ZT_RESULT_OK;
}

// A page coded on its own, as a one-page TIFF in memory, for the parallel
// path of the writer.
struct CodedTiffPage {
    ZtResult result = ZT_RESULT_OK;
    std::vector<uint8_t> file;
    PageView meta; // size, type and dpi (no pixels)
    SaveOptions options;
    std::vector<uint8_t> pixels; // the job's page buffer, back for reuse
};

CodedTiffPage codeTiffPage(const PageView& page, std::vector<uint8_t>&& file, const SaveOptions& o)
{
    CodedTiffPage c;
    c.file = std::move(file);
    c.file.clear(); // capacity kept
    try {
        c.file.reserve(size_t(page.stride) * page.height + (1u << 20));
    } catch (...) {
    }
    c.meta = page;
    c.meta.data = nullptr;
    c.options = o;
    TiffIo io;
    io.out = &c.file;
    TIFF* tif = openTiff(&io, "w");
    if (!tif) {
        c.result = ZT_RESULT_NO_MEMORY;
    } else {
        c.result = writePage(tif, page, o, 0, true);
        if (c.result == ZT_RESULT_OK && !TIFFWriteDirectory(tif))
            c.result = ZT_RESULT_FAIL;
        TIFFClose(tif);
        if (io.failed)
            c.result = ZT_RESULT_NO_MEMORY;
    }
    return c;
}

// Pages that are not JPEG-coded are coded on other cores, each into a TIFF
// of its own in memory, and their strips copied unchanged into the file in
// page order. JPEG pages are written directly (after the pages before them).
class TiffWriter final : public PageWriter {
public:
    ~TiffWriter() override
    {
        if (m_tif)
            TIFFClose(m_tif);
    }
    ZtResult open(const std::string& path)
    {
        ZtResult r = m_out.open(path);
        if (r != ZT_RESULT_OK)
            return r;
        m_io.fd = m_out.fd();
        m_tif = openTiff(&m_io, "w");
        return m_tif ? ZT_RESULT_OK : ZT_RESULT_IO;
    }
    // Pages coded meanwhile are written now: a page that cannot be written
    // is known at the next call, not pages later.
    ZtResult takeCoded() override
    {
        while (m_error == ZT_RESULT_OK && m_queue.frontDone())
            drainOne();
        return m_error;
    }
    ZtResult addPage(const PageView& page, const SaveOptions& options) override
    {
        if (takeCoded() != ZT_RESULT_OK)
            return m_error;
        // Only coding that takes time is worth a copy of the page: LZW and
        // G4 go to other cores; uncompressed and JPEG pages are written here.
        const uint16_t comp = tiffCompressionFor(options.tiffCompression, page.type);
        const bool parallel = comp == COMPRESSION_LZW || comp == COMPRESSION_CCITTFAX4;
        if (!parallel || !m_queue.parallel()) {
            while (!m_queue.empty() && m_error == ZT_RESULT_OK)
                drainOne();
            if (m_error != ZT_RESULT_OK)
                return m_error;
            ZtResult r = writePage(m_tif, page, options, m_inFile);
            if (r == ZT_RESULT_OK && !TIFFWriteDirectory(m_tif))
                r = ZT_RESULT_IO;
            if (r == ZT_RESULT_OK && m_io.failed)
                r = ZT_RESULT_IO;
            if (r != ZT_RESULT_OK)
                return m_error = r; // the file is unusable now; finishing reports it
            ++m_pages;
            ++m_inFile;
            noteWholeEnd();
            return ZT_RESULT_OK;
        }
        auto file = std::make_shared<std::vector<uint8_t>>(m_filePool.take());
        ZtResult r = m_queue.submit(page, [file, options](const PageView& v) {
            return codeTiffPage(v, std::move(*file), options);
        });
        if (r != ZT_RESULT_OK) {
            m_filePool.give(std::move(*file));
            return r;
        }
        ++m_pages;
        while (m_queue.full() && m_error == ZT_RESULT_OK)
            drainOne();
        return m_error;
    }
    ZtResult finish() override
    {
        while (!m_queue.empty())
            drainOne();
        if (m_error != ZT_RESULT_OK)
            return m_error;
        if (m_pages == 0)
            return ZT_RESULT_BAD_STATE;
        TIFFClose(m_tif);
        m_tif = nullptr;
        if (m_io.failed)
            return ZT_RESULT_IO;
        return m_out.commit();
    }
    ZtResult finishWhole(uint32_t* pages) override
    {
        *pages = 0;
        while (!m_queue.empty())
            drainOne();
        if (m_error == ZT_RESULT_OK) {
            ZtResult r = finish();
            if (r == ZT_RESULT_OK)
                *pages = m_inFile;
            return r;
        }
        if (m_inFile == 0)
            return m_error;
        // libtiff's state holds the failed page: it is dropped without a
        // further write, and the file is mended by hand.
        TIFFCleanup(m_tif);
        m_tif = nullptr;
        ZtResult r = cutToWholePages();
        if (r != ZT_RESULT_OK)
            return r;
        r = m_out.commit();
        if (r == ZT_RESULT_OK)
            *pages = m_inFile;
        return r;
    }
    uint32_t pages() const override { return m_pages; }
    uint32_t wholePages() const override { return m_inFile; }
    void synchronous() override { m_queue.synchronous(); }

private:
    void drainOne()
    {
        CodedTiffPage c = m_queue.next();
        if (m_error == ZT_RESULT_OK)
            m_error = c.result != ZT_RESULT_OK ? c.result : copyStrips(c);
        m_filePool.give(std::move(c.file));
    }
    // Same tags, same strip layout: the coded strips go in as they are.
    ZtResult copyStrips(const CodedTiffPage& c)
    {
        TiffIo in;
        in.in = &c.file;
        TIFF* src = openTiff(&in, "rmc"); // no strip chopping: the strips as written
        if (!src)
            return ZT_RESULT_FAIL;
        ZtResult r = setPageTags(m_tif, c.meta, c.options, m_inFile);
        const uint32_t strips = TIFFNumberOfStrips(src);
        if (r == ZT_RESULT_OK && strips != TIFFNumberOfStrips(m_tif))
            r = ZT_RESULT_FAIL;
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        if (r == ZT_RESULT_OK && (!TIFFGetField(src, TIFFTAG_STRIPOFFSETS, &offsets) ||
                                  !TIFFGetField(src, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts))
            r = ZT_RESULT_FAIL;
        for (uint32_t s = 0; s < strips && r == ZT_RESULT_OK; ++s) {
            if (offsets[s] > c.file.size() || counts[s] > c.file.size() - offsets[s]) {
                r = ZT_RESULT_FAIL;
                break;
            }
            // Straight from the coded file's bytes into ours.
            void* data = const_cast<uint8_t*>(c.file.data() + offsets[s]);
            if (TIFFWriteRawStrip(m_tif, s, data, tmsize_t(counts[s])) != tmsize_t(counts[s]))
                r = ZT_RESULT_IO;
        }
        TIFFClose(src);
        if (r == ZT_RESULT_OK && !TIFFWriteDirectory(m_tif))
            r = ZT_RESULT_IO;
        if (r == ZT_RESULT_OK && m_io.failed)
            r = ZT_RESULT_IO;
        if (r == ZT_RESULT_OK) {
            ++m_inFile;
            noteWholeEnd();
        }
        return r;
    }
    // Where the file ends after its last whole page: what a failed page
    // after it is cut back to.
    void noteWholeEnd()
    {
        const off_t end = ::lseek(m_io.fd, 0, SEEK_END);
        m_wholeEnd = end > 0 ? uint64_t(end) : 0;
    }
    // Cuts the file back to its whole pages and ends the chain of page
    // directories at the last of them: the failed page's directory may
    // already be linked from it.
    ZtResult cutToWholePages()
    {
        if (m_wholeEnd < 8 || m_out.truncate(m_wholeEnd) != ZT_RESULT_OK)
            return ZT_RESULT_IO;
        const int fd = m_io.fd;
        auto readAt = [fd](void* buf, size_t n, uint64_t at) {
            return ::pread(fd, buf, n, off_t(at)) == ssize_t(n);
        };
        uint8_t head[8];
        if (!readAt(head, 8, 0))
            return ZT_RESULT_IO;
        const bool little = head[0] == 'I';
        auto u16 = [little](const uint8_t* b) {
            return little ? uint32_t(b[0] | b[1] << 8) : uint32_t(b[0] << 8 | b[1]);
        };
        auto u32 = [little](const uint8_t* b) {
            return little ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                          : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
        };
        if (u16(head + 2) != 42) // only classic TIFF is written here
            return ZT_RESULT_UNSUPPORTED;
        uint64_t link = 4; // where the offset of the next directory is kept
        uint32_t next = u32(head + 4);
        uint32_t found = 0;
        while (next != 0) {
            uint8_t count[2];
            if (uint64_t(next) + 2 > m_wholeEnd || found == m_inFile)
                break; // the failed page's directory: no longer in the file
            if (!readAt(count, 2, next))
                return ZT_RESULT_IO;
            ++found;
            link = uint64_t(next) + 2 + 12 * uint64_t(u16(count));
            uint8_t b[4];
            if (link + 4 > m_wholeEnd || !readAt(b, 4, link))
                return ZT_RESULT_IO;
            next = u32(b);
        }
        if (found != m_inFile)
            return ZT_RESULT_IO;
        if (next != 0) {
            const uint8_t zero[4] = {0, 0, 0, 0};
            if (::pwrite(fd, zero, 4, off_t(link)) != 4)
                return ZT_RESULT_IO;
        }
        return ZT_RESULT_OK;
    }

    OutputFile m_out;
    TiffIo m_io;
    TIFF* m_tif = nullptr;
    BufferPool m_filePool; // coded one-page files
    PageQueue<CodedTiffPage> m_queue;
    uint32_t m_pages = 0;  // pages taken
    uint32_t m_inFile = 0; // pages already in the file
    uint64_t m_wholeEnd = 0; // the file's end after its last whole page
    ZtResult m_error = ZT_RESULT_OK;
};

} // namespace

uint16_t tiffCompressionFor(uint32_t requested, uint32_t pageType)
{
    switch (requested) {
    case ZT_IMGFMT_TIFF_COMPRESSION_NONE: return COMPRESSION_NONE;
    case ZT_IMGFMT_TIFF_COMPRESSION_G4:
        return pageType == ZT_IMAGE_TYPE_BW ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
    case ZT_IMGFMT_TIFF_COMPRESSION_JPEG:
        return pageType == ZT_IMAGE_TYPE_GRAY || pageType == ZT_IMAGE_TYPE_RGB ? COMPRESSION_JPEG : COMPRESSION_LZW;
    default: return COMPRESSION_LZW;
    }
}

ZtResult encodeG4(const PageView& page, std::vector<uint8_t>* out)
{
    if (page.type != ZT_IMAGE_TYPE_BW)
        return ZT_RESULT_INVALID_ARG;
    std::vector<uint8_t> file;
    TiffIo io;
    io.out = &file;
    TIFF* tif = openTiff(&io, "w");
    if (!tif)
        return ZT_RESULT_NO_MEMORY;
    SaveOptions o;
    o.tiffCompression = ZT_IMGFMT_TIFF_COMPRESSION_G4;
    PageView bare = page;
    bare.xDpi = bare.yDpi = 0;
    ZtResult r = writePage(tif, bare, o, 0);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (r == ZT_RESULT_OK && (!TIFFFlushData(tif) || !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
                              !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts))
        r = ZT_RESULT_FAIL;
    if (r == ZT_RESULT_OK && (io.failed || offsets[0] + counts[0] > file.size()))
        r = ZT_RESULT_FAIL;
    if (r == ZT_RESULT_OK) {
        try {
            out->assign(file.begin() + ptrdiff_t(offsets[0]), file.begin() + ptrdiff_t(offsets[0] + counts[0]));
        } catch (...) {
            r = ZT_RESULT_NO_MEMORY;
        }
    }
    TIFFClose(tif);
    return r;
}

ZtResult openTiffReaderFile(const std::string& path, std::unique_ptr<PageReader>* out)
{
    return handOut(std::make_unique<TiffReader>(), [&](auto& reader) { return reader.openFile(path); }, out);
}

ZtResult openTiffReaderMemory(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out)
{
    return handOut(std::make_unique<TiffReader>(), [&](auto& reader) { return reader.openMemory(std::move(bytes)); }, out);
}

ZtResult tiffPageInfo(PageReader& reader, uint32_t index, ZtTiffLoadInfo* info)
{
    TiffReader* tiff = dynamic_cast<TiffReader*>(&reader);
    if (!tiff)
        return ZT_RESULT_INVALID_ARG;
    return tiff->info(index, info);
}

ZtResult openTiffWriter(const std::string& path, std::unique_ptr<PageWriter>* out)
{
    return handOut(std::make_unique<TiffWriter>(), [&](auto& writer) { return writer.open(path); }, out);
}

} // namespace ztimg
