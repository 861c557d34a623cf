// PDF pages, drawn by poppler in a process of their own (PdfChild): this
// side decides each page's pixel size from the page box the process reports
// and reads back exactly that. Nothing here links poppler, and no lock is
// shared between documents.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>

#include "ImgFmtInternal.h"
#include "PdfChild.h"

namespace ztimg {
namespace {

// A page box as drawn: in points, sides swapped for a page turned a quarter.
struct PageBox {
    bool known = false;
    double width = 0;
    double height = 0;
};

class PdfPageReader final : public PageReader {
public:
    // `road`: the loads the reader is opened for; the document is read and
    // its page boxes asked under that road's limits.
    PdfPageReader(std::string name, PdfChild::Road road) : m_child(std::move(name)), m_road(road) {}
    // The document from memory, or from the open file `fd` of `size` bytes.
    ZtResult load(const std::vector<uint8_t>& bytes)
    {
        return plausible(bytes.size()) ? m_child.open(bytes, m_road, &m_pages) : ZT_RESULT_CORRUPT;
    }
    ZtResult loadFile(int fd, uint64_t size)
    {
        return plausible(size) ? m_child.openFile(fd, size, m_road, &m_pages) : ZT_RESULT_CORRUPT;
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
        return render(index, s, s, ZT_IMAGE_TYPE_KEEP, PdfChild::Road::Full, image);
    }
    // A thumbnail is drawn at the size the list shows: the scale whose
    // longer side has at least `minSide` pixels, never above the full
    // load's resolution.
    ZtResult decodeReduced(uint32_t index, uint32_t minSide, ZtImage* image) override
    {
        PageBox b;
        ZtResult r = boxOf(index, &b);
        if (r != ZT_RESULT_OK)
            return r;
        const double longer = std::max(b.width, b.height);
        const double s = std::min(ZT_IMGFMT_PDF_RENDER_DPI / 72.0, longer > 0 ? minSide / longer : 1.0);
        return render(index, s, s, ZT_IMAGE_TYPE_KEEP, PdfChild::Road::Thumbnail, image);
    }
    // Size of a page at the asked scales, which are lowered in place when
    // the page's load would pass the budget there.
    ZtResult probeAt(uint32_t index, double& xs, double& ys, PageProbe* probe);
    // The page in RGB at those scales, lowered as probeAt lowers them;
    // refused before anything is drawn when its copy in `type` (unless
    // ZT_IMAGE_TYPE_KEEP) would pass the budget.
    ZtResult render(uint32_t index, double xs, double ys, uint32_t type, PdfChild::Road road, ZtImage* image);

private:
    // A size a PDF document can have: past its header, within poppler's
    // 2 GiB.
    static bool plausible(uint64_t size) { return size >= 8 && size <= uint64_t(INT32_MAX); }
    ZtResult boxOf(uint32_t index, PageBox* box);

    PdfChild m_child;
    PdfChild::Road m_road;
    uint32_t m_pages = 0;
    // Asked once each, kept only for the pages asked: the page count is the
    // drawing process's word, nothing to size memory by.
    std::map<uint32_t, PageBox> m_boxes;
};

// What probeAt says of a page of this box.
ZtResult measure(const PageBox& box, double& xs, double& ys, PageProbe* probe)
{
    const double w = box.width, h = box.height;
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

ZtResult PdfPageReader::boxOf(uint32_t index, PageBox* box)
{
    if (index >= m_pages)
        return ZT_RESULT_INVALID_ARG;
    PageBox& b = m_boxes[index];
    if (!b.known) {
        double w = 0, h = 0;
        int rotate = 0;
        const ZtResult r = m_child.box(index, m_road, &w, &h, &rotate);
        if (r != ZT_RESULT_OK)
            return r;
        w = std::fabs(w);
        h = std::fabs(h);
        if (rotate == 90 || rotate == 270)
            std::swap(w, h);
        b = PageBox{true, w, h};
    }
    *box = b;
    return ZT_RESULT_OK;
}

ZtResult PdfPageReader::probeAt(uint32_t index, double& xs, double& ys, PageProbe* probe)
{
    PageBox b;
    const ZtResult r = boxOf(index, &b);
    return r != ZT_RESULT_OK ? r : measure(b, xs, ys, probe);
}

ZtResult PdfPageReader::render(uint32_t index, double xs, double ys, uint32_t type, PdfChild::Road road,
                               ZtImage* image)
{
    PageProbe p;
    ZtResult r = probeAt(index, xs, ys, &p);
    if (r != ZT_RESULT_OK)
        return r;
    if (type != ZT_IMAGE_TYPE_KEEP && (r = checkBudget(p.width, p.height, type)) != ZT_RESULT_OK)
        return r;
    if (double(p.width) * p.height > double(ZT_IMGFMT_PDF_PAGE_PIXELS) * 1.01)
        return ZT_RESULT_TOO_LARGE;
    // Not filled: the page is kept only when every row came whole, and
    // the drawing's road zeroes the rows' padding.
    ZtImage img = nullptr;
    if ((r = newImage(p.width, p.height, ZT_IMAGE_TYPE_RGB, &img, false)) != ZT_RESULT_OK)
        return r;
    std::unique_ptr<ZtImageObj, ZtResult (*)(ZtImage)> hold(img, ZtBase_DestroyImage);
    if ((r = m_child.draw(index, xs, ys, road, img)) != ZT_RESULT_OK)
        return r;
    ZtBase_SetImageDpi(img, p.xDpi, p.yDpi);
    *image = hold.release();
    return ZT_RESULT_OK;
}

} // namespace

ZtResult openPdfPageReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out)
{
    // The bytes live on in the drawing process's document only.
    return handOut(std::make_unique<PdfPageReader>("document in memory", PdfChild::Road::Full),
                   [&](auto& reader) { return reader.load(bytes); }, out);
}

namespace {

// Opened as every file read whole is, then handed to the drawing process,
// which reads it itself: never held in this process. `byContent`: only a
// file that starts like a PDF (within its first kilobyte) is one.
ZtResult openPdfFile(const std::string& path, std::unique_ptr<PageReader>* out, PdfChild::Road road, bool byContent)
{
    int fd = -1;
    uint64_t size = 0;
    ZtResult r = openWholeFile(path, &fd, &size);
    if (r != ZT_RESULT_OK)
        return r;
    if (byContent) {
        static const char magic[] = "%PDF-";
        char head[1024];
        ssize_t got = -1;
        while ((got = pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
        }
        bool isPdf = false;
        for (ssize_t i = 0; i + 5 <= got && !isPdf; ++i)
            isPdf = std::memcmp(head + i, magic, 5) == 0;
        if (!isPdf) {
            ::close(fd);
            return got < 0 ? ZT_RESULT_IO : ZT_RESULT_UNSUPPORTED;
        }
    }
    r = handOut(std::make_unique<PdfPageReader>(path, road), [&](auto& reader) { return reader.loadFile(fd, size); },
                out);
    ::close(fd);
    return r;
}

} // namespace

ZtResult openPdfPageReaderFile(const std::string& path, std::unique_ptr<PageReader>* out, bool thumbnail)
{
    return openPdfFile(path, out, thumbnail ? PdfChild::Road::Thumbnail : PdfChild::Road::Full, false);
}

ZtResult openPdfPageReaderByContent(const std::string& path, std::unique_ptr<PageReader>* out)
{
    return openPdfFile(path, out, PdfChild::Road::Full, true);
}

ZtResult pdfRender(PageReader& reader, uint32_t index, double xScale, double yScale, uint32_t type, ZtImage* image)
{
    PdfPageReader* pdf = dynamic_cast<PdfPageReader*>(&reader);
    if (!pdf)
        return ZT_RESULT_INVALID_ARG;
    ZtImage rendered = nullptr;
    ZtResult r = pdf->render(index, xScale, yScale, type, PdfChild::Road::Full, &rendered);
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
