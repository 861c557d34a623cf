// PDF by our own code: one page per image, the page sized from the pixels and
// the resolution, one image XObject drawn over the whole page. Grey and colour
// pages are JPEG-coded (DCTDecode), 1-bit pages CCITT G4-coded
// (CCITTFaxDecode, K -1). Pages are coded on other cores while the caller goes
// on; they reach the file in order.
#include <cmath>
#include <string>

#include "ImgFmtInternal.h"
#include "WriterSupport.h"

namespace ztimg {
namespace {

// Page sizes in points, formatted by hand (printf follows the process locale,
// and a decimal comma would break the file), with four decimals and a hair
// under the exact value: a renderer working at the page's own resolution then
// gets exactly the image's pixel count and maps pixels one to one, where the
// exact value, after floating-point rounding, may resample the image or add a
// row.
std::string num(double v)
{
    long long c = std::llround(v * 10000.0) - 1;
    if (c < 1)
        c = 1;
    std::string s = std::to_string(c / 10000);
    long long frac = c % 10000;
    if (frac) {
        char digits[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                          char('0' + frac % 10), 0};
        std::string f(digits);
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        s += '.' + f;
    }
    return s;
}

struct EncodedPage {
    ZtResult result = ZT_RESULT_OK;
    std::vector<uint8_t> data;
    std::vector<uint8_t> pixels; // the job's page buffer, back for reuse
    uint32_t width = 0, height = 0, type = 0;
    double widthPt = 0, heightPt = 0;
};

// The page's frame: pixels, type and size in points.
void frame(EncodedPage* e, uint32_t width, uint32_t height, uint32_t type, uint32_t xDpi, uint32_t yDpi)
{
    e->width = width;
    e->height = height;
    e->type = type;
    // A page without a resolution is taken as 200 dpi, the scale pages are
    // rendered back at, so it keeps its pixel size through a round trip.
    const double xd = xDpi ? xDpi : ZT_IMGFMT_PDF_RENDER_DPI;
    const double yd = yDpi ? yDpi : ZT_IMGFMT_PDF_RENDER_DPI;
    e->widthPt = width * 72.0 / xd;
    e->heightPt = height * 72.0 / yd;
}

EncodedPage encodePage(const PageView& page, uint32_t quality)
{
    EncodedPage e;
    frame(&e, page.width, page.height, page.type, page.xDpi, page.yDpi);
    try {
        e.result = page.type == ZT_IMAGE_TYPE_BW ? encodeG4(page, &e.data) : encodeJpeg(page, quality, &e.data);
    } catch (...) {
        e.result = ZT_RESULT_NO_MEMORY;
    }
    return e;
}

class PdfWriter final : public QueuedPageWriter<EncodedPage> {
public:
    PdfWriter() : QueuedPageWriter(encodePage) {}
    ZtResult open(const std::string& path)
    {
        ZtResult r = m_out.open(path);
        if (r != ZT_RESULT_OK)
            return r;
        static const char head[] = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
        return m_out.writeAll(head, sizeof head - 1);
    }
    ZtResult finish() override
    {
        ZtResult r = drainAll();
        if (r != ZT_RESULT_OK)
            return r;
        if (m_emitted == 0)
            return ZT_RESULT_BAD_STATE;
        return writeTail();
    }
    // The pages before the failed one are whole in the file: what that page
    // left is cut off and the file's end written after the last whole page.
    // Where even the end finds no room, the last page is given up for it,
    // one at a time.
    ZtResult finishWhole(uint32_t* pages) override
    {
        *pages = 0;
        ZtResult r = drainAll();
        if (r == ZT_RESULT_OK) {
            r = finish();
            if (r == ZT_RESULT_OK) {
                *pages = m_emitted;
                return r;
            }
        }
        while (m_emitted > 0) {
            if (m_out.truncate(m_pageEnds[m_emitted - 1]) != ZT_RESULT_OK)
                return r;
            m_offsets.resize(3 + 3 * size_t(m_emitted));
            if (writeTail() == ZT_RESULT_OK) {
                *pages = m_emitted;
                return ZT_RESULT_OK;
            }
            --m_emitted;
        }
        return r;
    }

private:
    EncodedPage fromKeptJpeg(KeptJpeg&& page) override
    {
        EncodedPage e;
        frame(&e, page.probe.width, page.probe.height, page.probe.type, page.probe.xDpi, page.probe.yDpi);
        e.data = std::move(page.bytes);
        return e;
    }
    ZtResult take(EncodedPage&& e) override { return emit(std::move(e)); }
    ZtResult startObject(uint32_t number)
    {
        if (m_offsets.size() < number + 1)
            m_offsets.resize(number + 1, 0);
        m_offsets[number] = m_out.written();
        return put(std::to_string(number) + " 0 obj\n");
    }
    ZtResult put(const std::string& s) { return m_out.writeAll(s.data(), s.size()); }

    ZtResult emit(EncodedPage e)
    {
        if (e.result != ZT_RESULT_OK)
            return e.result;
        const uint32_t pageObj = 3 + 3 * m_emitted, contentObj = pageObj + 1, imageObj = pageObj + 2;
        const std::string w = num(e.widthPt), h = num(e.heightPt);
        ZtResult r = startObject(pageObj);
        if (r == ZT_RESULT_OK)
            r = put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 " +
                    std::to_string(imageObj) + " 0 R >> /ProcSet [/PDF /ImageB /ImageC] >> /Contents " +
                    std::to_string(contentObj) + " 0 R >>\nendobj\n");
        const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
        if (r == ZT_RESULT_OK)
            r = startObject(contentObj);
        if (r == ZT_RESULT_OK)
            r = put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");
        if (r == ZT_RESULT_OK)
            r = startObject(imageObj);
        std::string dict = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(e.width) + " /Height " +
                           std::to_string(e.height);
        if (e.type == ZT_IMAGE_TYPE_BW)
            dict += " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " +
                    std::to_string(e.width) + " /Rows " + std::to_string(e.height) + " /BlackIs1 false >>";
        else
            dict += std::string(" /ColorSpace ") + (e.type == ZT_IMAGE_TYPE_GRAY ? "/DeviceGray" : "/DeviceRGB") +
                    " /BitsPerComponent 8 /Filter /DCTDecode";
        dict += " /Length " + std::to_string(e.data.size()) + " >>\nstream\n";
        if (r == ZT_RESULT_OK)
            r = put(dict);
        if (r == ZT_RESULT_OK)
            r = m_out.writeAll(e.data.data(), e.data.size());
        if (r == ZT_RESULT_OK)
            r = put("\nendstream\nendobj\n");
        if (r == ZT_RESULT_OK) {
            m_pageEnds.resize(m_emitted);
            m_pageEnds.push_back(m_out.written());
            ++m_emitted;
        }
        return r;
    }

    ZtResult writeTail()
    {
        ZtResult r = startObject(1);
        if (r == ZT_RESULT_OK)
            r = put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
        std::string kids;
        for (uint32_t i = 0; i < m_emitted; ++i)
            kids += std::to_string(3 + 3 * i) + " 0 R ";
        if (r == ZT_RESULT_OK)
            r = startObject(2);
        if (r == ZT_RESULT_OK)
            r = put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(m_emitted) + " >>\nendobj\n");
        if (r != ZT_RESULT_OK)
            return r;
        const uint64_t xref = m_out.written();
        std::string table = "xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n";
        for (size_t i = 1; i < m_offsets.size(); ++i) {
            std::string off = std::to_string(m_offsets[i]);
            table += std::string(off.size() < 10 ? 10 - off.size() : 0, '0') + off + " 00000 n \n";
        }
        table += "trailer\n<< /Size " + std::to_string(m_offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
                 std::to_string(xref) + "\n%%EOF\n";
        if ((r = put(table)) != ZT_RESULT_OK)
            return r;
        return m_out.commit();
    }

    OutputFile m_out;
    std::vector<uint64_t> m_offsets{0, 0, 0};
    std::vector<uint64_t> m_pageEnds; // where the file ends after each whole page
    uint32_t m_emitted = 0;
};

} // namespace

ZtResult openPdfWriter(const std::string& path, std::unique_ptr<PageWriter>* out)
{
    return handOut(std::make_unique<PdfWriter>(), [&](auto& writer) { return writer.open(path); }, out);
}

} // namespace ztimg
