// The page is interpreted by poppler's own content interpreter, as drawing
// does, into a device that draws nothing and only looks at the images: the
// same document parser meets the same images on the same road (content,
// forms, patterns, soft masks, Type 3 glyphs, annotations), inline ones too.
// A JPEG image's data is read through the filters in front of it, only as
// far as its coded data is found enough, or to its end of image.
#include "PdfImageCheck.h"

#include <algorithm>
#include <cmath>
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
// An inline image's data runs on into the rest of the content, which the
// interpreter reads on from where this stops: it is read a byte at a time
// up to the end of image, as the decoder reads it, never past it.
bool jpegImageCanFill(Stream* dct, int width, int height, bool inlineImg)
{
    Stream* in = dct->getNextStream();
    if (!in)
        return true;
    JpegScanCounter scans;
    in->reset();
    unsigned char buffer[64 * 1024];
    const int chunk = inlineImg ? 1 : int(sizeof buffer);
    for (;;) {
        const int got = in->doGetChars(chunk, buffer);
        if (got <= 0 || !scans.feed(buffer, size_t(got)))
            break;
        if (!inlineImg && scans.hasFrame() &&
            jpegDataCanFill(scans.blocks(), uint64_t(scans.width()) * scans.height(), scans.arithmetic(),
                            scans.codedBytes()))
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

// The most bytes a filter can make of one byte of its input, where a bound
// holds whatever the data is; 0 for a filter without one (arithmetic coders
// and the like: JBIG2, JPEG 2000, fax codes). Deflate codes a 258-byte copy
// in two bits at best; an LZW code of at least 9 bits gives at most 4096
// bytes; a run-length pair of 2 bytes 128; ASCII85 has 'z' for 4 zeros.
double mostBytesPerByte(StreamKind kind)
{
    switch (kind) {
    case strFlate: return 1032;
    case strLZW: return 4096.0 * 8 / 9;
    case strRunLength: return 64;
    case strASCII85: return 4;
    case strASCIIHex:
    case strCrypt: return 1;
    default: return 0;
    }
}

// Whether an image's data through a chain of such filters can hold the
// bytes of its rows: the most the filters can make of the stored stream's
// length. A chain with any other filter is not judged here.
bool rowsCanFill(Stream* str, int width, int height, int components, int bits)
{
    double most = 1;
    Stream* s = str;
    for (; s && s != s->getBaseStream(); s = s->getNextStream()) {
        const double f = mostBytesPerByte(s->getKind());
        if (f == 0)
            return true;
        most *= f;
    }
    if (!s)
        return true;
    const double rowBytes = std::ceil(double(std::max(width, 0)) * components * bits / 8);
    return rowBytes * std::max(height, 0) <= most * double(s->getBaseStream()->getLength()) + 1;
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

    void drawImageMask(GfxState*, Object* ref, Stream* str, int width, int height, bool, bool,
                       bool inlineImg) override
    {
        look(ref, str, width, height, 1, 1, inlineImg);
    }
    void setSoftMaskFromImageMask(GfxState*, Object* ref, Stream* str, int width, int height, bool, bool inlineImg,
                                  double*) override
    {
        look(ref, str, width, height, 1, 1, inlineImg);
    }
    void unsetSoftMaskFromImageMask(GfxState*, double*) override {}
    void drawImage(GfxState*, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colours, bool,
                   const int*, bool inlineImg) override
    {
        look(ref, str, width, height, colours->getNumPixelComps(), colours->getBits(), inlineImg);
    }
    void drawMaskedImage(GfxState*, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colours, bool,
                         Stream* maskStr, int maskWidth, int maskHeight, bool, bool) override
    {
        look(ref, str, width, height, colours->getNumPixelComps(), colours->getBits(), false);
        look(nullptr, maskStr, maskWidth, maskHeight, 1, 1, false);
    }
    void drawSoftMaskedImage(GfxState*, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colours,
                             bool, Stream* maskStr, int maskWidth, int maskHeight, GfxImageColorMap* maskColours,
                             bool) override
    {
        look(ref, str, width, height, colours->getNumPixelComps(), colours->getBits(), false);
        look(nullptr, maskStr, maskWidth, maskHeight, maskColours->getNumPixelComps(), maskColours->getBits(), false);
    }

private:
    static constexpr int kMostPatternDepth = 8;

    // `inlineImg`: the data lies in the content, whose stored length says
    // nothing of it.
    void look(Object* ref, Stream* str, int width, int height, int components, int bits, bool inlineImg)
    {
        if (m_refused || !str)
            return;
        // An image object drawn many times is read once.
        const bool named = ref && ref->isRef();
        if (named && m_seen.count({ref->getRefNum(), ref->getRefGen()}))
            return;
        Stream* dct = nullptr;
        for (Stream* s = str; s && !dct; s = s->getNextStream())
            if (s->getKind() == strDCT)
                dct = s;
        if (dct)
            m_refused = !jpegImageCanFill(dct, width, height, inlineImg);
        else if (!inlineImg)
            m_refused = !rowsCanFill(str, width, height, components, bits);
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

PdfPageImages::PdfPageImages(PDFDoc& doc) : m_bytes(m_none), m_borrowed(&doc)
{
    m_verdicts.assign(doc.isOk() ? size_t(std::max(0, doc.getNumPages())) : 0, 0);
}

PdfPageImages::~PdfPageImages() = default;

ZtResult PdfPageImages::check(uint32_t index)
{
    if (!m_doc && !m_borrowed) {
        // (The stream is the document's to delete; it only borrows the bytes.)
        m_doc = std::make_unique<PDFDoc>(new MemStream(reinterpret_cast<const char*>(m_bytes.data()), 0,
                                                       Goffset(m_bytes.size()), Object(objNull)));
        m_verdicts.assign(m_doc->isOk() ? size_t(std::max(0, m_doc->getNumPages())) : 0, 0);
    }
    if (index >= m_verdicts.size())
        return ZT_RESULT_CORRUPT;
    if (m_verdicts[index] == 0) {
        ImageCheckDevice device;
        PDFDoc* doc = m_borrowed ? m_borrowed : m_doc.get();
        doc->displayPage(&device, int(index) + 1, 72, 72, 0, false, true, false, stopOnRefusal, &device);
        m_verdicts[index] = device.refused() ? -1 : 1;
    }
    return m_verdicts[index] > 0 ? ZT_RESULT_OK : ZT_RESULT_CORRUPT;
}

} // namespace ztimg
