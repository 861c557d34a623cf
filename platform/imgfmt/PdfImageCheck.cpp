// The page is interpreted by poppler's own content interpreter, as drawing
// does, into a device that draws nothing and only looks at the images: the
// same document parser meets the same images on the same road (content,
// forms, patterns, soft masks, Type 3 glyphs, annotations), inline ones too.
// A JPEG image's data is read through the filters in front of it, only as
// far as its coded data is found enough, or to its end of image. Content
// streams are held before the interpreter reads them: where the device is
// told first (the page, a pattern cell, a glyph, an annotation) directly,
// and where it is not (a form drawn by name, a soft mask's form) by looking
// ahead at what the resources in force name.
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
#include <array>
#include <climits>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <Annot.h>
#include <Array.h>
#include <Dict.h>
#include <Gfx.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <Object.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>

#include "ImgFmtInternal.h"

namespace ztimg {
namespace {

// Where poppler's JPEG decoder starts: it reads a byte at a time up to the
// first 0xFF followed by 0xD8; a 0xFF followed by anything else is passed
// over with that byte. Whatever comes before is never decoded, however much
// it looks like a JPEG's headers.
class JpegStart {
public:
    // How far into `p` the start of image ends, or -1 when it is not there.
    long feed(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (!m_ff) {
                m_ff = p[i] == 0xFF;
            } else if (p[i] == 0xD8) {
                return long(i + 1);
            } else {
                m_ff = false;
            }
        }
        return -1;
    }

private:
    bool m_ff = false;
};

// What the check read of a JPEG's data through the filters in front of it,
// when it is to be handed on to the drawing (see ReadOnStream).
struct JpegReading {
    uint64_t taken = 0;           // bytes taken from the filters
    std::vector<uint8_t> fromStart; // from the start of image on
    bool whole = true;            // fromStart holds all of it that was taken
};

// A JPEG's data kept for the drawing past this is no image a page needs.
constexpr size_t kMostKept = size_t(64) << 20;

// Whether a JPEG image's data can fill what it claims: the frame's page by
// its scans' coded bytes (as a JPEG file), and the image's own size (where
// it has one: 0 x 0 for a content stream) by the frame's. The data is taken
// from where the decoder starts. A stream that holds no frame header draws
// nothing, whatever the image claims: it is left to poppler.
// An inline image's data runs on into the rest of the content: it is read a
// byte at a time, so that no more is taken than the decoder will take.
// With `reading`, what was read from the start of image on is kept there and
// the filters are left where the reading stopped; otherwise they are closed.
bool jpegImageCanFill(Stream* dct, int width, int height, bool inlineImg, JpegReading* reading = nullptr)
{
    Stream* in = dct->getNextStream();
    if (!in)
        return true;
    JpegStart start;
    bool started = false;
    JpegScanCounter scans;
    in->reset();
    unsigned char buffer[64 * 1024];
    const int chunk = inlineImg ? 1 : int(sizeof buffer);
    for (;;) {
        const int got = in->doGetChars(chunk, buffer);
        if (got <= 0)
            break;
        if (reading)
            reading->taken += uint64_t(got);
        const uint8_t* p = buffer;
        size_t n = size_t(got);
        if (!started) {
            const long at = start.feed(p, n);
            if (at < 0)
                continue;
            started = true;
            static const uint8_t soi[2] = {0xFF, 0xD8};
            scans.feed(soi, 2);
            p += at;
            n -= size_t(at);
            if (reading)
                reading->fromStart.assign(soi, soi + 2);
        }
        if (reading && reading->whole) {
            if (reading->fromStart.size() + n <= kMostKept)
                reading->fromStart.insert(reading->fromStart.end(), p, p + n);
            else
                reading->whole = false;
        }
        if (!scans.feed(p, n))
            break;
        if (scans.hasFrame() &&
            jpegDataCanFill(scans.blocks(), uint64_t(scans.width()) * scans.height(), scans.arithmetic(),
                            scans.codedBytes()))
            break; // enough seen: the rest costs what it holds
    }
    if (!reading)
        in->close();
    if (!scans.hasFrame())
        return true;
    const uint64_t framePixels = uint64_t(scans.width()) * scans.height();
    if (uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) > framePixels)
        return false;
    return jpegDataCanFill(scans.blocks(), framePixels, scans.arithmetic(), scans.codedBytes());
}

// The JPEG filter in a chain of filters, if any.
Stream* dctIn(Stream* str)
{
    for (Stream* s = str; s; s = s->getNextStream())
        if (s->getKind() == strDCT)
            return s;
    return nullptr;
}

// An image's JPEG data as the check read it through the filters in front
// of it (Flate and the like): what it kept from the start of image on, then
// the rest of the same reading. The drawing takes the image with this in
// place of its data, so those filters are decoded once for both, not once
// for the check and again for the drawing. Read a second time, it is the
// data read afresh, as poppler reads it.
class ReadOnStream final : public Stream {
public:
    ReadOnStream(Object chain, Stream* in, std::vector<uint8_t> kept, Object dict)
        : m_chain(std::move(chain)), m_in(in), m_kept(std::move(kept)), m_dict(std::move(dict))
    {
    }

    StreamKind getKind() const override { return strWeird; }
    void reset() override
    {
        m_pos = 0;
        if (m_fresh) {
            m_fresh = false;
            return;
        }
        m_kept = std::vector<uint8_t>();
        m_in->reset();
    }
    void close() override
    {
        m_fresh = false;
        m_in->close();
    }
    int getChar() override
    {
        unsigned char c;
        return getChars(1, &c) == 1 ? c : EOF;
    }
    int lookChar() override { return m_pos < m_kept.size() ? m_kept[m_pos] : m_in->lookChar(); }
    bool hasGetChars() override { return true; }
    int getChars(int n, unsigned char* buffer) override
    {
        if (n <= 0)
            return 0;
        int got = 0;
        if (m_pos < m_kept.size()) {
            got = int(std::min<size_t>(size_t(n), m_kept.size() - m_pos));
            std::copy_n(m_kept.data() + m_pos, got, buffer);
            m_pos += size_t(got);
        }
        if (got < n) {
            const int more = m_in->doGetChars(n - got, buffer + got);
            got += std::max(more, 0);
        }
        return got;
    }
    int getUnfilteredChar() override { return getChar(); }
    void unfilteredReset() override { reset(); }
    Goffset getPos() override { return Goffset(m_pos); }
    void setPos(Goffset, int) override {}
    bool isBinary(bool) const override { return true; }
    BaseStream* getBaseStream() override { return m_in->getBaseStream(); }
    Stream* getUndecodedStream() override { return this; }
    Dict* getDict() override { return m_dict.getDict(); }
    Object* getDictObject() override { return &m_dict; }

private:
    Object m_chain; // owns m_in
    Stream* m_in;
    std::vector<uint8_t> m_kept;
    Object m_dict;
    size_t m_pos = 0;
    bool m_fresh = true; // not read yet: the check's reading goes on
};

// In place of a content stream whose JPEG data cannot fill its frame (a
// form's, a soft mask's): it reads as empty, and each reading counts a lie
// met, which refuses the page being checked. The drawing of a page that
// passed never reads it.
class RefusedContent final : public Stream {
public:
    RefusedContent(Object dict, std::shared_ptr<long> lies) : m_dict(std::move(dict)), m_lies(std::move(lies)) {}

    StreamKind getKind() const override { return strWeird; }
    void reset() override { ++*m_lies; }
    void close() override {}
    int getChar() override { return EOF; }
    int lookChar() override { return EOF; }
    int getUnfilteredChar() override { return EOF; }
    void unfilteredReset() override {}
    Goffset getPos() override { return 0; }
    void setPos(Goffset, int) override {}
    bool isBinary(bool) const override { return false; }
    BaseStream* getBaseStream() override { return nullptr; }
    Stream* getUndecodedStream() override { return this; }
    Dict* getDict() override { return m_dict.isDict() ? m_dict.getDict() : nullptr; }
    Object* getDictObject() override { return &m_dict; }

private:
    Object m_dict;
    std::shared_ptr<long> m_lies;
};

// Whether a content stream (a page's, a form's, a pattern cell's, a glyph's,
// a soft mask's, an appearance) can be read for what it holds: its data
// through a JPEG filter is a JPEG decoded whole, held to its frame as an
// image's is. (The interpreter reads every byte the filters make of it.)
bool contentCanFill(Object* content)
{
    if (!content->isStream())
        return true;
    Stream* dct = dctIn(content->getStream());
    return !dct || jpegImageCanFill(dct, 0, 0, false);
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

} // namespace

// What the check has learned of the document, for all its pages: the
// images and content streams found sound, and the forms and soft masks its
// resources name that were looked at ahead of the interpreter.
struct PdfPageImages::Memory {
    std::set<std::array<int, 4>> soundImages; // number, generation, components, bits
    std::set<std::pair<int, int>> soundContent;
    std::set<std::pair<int, int>> examined;
    std::set<std::pair<int, int>> lookedInto; // resources walked, by the form's number
    std::shared_ptr<long> lies = std::make_shared<long>(0); // content refused when read
};

namespace {

// The interpreter's device: draws nothing, looks at every image once.
class ImageCheckDevice final : public OutputDev {
public:
    ImageCheckDevice(PDFDoc* doc, PdfPageImages::Memory& memory)
        : m_doc(doc), m_memory(memory), m_liesBefore(*memory.lies)
    {
    }

    bool refused() const { return m_refused || *m_memory.lies != m_liesBefore; }
    void refuse() { m_refused = true; }

    // The content streams `resources` names that the interpreter reads
    // without telling this device first: forms (their subtype as the
    // interpreter takes it) and the forms of graphics states' soft masks,
    // the latter's own resources too. Looked at before the content using
    // these resources runs: one whose JPEG data cannot fill its frame is
    // put in the document as RefusedContent, so that reading it, on this
    // page or another, refuses the page, and costs nothing.
    void lookAhead(Dict* resources, size_t depth = 0)
    {
        if (!resources || depth > kMostNesting)
            return;
        const Object forms = resources->lookup("XObject");
        for (int i = 0; forms.isDict() && i < forms.dictGetLength(); ++i) {
            const Object& ref = forms.dictGetValNF(i);
            if (ref.isRef())
                examine(ref.getRef(), true, depth);
        }
        const Object states = resources->lookup("ExtGState");
        for (int i = 0; states.isDict() && i < states.dictGetLength(); ++i) {
            const Object state = states.dictGetVal(i);
            const Object mask = state.isDict() ? state.dictLookup("SMask") : Object(objNull);
            if (mask.isDict()) {
                const Object& group = mask.dictLookupNF("G");
                if (group.isRef())
                    examine(group.getRef(), false, depth);
            }
        }
    }

    // A content stream the interpreter is about to read (`content` fetches
    // it), told by where it is named (`nf`, when it is named): false when
    // its data cannot fill what it claims.
    template <typename Fetch>
    bool holdContent(const Object& nf, Fetch content)
    {
        const bool named = nf.isRef();
        if (named && m_memory.soundContent.count({nf.getRefNum(), nf.getRefGen()}))
            return true;
        Object fetched = content();
        if (!contentCanFill(&fetched))
            return false;
        if (named)
            m_memory.soundContent.insert({nf.getRefNum(), nf.getRefGen()});
        return true;
    }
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
        if (id != Ref::INVALID() && m_memory.lookedInto.insert({id.num, id.gen}).second) {
            const Object form = m_doc->getXRef()->fetch(id);
            const Object resources = form.isStream() ? form.streamGetDict()->lookup("Resources") : Object(objNull);
            if (resources.isDict())
                lookAhead(resources.getDict(), m_path.size() / 3);
        }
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
        // The glyph's content, and what its font's resources name, before
        // the interpreter reads them; a glyph that cannot be read is not.
        if (font && font->getType() == fontType3) {
            auto* type3 = static_cast<Gfx8BitFont*>(font.get());
            lookAhead(type3->getResources(), m_path.size() / 3);
            if (!holdContent(type3->getCharProcNF(int(code)), [&] { return type3->getCharProc(int(code)); })) {
                m_refused = true;
                return true;
            }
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
        if (refused())
            return true;
        const int ref = pattern->getPatternRefNum();
        // The cell's content, and what its resources name, before either
        // way reads them.
        lookAhead(pattern->getResDict(), m_path.size() / 3);
        if (!holdContent(ref >= 0 ? Object(Ref{ref, 0}) : Object(objNull),
                         [&] { return pattern->getContentStream()->copy(); })) {
            m_refused = true;
            return true;
        }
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
        if (refused() || !str)
            return;
        // Splash reads no mask it would draw in no colour.
        if (read != Read::Image && state->getFillColorSpace()->isNonMarking())
            return;
        const bool either = read == Read::PatternMask || m_hugeMatrix || hugeEntries(state->getCTM(), 6);
        m_refused = !inlineImageSound(str, width, height, components, bits, either);
    }

    void look(Object* ref, Stream* str, int width, int height, int components, int bits)
    {
        if (refused() || !str)
            return;
        // An image object drawn many times, on one page or many, is read once.
        const bool named = ref && ref->isRef();
        const std::array<int, 4> key = {named ? ref->getRefNum() : 0, named ? ref->getRefGen() : 0, components, bits};
        if (named && m_memory.soundImages.count(key))
            return;
        Stream* dct = dctIn(str);
        if (dct == str && named && decodedBeneath(dct))
            m_refused = !lookHandingOn(ref->getRef(), width, height);
        else if (dct)
            m_refused = !jpegImageCanFill(dct, width, height, false);
        else
            m_refused = !rowsCanFill(str, width, height, components, bits);
        if (named && !m_refused)
            m_memory.soundImages.insert(key);
    }

    // Whether a JPEG filter reads from filters that decode (Flate and the
    // like), not from the stored data itself.
    static bool decodedBeneath(Stream* dct)
    {
        Stream* in = dct->getNextStream();
        return in && in != in->getBaseStream();
    }

    // A JPEG image behind decoding filters, named `ref`, read through a
    // chain of the check's own. Where the check had to read far to know
    // (the JPEG starts late, or its frame and scans do), the image is put
    // in the document as what the check kept of it followed by the rest of
    // the same reading, so that drawing it does not decode that far again.
    bool lookHandingOn(Ref ref, int width, int height)
    {
        Object own = m_doc->getXRef()->fetch(ref);
        Stream* dct = own.isStream() ? own.getStream() : nullptr;
        if (!dct || dct->getKind() != strDCT || !decodedBeneath(dct))
            return true; // (not what the interpreter met: it was met already)
        JpegReading reading;
        const bool sound = jpegImageCanFill(dct, width, height, false, &reading);
        Stream* in = dct->getNextStream();
        if (!sound || reading.taken < kHandOnFrom || !reading.whole || reading.fromStart.empty()) {
            in->close();
            return sound;
        }
        // The JPEG filter alone, as the interpreter made it (the last of an
        // array of filters, with its parameters).
        Dict* dict = dct->getDict();
        const Object filter = dict->lookup("Filter").isNull() ? dict->lookup("F") : dict->lookup("Filter");
        const Object params =
            dict->lookup("DecodeParms").isNull() ? dict->lookup("DP") : dict->lookup("DecodeParms");
        if (!filter.isArray() || filter.arrayGetLength() < 2) {
            in->close();
            return sound;
        }
        XRef* xref = m_doc->getXRef();
        Object handed(dict->copy(xref));
        auto* filters = new Array(xref);
        filters->add(filter.arrayGet(filter.arrayGetLength() - 1));
        handed.dictSet("Filter", Object(filters));
        handed.dictRemove("F");
        handed.dictRemove("DP");
        if (params.isArray()) {
            auto* one = new Array(xref);
            one->add(params.arrayGet(filter.arrayGetLength() - 1));
            handed.dictSet("DecodeParms", Object(one));
        } else {
            handed.dictRemove("DecodeParms");
        }
        auto* readOn = new ReadOnStream(std::move(own), in, std::move(reading.fromStart), handed.copy());
        const Object image(readOn->addFilters(handed.getDict()));
        xref->setModifiedObject(&image, ref);
        return sound;
    }

    // The check reads at least this far through a JPEG's filters before
    // what it read is handed on to the drawing; less costs the drawing
    // next to nothing to read again.
    static constexpr uint64_t kHandOnFrom = 256 * 1024;

    // A content stream the resources name, looked at once in the document.
    void examine(Ref ref, bool formsOnly, size_t depth)
    {
        if (!m_memory.examined.insert({ref.num, ref.gen}).second)
            return;
        XRef* xref = m_doc->getXRef();
        Object content = xref->fetch(ref);
        if (!content.isStream())
            return;
        Dict* dict = content.streamGetDict();
        if (formsOnly && !dict->lookup("Subtype").isName("Form"))
            return;
        // (A soft mask's form is drawn where it is set, with nothing told
        // before: what its own resources name is looked at now.)
        if (!formsOnly) {
            const Object resources = dict->lookup("Resources");
            if (resources.isDict())
                lookAhead(resources.getDict(), depth + 1);
        }
        if (contentCanFill(&content)) {
            m_memory.soundContent.insert({ref.num, ref.gen});
            return;
        }
        const Object stand(
            static_cast<Stream*>(new RefusedContent(content.getStream()->getDictObject()->copy(), m_memory.lies)));
        xref->setModifiedObject(&stand, ref);
    }

    PDFDoc* m_doc;
    PdfPageImages::Memory& m_memory;
    const long m_liesBefore;
    bool m_refused = false;
    bool m_hugeMatrix = false;
    long long m_generation = 0;
    long long m_unnamed = 0;
    std::vector<long long> m_path;
    std::set<std::vector<long long>> m_looked; // glyphs and cells
};

// The resolution a page is interpreted at: past any it is drawn at. The
// interpreter passes over a pattern fill whose matrix is nearly singular at
// the scale it works at; the larger the scale, the fewer it passes over, so
// it passes over none here that drawing would do.
constexpr double kCheckDpi = 72 * 16;

// An annotation's appearance, and what its resources name, before it is
// drawn; one that cannot be read is not drawn.
bool nextAnnotation(Annot* annot, void* data)
{
    auto* device = static_cast<ImageCheckDevice*>(data);
    device->nextAnnotation();
    Object appearance = annot->getAppearance();
    if (!appearance.isStream())
        return true;
    const Object resources = appearance.streamGetDict()->lookup("Resources");
    if (resources.isDict())
        device->lookAhead(resources.getDict());
    if (device->holdContent(Object(objNull), [&] { return appearance.copy(); }))
        return true;
    device->refuse();
    return false;
}

} // namespace

PdfPageImages::PdfPageImages(PDFDoc& doc) : m_doc(doc), m_memory(std::make_unique<Memory>())
{
    m_verdicts.assign(doc.isOk() ? size_t(std::max(0, doc.getNumPages())) : 0, 0);
}

PdfPageImages::~PdfPageImages() = default;

ZtResult PdfPageImages::check(uint32_t index)
{
    if (index >= m_verdicts.size())
        return ZT_RESULT_CORRUPT;
    if (m_verdicts[index] == 0) {
        ImageCheckDevice device(&m_doc, *m_memory);
        // The page's content, and what its resources name, before the
        // interpreter reads them.
        if (Page* page = m_doc.getPage(int(index) + 1)) {
            device.lookAhead(page->getResourceDict());
            Object contents = page->getContents();
            for (int i = 0; contents.isArray() && i < contents.arrayGetLength(); ++i)
                if (!device.holdContent(contents.arrayGetNF(i), [&] { return contents.arrayGet(i); }))
                    device.refuse();
            if (!contents.isArray() && !device.holdContent(Object(objNull), [&] { return contents.copy(); }))
                device.refuse();
        }
        if (!device.refused())
            m_doc.displayPage(&device, int(index) + 1, kCheckDpi, kCheckDpi, 0, false, true, false,
                               ImageCheckDevice::stopOnRefusal, &device, nextAnnotation, &device);
        m_verdicts[index] = device.refused() ? -1 : 1;
    }
    return m_verdicts[index] > 0 ? ZT_RESULT_OK : ZT_RESULT_CORRUPT;
}

} // namespace ztimg
