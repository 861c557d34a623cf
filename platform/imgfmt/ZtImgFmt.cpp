// The public C functions: argument checks, format dispatch and the guard
// that keeps every C++ exception inside the library.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "ImgFmtInternal.h"

using namespace ztimg;

// Each handle type is the object behind one of the opaque pointers the header declares. It owns
// the reader or writer it opened, so deleting the handle also releases the reader or writer.
struct ZtImgFmtReaderObj {
    std::unique_ptr<PageReader> reader;
};
struct ZtImgFmtWriterObj {
    std::unique_ptr<PageWriter> writer;
    // Holds the first failing page result that noted() keeps. closeWriter() returns it in place of
    // finish()'s own result.
    ZtResult error = ZT_RESULT_OK;
};
struct ZtPdfReaderObj {
    std::unique_ptr<PageReader> reader;
};
struct ZtTiffReaderObj {
    std::unique_ptr<PageReader> reader;
};
struct ZtTiffWriterObj {
    std::unique_ptr<PageWriter> writer;
    ZtResult error = ZT_RESULT_OK;
};

namespace {

// Turns every exception into a result: std::bad_alloc becomes ZT_RESULT_NO_MEMORY and anything
// else becomes ZT_RESULT_FAIL. Because it is noexcept and every public call runs its work through
// it or its own try block, no C++ exception crosses the C boundary.
template <typename F>
ZtResult guarded(F&& f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return ZT_RESULT_NO_MEMORY;
    } catch (...) {
        return ZT_RESULT_FAIL;
    }
}

// What the calling thread's latest reading call failed with
// (ZtImgFmt_GetThreadFailure).
thread_local ZtImgFmtFailure t_failure = {ZT_RESULT_OK, ZT_IMGFMT_CAUSE_NONE, 0};

// A reading call begins by forgetting what the one before it failed with,
// and ends by noting its own result (its cause is noted on the way, where
// one is known).
void beginReading()
{
    t_failure = ZtImgFmtFailure{ZT_RESULT_OK, ZT_IMGFMT_CAUSE_NONE, 0};
}

// On success the whole record is reset, so any cause noted on the way is dropped. On failure only
// the result is stored, and the cause and limit that noteFailureCause set during the call are
// kept.
ZtResult endReading(ZtResult r)
{
    if (r == ZT_RESULT_OK)
        beginReading();
    else
        t_failure.result = r;
    return r;
}

// Only the text after the last '/' is searched for a suffix, so a dot in a folder name never
// counts. For example, "/scans.d/Page.Final.TIFF" yields "tiff" and so TIFF, while "/scans.d/page"
// and "page." yield UNKNOWN.
uint32_t typeFromName(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    const char* name = slash ? slash + 1 : file;
    const char* dot = std::strrchr(name, '.');
    if (!dot || !dot[1])
        return ZT_IMGFMT_TYPE_UNKNOWN;
    std::string ext;
    // Each byte is cast to unsigned char before std::tolower, because passing a negative char is
    // undefined behaviour.
    for (const char* p = dot + 1; *p; ++p)
        ext += char(std::tolower(static_cast<unsigned char>(*p)));
    static const struct {
        const char* ext;
        uint32_t type;
    } table[] = {
        {"jpg", ZT_IMGFMT_TYPE_JPEG}, {"jpeg", ZT_IMGFMT_TYPE_JPEG}, {"png", ZT_IMGFMT_TYPE_PNG},
        {"bmp", ZT_IMGFMT_TYPE_BMP},  {"tif", ZT_IMGFMT_TYPE_TIFF},  {"tiff", ZT_IMGFMT_TYPE_TIFF},
        {"gif", ZT_IMGFMT_TYPE_GIF},  {"pdf", ZT_IMGFMT_TYPE_PDF},   {"ofd", ZT_IMGFMT_TYPE_OFD},
    };
    for (const auto& e : table)
        if (ext == e.ext)
            return e.type;
    return ZT_IMGFMT_TYPE_UNKNOWN;
}

// The format to use: the argument when given, else the file name's.
ZtResult resolveType(const char* file, uint32_t fmtType, uint32_t* type)
{
    if (fmtType == ZT_IMGFMT_TYPE_UNKNOWN)
        fmtType = typeFromName(file);
    // The range check relies on the type constants running without gaps from BMP (1) to OFD (7).
    // An explicit type outside that range, or a name with no known suffix, gives
    // ZT_RESULT_UNSUPPORTED.
    if (fmtType < ZT_IMGFMT_TYPE_BMP || fmtType > ZT_IMGFMT_TYPE_OFD)
        return ZT_RESULT_UNSUPPORTED;
    *type = fmtType;
    return ZT_RESULT_OK;
}

// The calls shared by the page-file, PDF and TIFF handles.
template <typename Handle, typename Open>
ZtResult openHandle(const char* file, Handle** handle, Open open)
{
    // The null checks run before *handle is written, so a null handle pointer is never
    // dereferenced.
    if (!file || !handle)
        return ZT_RESULT_INVALID_ARG;
    *handle = nullptr;
    return guarded([&] {
        auto obj = std::make_unique<Handle>();
        // The new object stays in the unique_ptr until open succeeds. A failing result or an
        // exception frees it, and *handle stays null.
        ZtResult r = open(*obj);
        if (r != ZT_RESULT_OK)
            return r;
        *handle = obj.release();
        return ZT_RESULT_OK;
    });
}

template <typename Reader>
ZtResult pageCountOf(Reader* reader, uint32_t* count)
{
    // This check runs outside guarded(), so it relies on pageCount() returning without throwing.
    // It never touches the thread's failure record.
    if (!reader || !count)
        return ZT_RESULT_INVALID_ARG;
    *count = reader->reader->pageCount();
    return ZT_RESULT_OK;
}

template <typename Handle>
ZtResult destroyHandle(Handle* handle)
{
    return guarded([&] {
        // Deleting null does nothing, which is how the close functions accept a null handle.
        delete handle;
        return ZT_RESULT_OK;
    });
}

// A page's result, its writer keeping the first failure (UNSUPPORTED only
// when countUnsupported): that is what closing the writer reports.
template <typename Writer>
ZtResult noted(Writer* writer, ZtResult r, bool countUnsupported)
{
    // Only the first failure sticks. When countUnsupported is false, an UNSUPPORTED page is still
    // returned to the caller but does not fail the close. For example, a second page given to a
    // JPEG writer is refused, yet the first page is still written.
    if (r != ZT_RESULT_OK && writer->error == ZT_RESULT_OK && (countUnsupported || r != ZT_RESULT_UNSUPPORTED))
        writer->error = r;
    return r;
}

// Adds a page (see noted()). options() gives the page's SaveOptions.
template <typename Writer, typename Options>
ZtResult addPageTo(Writer* writer, ZtImage image, Options options, bool countUnsupported)
{
    if (!writer || !image)
        return ZT_RESULT_INVALID_ARG;
    // options() is called inside guarded() and only after the null checks and the image view
    // succeed, so an exception while building the options is caught like any other.
    return guarded([&] {
        PageView view;
        ZtResult r = viewOf(image, &view);
        if (r != ZT_RESULT_OK)
            return r;
        return noted(writer, writer->writer->addPage(view, options()), countUnsupported);
    });
}

// Finishes the file (a page's earlier failure wins) and frees the handle.
template <typename Writer>
ZtResult closeWriter(Writer* writer)
{
    if (!writer)
        return ZT_RESULT_OK;
    ZtResult r = guarded([&] {
        // finish() runs even when an earlier page failed, and its result then gives way to that
        // earlier page's error.
        ZtResult f = writer->writer->finish();
        return writer->error != ZT_RESULT_OK ? writer->error : f;
    });
    // The handle is freed whatever finish() returned, so the caller must not use or close it
    // again.
    destroyHandle(writer);
    return r;
}

} // namespace

namespace ztimg {

// Records the cause on the calling thread only. endReading() adds the result, or clears the cause
// if the call succeeds after all.
void noteFailureCause(uint32_t cause, double limit)
{
    t_failure.cause = cause;
    t_failure.limit = limit;
}

// The bytes are moved into the format reader, so the caller's vector must not be used after this
// call.
ZtResult openReaderMemory(std::vector<uint8_t>&& bytes, uint32_t fmtType, std::unique_ptr<PageReader>* out)
{
    switch (fmtType) {
    case ZT_IMGFMT_TYPE_JPEG: return openJpegReader(std::move(bytes), out);
    case ZT_IMGFMT_TYPE_PNG: return openPngReader(std::move(bytes), out);
    case ZT_IMGFMT_TYPE_BMP: return openBmpReader(std::move(bytes), out);
    case ZT_IMGFMT_TYPE_TIFF: return openTiffReaderMemory(std::move(bytes), out);
    case ZT_IMGFMT_TYPE_GIF: return openGifReader(std::move(bytes), out);
    case ZT_IMGFMT_TYPE_PDF: return openPdfPageReader(std::move(bytes), out);
    case ZT_IMGFMT_TYPE_OFD: return openOfdReader(std::move(bytes), out);
    default: return ZT_RESULT_UNSUPPORTED;
    }
}

ZtResult openReader(const std::string& path, uint32_t fmtType, std::unique_ptr<PageReader>* out, bool thumbnail)
{
    // TIFF and PDF are opened straight from the path. Every other format is read into memory whole
    // first. Only the PDF reader is told about thumbnail loads.
    if (fmtType == ZT_IMGFMT_TYPE_TIFF)
        return openTiffReaderFile(path, out);
    if (fmtType == ZT_IMGFMT_TYPE_PDF)
        return openPdfPageReaderFile(path, out, thumbnail);
    std::vector<uint8_t> bytes;
    ZtResult r = readFile(path, &bytes);
    if (r != ZT_RESULT_OK)
        return r;
    return openReaderMemory(std::move(bytes), fmtType, out);
}

ZtResult openWriter(const std::string& path, uint32_t fmtType, std::unique_ptr<PageWriter>* out)
{
    switch (fmtType) {
    case ZT_IMGFMT_TYPE_JPEG: return openJpegWriter(path, out);
    case ZT_IMGFMT_TYPE_PNG: return openPngWriter(path, out);
    case ZT_IMGFMT_TYPE_BMP: return openBmpWriter(path, out);
    case ZT_IMGFMT_TYPE_TIFF: return openTiffWriter(path, out);
    case ZT_IMGFMT_TYPE_GIF: return openGifWriter(path, out);
    case ZT_IMGFMT_TYPE_PDF: return openPdfWriter(path, out);
    case ZT_IMGFMT_TYPE_OFD: return openOfdWriter(path, out);
    default: return ZT_RESULT_UNSUPPORTED;
    }
}

} // namespace ztimg

extern "C" {

ZTIMGFMT_API ZtResult ZtImgFmt_GetImgFmtTypeFromFileName(const char* file, uint32_t* type)
{
    if (!file || !type)
        return ZT_RESULT_INVALID_ARG;
    // On an unknown suffix *type is still written, as ZT_IMGFMT_TYPE_UNKNOWN, alongside
    // ZT_RESULT_UNSUPPORTED.
    return guarded([&] {
        *type = typeFromName(file);
        return *type == ZT_IMGFMT_TYPE_UNKNOWN ? ZT_RESULT_UNSUPPORTED : ZT_RESULT_OK;
    });
}

namespace {

// The first page of a file; `minSide` non-zero allows a reduced decode.
ZtResult loadFirstPage(const char* file, uint32_t fmtType, uint32_t minSide, ZtImgFmtLoadInfo* loadInfo,
                       uint32_t type, uint32_t origin, ZtImage* image)
{
    *image = nullptr;
    return guarded([&] {
        uint32_t fmt = 0;
        ZtResult r = resolveType(file, fmtType, &fmt);
        if (r != ZT_RESULT_OK)
            return r;
        // The origin is checked after the format but before any file is opened, so a bad origin
        // costs no I/O.
        if (origin != ZT_IMAGE_ORIGIN_TOP)
            return ZT_RESULT_INVALID_ARG;
        std::unique_ptr<PageReader> reader;
        if ((r = openReader(file, fmt, &reader, minSide != 0)) != ZT_RESULT_OK)
            return r;
        // The reader lives only inside this lambda, so the file is closed as soon as page 0 is
        // loaded or fails.
        return loadPage(*reader, 0, loadInfo, type, origin, image, minSide);
    });
}

} // namespace

ZTIMGFMT_API ZtResult ZtImgFmt_LoadImage(const char* file, uint32_t fmtType, ZtImgFmtLoadInfo* loadInfo,
                                         uint32_t type, uint32_t origin, ZtImage* image)
{
    // beginReading() runs before the argument checks, and the early return skips endReading(). A
    // null-argument refusal therefore leaves a record whose result is OK.
    beginReading();
    if (!file || !image)
        return ZT_RESULT_INVALID_ARG;
    return endReading(loadFirstPage(file, fmtType, 0, loadInfo, type, origin, image));
}

ZTIMGFMT_API ZtResult ZtImgFmt_LoadImageReduced(const char* file, uint32_t fmtType, uint32_t minSide,
                                                ZtImgFmtLoadInfo* loadInfo, uint32_t type, uint32_t origin,
                                                ZtImage* image)
{
    beginReading();
    // minSide 0 is refused because loadFirstPage() reads 0 as a full-size decode.
    if (!file || !image || minSide == 0)
        return ZT_RESULT_INVALID_ARG;
    return endReading(loadFirstPage(file, fmtType, minSide, loadInfo, type, origin, image));
}

ZTIMGFMT_API ZtResult ZtImgFmt_SaveImage(ZtImage image, uint32_t fmtType, const ZtImgFmtSaveInfo* saveInfo,
                                         const char* file)
{
    // This call does not read, so it leaves the thread's failure record untouched.
    if (!image || !file)
        return ZT_RESULT_INVALID_ARG;
    return guarded([&] {
        uint32_t fmt = 0;
        ZtResult r = resolveType(file, fmtType, &fmt);
        if (r != ZT_RESULT_OK)
            return r;
        PageView view;
        if ((r = viewOf(image, &view)) != ZT_RESULT_OK)
            return r;
        std::unique_ptr<PageWriter> writer;
        if ((r = openWriter(file, fmt, &writer)) != ZT_RESULT_OK)
            return r;
        // synchronous() is called before the one page is added, as the TIFF writer's open does.
        // That writer's pages are coded before each call returns.
        writer->synchronous();
        // An early return here skips finish(). The unique_ptr then destroys the unfinished writer,
        // which the header says leaves the old file in place.
        if ((r = writer->addPage(view, optionsFrom(saveInfo))) != ZT_RESULT_OK)
            return r;
        return writer->finish();
    });
}

ZTIMGFMT_API ZtResult ZtImgFmt_OpenImageReader(const char* file, uint32_t fmtType, ZtImgFmtReader* reader)
{
    beginReading();
    // The format is resolved inside the open callback, so a failure there is also recorded as this
    // reading call's result.
    return endReading(openHandle(file, reader, [&](ZtImgFmtReaderObj& obj) {
        uint32_t fmt = 0;
        ZtResult r = resolveType(file, fmtType, &fmt);
        return r != ZT_RESULT_OK ? r : openReader(file, fmt, &obj.reader);
    }));
}

ZTIMGFMT_API ZtResult ZtImgFmt_GetImagePageCount(ZtImgFmtReader reader, uint32_t* count)
{
    // Counting pages is not a reading call and leaves the failure record as it was.
    return pageCountOf(reader, count);
}

ZTIMGFMT_API ZtResult ZtImgFmt_LoadImageFromReader(ZtImgFmtReader reader, uint32_t index,
                                                   ZtImgFmtLoadInfo* loadInfo, uint32_t type, uint32_t origin,
                                                   ZtImage* image)
{
    beginReading();
    if (!reader || !image)
        return ZT_RESULT_INVALID_ARG;
    *image = nullptr;
    return endReading(guarded([&] { return loadPage(*reader->reader, index, loadInfo, type, origin, image); }));
}

ZTIMGFMT_API ZtResult ZtImgFmt_CloseImageReader(ZtImgFmtReader reader)
{
    return destroyHandle(reader);
}

ZTIMGFMT_API ZtResult ZtImgFmt_OpenPdfReader(const char* file, ZtPdfReader* reader)
{
    beginReading();
    // The document is opened by its content rather than its name, unlike the general reader's PDF
    // path.
    return endReading(openHandle(
        file, reader, [&](ZtPdfReaderObj& obj) { return openPdfPageReaderByContent(file, &obj.reader); }));
}

ZTIMGFMT_API ZtResult ZtImgFmt_GetPdfPageCount(ZtPdfReader reader, uint32_t* count)
{
    return pageCountOf(reader, count);
}

ZTIMGFMT_API ZtResult ZtImgFmt_LoadImageFromPdfReader(ZtPdfReader reader, uint32_t index, float xScale,
                                                      float yScale, uint32_t type, uint32_t origin,
                                                      ZtImage* image)
{
    beginReading();
    if (!reader || !image)
        return ZT_RESULT_INVALID_ARG;
    *image = nullptr;
    // The range test is written negated so that a NaN scale, for which every comparison is false,
    // is refused. A type for which strideOf() gives 0 for one pixel is refused too. Like the null
    // checks, these refusals skip endReading().
    if (!(xScale > 0.0f && xScale <= 100.0f && yScale > 0.0f && yScale <= 100.0f) ||
        origin != ZT_IMAGE_ORIGIN_TOP || (type != ZT_IMAGE_TYPE_KEEP && strideOf(1, type) == 0))
        return ZT_RESULT_INVALID_ARG;
    return endReading(guarded([&] { return pdfRender(*reader->reader, index, xScale, yScale, type, image); }));
}

ZTIMGFMT_API ZtResult ZtImgFmt_SetThreadWanted(ZtImgFmtWanted wanted, void* user)
{
    setLoadWanted(wanted, user);
    return ZT_RESULT_OK;
}

ZTIMGFMT_API ZtResult ZtImgFmt_GetThreadFailure(ZtImgFmtFailure* failure)
{
    if (!failure)
        return ZT_RESULT_INVALID_ARG;
    *failure = t_failure;
    return ZT_RESULT_OK;
}

ZTIMGFMT_API ZtResult ZtImgFmt_GetPdfProcessesEnding(uint32_t* count)
{
    if (!count)
        return ZT_RESULT_INVALID_ARG;
    // This uses its own try block rather than guarded(): any exception, std::bad_alloc included,
    // gives ZT_RESULT_FAIL with *count set to 0.
    try {
        *count = drawingProcessesEnding();
    } catch (...) {
        *count = 0;
        return ZT_RESULT_FAIL;
    }
    return ZT_RESULT_OK;
}

ZTIMGFMT_API ZtResult ZtImgFmt_ClosePdfReader(ZtPdfReader reader)
{
    return destroyHandle(reader);
}

ZTIMGFMT_API ZtResult ZtImgFmt_OpenImageWriter(const char* file, uint32_t fmtType, ZtImgFmtWriter* writer)
{
    return openHandle(file, writer, [&](ZtImgFmtWriterObj& obj) {
        uint32_t fmt = 0;
        ZtResult r = resolveType(file, fmtType, &fmt);
        return r != ZT_RESULT_OK ? r : openWriter(file, fmt, &obj.writer);
    });
}

ZTIMGFMT_API ZtResult ZtImgFmt_SaveImageToWriter(ZtImgFmtWriter writer, ZtImage image,
                                                 const ZtImgFmtSaveInfo* saveInfo)
{
    // countUnsupported is false: an UNSUPPORTED page is reported to the caller but does not fail
    // the close.
    return addPageTo(writer, image, [&] { return optionsFrom(saveInfo); }, false);
}

ZTIMGFMT_API ZtResult ZtImgFmt_TakeImageToWriter(ZtImgFmtWriter writer, ZtImage image,
                                                 const ZtImgFmtSaveInfo* saveInfo)
{
    // The image is destroyed even on refusal, because this call takes ownership of it in every
    // case.
    if (!writer || !image) {
        ZtBase_DestroyImage(image);
        return ZT_RESULT_INVALID_ARG;
    }
    // The writer's from here on, whatever happens.
    return noted(writer, guarded([&] { return writer->writer->addOwnedPage(image, optionsFrom(saveInfo)); }), false);
}

namespace {

// The file as a page kept unchanged, when it may be one (see the header).
ZtResult keptJpegOf(const char* file, uint32_t quality, KeptJpeg* page, bool* keep)
{
    *keep = false;
    // The choice rests on the name alone. A file not named as JPEG leaves keep false and
    // page->bytes empty, and this returns OK without reading anything.
    if (typeFromName(file) != ZT_IMGFMT_TYPE_JPEG)
        return ZT_RESULT_OK;
    ZtResult r = readFile(file, &page->bytes);
    if (r != ZT_RESULT_OK)
        return r;
    return jpegKeepable(page->bytes, quality, &page->probe, keep);
}

} // namespace

ZTIMGFMT_API ZtResult ZtImgFmt_SaveFileToWriter(ZtImgFmtWriter writer, const char* file, uint32_t index,
                                                const ZtImgFmtSaveInfo* saveInfo, uint32_t* kept)
{
    if (kept)
        *kept = 0;
    if (!writer || !file)
        return ZT_RESULT_INVALID_ARG;
    return guarded([&] {
        // The options are built once and serve both the kept path and the decoded path.
        const SaveOptions options = optionsFrom(saveInfo);
        KeptJpeg page;
        // Only page 0 can be kept, and only when the writer accepts JPEG bytes as they are.
        if (index == 0 && writer->writer->keepsJpeg()) {
            bool keep = false;
            // A file that does not read here fails below as any other does.
            if (keptJpegOf(file, options.jpegQuality, &page, &keep) == ZT_RESULT_OK && keep) {
                // countUnsupported is true, so an UNSUPPORTED result from a kept page fails the
                // close, unlike a decoded page appended below.
                const ZtResult r = noted(writer, writer->writer->addKeptJpeg(std::move(page)), true);
                if (r == ZT_RESULT_OK && kept)
                    *kept = 1;
                return r;
            }
        }
        uint32_t fmt = 0;
        // The format always comes from the file's name here, never from the writer's format.
        ZtResult r = resolveType(file, ZT_IMGFMT_TYPE_UNKNOWN, &fmt);
        if (r != ZT_RESULT_OK)
            return r;
        std::unique_ptr<PageReader> reader;
        // A JPEG file read for the test above is not read again.
        r = page.bytes.empty() ? openReader(file, fmt, &reader) : openReaderMemory(std::move(page.bytes), fmt, &reader);
        if (r != ZT_RESULT_OK)
            return r;
        ZtImage image = nullptr;
        // A load failure is returned before noted(), so it is reported to the caller but does not
        // become the writer's failure.
        if ((r = loadPage(*reader, index, nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &image)) != ZT_RESULT_OK)
            return r;
        // The reader and its file bytes are released before the page is handed over, so they are
        // not held while the page is coded.
        reader.reset();
        // Handed over, so a writer that codes in the background takes it
        // without a copy.
        return noted(writer, writer->writer->addOwnedPage(image, options), false);
    });
}

ZTIMGFMT_API ZtResult ZtImgFmt_WriterKeepsFile(uint32_t writerFmtType, const char* file,
                                               const ZtImgFmtSaveInfo* saveInfo, uint32_t* keeps)
{
    if (!file || !keeps)
        return ZT_RESULT_INVALID_ARG;
    *keeps = 0;
    // Only PDF and OFD writers take JPEG bytes as they are; any other format answers 0 with
    // ZT_RESULT_OK without reading the file.
    if (writerFmtType != ZT_IMGFMT_TYPE_PDF && writerFmtType != ZT_IMGFMT_TYPE_OFD)
        return ZT_RESULT_OK;
    return guarded([&] {
        KeptJpeg page;
        bool keep = false;
        // This uses the same test as SaveFileToWriter() with the same jpegQuality clamp, so the
        // two agree for page 0.
        ZtResult r = keptJpegOf(file, optionsFrom(saveInfo).jpegQuality, &page, &keep);
        *keeps = r == ZT_RESULT_OK && keep ? 1 : 0;
        return r;
    });
}

ZTIMGFMT_API ZtResult ZtImgFmt_CloseImageWriter(ZtImgFmtWriter writer)
{
    return closeWriter(writer);
}

ZTIMGFMT_API ZtResult ZtImgFmt_GetWriterWholePages(ZtImgFmtWriter writer, uint32_t* pages)
{
    if (!writer || !pages)
        return ZT_RESULT_INVALID_ARG;
    *pages = 0;
    return guarded([&] {
        // The whole-page count is read even when takeCoded() fails. In that case the count is the
        // index of the page that failed.
        const ZtResult r = writer->writer->takeCoded();
        *pages = writer->writer->wholePages();
        return r;
    });
}

ZTIMGFMT_API ZtResult ZtImgFmt_CloseImageWriterWhole(ZtImgFmtWriter writer, uint32_t* pages)
{
    if (pages)
        *pages = 0;
    if (!writer)
        return ZT_RESULT_OK;
    uint32_t whole = 0;
    // Unlike closeWriter(), the writer's error field is not consulted here, so finishWhole() alone
    // decides the result.
    const ZtResult r = guarded([&] { return writer->writer->finishWhole(&whole); });
    destroyHandle(writer);
    // The page count is reported only on success. The writer has already been freed, so only the
    // local copy is read.
    if (pages && r == ZT_RESULT_OK)
        *pages = whole;
    return r;
}

ZTIMGFMT_API ZtResult ZtImgFmt_OpenTiffReader(const char* file, ZtTiffReader* reader)
{
    beginReading();
    return endReading(
        openHandle(file, reader, [&](ZtTiffReaderObj& obj) { return openTiffReaderFile(file, &obj.reader); }));
}

ZTIMGFMT_API ZtResult ZtImgFmt_GetTiffPageCount(ZtTiffReader reader, uint32_t* count)
{
    return pageCountOf(reader, count);
}

ZTIMGFMT_API ZtResult ZtImgFmt_LoadImageFromTiffReader(ZtTiffReader reader, uint32_t index,
                                                       ZtTiffLoadInfo* loadInfo, uint32_t type, uint32_t origin,
                                                       ZtImage* image)
{
    beginReading();
    if (!reader || (!loadInfo && !image))
        return ZT_RESULT_INVALID_ARG;
    if (image)
        *image = nullptr;
    return endReading(guarded([&] {
        // The index is checked here before the tags are read. Out of range, neither loadInfo nor
        // the image is written.
        if (index >= reader->reader->pageCount())
            return ZT_RESULT_INVALID_ARG;
        if (loadInfo) {
            // The tags are filled before the page is decoded, so loadInfo stays filled even when
            // the decode then fails.
            ZtResult r = tiffPageInfo(*reader->reader, index, loadInfo);
            if (r != ZT_RESULT_OK)
                return r;
        }
        if (!image)
            return ZT_RESULT_OK;
        return loadPage(*reader->reader, index, nullptr, type, origin, image);
    }));
}

ZTIMGFMT_API ZtResult ZtImgFmt_CloseTiffReader(ZtTiffReader reader)
{
    return destroyHandle(reader);
}

ZTIMGFMT_API ZtResult ZtImgFmt_OpenTiffWriter(const char* file, ZtTiffWriter* writer)
{
    return openHandle(file, writer, [&](ZtTiffWriterObj& obj) {
        ZtResult r = openTiffWriter(file, &obj.writer);
        // synchronous() is set before any page, so every page is coded within its own save call.
        if (r == ZT_RESULT_OK)
            obj.writer->synchronous();
        return r;
    });
}

ZTIMGFMT_API ZtResult ZtImgFmt_SaveImageToTiffWriter(ZtTiffWriter writer, ZtImage image,
                                                     const ZtTiffSaveInfo* saveInfo)
{
    // countUnsupported is true, so every failed page, UNSUPPORTED included, fails CloseTiffWriter.
    // A null saveInfo leaves SaveOptions at its defaults.
    return addPageTo(writer, image, [&] {
        SaveOptions o;
        if (saveInfo) {
            o.tiffCompression = saveInfo->compression ? saveInfo->compression : ZT_IMGFMT_DEFAULT_TIFF_COMPRESSION;
            o.tiffJpegQuality = clampQuality(saveInfo->jpegQuality);
            // A unit outside 1..3 leaves the resolution fields as SaveOptions sets them. For
            // example, unit 2 with 300 x 300 is written as 300 x 300 per inch; unit 2 with x 0 is
            // ignored; unit 1 with x 0 is written as 1 x 1.
            if (saveInfo->resolutionUnit >= 1 && saveInfo->resolutionUnit <= 3) {
                // The checks use >, so a NaN resolution counts as invalid.
                const bool valid = saveInfo->xResolution > 0 && saveInfo->yResolution > 0 &&
                                   saveInfo->xResolution < 1e6f && saveInfo->yResolution < 1e6f;
                if (saveInfo->resolutionUnit == 1 || valid) {
                    o.resolutionUnit = saveInfo->resolutionUnit;
                    o.xResolution = valid ? saveInfo->xResolution : 1.0f;
                    o.yResolution = valid ? saveInfo->yResolution : 1.0f;
                }
            }
        }
        return o;
    }, true);
}

ZTIMGFMT_API ZtResult ZtImgFmt_CloseTiffWriter(ZtTiffWriter writer)
{
    return closeWriter(writer);
}

} // extern "C"
