// The page is interpreted by poppler's own content interpreter, as drawing
// does, into a device that draws nothing and only looks at the images: the
// same document parser meets the same images on the same road (content,
// forms, patterns, soft masks, Type 3 glyphs, annotations), inline ones too.
// A JPEG image's data is read through the filters in front of it, only as
// far as its coded data is found enough, or to its end of image.
#include "PdfImageCheck.h"

#include <set>
#include <utility>

#include <Gfx.h>
#include <GfxState.h>
#include <Object.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Stream.h>

#include "ImgFmtInternal.h"

namespace ztimg {
namespace {

// Whether a JPEG image's data can fill what it claims: the frame's page by
// its scans' coded bytes (as a JPEG file), and the image's own size by the
// frame's. A stream that holds no frame header draws nothing, whatever the
// image claims: it is left to poppler.
bool jpegImageCanFill(Stream* dct, int width, int height)
{
    Stream* in = dct->getNextStream();
    if (!in)
        return true;
    JpegScanCounter scans;
    in->reset();
    unsigned char buffer[64 * 1024];
    for (;;) {
        const int got = in->doGetChars(int(sizeof buffer), buffer);
        if (got <= 0 || !scans.feed(buffer, size_t(got)))
            break;
        if (scans.hasFrame() && jpegDataCanFill(scans.blocks(), uint64_t(scans.width()) * scans.height(),
                                                scans.arithmetic(), scans.codedBytes()))
            break; // enough seen: the rest costs what it holds
    }
    in->close();
    if (!scans.hasFrame())
        return true;
    const uint64_t framePixels = uint64_t(scans.width()) * scans.height();
    if (uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) > framePixels)
        return false;
    return jpegDataCanFill(scans.blocks(), framePixels, scans.arithmetic(), scans.codedBytes());
}

// The interpreter's device: draws nothing, looks at every image once.
class ImageCheckDevice final : public OutputDev {
public:
    bool refused() const { return m_refused; }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return false; }
    // Glyphs of Type 3 fonts are content streams that may draw images.
    bool interpretType3Chars() override { return true; }
    bool needNonText() override { return true; }

    // Shadings draw no image: passed over instead of being broken down.
    bool useShadedFills(int) override { return true; }
    bool functionShadedFill(GfxState*, GfxFunctionShading*) override { return true; }
    bool axialShadedFill(GfxState*, GfxAxialShading*, double, double) override { return true; }
    bool radialShadedFill(GfxState*, GfxRadialShading*, double, double) override { return true; }
    bool gouraudTriangleShadedFill(GfxState*, GfxGouraudTriangleShading*) override { return true; }
    bool patchMeshShadedFill(GfxState*, GfxPatchMeshShading*) override { return true; }

    // A tiling pattern's cell holds every image the pattern draws: it is
    // looked at once, not once for each tile (a pattern within its own cell
    // is not followed past a few levels).
    bool useTilingPatternFill() override { return true; }
    bool tilingPatternFill(GfxState*, Gfx* gfx, Catalog*, GfxTilingPattern* pattern, const double* mat, int, int,
                           int, int, double, double) override
    {
        if (m_patternDepth < kMostPatternDepth && !m_refused) {
            ++m_patternDepth;
            gfx->drawForm(pattern->getContentStream(), pattern->getResDict(), mat, pattern->getBBox());
            --m_patternDepth;
        }
        return true;
    }

    void drawImageMask(GfxState*, Object* ref, Stream* str, int width, int height, bool, bool, bool) override
    {
        look(ref, str, width, height);
    }
    void setSoftMaskFromImageMask(GfxState*, Object* ref, Stream* str, int width, int height, bool, bool,
                                  double*) override
    {
        look(ref, str, width, height);
    }
    void unsetSoftMaskFromImageMask(GfxState*, double*) override {}
    void drawImage(GfxState*, Object* ref, Stream* str, int width, int height, GfxImageColorMap*, bool, const int*,
                   bool) override
    {
        look(ref, str, width, height);
    }
    void drawMaskedImage(GfxState*, Object* ref, Stream* str, int width, int height, GfxImageColorMap*, bool,
                         Stream* maskStr, int maskWidth, int maskHeight, bool, bool) override
    {
        look(ref, str, width, height);
        look(nullptr, maskStr, maskWidth, maskHeight);
    }
    void drawSoftMaskedImage(GfxState*, Object* ref, Stream* str, int width, int height, GfxImageColorMap*, bool,
                             Stream* maskStr, int maskWidth, int maskHeight, GfxImageColorMap*, bool) override
    {
        look(ref, str, width, height);
        look(nullptr, maskStr, maskWidth, maskHeight);
    }

private:
    static constexpr int kMostPatternDepth = 8;

    void look(Object* ref, Stream* str, int width, int height)
    {
        if (m_refused || !str)
            return;
        // An image object drawn many times is read once.
        const bool named = ref && ref->isRef();
        if (named && m_seen.count({ref->getRefNum(), ref->getRefGen()}))
            return;
        for (Stream* s = str; s; s = s->getNextStream()) {
            if (s->getKind() == strDCT) {
                if (!jpegImageCanFill(s, width, height))
                    m_refused = true;
                break;
            }
        }
        if (named && !m_refused)
            m_seen.insert({ref->getRefNum(), ref->getRefGen()});
    }

    bool m_refused = false;
    int m_patternDepth = 0;
    std::set<std::pair<int, int>> m_seen;
};

bool stopOnRefusal(void* device)
{
    return static_cast<ImageCheckDevice*>(device)->refused();
}

} // namespace

PdfPageImages::PdfPageImages(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

PdfPageImages::~PdfPageImages() = default;

ZtResult PdfPageImages::check(uint32_t index)
{
    if (!m_doc) {
        // (The stream is the document's to delete; it only borrows the bytes.)
        m_doc = std::make_unique<PDFDoc>(new MemStream(reinterpret_cast<const char*>(m_bytes.data()), 0,
                                                       Goffset(m_bytes.size()), Object(objNull)));
        m_verdicts.assign(m_doc->isOk() ? size_t(std::max(0, m_doc->getNumPages())) : 0, 0);
    }
    if (index >= m_verdicts.size())
        return ZT_RESULT_CORRUPT;
    if (m_verdicts[index] == 0) {
        ImageCheckDevice device;
        m_doc->displayPage(&device, int(index) + 1, 72, 72, 0, false, true, false, stopOnRefusal, &device);
        m_verdicts[index] = device.refused() ? -1 : 1;
    }
    return m_verdicts[index] > 0 ? ZT_RESULT_OK : ZT_RESULT_CORRUPT;
}

} // namespace ztimg
