// The page is interpreted by poppler's own content interpreter, as drawing
// does, into a device that draws nothing and only looks at the images: the
// same document parser meets the same images on the same road (content,
// forms, patterns, soft masks, Type 3 glyphs, annotations), inline ones too.
// A JPEG image's data is read through the filters in front of it, only as
// far as its coded data is found enough, or to its end of image.
//
// An inline image's data runs on into the content, and the interpreter
// finds the end of the image by searching for "EI" from wherever the device
// stopped reading. Its data is therefore read exactly as poppler's drawing
// device (Splash) reads it: the same rows through the same filters, nothing
// where Splash reads nothing. Where Splash's reading depends on how the page
// is drawn (the scale, the band, the clip), the page is refused unless every
// such reading makes the search end at the same place.
#include "PdfImageCheck.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <Gfx.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <Object.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>

#include "ImgFmtInternal.h"

namespace ztimg {
namespace {

// Whether a JPEG image's data can fill what it claims: the frame's page by
// its scans' coded bytes (as a JPEG file), and the image's own size by the
// frame's. A stream that holds no frame header draws nothing, whatever the
// image claims: it is left to poppler.
// An inline image's data runs on into the rest of the content: it is read a
// byte at a time, so that no more is taken than the decoder will take.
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
        if (scans.hasFrame() &&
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

// Past this a matrix entry no page needs; whether such a matrix overflows
// depends on the scale the page is drawn at, and with it whether Splash
// reads an inline image drawn under it at all.
constexpr double kHugeMatrixEntry = 1e100;

bool hugeEntries(const double* m, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(m[i]) <= kHugeMatrixEntry)) // NaN too
            return true;
    return false;
}

// Between an inline image's data and a chain of filters of our own, built
// from the image's dictionary as the interpreter built its own chain, so it
// reads as that chain would. It keeps what a JPEG image's data hands out,
// so the decoder can read again from the start what the check of its coded
// data read first (the content cannot be moved back cheaply), and it notes
// where the bytes it takes hold "EI".
class InlineTap final : public Stream {
public:
    InlineTap(Stream* data, bool keep) : m_data(data), m_keep(keep) {}

    StreamKind getKind() const override { return strWeird; }
    void reset() override
    {
        if (m_resets++ == 0)
            m_data->reset(); // nothing read yet: the data stays where it is
        else if (m_kept.size() != m_taken)
            m_broken = true; // what was read before cannot be read again
        m_pos = 0;
    }
    int getChar() override
    {
        unsigned char c;
        return getChars(1, &c) == 1 ? c : EOF;
    }
    int lookChar() override
    {
        if (m_broken)
            return EOF;
        return m_pos < m_taken ? m_kept[m_pos] : m_data->lookChar();
    }
    bool hasGetChars() override { return true; }
    int getChars(int n, unsigned char* buffer) override
    {
        if (m_broken || n <= 0)
            return 0;
        int got = 0;
        if (m_pos < m_taken) {
            got = int(std::min<size_t>(size_t(n), m_taken - m_pos));
            std::copy_n(m_kept.data() + m_pos, got, buffer);
            m_pos += size_t(got);
        }
        if (got < n) {
            const int more = m_data->doGetChars(n - got, buffer + got);
            if (more > 0) {
                took(buffer + got, size_t(more));
                got += more;
            }
        }
        return got;
    }
    int getUnfilteredChar() override { return getChar(); }
    void unfilteredReset() override { reset(); }
    Goffset getPos() override { return Goffset(m_pos); }
    void setPos(Goffset, int) override {}
    bool isBinary(bool) const override { return true; }
    BaseStream* getBaseStream() override { return m_data->getBaseStream(); }
    Stream* getUndecodedStream() override { return this; }
    Dict* getDict() override { return m_data->getDict(); }
    Object* getDictObject() override { return m_data->getDictObject(); }

    bool broken() const { return m_broken; }
    // How far the chain has read since its last reset.
    size_t position() const { return m_pos; }
    // Whether a search for "EI" started at `from` finds one before the
    // end of what was taken from the data, where the interpreter's search
    // starts: then the two searches end in different places.
    bool endsBefore(size_t from)
    {
        if (m_broken)
            return true;
        if (from >= m_taken)
            return false;
        if (from == 0 && m_firstEI >= 0)
            return true;
        if (from > 0) {
            if (m_kept.size() != m_taken)
                return true;
            for (size_t i = from; i + 1 < m_taken; ++i)
                if (m_kept[i] == 'E' && m_kept[i + 1] == 'I')
                    return true;
        }
        return m_lastE && m_data->lookChar() == 'I';
    }

private:
    // A JPEG image's kept data past this is no inline image a page needs.
    static constexpr size_t kMostKept = size_t(64) << 20;

    void took(const unsigned char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (m_lastE && p[i] == 'I' && m_firstEI < 0)
                m_firstEI = int64_t(m_taken + i) - 1;
            m_lastE = p[i] == 'E';
        }
        if (m_keep && m_kept.size() == m_taken && m_taken + n <= kMostKept)
            m_kept.insert(m_kept.end(), p, p + n);
        m_taken += n;
        m_pos = m_taken;
    }

    Stream* m_data; // the interpreter's, borrowed
    const bool m_keep;
    std::vector<uint8_t> m_kept;
    size_t m_taken = 0; // bytes taken from the data
    size_t m_pos = 0;
    int m_resets = 0;
    bool m_broken = false;
    bool m_lastE = false;
    int64_t m_firstEI = -1;
};

// Whether an inline image's data fills the rows Splash reads of it, through
// the filters it names, with the interpreter's search for "EI" starting
// after it where Splash's does. `either`: Splash reads every row or none,
// by how the page is drawn, and both must end the search alike.
bool inlineImageSound(Stream* str, int width, int height, int components, int bits, bool either)
{
    // A row as Splash's image stream counts it; one it cannot count is not
    // read at all.
    if (components <= 0 || bits <= 0 || width > INT_MAX / components ||
        int64_t(width) * components > INT_MAX / bits - 7)
        return true;
    const int rowBytes = int((int64_t(width) * components * bits + 7) >> 3);
    Stream* data = str->getBaseStream();
    bool jpeg = false;
    for (Stream* s = str; s && !jpeg; s = s->getNextStream())
        jpeg = s->getKind() == strDCT;
    auto* tap = new InlineTap(data, jpeg);
    const std::unique_ptr<Stream> chain(tap->addFilters(data->getDict()));
    if (jpeg) {
        Stream* dct = nullptr;
        for (Stream* s = chain.get(); s && !dct; s = s->getNextStream())
            if (s->getKind() == strDCT)
                dct = s;
        if (dct && !jpegImageCanFill(dct, width, height, true))
            return false;
    }
    chain->reset();
    unsigned char buffer[64 * 1024];
    for (int y = 0; y < height; ++y)
        for (int left = rowBytes; left > 0;) {
            const int n = std::min(left, int(sizeof buffer));
            if (chain->doGetChars(n, buffer) != n)
                return false; // its data ends before its rows
            left -= n;
        }
    chain->close();
    return !tap->endsBefore(either ? 0 : tap->position());
}

// The interpreter's device: draws nothing, looks at every image once.
class ImageCheckDevice final : public OutputDev {
public:
    explicit ImageCheckDevice(PDFDoc* doc) : m_doc(doc) {}

    bool refused() const { return m_refused; }
    // Annotations are drawn after the content, each in its own resources.
    void nextAnnotation() { ++m_generation; }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return false; }
    // Glyphs of Type 3 fonts are content streams that may draw images.
    bool interpretType3Chars() override { return true; }
    bool needNonText() override { return true; }

    void updateCTM(GfxState* state, double m11, double m12, double m21, double m22, double m31, double m32) override
    {
        const double m[6] = {m11, m12, m21, m22, m31, m32};
        if (hugeEntries(m, 6) || hugeEntries(state->getCTM(), 6))
            m_hugeMatrix = true;
    }

    // Where the interpreter is, as far as what a glyph or a pattern cell
    // draws can depend on it: the forms, groups, cells and glyphs it is in.
    void beginForm(Ref id) override
    {
        enter('F', id == Ref::INVALID() ? --m_unnamed : id.num, id.gen);
    }
    void endForm(Ref) override { leave(); }
    void beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool, bool) override
    {
        enter('T', --m_unnamed, 0); // a soft mask's form is named nowhere
    }
    void endTransparencyGroup(GfxState*) override { leave(); }

    // A glyph is interpreted once where it draws alike: in the same place,
    // state and font. Splash draws a glyph it has cached without
    // interpreting it again, so the check costs no more than drawing.
    bool beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code, const Unicode*,
                        int) override
    {
        const std::shared_ptr<GfxFont>& font = state->getFont();
        const double place[4] = {x, y, dx, dy};
        const double* fontMatrix = font ? font->getFontMatrix() : place;
        const double scale[2] = {state->getFontSize(), state->getHorizScaling()};
        if (hugeEntries(place, 4) || hugeEntries(state->getTextMat(), 6) || hugeEntries(fontMatrix, 4) ||
            hugeEntries(scale, 2))
            m_hugeMatrix = true;
        std::vector<long long> key;
        if (context(state, &key)) {
            key.insert(key.end(), {'G', (long long)code});
            if (!m_looked.insert(std::move(key)).second)
                return true;
        }
        enter('G', (long long)code, 0);
        return false;
    }
    void endType3Char(GfxState*) override { leave(); }

    // Shadings draw no image: passed over instead of being broken down.
    bool useShadedFills(int) override { return true; }
    bool functionShadedFill(GfxState*, GfxFunctionShading*) override { return true; }
    bool axialShadedFill(GfxState*, GfxAxialShading*, double, double) override { return true; }
    bool radialShadedFill(GfxState*, GfxRadialShading*, double, double) override { return true; }
    bool gouraudTriangleShadedFill(GfxState*, GfxGouraudTriangleShading*) override { return true; }
    bool patchMeshShadedFill(GfxState*, GfxPatchMeshShading*) override { return true; }

    // A tiling pattern's cell holds every image the pattern draws, and is
    // looked at as Splash may draw it: once in the interpreter's own state
    // (Splash's way for cells it cannot draw as a tile, one cell for all the
    // tiles), and once in an interpreter of its own with a state of its own,
    // as Splash draws a tile, which starts the interpreter's count of nested
    // drawings afresh: a cell is followed as deep as drawing follows it, to
    // where a pattern would draw itself. Each way is looked at once where it
    // draws alike.
    bool useTilingPatternFill() override { return true; }
    bool tilingPatternFill(GfxState* state, Gfx* gfx, Catalog*, GfxTilingPattern* pattern, const double* mat, int,
                           int, int, int, double xStep, double yStep) override
    {
        const double* box = pattern->getBBox();
        const double steps[2] = {xStep, yStep};
        if (hugeEntries(mat, 6) || hugeEntries(pattern->getMatrix(), 6) || hugeEntries(box, 4) ||
            hugeEntries(steps, 2))
            m_hugeMatrix = true;
        if (m_refused)
            return true;
        const int ref = pattern->getPatternRefNum();
        std::vector<long long> key;
        if (ref < 0 || !context(state, &key) || m_looked.insert(withEnd(std::move(key), {'P', ref})).second) {
            enter('P', ref, 0);
            gfx->drawForm(pattern->getContentStream(), pattern->getResDict(), mat, box);
            leave();
        }
        // Splash draws a cell as a tile only where the steps are the cell's.
        if (m_refused || xStep != box[2] - box[0] || yStep != box[3] - box[1])
            return true;
        // (Its state and resources are its own: once for each pattern.)
        if (ref >= 0 && !m_looked.insert({'S', ref, m_generation, m_hugeMatrix}).second)
            return true;
        PDFRectangle cell(box[0], box[1], box[2], box[3]);
        Gfx own(m_doc, this, pattern->getResDict(), &cell, nullptr, stopOnRefusal, this, gfx);
        // Splash draws the cell into a bitmap of its own at some pixels a
        // side, however small the tiles are on the page; here it is drawn
        // larger than that, so no fill within it is passed over as singular
        // (see kCheckDpi).
        const double sx = kCellUnits / xStep, sy = kCellUnits / yStep;
        own.getState()->setCTM(sx, 0, 0, sy, -sx * box[0], -sy * box[1]);
        enter('S', ref, 0);
        if (!m_refused)
            own.display(pattern->getContentStream());
        leave();
        return true;
    }

    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool, bool,
                       bool inlineImg) override
    {
        if (inlineImg)
            lookInline(state, str, width, height, 1, 1, Read::Mask);
        else
            look(ref, str, width, height, 1, 1);
    }
    void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool,
                                  bool inlineImg, double*) override
    {
        // (Splash reads an inline mask here only as far as it draws it.)
        if (inlineImg)
            lookInline(state, str, width, height, 1, 1, Read::PatternMask);
        else
            look(ref, str, width, height, 1, 1);
    }
    void unsetSoftMaskFromImageMask(GfxState*, double*) override {}
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colours, bool,
                   const int*, bool inlineImg) override
    {
        if (inlineImg)
            lookInline(state, str, width, height, colours->getNumPixelComps(), colours->getBits(), Read::Image);
        else
            look(ref, str, width, height, colours->getNumPixelComps(), colours->getBits());
    }
    void drawMaskedImage(GfxState*, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colours, bool,
                         Stream* maskStr, int maskWidth, int maskHeight, bool, bool) override
    {
        look(ref, str, width, height, colours->getNumPixelComps(), colours->getBits());
        look(nullptr, maskStr, maskWidth, maskHeight, 1, 1);
    }
    void drawSoftMaskedImage(GfxState*, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colours,
                             bool, Stream* maskStr, int maskWidth, int maskHeight, GfxImageColorMap* maskColours,
                             bool) override
    {
        look(ref, str, width, height, colours->getNumPixelComps(), colours->getBits());
        look(nullptr, maskStr, maskWidth, maskHeight, maskColours->getNumPixelComps(), maskColours->getBits());
    }

    static bool stopOnRefusal(void* device) { return static_cast<ImageCheckDevice*>(device)->refused(); }

private:
    enum class Read { Image, Mask, PatternMask };
    // A side of a tiling pattern's cell drawn as a tile, past the largest
    // bitmap Splash draws a cell into.
    static constexpr double kCellUnits = 1 << 20;
    // Drawings nested deeper than this are no page's: each takes its share
    // of the stack, and a tile drawn in a tile starts the interpreter's own
    // bound afresh, so the bound is kept here.
    static constexpr size_t kMostNesting = 256;

    static std::vector<long long> withEnd(std::vector<long long> key, std::initializer_list<long long> end)
    {
        key.insert(key.end(), end);
        return key;
    }

    void enter(long long kind, long long a, long long b)
    {
        m_path.insert(m_path.end(), {kind, a, b});
        if (m_path.size() > 3 * kMostNesting)
            m_refused = true;
    }
    void leave()
    {
        if (m_path.size() >= 3)
            m_path.resize(m_path.size() - 3);
    }

    // What a glyph's or a cell's content draws may depend on, besides the
    // content itself: where it is drawn (names not in its own resources are
    // looked up there), the font and the colour spaces it starts with. False
    // where that cannot be told (a pattern colour, a font without a name of
    // its own): then it is looked at each time.
    bool context(GfxState* state, std::vector<long long>* key) const
    {
        GfxColorSpace* fill = state->getFillColorSpace();
        GfxColorSpace* stroke = state->getStrokeColorSpace();
        if (!fill || !stroke || fill->getMode() == csPattern || stroke->getMode() == csPattern)
            return false;
        long long fontNum = 0, fontGen = -1;
        if (const std::shared_ptr<GfxFont>& font = state->getFont()) {
            if (font->getID()->gen == 100000) // named by a hash of its dictionary
                return false;
            fontNum = font->getID()->num;
            fontGen = font->getID()->gen;
        }
        *key = m_path;
        key->insert(key->end(), {'C', m_generation, m_hugeMatrix, fill->isNonMarking(), stroke->isNonMarking(),
                                 fontNum, fontGen});
        return true;
    }

    // An inline image's data, read as Splash reads it.
    void lookInline(GfxState* state, Stream* str, int width, int height, int components, int bits, Read read)
    {
        if (m_refused || !str)
            return;
        // Splash reads no mask it would draw in no colour.
        if (read != Read::Image && state->getFillColorSpace()->isNonMarking())
            return;
        const bool either = read == Read::PatternMask || m_hugeMatrix || hugeEntries(state->getCTM(), 6);
        m_refused = !inlineImageSound(str, width, height, components, bits, either);
    }

    void look(Object* ref, Stream* str, int width, int height, int components, int bits)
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
            m_refused = !jpegImageCanFill(dct, width, height, false);
        else
            m_refused = !rowsCanFill(str, width, height, components, bits);
        if (named && !m_refused)
            m_seen.insert({ref->getRefNum(), ref->getRefGen()});
    }

    PDFDoc* m_doc;
    bool m_refused = false;
    bool m_hugeMatrix = false;
    long long m_generation = 0;
    long long m_unnamed = 0;
    std::vector<long long> m_path;
    std::set<std::vector<long long>> m_looked; // glyphs and cells
    std::set<std::pair<int, int>> m_seen;
};

// The resolution a page is interpreted at: past any it is drawn at. The
// interpreter passes over a pattern fill whose matrix is nearly singular at
// the scale it works at; the larger the scale, the fewer it passes over, so
// it passes over none here that drawing would do.
constexpr double kCheckDpi = 72 * 16;

bool nextAnnotation(Annot*, void* device)
{
    static_cast<ImageCheckDevice*>(device)->nextAnnotation();
    return true;
}

} // namespace

PdfPageImages::PdfPageImages(PDFDoc& doc) : m_doc(doc)
{
    m_verdicts.assign(doc.isOk() ? size_t(std::max(0, doc.getNumPages())) : 0, 0);
}

PdfPageImages::~PdfPageImages() = default;

ZtResult PdfPageImages::check(uint32_t index)
{
    if (index >= m_verdicts.size())
        return ZT_RESULT_CORRUPT;
    if (m_verdicts[index] == 0) {
        ImageCheckDevice device(&m_doc);
        m_doc.displayPage(&device, int(index) + 1, kCheckDpi, kCheckDpi, 0, false, true, false,
                           ImageCheckDevice::stopOnRefusal, &device, nextAnnotation, &device);
        m_verdicts[index] = device.refused() ? -1 : 1;
    }
    return m_verdicts[index] > 0 ? ZT_RESULT_OK : ZT_RESULT_CORRUPT;
}

} // namespace ztimg
