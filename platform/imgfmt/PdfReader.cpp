// PDF pages rendered by poppler, in bands of rows straight into our page.
// Rendering runs under one lock: the library's shared state is not something
// to lean on from several threads, and page rendering is not on the hot path
// (pages are written far more than read).
//
// What poppler says about a damaged document goes to the log, never to the
// terminal: its own messages through its debug function, and those of the
// JPEG decoder it draws DCT images with (a JPEG cut short or holding a bad
// code), which libjpeg would print on stderr itself, through the error
// manager poppler takes from jpeg_std_error (see the end of this file).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <jpeglib.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "ImgFmtInternal.h"
#include "PdfImageCheck.h"

namespace ztimg {
namespace {

std::mutex& popplerLock()
{
    static std::mutex lock;
    return lock;
}

// One call into poppler: under the library's lock, with what poppler says
// meanwhile logged as warnings, naming the page. A damaged document can
// complain about every object it holds: a call logs its first few messages
// and then how many more there were.
class PopplerCall {
public:
    explicit PopplerCall(int page = -1) : m_lock(popplerLock()), m_page(page) { t_current = this; }
    ~PopplerCall()
    {
        t_current = nullptr;
        if (m_dropped > 0)
            ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: %u more messages not logged", where().c_str(), m_dropped);
    }
    PopplerCall(const PopplerCall&) = delete;
    PopplerCall& operator=(const PopplerCall&) = delete;

    // Whether this thread is inside a call into poppler.
    static bool active() { return t_current != nullptr; }
    // Logs one message of poppler's (or of a decoder poppler uses).
    static void log(const char* text)
    {
        PopplerCall* call = t_current;
        if (!call) {
            ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF: %s", text);
            return;
        }
        if (call->m_logged >= kLogged) {
            ++call->m_dropped;
            return;
        }
        ++call->m_logged;
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: %s", call->where().c_str(), text);
    }

private:
    static constexpr unsigned kLogged = 8;
    std::string where() const { return m_page >= 0 ? "page " + std::to_string(m_page + 1) : "document"; }

    static thread_local PopplerCall* t_current;
    std::lock_guard<std::mutex> m_lock;
    int m_page;
    unsigned m_logged = 0;
    unsigned m_dropped = 0;
};

thread_local PopplerCall* PopplerCall::t_current = nullptr;

void logPoppler(const std::string& text, void*)
{
    PopplerCall::log(text.c_str());
}

// Whether a reference of libjpeg's version to jpeg_std_error binds to this
// library's definition (see the end of this file) in this process.
bool jpegMessagesLogged()
{
    void* bound = dlvsym(RTLD_DEFAULT, "jpeg_std_error", ZT_LIBJPEG_VERSION);
    Dl_info at{}, self{};
    return bound && dladdr(bound, &at) && dladdr(reinterpret_cast<void*>(&jpegMessagesLogged), &self) &&
           at.dli_fbase == self.dli_fbase;
}

void routePopplerMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        poppler::set_debug_error_function(logPoppler, nullptr);
        if (!jpegMessagesLogged())
            ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING,
                             "PDF: libjpeg comes before the image-format library in this program's lookup order: "
                             "the JPEG decoder's messages about images in PDF pages go to the terminal");
    });
}

class PdfPageReader final : public PageReader {
public:
    explicit PdfPageReader(std::vector<uint8_t>&& bytes) : m_bytes(std::move(bytes)) {}
    ~PdfPageReader() override
    {
        PopplerCall call;
        m_images.reset();
        m_doc.reset();
    }
    ZtResult load()
    {
        if (m_bytes.size() < 8 || m_bytes.size() > size_t(INT32_MAX))
            return ZT_RESULT_CORRUPT;
        PopplerCall call;
        m_doc.reset(poppler::document::load_from_raw_data(reinterpret_cast<const char*>(m_bytes.data()),
                                                          int(m_bytes.size())));
        if (!m_doc)
            return ZT_RESULT_CORRUPT;
        if (m_doc->is_locked())
            return ZT_RESULT_UNSUPPORTED;
        const int n = m_doc->pages();
        if (n <= 0)
            return ZT_RESULT_CORRUPT;
        m_pages = uint32_t(n);
        m_images = std::make_unique<PdfPageImages>(m_bytes);
        return ZT_RESULT_OK;
    }
    uint32_t fmtType() const override { return ZT_IMGFMT_TYPE_PDF; }
    uint32_t pageCount() const override { return m_pages; }
    ZtResult probe(uint32_t index, PageProbe* probe) override
    {
        double xs = ZT_IMGFMT_PDF_RENDER_DPI / 72.0, ys = xs;
        return probeAt(index, xs, ys, probe);
    }
    ZtResult decode(uint32_t index, ZtImage* image) override
    {
        const double s = ZT_IMGFMT_PDF_RENDER_DPI / 72.0;
        return render(index, s, s, ZT_IMAGE_TYPE_KEEP, image);
    }
    // Size of a page at the asked scales, which are lowered in place when
    // the page's load would pass the budget there.
    ZtResult probeAt(uint32_t index, double& xs, double& ys, PageProbe* probe);
    // The page in RGB at those scales, lowered as probeAt lowers them;
    // refused before anything is drawn when its copy in `type` (unless
    // ZT_IMAGE_TYPE_KEEP) would pass the budget.
    ZtResult render(uint32_t index, double xs, double ys, uint32_t type, ZtImage* image);

private:
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<poppler::document> m_doc;
    // Each page's images are held against their data before it is drawn.
    std::unique_ptr<PdfPageImages> m_images;
    uint32_t m_pages = 0;
};

// A page is rendered a band of rows at a time straight into our page, so a
// load holds our page and one band of poppler's (its RGB bitmap and the copy
// it hands out) at once. Every band draws the whole page again, clipped, and
// an image drawn large is scaled whole for each band: few and large bands,
// then. Half the page budget: the largest page comes in two bands, within
// about 370 MiB at the peak.
constexpr double kBandPixels = double(ZT_IMGFMT_PDF_PAGE_PIXELS) / 2;

// What probeAt says of a page already made.
ZtResult measure(const poppler::page& page, double& xs, double& ys, PageProbe* probe)
{
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    double w = std::fabs(box.width()), h = std::fabs(box.height());
    const auto o = page.orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape)
        std::swap(w, h);
    if (!std::isfinite(w) || !std::isfinite(h))
        return ZT_RESULT_CORRUPT;
    double pw = std::ceil(w * xs), ph = std::ceil(h * ys);
    if (!(pw >= 1 && ph >= 1))
        return ZT_RESULT_CORRUPT;
    // A page larger than the page budget at this scale is no scanned page:
    // it is rendered smaller, at the oversize budget, so the user still sees
    // it (its resolution says how large it is) without the cost of the
    // largest page the budget allows.
    const double maxPixels = pw * ph > double(ZT_IMGFMT_PDF_PAGE_PIXELS) ? double(ZT_IMGFMT_PDF_OVERSIZE_PIXELS)
                                                                          : double(ZT_IMGFMT_PDF_PAGE_PIXELS);
    double f = std::min({1.0, std::sqrt(maxPixels / (pw * ph)), (ZT_IMAGE_MAX_SIDE - 1.0) / pw,
                         (ZT_IMAGE_MAX_SIDE - 1.0) / ph});
    if (f < 1.0) {
        // A little below the exact fit, so rounding stays inside.
        f *= 0.999;
        xs *= f;
        ys *= f;
        // Down to a whole resolution, which is what the page carries: its
        // pixels and its dpi then give the page's true size.
        if (72.0 * std::min(xs, ys) >= 1.0) {
            xs = std::floor(72.0 * xs) / 72.0;
            ys = std::floor(72.0 * ys) / 72.0;
        }
        pw = std::max(1.0, std::ceil(w * xs));
        ph = std::max(1.0, std::ceil(h * ys));
    }
    probe->width = uint32_t(pw);
    probe->height = uint32_t(ph);
    probe->type = ZT_IMAGE_TYPE_RGB;
    probe->xDpi = uint32_t(std::lround(72.0 * xs));
    probe->yDpi = uint32_t(std::lround(72.0 * ys));
    return ZT_RESULT_OK;
}

ZtResult PdfPageReader::probeAt(uint32_t index, double& xs, double& ys, PageProbe* probe)
{
    if (index >= m_pages)
        return ZT_RESULT_INVALID_ARG;
    PopplerCall call(static_cast<int>(index));
    std::unique_ptr<poppler::page> page(m_doc->create_page(int(index)));
    if (!page)
        return ZT_RESULT_CORRUPT;
    return measure(*page, xs, ys, probe);
}

// The page is made once and measured and drawn in one call into poppler.
ZtResult PdfPageReader::render(uint32_t index, double xs, double ys, uint32_t type, ZtImage* image)
{
    if (index >= m_pages)
        return ZT_RESULT_INVALID_ARG;
    PopplerCall call(static_cast<int>(index));
    ZtResult r = m_images->check(index);
    if (r != ZT_RESULT_OK) {
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF page %u: an image claims more than its data holds",
                         unsigned(index + 1));
        return r;
    }
    std::unique_ptr<poppler::page> page(m_doc->create_page(int(index)));
    if (!page)
        return ZT_RESULT_CORRUPT;
    PageProbe p;
    if ((r = measure(*page, xs, ys, &p)) != ZT_RESULT_OK)
        return r;
    if (type != ZT_IMAGE_TYPE_KEEP && (r = checkBudget(p.width, p.height, type)) != ZT_RESULT_OK)
        return r;
    if (double(p.width) * p.height > double(ZT_IMGFMT_PDF_PAGE_PIXELS) * 1.01)
        return ZT_RESULT_TOO_LARGE;
    ZtImage img = nullptr;
    if ((r = newImage(p.width, p.height, ZT_IMAGE_TYPE_RGB, &img)) != ZT_RESULT_OK)
        return r;
    std::unique_ptr<ZtImageObj, ZtResult (*)(ZtImage)> hold(img, ZtBase_DestroyImage);
    ZtByte* px = nullptr;
    ZtImageInfo info{};
    ZtBase_GetImageData(img, &px);
    ZtBase_GetImageInfo(img, &info);

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_rgb24);
    renderer.set_paper_color(0xffffffff);
    const uint32_t bandRows = uint32_t(std::max(1.0, std::floor(kBandPixels / info.width)));
    for (uint32_t y0 = 0; y0 < info.height; y0 += bandRows) {
        const uint32_t rows = std::min(bandRows, info.height - y0);
        const poppler::image out = renderer.render_page(page.get(), 72.0 * xs, 72.0 * ys, 0, int(y0),
                                                        int(info.width), int(rows));
        if (!out.is_valid() || out.width() <= 0 || out.height() <= 0 || out.format() != poppler::image::format_rgb24)
            return ZT_RESULT_CORRUPT;
        // Rows or columns poppler leaves out at the page's edge (rounding)
        // stay paper white.
        const uint32_t gotRows = std::min(rows, uint32_t(out.height()));
        const uint32_t gotCols = std::min(info.width, uint32_t(out.width()));
        const char* src = out.const_data();
        for (uint32_t y = 0; y < rows; ++y) {
            ZtByte* d = px + size_t(y0 + y) * info.widthStep;
            if (y >= gotRows) {
                std::memset(d, 0xff, size_t(info.width) * 3);
                continue;
            }
            std::memcpy(d, src + size_t(y) * size_t(out.bytes_per_row()), size_t(gotCols) * 3); // R, G, B
            std::memset(d + size_t(gotCols) * 3, 0xff, size_t(info.width - gotCols) * 3);
        }
    }
    ZtBase_SetImageDpi(img, p.xDpi, p.yDpi);
    *image = hold.release();
    return ZT_RESULT_OK;
}

} // namespace

ZtResult openPdfPageReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out)
{
    routePopplerMessages();
    auto reader = std::make_unique<PdfPageReader>(std::move(bytes));
    ZtResult r = reader->load();
    if (r == ZT_RESULT_OK)
        *out = std::move(reader);
    return r;
}

ZtResult pdfRender(PageReader& reader, uint32_t index, double xScale, double yScale, uint32_t type, ZtImage* image)
{
    PdfPageReader* pdf = dynamic_cast<PdfPageReader*>(&reader);
    if (!pdf)
        return ZT_RESULT_INVALID_ARG;
    ZtImage rendered = nullptr;
    ZtResult r = pdf->render(index, xScale, yScale, type, &rendered);
    if (r != ZT_RESULT_OK)
        return r;
    if (type == ZT_IMAGE_TYPE_KEEP || type == ZT_IMAGE_TYPE_RGB) {
        *image = rendered;
        return ZT_RESULT_OK;
    }
    ZtImage converted = nullptr;
    r = ZtBase_CloneImage(rendered, type, ZT_IMAGE_ORIGIN_TOP, &converted);
    ZtBase_DestroyImage(rendered);
    if (r != ZT_RESULT_OK) {
        ZtBase_DestroyImage(converted);
        return r;
    }
    *image = converted;
    return ZT_RESULT_OK;
}

} // namespace ztimg

// poppler's DCT decoder takes libjpeg's standard error manager and keeps its
// message output, which prints to stderr. This library therefore defines
// jpeg_std_error too, under libjpeg's own symbol version (libjpeg.map), so
// that it takes only references to that ABI. It hands out libjpeg's manager
// unchanged, except on a thread inside a call into poppler, where the
// messages go to the log instead; every other caller (libtiff, this
// library's JPEG codec) sets its own output after this returns, as before.
//
// How the loader binds a reference: to the first definition of the name and
// version in the referring object's lookup scope, which is the program,
// then the libraries it loads in breadth-first order of their needed
// entries (libraries opened with dlopen: that global scope first, then the
// opened library and its own dependencies). This library is loaded before
// libjpeg, its own dependency, unless the program names libjpeg ahead of it
// or another library brought it in earlier: then libjpeg's definition is
// bound for every caller, this one is never called, and libjpeg's messages
// print as they always did, which the first PDF document opened logs once.
//
// libjpeg's own definition is looked up in libjpeg itself: dlvsym on the
// handle of the library of libjpeg's soname, which searches that library
// before its dependencies, and by the version. Not with RTLD_NEXT: that
// searches the objects after this one in load order, which hold the linked
// libjpeg only while it happens to come after this library, and may first
// hold another library's definition of the name. The soname and version are
// checked when configuring (CheckLibjpeg.cmake), and the loader, which binds
// this library's other libjpeg calls to that soname and version, refuses to
// load it without them.
namespace {

using StdError = struct jpeg_error_mgr* (*)(struct jpeg_error_mgr*);

StdError libjpegStdError()
{
    static const StdError found = [] {
        StdError f = nullptr;
        if (void* libjpeg = dlopen(ZT_LIBJPEG_SONAME, RTLD_LAZY | RTLD_NOLOAD)) {
            f = reinterpret_cast<StdError>(dlvsym(libjpeg, "jpeg_std_error", ZT_LIBJPEG_VERSION));
            dlclose(libjpeg); // it stays loaded: this library needs it
        }
        return f;
    }();
    return found;
}

void logJpegMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    ztimg::PopplerCall::log(text);
}

} // namespace

extern "C" ZTIMGFMT_API struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err)
{
    const StdError libjpeg = libjpegStdError();
    if (!libjpeg)
        return err; // not reached: the loader does not load this library without libjpeg's version
    struct jpeg_error_mgr* got = libjpeg(err);
    if (ztimg::PopplerCall::active())
        err->output_message = logJpegMessage;
    return got;
}
