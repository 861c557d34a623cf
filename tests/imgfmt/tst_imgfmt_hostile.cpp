// Small hostile files that claim far more than they hold: each must be
// refused or read at the cost of what it really holds. Costs are judged by
// peak memory (a claimed size that was trusted shows there), never by time.
// The peak a process reports only ever grows, so each load of a hostile file
// runs in a child process of its own and is judged by that child's growth.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

#include "ImgFmtTestSupport.h"
#include "TerminalCapture.h"

namespace {

// What a trusted claim would cost at least, far above what any of these
// files really needs.
constexpr long kClaimMiB = 400;

// One load and what it cost.
struct LoadCost {
    ZtResult result = ZT_RESULT_FAIL;
    uint32_t width = 0; // of the image handed back; 0 for none
    long grownMiB = -1; // how far the peak memory rose during the load
};

// Loads `file` (reduced to `minSide` unless 0) in a child process of its own.
LoadCost loadInChild(const QByteArray& file, uint32_t minSide)
{
    return inChild(
        [&] {
            LoadCost cost;
            const long before = peakMiB();
            ZtImage img = nullptr;
            cost.result = minSide ? ZtImgFmt_LoadImageReduced(file.constData(), 0, minSide, nullptr, 0, 1, &img)
                                  : ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &img);
            cost.grownMiB = peakMiB() - before + childrenPeakMiB();
            cost.width = img ? infoOf(img).width : 0;
            ZtBase_DestroyImage(img);
            return cost;
        },
        LoadCost{});
}

// A grey page whose rows differ by seed, so pages of one file can be told apart.
ImagePtr greyPage(uint32_t w, uint32_t h, uint32_t seed)
{
    ZtImage img = nullptr;
    ZtBase_CreateImage(w, h, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &img);
    ZtImageInfo info = infoOf(img);
    ZtByte* d = nullptr;
    ZtBase_GetImageData(img, &d);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            d[size_t(y) * info.widthStep + x] = ZtByte((x * 3 + y * 5 + seed * 37) & 0xff);
    return ImagePtr(img);
}

bool samePixels(ZtImage a, ZtImage b)
{
    const ZtImageInfo ia = infoOf(a), ib = infoOf(b);
    if (ia.width != ib.width || ia.height != ib.height || ia.type != ib.type)
        return false;
    ZtByte* pa = nullptr;
    ZtByte* pb = nullptr;
    ZtBase_GetImageData(a, &pa);
    ZtBase_GetImageData(b, &pb);
    return std::memcmp(pa, pb, size_t(ia.widthStep) * ia.height) == 0;
}

uint32_t crc32(const QByteArray& bytes)
{
    uint32_t c = 0xffffffffu;
    for (char ch : bytes) {
        c ^= uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

QByteArray be32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray le(uint32_t v, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
    return b;
}

QByteArray pngChunk(const char* type, const QByteArray& data, uint32_t claimedLength)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(claimedLength) + body + be32(crc32(body));
}

// A 1 x 1 grey PNG with a text chunk in front of its pixels.
QByteArray pngWithText(uint32_t claimedLength)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const QByteArray ihdr = be32(1) + be32(1) + QByteArray("\x08\x00\x00\x00\x00", 5);
    png += pngChunk("IHDR", ihdr, 13);
    png += pngChunk("tEXt", "Comment\0hello", claimedLength);
    return png;
}

// How the scans of a JPEG are laid out.
enum class Scans {
    One,          // sequential
    Progression,  // libjpeg's usual progressive plan, refinement scans included
    DcThenEachAc, // a DC scan, then each component's AC coefficients: no
                  // refinement, so a plain page codes in a few hundred bytes
                  // whatever its size, as a sequential one does
};

// A JPEG of `w` x `h` pixels, each component of every pixel at its value in
// `px`, or a little below it when `noisy` (as a scanned sheet of paper is).
QByteArray jpegOf(J_COLOR_SPACE space, uint16_t w, uint16_t h, bool arithmetic, Scans scans, const uint8_t px[4],
                  bool noisy = false)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    const int comps = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
    c.input_components = comps;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    c.arith_code = arithmetic;
    jpeg_scan_info plan[1 + 4] = {};
    if (scans == Scans::Progression) {
        jpeg_simple_progression(&c);
    } else if (scans == Scans::DcThenEachAc) {
        plan[0].comps_in_scan = comps;
        for (int k = 0; k < comps; ++k) {
            plan[0].component_index[k] = k;
            plan[1 + k].comps_in_scan = 1;
            plan[1 + k].component_index[0] = k;
            plan[1 + k].Ss = 1;
            plan[1 + k].Se = 63;
        }
        c.scan_info = plan;
        c.num_scans = 1 + comps;
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * comps);
    uint32_t seed = 1;
    while (c.next_scanline < h) {
        for (size_t i = 0; i < row.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            row[i] = uint8_t(px[i % comps] - (noisy ? (seed >> 16) & 3 : 0));
        }
        JSAMPROW r[1] = {row.data()};
        jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray jpg(reinterpret_cast<const char*>(out), int(size));
    std::free(out);
    return jpg;
}

// How a claiming JPEG is coded.
enum class Coding {
    CutBaseline,          // Huffman, one scan, cut short after the scan's start
    Progressive,          // Huffman, several scans, whole
    Arithmetic,           // arithmetic, one scan, whole
    ArithmeticProgressive // arithmetic, several scans, whole
};

// A 16 x 16 grey page in the given colour space, its frame header then made
// to claim `w` x `h`. A whole file holds every scan and the end of image,
// about a kilobyte (a few hundred bytes arithmetic-coded) for the claimed
// page.
QByteArray claimingJpeg(J_COLOR_SPACE space, uint16_t w, uint16_t h, Coding coding)
{
    const bool progressive = coding == Coding::Progressive || coding == Coding::ArithmeticProgressive;
    const bool arithmetic = coding == Coding::Arithmetic || coding == Coding::ArithmeticProgressive;
    const uint8_t grey[4] = {0x80, 0x80, 0x80, 0x80};
    QByteArray jpg = jpegOf(space, 16, 16, arithmetic, progressive ? Scans::Progression : Scans::One, grey);
    // The frame header: SOF0 baseline, SOF2 progressive, SOF9 and SOF10
    // their arithmetic-coded kin.
    const char sofCode = char(arithmetic ? (progressive ? 0xca : 0xc9) : (progressive ? 0xc2 : 0xc0));
    const int sof = jpg.indexOf(QByteArray("\xff") + sofCode);
    if (sof < 0)
        return QByteArray();
    qToBigEndian(h, jpg.data() + sof + 5);
    qToBigEndian(w, jpg.data() + sof + 7);
    return coding == Coding::CutBaseline ? jpg.left(jpg.indexOf("\xff\xda") + 40) : jpg;
}

// `jpg` with zero-filled segments of the given marker (a comment, 0xfe, or
// an application segment, 0xe0 to 0xef) in front of its frame header,
// `bytes` of them in all: no coded data, only a larger file.
QByteArray paddedJpeg(const QByteArray& jpg, uint8_t marker, int bytes)
{
    QByteArray padding;
    while (bytes > 0) {
        const int body = qMin(bytes, 65533);
        padding += QByteArray("\xff") + char(marker) + char((body + 2) >> 8) + char((body + 2) & 0xff) +
                   QByteArray(body, '\0');
        bytes -= body;
    }
    return jpg.left(2) + padding + jpg.mid(2);
}

// Entropy-coded bits as a JPEG scan holds them: 0xff bytes stuffed, the
// last byte padded with ones.
class ScanBits {
public:
    void put(uint32_t bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = uint8_t((m_byte << 1) | ((bits >> i) & 1));
            if (++m_used < 8)
                continue;
            m_out += char(m_byte);
            if (m_byte == 0xff)
                m_out += '\0';
            m_byte = 0;
            m_used = 0;
        }
    }
    QByteArray finish()
    {
        while (m_used)
            put(1, 1);
        return m_out;
    }

private:
    QByteArray m_out;
    uint8_t m_byte = 0;
    int m_used = 0;
};

QByteArray jpegSegment(uint8_t marker, const QByteArray& body)
{
    return QByteArray("\xff") + char(marker) + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xff) + body;
}

// A progressive page of `w` x `h` written by hand, grey or colour (three
// components, none subsampled). Its first scan codes the DC of every block
// in one bit (the table's only code, for no change): all zero bits, a flat
// page, or `junk` bits, which the decoder reads as codes it has not got.
// Then `acScans` scans of the first component's AC coefficients, each coding
// the whole band as runs of empty blocks in a few bytes. Every such file
// holds exactly a bit a block and more.
QByteArray handMadeProgressive(uint16_t w, uint16_t h, int comps, bool junk, int acScans)
{
    QByteArray frame;
    frame += char(8);
    frame += char(h >> 8) + QByteArray(1, char(h & 0xff)) + char(w >> 8) + char(w & 0xff) + char(comps);
    for (int c = 0; c < comps; ++c)
        frame += QByteArray(1, char(c + 1)) + char(0x11) + char(0);
    const int bandBlocks = ((w + 7) / 8) * ((h + 7) / 8);
    // DC table 0: one code of one bit, for category 0; AC table 0: one code
    // of one bit, for a run of 2^14 empty blocks and up to as many more.
    const QByteArray dcTable = QByteArray(1, char(0x00)) + char(1) + QByteArray(15, '\0') + char(0x00);
    const QByteArray acTable = QByteArray(1, char(0x10)) + char(1) + QByteArray(15, '\0') + char(0xe0);
    QByteArray jpg("\xff\xd8");
    jpg += jpegSegment(0xdb, QByteArray(1, '\0') + QByteArray(64, char(1)));
    jpg += jpegSegment(0xc2, frame);
    jpg += jpegSegment(0xc4, dcTable + acTable);
    QByteArray dcScan(1, char(comps));
    for (int c = 0; c < comps; ++c)
        dcScan += QByteArray(1, char(c + 1)) + char(0);
    jpg += jpegSegment(0xda, dcScan + QByteArray(3, '\0'));
    QByteArray data((bandBlocks * comps + 7) / 8, '\0');
    for (int i = 0; junk && i < data.size(); ++i)
        data[i] = char((i * 37 + 11) & 0x7f); // never 0xff: nothing to stuff
    jpg += data;
    for (int s = 0; s < acScans; ++s) {
        jpg += jpegSegment(0xda, QByteArray("\x01\x01\x00\x01\x3f\x00", 6));
        ScanBits bits;
        for (int left = bandBlocks; left > 0; left -= qMin(left, 32767)) {
            bits.put(0, 1);
            bits.put(uint32_t(qBound(16384, left, 32767) - 16384), 14);
        }
        jpg += bits.finish();
    }
    return jpg + "\xff\xd9";
}

// A zip archive of stored or deflated entries, written by hand so that an
// entry can claim another size than it holds.
struct ZipEntry {
    QString name;
    QByteArray data;
    uint32_t claimedSize = 0; // 0: the real size
};

QByteArray zipOf(const QList<ZipEntry>& entries)
{
    QByteArray body, central;
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        // qCompress gives a length, a zlib header, raw deflate and a checksum.
        const QByteArray z = qCompress(e.data, 9);
        const QByteArray deflated = z.mid(6, z.size() - 10);
        const uint32_t size = e.claimedSize ? e.claimedSize : uint32_t(e.data.size());
        const QByteArray common = le(20, 2) + le(0, 2) + le(8, 2) + le(0, 2) + le(0x21, 2) +
                                  le(crc32(e.data), 4) + le(uint32_t(deflated.size()), 4) + le(size, 4) +
                                  le(uint32_t(name.size()), 2) + le(0, 2);
        central += le(0x02014b50, 4) + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
                   le(uint32_t(body.size()), 4) + name;
        body += le(0x04034b50, 4) + common + name + deflated;
    }
    return body + central + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(uint32_t(entries.size()), 2) +
           le(uint32_t(entries.size()), 2) + le(uint32_t(central.size()), 4) + le(uint32_t(body.size()), 4) +
           le(0, 2);
}

const char kOfdNs[] = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

QByteArray xml(const QString& body)
{
    return QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body).toUtf8();
}

// An OFD package whose pages name the given content documents; the image
// resource "10" is `png`.
QByteArray ofdOf(const QStringList& pageContents, const QMap<QString, QByteArray>& contents, const QByteArray& png,
                 uint32_t claimedPngSize = 0)
{
    QString pages;
    for (int i = 0; i < pageContents.size(); ++i)
        pages += QString("<ofd:Page ID=\"%1\" BaseLoc=\"%2\"/>").arg(i + 1).arg(pageContents[i]);
    QList<ZipEntry> entries;
    entries << ZipEntry{"OFD.xml",
                        xml(QString("<ofd:OFD %1><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                    "</ofd:DocBody></ofd:OFD>").arg(kOfdNs)), 0};
    entries << ZipEntry{"Doc_0/Document.xml",
                        xml(QString("<ofd:Document %1><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297"
                                    "</ofd:PhysicalBox></ofd:PageArea><ofd:DocumentRes>DocumentRes.xml"
                                    "</ofd:DocumentRes></ofd:CommonData><ofd:Pages>%2</ofd:Pages></ofd:Document>")
                                .arg(kOfdNs, pages)), 0};
    entries << ZipEntry{"Doc_0/DocumentRes.xml",
                        xml(QString("<ofd:Res %1 BaseLoc=\"Res\"><ofd:MultiMedias><ofd:MultiMedia ID=\"10\" "
                                    "Type=\"Image\"><ofd:MediaFile>img.png</ofd:MediaFile></ofd:MultiMedia>"
                                    "</ofd:MultiMedias></ofd:Res>").arg(kOfdNs)), 0};
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        entries << ZipEntry{"Doc_0/" + it.key(), it.value(), 0};
    entries << ZipEntry{"Doc_0/Res/img.png", png, claimedPngSize};
    return zipOf(entries);
}

QByteArray imagePage()
{
    return xml(QString("<ofd:Page %1><ofd:Content><ofd:Layer><ofd:ImageObject ID=\"2\" ResourceID=\"10\" "
                       "Boundary=\"0 0 50.8 25.4\" CTM=\"50.8 0 0 25.4 0 0\"/></ofd:Layer></ofd:Content></ofd:Page>")
                   .arg(kOfdNs));
}

QByteArray textPage(const QString& area)
{
    return xml(QString("<ofd:Page %1>%2<ofd:Content><ofd:Layer><ofd:TextObject ID=\"3\" Boundary=\"0 0 20 10\">"
                       "<ofd:TextCode X=\"0\" Y=\"5\">text</ofd:TextCode></ofd:TextObject></ofd:Layer></ofd:Content>"
                       "</ofd:Page>").arg(kOfdNs, area));
}

// Where a PDF page's JPEG image is drawn from.
enum class PdfRoad {
    Page,    // an image of the page's own resources
    Form,    // an image of a form's resources, the form the page's
    Inline,  // an inline image in the page's content
    Pattern, // an image in the cell of a tiling pattern the page fills with
    PatternSmallMatrix, // as Pattern, the fill drawn under a matrix nearly
                        // singular at 72 dpi, not at 200
    Flate,   // an image of the page's, its JPEG data Flate-compressed
    Rows,    // an image of the page's, its rows as they are (no JPEG)
    FlateRows, // an image of the page's, its rows Flate-compressed
    RowsAfterInline, // as Rows, drawn after a sound inline JPEG image
    InlineRows, // an inline image of rows as they are, `jpeg` its data
    // The page's image drawn after an inline image whose data, read as the
    // renderer reads it, is followed by the drawing, while a reader taking
    // another amount of it finds "EI" in it and reads the rest otherwise:
    BehindInlineImage, // unfiltered grey rows holding "EI ("
    BehindInlineMask,  // an unfiltered mask holding "EI ("
    BehindInlineJpeg,  // `jpeg` inline, bytes its decoder never reads
                       // before its end of image holding "EI" and the drawing
    BehindHugeMatrix,  // unfiltered grey rows holding "EI", then the drawing,
                       // under a matrix that overflows when drawn larger,
                       // where the renderer reads none of them
    // Its data the drawing itself, behind "EI": a mask the renderer reads
    // only where it draws it (filled with a pattern, here off the page).
    InPatternMask,
    NestedPatterns, // in the cell of the ninth of tiling patterns nested
    // In the cell of the 105th of nested tiling patterns, each cell tiled
    // by the next as a tile of its own is drawn, past the interpreter's
    // bound on drawings nested within one interpreter.
    DeepNestedPatterns,
    Type3Glyph,     // drawn by a glyph of a Type 3 font
    Type3GlyphTwice, // as Type3Glyph, in two forms: the image the glyph
                     // names is the form's, a sound one in the first
    SoftMask,       // the soft mask of a sound image
    GStateSoftMask, // in the form of a graphics state's soft mask
    // Its JPEG decoded as content, read by the interpreter whole:
    PageContent,        // the page's content stream
    FormContent,        // a form's content, the form the page's
    PatternContent,     // the cell of a tiling pattern the page fills with
    Type3Content,       // a Type 3 glyph's content
    AnnotationContent,  // an annotation's appearance
    // The form of a graphics state's soft mask, its dictionary broken by a
    // key "/Length30" in place of "/Length 30": the parser reads on through
    // the image's dictionary after it, and the form's content is the
    // image's data through the image's filter.
    GStateSoftMaskBrokenLength,
    // The image's data, a small JPEG's headers, frame and scans in front
    // of it without a start of image, which the decoder skips.
    BehindJpegHeaders,
};

// A two-page PDF of 200 x 200 points each: the first page draws `jpeg` (or
// rows of pixels) as a `w` x `h` image in the colour space `cs`
// (DeviceGray, DeviceRGB or DeviceCMYK) over the whole page, the way `road`
// says; the second draws a sound 16 x 16 grey JPEG image.
QByteArray pdfDrawingJpeg(const QByteArray& jpeg, int w, int h, const QByteArray& cs, PdfRoad road)
{
    auto stream = [](const QByteArray& dict, const QByteArray& data) {
        return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    const QByteArray draw = "q 200 0 0 200 0 0 cm /Im0 Do Q";
    const uint8_t grey[4] = {0x60, 0x60, 0x60, 0x60};
    const QByteArray sound = jpegOf(JCS_GRAYSCALE, 16, 16, false, Scans::One, grey);
    const QByteArray size = "/Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h);
    QByteArray image = stream("/Type /XObject /Subtype /Image " + size + " /ColorSpace /" + cs +
                                  " /BitsPerComponent 8 /Filter /DCTDecode",
                              jpeg);
    QByteArray resources = "<< /XObject << /Im0 6 0 R >> >>", content = draw, contentDict;
    QList<QByteArray> extra{"null"};
    const QByteArray cell = "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] ";
    switch (road) {
    case PdfRoad::Page:
        break;
    case PdfRoad::Form:
        resources = "<< /XObject << /Fm0 9 0 R >> >>";
        content = "/Fm0 Do";
        extra = {stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Im0 6 0 R >> >>",
                        draw)};
        break;
    case PdfRoad::Inline: {
        const QByteArray abbreviated = cs == "DeviceGray" ? "G" : cs == "DeviceRGB" ? "RGB" : "CMYK";
        resources = "<< >>";
        content = "q 200 0 0 200 0 0 cm BI /W " + QByteArray::number(w) + " /H " + QByteArray::number(h) +
                  " /CS /" + abbreviated + " /BPC 8 /F /DCT ID\n" + jpeg + "\nEI Q";
        break;
    }
    case PdfRoad::Pattern:
    case PdfRoad::PatternSmallMatrix:
        resources = "<< /Pattern << /P0 9 0 R >> >>";
        content = road == PdfRoad::Pattern ? "/Pattern cs /P0 scn 0 0 200 200 re f"
                                           : "0.0009 0 0 0.0009 0 0 cm /Pattern cs /P0 scn 0 0 222223 222223 re f";
        extra = {stream(cell + "/XStep 100 /YStep 100 /Resources << /XObject << /Im0 6 0 R >> >>",
                        "q 100 0 0 100 0 0 cm /Im0 Do Q")};
        break;
    case PdfRoad::InlineRows:
        resources = "<< >>";
        content = "q 200 0 0 200 0 0 cm BI /W " + QByteArray::number(w) + " /H " + QByteArray::number(h) +
                  " /CS /G /BPC 8 ID\n" + jpeg + "\nEI Q";
        break;
    case PdfRoad::BehindInlineImage:
    case PdfRoad::BehindInlineMask:
        content = QByteArray("q 10 0 0 10 0 0 cm BI ") +
                  (road == PdfRoad::BehindInlineImage ? "/W 4 /H 1 /CS /G /BPC 8" : "/W 32 /H 1 /IM true") +
                  " ID\nEI (\nEI Q " + draw;
        break;
    case PdfRoad::BehindInlineJpeg: {
        // Zeros past the last block: as far as the decoder reads ahead.
        const QByteArray hidden = QByteArray(16, '\0') + "EI Q " + draw + " q ";
        content = "q 10 0 0 10 0 0 cm BI /W 16 /H 16 /CS /G /BPC 8 /F /DCT ID\n" + sound.left(sound.size() - 2) +
                  hidden + sound.right(2) + "\nEI Q";
        break;
    }
    case PdfRoad::BehindHugeMatrix: {
        const QByteArray hidden = "EI Q " + draw + " q ", huge = "1" + QByteArray(308, '0');
        content = "q " + huge + " 0 0 " + huge + " 0 0 cm BI /W " + QByteArray::number(hidden.size()) +
                  " /H 1 /CS /G /BPC 8 ID\n" + hidden + "\nEI Q";
        break;
    }
    case PdfRoad::InPatternMask: {
        const QByteArray hidden = "EI Q " + draw + " q ";
        resources = "<< /Pattern << /P0 9 0 R >> /XObject << /Im0 6 0 R >> >>";
        content = "/Pattern cs /P0 scn q 10 0 0 10 -5000 -5000 cm BI /W 8 /H " + QByteArray::number(hidden.size()) +
                  " /IM true ID\n" + hidden + "\nEI Q";
        extra = {stream(cell + "/XStep 100 /YStep 100 /Resources << >>", "0 0 100 100 re f")};
        break;
    }
    case PdfRoad::NestedPatterns:
    case PdfRoad::DeepNestedPatterns: {
        // Each cell filled with the next pattern: one tile each, or (deep)
        // sixteen tiles a quarter of the cell's size.
        const bool deep = road == PdfRoad::DeepNestedPatterns;
        const int depth = deep ? 105 : 9;
        resources = "<< /Pattern << /P0 9 0 R >> >>";
        content = "/Pattern cs /P0 scn 0 0 200 200 re f";
        extra.clear();
        for (int i = 0; i < depth; ++i) {
            const bool last = i == depth - 1;
            extra << stream(cell + (deep ? "/XStep 100 /YStep 100 " : "/XStep 1000 /YStep 1000 ") +
                                (deep && i > 0 ? "/Matrix [0.25 0 0 0.25 0 0] " : "") + "/Resources << " +
                                (last ? QByteArray("/XObject << /Im0 6 0 R >>")
                                      : "/Pattern << /P0 " + QByteArray::number(10 + i) + " 0 R >>") +
                                " >>",
                            last ? "q 100 0 0 100 0 0 cm /Im0 Do Q" : "/Pattern cs /P0 scn 0 0 100 100 re f");
        }
        break;
    }
    case PdfRoad::Type3Glyph:
        resources = "<< /Font << /T3 9 0 R >> >>";
        content = "BT /T3 200 Tf 0 0 Td (a) Tj ET";
        extra = {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << /a 10 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
                 "/LastChar 97 /Widths [1000] /Resources << /XObject << /Im0 6 0 R >> >> >>",
                 stream("", "1000 0 d0 q 1000 0 0 1000 0 0 cm /Im0 Do Q")};
        break;
    case PdfRoad::Type3GlyphTwice: {
        const QByteArray text = "BT /T3 200 Tf 0 0 Td (a) Tj ET";
        resources = "<< /XObject << /FmA 11 0 R /FmB 12 0 R >> >>";
        content = "/FmA Do /FmB Do";
        auto form = [&](const QByteArray& im) {
            return stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /T3 9 0 R >> "
                          "/XObject << /Im0 " + im + " >> >>",
                          text);
        };
        extra = {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << /a 10 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
                 "/LastChar 97 /Widths [1000] >>",
                 stream("", "1000 0 d0 q 1000 0 0 1000 0 0 cm /Im0 Do Q"), form("7 0 R"), form("6 0 R")};
        break;
    }
    case PdfRoad::SoftMask:
        extra = {stream("/Type /XObject /Subtype /Image " + size + " /ColorSpace /DeviceGray /BitsPerComponent 8", jpeg)};
        image = stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                       "/SMask 9 0 R",
                       "\x80");
        break;
    case PdfRoad::GStateSoftMask:
        resources = "<< /ExtGState << /GS0 << /SMask << /S /Luminosity /G 9 0 R >> >> >> >>";
        content = "/GS0 gs 0 0 200 200 re f";
        extra = {stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
                        "/Resources << /XObject << /Im0 6 0 R >> >>",
                        draw)};
        break;
    case PdfRoad::PageContent:
        resources = "<< >>";
        contentDict = "/Filter /DCTDecode";
        content = jpeg;
        break;
    case PdfRoad::FormContent:
        resources = "<< /XObject << /Fm0 9 0 R >> >>";
        content = "q 200 0 0 200 0 0 cm /Fm0 Do Q";
        extra = {stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Filter /DCTDecode", jpeg)};
        break;
    case PdfRoad::PatternContent:
        resources = "<< /Pattern << /P0 9 0 R >> >>";
        content = "/Pattern cs /P0 scn 0 0 200 200 re f";
        extra = {stream(cell + "/XStep 100 /YStep 100 /Resources << >> /Filter /DCTDecode", jpeg)};
        break;
    case PdfRoad::Type3Content:
        resources = "<< /Font << /T3 9 0 R >> >>";
        content = "BT /T3 200 Tf 0 0 Td (a) Tj ET";
        extra = {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << /a 10 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
                 "/LastChar 97 /Widths [1000] /Resources << >> >>",
                 stream("/Filter /DCTDecode", jpeg)};
        break;
    case PdfRoad::AnnotationContent:
        resources = "<< >> /Annots [9 0 R]";
        content = "0 0 1 1 re f";
        extra = {"<< /Type /Annot /Subtype /Square /Rect [0 0 200 200] /AP << /N 10 0 R >> >>",
                 stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Filter /DCTDecode", jpeg)};
        break;
    case PdfRoad::GStateSoftMaskBrokenLength:
        resources = "<< /ExtGState << /GS0 << /SMask << /S /Luminosity /G 9 0 R >> >> >> >>";
        content = "/GS0 gs 0 0 200 200 re f";
        extra = {"<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> /Length30 >>"
                 "\nstream\n" + draw + "\nendstream",
                 stream("/Type /XObject /Subtype /Image " + size + " /ColorSpace /" + cs +
                            " /BitsPerComponent 8 /Filter /DCTDecode",
                        jpeg)};
        break;
    case PdfRoad::BehindJpegHeaders: {
        // Up to its scans' end, less its start of image and end of image.
        const QByteArray headers = sound.mid(2, sound.size() - 4);
        image = stream("/Type /XObject /Subtype /Image " + size + " /ColorSpace /" + cs +
                           " /BitsPerComponent 8 /Filter /DCTDecode",
                       headers + jpeg);
        break;
    }
    case PdfRoad::Flate:
        // (qCompress puts the length in front of a zlib stream.)
        image = stream("/Type /XObject /Subtype /Image " + size + " /ColorSpace /" + cs +
                           " /BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]",
                       qCompress(jpeg).mid(4));
        break;
    case PdfRoad::RowsAfterInline:
        content = "q 10 0 0 10 0 0 cm BI /W 16 /H 16 /CS /G /BPC 8 /F /DCT ID\n" + sound + "\nEI Q " + draw;
        Q_FALLTHROUGH();
    case PdfRoad::Rows:
    case PdfRoad::FlateRows: {
        const bool flate = road == PdfRoad::FlateRows;
        image = stream("/Type /XObject /Subtype /Image " + size + " /ColorSpace /" + cs + " /BitsPerComponent 8" +
                           (flate ? " /Filter /FlateDecode" : ""),
                       flate ? qCompress(jpeg).mid(4) : jpeg);
        break;
    }
    }
    return kvtest::pdfOf(QList<QByteArray>{
                             "<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources +
                                 " /Contents 5 0 R >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im0 7 0 R "
                             ">> >> /Contents 8 0 R >>",
                             stream(contentDict, content),
                             image,
                             stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8 /Filter /DCTDecode",
                                    sound),
                             stream("", draw),
                         } +
                         extra);
}

} // namespace

class TestImgFmtHostile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return QString();
        return f.fileName();
    }
    QByteArray pngBytes(uint32_t w, uint32_t h)
    {
        ImagePtr page = greyPage(w, h, 1);
        const QString f = path("page.png");
        if (ZtImgFmt_SaveImage(page.get(), 0, nullptr, f.toUtf8().constData()) != ZT_RESULT_OK)
            return QByteArray();
        return readAll(f);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        usePrivateHome(m_dir);
    }

    // Each file claims hundreds of megabytes it does not hold; the load
    // fails (or reads what is really there) without ever paying the claim.
    void claimsAreNotTrusted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<uint>("expected"); // 0: any error
        QTest::addColumn<bool>("reduced"); // the thumbnails' reduced load is tried too

        QTest::newRow("png text chunk claiming 1.7 GB") << "text.png" << pngWithText(0x66666666u) << 0u << false;
        QTest::newRow("png text chunk claiming past the end") << "short.png" << pngWithText(4000) << 0u << false;
        // Several scans: libjpeg would keep every coefficient of the claimed
        // page (about a gigabyte) before finding the data short. Each colour
        // space claims a page whose coefficients stay within libjpeg's own
        // limit for them, which would refuse a larger claim by itself.
        const struct {
            J_COLOR_SPACE space;
            const char* name;
            uint16_t side; // of the progressive claims
        } spaces[] = {{JCS_GRAYSCALE, "grey", 20000}, {JCS_RGB, "colour", 20000}, {JCS_CMYK, "cmyk", 12000}};
        for (const auto& s : spaces) {
            const QString side = QString("%1 x %1").arg(s.side);
            QTest::newRow(qPrintable(QString("truncated %1 jpeg claiming 65495 x 8000").arg(s.name)))
                << QString("cut-%1.jpg").arg(s.name) << claimingJpeg(s.space, 65495, 8000, Coding::CutBaseline)
                << uint(ZT_RESULT_CORRUPT) << true;
            QTest::newRow(qPrintable(QString("progressive %1 jpeg claiming %2").arg(s.name, side)))
                << QString("prog-%1.jpg").arg(s.name) << claimingJpeg(s.space, s.side, s.side, Coding::Progressive)
                << uint(ZT_RESULT_CORRUPT) << true;
            // Arithmetic-coded: the data is whole, and the decoder fills the
            // claimed page from what is not there without a word.
            QTest::newRow(qPrintable(QString("arithmetic %1 jpeg claiming 22000 x 22000").arg(s.name)))
                << QString("arith-%1.jpg").arg(s.name) << claimingJpeg(s.space, 22000, 22000, Coding::Arithmetic)
                << uint(ZT_RESULT_CORRUPT) << true;
            QTest::newRow(qPrintable(QString("progressive arithmetic %1 jpeg claiming %2").arg(s.name, side)))
                << QString("arith-prog-%1.jpg").arg(s.name)
                << claimingJpeg(s.space, s.side, s.side, Coding::ArithmeticProgressive) << uint(ZT_RESULT_CORRUPT)
                << true;
        }
        // The page's image entry claims 1.5 GB unpacked.
        QMap<QString, QByteArray> contents{{"Pages/Page_0/Content.xml", imagePage()}};
        QTest::newRow("ofd image entry claiming 1.5 GB")
            << "claim.ofd" << ofdOf({"Pages/Page_0/Content.xml"}, contents, pngBytes(40, 20), 1500000000u) << 0u
            << false;
    }
    void claimsAreNotTrusted()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(uint, expected);
        QFETCH(bool, reduced);
        const QString file = write(name, bytes);
        QVERIFY(!file.isEmpty());
        QVERIFY(!bytes.isEmpty() && bytes.size() < 4096);
        for (uint32_t minSide : {256u, 0u}) {
            if (minSide && !reduced)
                continue;
            const char* load = minSide ? "reduced" : "full";
            const LoadCost cost = loadInChild(file.toUtf8(), minSide);
            QVERIFY2(cost.grownMiB >= 0, qPrintable(QString("the %1 load never reported").arg(load)));
            QVERIFY2(cost.grownMiB < kClaimMiB,
                     qPrintable(QString("%1 load: peak grew by %2 MiB").arg(load).arg(cost.grownMiB)));
            if (expected)
                QCOMPARE(cost.result, ZtResult(expected));
            if (cost.result == ZT_RESULT_OK) // what it really holds, if that is readable
                QCOMPARE(cost.width, 40u);
            else
                QCOMPARE(cost.width, 0u);
        }
    }

    // Comment or application segments padding a small file count for
    // nothing: what the scans' coded data holds must fill the claimed page.
    // Each file claims 20000 x 20000 pixels and holds the padding a bit a
    // block would need, yet only a 16 x 16 page's coded data; its loads (as
    // a file, a thumbnail and an OFD page) are refused before any decoding.
    void paddingIsNoCodedData_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("space");
        QTest::addColumn<int>("coding");
        QTest::addColumn<int>("marker");
        QTest::addColumn<bool>("inOfd");
        QTest::newRow("arithmetic progressive colour, comments")
            << "pad-ap.jpg" << int(JCS_RGB) << int(Coding::ArithmeticProgressive) << 0xfe << false;
        QTest::newRow("arithmetic sequential grey, application segments")
            << "pad-as.jpg" << int(JCS_GRAYSCALE) << int(Coding::Arithmetic) << 0xe1 << false;
        QTest::newRow("huffman progressive colour, comments")
            << "pad-hp.jpg" << int(JCS_RGB) << int(Coding::Progressive) << 0xfe << false;
        QTest::newRow("ofd page of an arithmetic progressive colour one")
            << "pad-ap.ofd" << int(JCS_RGB) << int(Coding::ArithmeticProgressive) << 0xfe << true;
    }
    void paddingIsNoCodedData()
    {
        QFETCH(QString, name);
        QFETCH(int, space);
        QFETCH(int, coding);
        QFETCH(int, marker);
        QFETCH(bool, inOfd);
        const uint16_t side = 20000;
        // A bit for each block: grey has one block for 64 pixels, colour
        // (chroma halved both ways) one and a half.
        const int blocks = int(uint64_t(side) * side / 64 * (space == JCS_GRAYSCALE ? 2 : 3) / 2);
        const QByteArray claiming = claimingJpeg(J_COLOR_SPACE(space), side, side, Coding(coding));
        QVERIFY(!claiming.isEmpty());
        const QByteArray jpg = paddedJpeg(claiming, uint8_t(marker), blocks / 8 + 4096);
        QByteArray bytes = jpg;
        if (inOfd) {
            QMap<QString, QByteArray> contents{{"Pages/Page_0/Content.xml", imagePage()}};
            bytes = ofdOf({"Pages/Page_0/Content.xml"}, contents, jpg);
        }
        const QString file = write(name, bytes);
        QVERIFY(!file.isEmpty());
        for (uint32_t minSide : {256u, 0u}) {
            const char* load = minSide ? "reduced" : "full";
            const LoadCost cost = loadInChild(file.toUtf8(), minSide);
            QVERIFY2(cost.grownMiB >= 0, qPrintable(QString("the %1 load never reported").arg(load)));
            QVERIFY2(cost.grownMiB < kClaimMiB / 4,
                     qPrintable(QString("%1 load: peak grew by %2 MiB").arg(load).arg(cost.grownMiB)));
            QCOMPARE(cost.result, ZT_RESULT_CORRUPT);
        }
    }

    // Files of several scans make libjpeg keep every coefficient of the
    // page (128 bytes a block, a kilobyte for a byte of a bit a block) and
    // visit every block once a scan, however few bits the scan spends on
    // it. A thumbnail is held to its own budget of both: past it the file
    // is refused as too large, at once or after the work allowed, never
    // after the page's. A full load is held to the page budget: within it
    // the page still decodes, past it the file is refused as too large as
    // well. A phone's progressive photo still makes its thumbnail.
    void progressiveCostsHeldOnTheThumbnailRoad_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<uint>("minSide"); // 0: the full load
        QTest::addColumn<uint>("expected");
        QTest::addColumn<uint>("width"); // of the image handed back
        QTest::addColumn<long>("mostMiB"); // the peak's growth allowed; 0: no bound

        // Coefficients of 537 MB, then of 538 MB, past the thumbnail's 500 MiB.
        const QByteArray grey = handMadeProgressive(16384, 16384, 1, false, 0);
        const QByteArray colour = handMadeProgressive(9472, 9472, 3, false, 0);
        // 1000 scans of a 2048 x 2048 page visit 65 million blocks in 8 MB.
        const QByteArray manyScans = handMadeProgressive(2048, 2048, 1, false, 1000);
        const uint8_t px[4] = {0xa0, 0x70, 0x50, 0};
        QTest::newRow("dc-only grey claiming 16384 x 16384, thumbnail")
            << grey << 256u << uint(ZT_RESULT_TOO_LARGE) << 0u << kClaimMiB / 4;
        QTest::newRow("dc-only colour claiming 9472 x 9472, thumbnail")
            << colour << 256u << uint(ZT_RESULT_TOO_LARGE) << 0u << kClaimMiB / 4;
        QMap<QString, QByteArray> contents{{"Pages/Page_0/Content.xml", imagePage()}};
        QTest::newRow("ofd page of the dc-only grey one, thumbnail")
            << ofdOf({"Pages/Page_0/Content.xml"}, contents, grey) << 256u << uint(ZT_RESULT_TOO_LARGE) << 0u
            << kClaimMiB / 4;
        QTest::newRow("junk at a bit a block, colour 9472 x 9472, thumbnail")
            << handMadeProgressive(9472, 9472, 3, true, 0) << 256u << uint(ZT_RESULT_TOO_LARGE) << 0u
            << kClaimMiB / 4;
        QTest::newRow("a thousand scans of a 2048 x 2048 grey page, thumbnail")
            << manyScans << 256u << uint(ZT_RESULT_TOO_LARGE) << 0u << kClaimMiB / 4;
        QTest::newRow("a thousand scans of a 2048 x 2048 grey page, full load")
            << manyScans << 0u << uint(ZT_RESULT_OK) << 2048u << 0L;
        QTest::newRow("dc-only grey claiming 16384 x 16384, full load")
            << grey << 0u << uint(ZT_RESULT_OK) << 16384u << 0L;
        // Pixels of 841 MB, within the page budget; coefficients of 1.68 GB,
        // past it. (The page is allocated first, untouched but for the
        // sanitizer's shadow of it, a tenth of a gigabyte.)
        QTest::newRow("dc-only grey claiming 29000 x 29000, full load")
            << handMadeProgressive(29000, 29000, 1, false, 0) << 0u << uint(ZT_RESULT_TOO_LARGE) << 0u << kClaimMiB;
        QTest::newRow("phone photo 4000 x 3000 in ten scans, thumbnail")
            << jpegOf(JCS_RGB, 4000, 3000, false, Scans::Progression, px, true) << 256u << uint(ZT_RESULT_OK)
            << 500u << 0L;
    }
    void progressiveCostsHeldOnTheThumbnailRoad()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(uint, minSide);
        QFETCH(uint, expected);
        QFETCH(uint, width);
        QFETCH(long, mostMiB);
        const QString file = write(bytes.startsWith("PK") ? "progressive.ofd" : "progressive.jpg", bytes);
        QVERIFY(!file.isEmpty());
        const LoadCost cost = loadInChild(file.toUtf8(), minSide);
        QVERIFY2(cost.grownMiB >= 0, "the load never reported");
        QCOMPARE(cost.result, ZtResult(expected));
        QCOMPARE(cost.width, width);
        if (mostMiB)
            QVERIFY2(cost.grownMiB < mostMiB, qPrintable(QString("peak grew by %1 MiB").arg(cost.grownMiB)));
    }

    // A PDF page whose JPEG image claims more than its data holds is
    // refused as damaged, for that cause, wherever the image is drawn from
    // or its JPEG decoded, before poppler decodes the claimed page; the
    // document's other pages still load. The content after an inline image
    // is read from where drawing reads it. Each lie fits the drawing
    // process's memory and takes a second or more of its time: without the
    // check it is drawn, or stopped only at a limit, never refused at once.
    void pdfImagesHeldToTheirData_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<int>("side"); // the image's own claim
        QTest::addColumn<QByteArray>("space");
        QTest::addColumn<int>("road");
        // Some 1 KB of data (a 16 x 16 page) for 4000 x 4000 pixels, 128 MB
        // of coefficients (CMYK), or 8000 x 8000 (grey).
        const int side = 4000;
        const QByteArray cmyk = claimingJpeg(JCS_CMYK, side, side, Coding::Progressive);
        const QByteArray colour = claimingJpeg(JCS_RGB, side, side, Coding::Progressive);
        const QByteArray grey = claimingJpeg(JCS_GRAYSCALE, 2 * side, 2 * side, Coding::ArithmeticProgressive);
        const QByteArray k("DeviceCMYK");
        QTest::newRow("cmyk progressive, the page's image") << cmyk << side << k << int(PdfRoad::Page);
        QTest::newRow("colour progressive, in a form") << colour << side << QByteArray("DeviceRGB") << int(PdfRoad::Form);
        QTest::newRow("colour progressive, inline") << colour << side << QByteArray("DeviceRGB") << int(PdfRoad::Inline);
        QTest::newRow("grey arithmetic, in a pattern cell")
            << grey << 2 * side << QByteArray("DeviceGray") << int(PdfRoad::Pattern);
        QTest::newRow("cmyk progressive, in a pattern cell filled under a small matrix")
            << cmyk << side << k << int(PdfRoad::PatternSmallMatrix);
        QTest::newRow("colour progressive, flate-compressed")
            << colour << side << QByteArray("DeviceRGB") << int(PdfRoad::Flate);
        const uint8_t px[4] = {0x60, 0x60, 0x60, 0x60};
        QTest::newRow("a 16 x 16 grey jpeg in an image claiming 20000 x 20000")
            << jpegOf(JCS_GRAYSCALE, 16, 16, false, Scans::One, px) << 20000 << QByteArray("DeviceGray")
            << int(PdfRoad::Page);
        // Without a JPEG: the rows' bytes, or as many as a Flate stream of
        // that length could make at the most.
        QTest::newRow("3000 bytes of colour rows claiming 20000 x 20000")
            << QByteArray(3000, '\x80') << 20000 << QByteArray("DeviceRGB") << int(PdfRoad::Rows);
        QTest::newRow("a flate stream of 3000 bytes of colour rows claiming 20000 x 20000")
            << QByteArray(3000, '\x80') << 20000 << QByteArray("DeviceRGB") << int(PdfRoad::FlateRows);
        // (The content after an inline image is looked at as well.)
        QTest::newRow("3000 bytes of colour rows claiming 20000 x 20000, after an inline image")
            << QByteArray(3000, '\x80') << 20000 << QByteArray("DeviceRGB") << int(PdfRoad::RowsAfterInline);
        // Inline data holding "EI": the content after it is read from where
        // the renderer reads it.
        QTest::newRow("cmyk progressive, behind an inline image holding EI")
            << cmyk << side << k << int(PdfRoad::BehindInlineImage);
        QTest::newRow("cmyk progressive, behind an inline mask holding EI")
            << cmyk << side << k << int(PdfRoad::BehindInlineMask);
        QTest::newRow("cmyk progressive, behind an inline jpeg holding EI where its decoder stops")
            << cmyk << side << k << int(PdfRoad::BehindInlineJpeg);
        QTest::newRow("cmyk progressive, behind an inline image under a matrix overflowing when drawn larger")
            << cmyk << side << k << int(PdfRoad::BehindHugeMatrix);
        QTest::newRow("cmyk progressive, in a pattern-filled inline mask drawn off the page")
            << cmyk << side << k << int(PdfRoad::InPatternMask);
        QTest::newRow("cmyk progressive, in the ninth of nested patterns")
            << cmyk << side << k << int(PdfRoad::NestedPatterns);
        QTest::newRow("cmyk progressive, in the 105th of nested patterns drawn as tiles")
            << cmyk << side << k << int(PdfRoad::DeepNestedPatterns);
        QTest::newRow("cmyk progressive, drawn by a type 3 glyph") << cmyk << side << k << int(PdfRoad::Type3Glyph);
        QTest::newRow("cmyk progressive, drawn by a type 3 glyph the second time, in another form")
            << cmyk << side << k << int(PdfRoad::Type3GlyphTwice);
        QTest::newRow("3000 bytes of grey rows claiming 20000 x 20000, a soft mask")
            << QByteArray(3000, '\x80') << 20000 << QByteArray("DeviceGray") << int(PdfRoad::SoftMask);
        QTest::newRow("cmyk progressive, in a graphics state's soft mask")
            << cmyk << side << k << int(PdfRoad::GStateSoftMask);
        // A JPEG decoded as content.
        QTest::newRow("cmyk progressive, the page's content") << cmyk << side << k << int(PdfRoad::PageContent);
        QTest::newRow("cmyk progressive, a form's content") << cmyk << side << k << int(PdfRoad::FormContent);
        QTest::newRow("cmyk progressive, a pattern cell's content")
            << cmyk << side << k << int(PdfRoad::PatternContent);
        QTest::newRow("cmyk progressive, a type 3 glyph's content")
            << cmyk << side << k << int(PdfRoad::Type3Content);
        QTest::newRow("cmyk progressive, an annotation's appearance")
            << cmyk << side << k << int(PdfRoad::AnnotationContent);
        QTest::newRow("cmyk progressive, a soft mask's form reading on past a broken length into the image")
            << cmyk << side << k << int(PdfRoad::GStateSoftMaskBrokenLength);
        // Where the JPEG starts: as the decoder finds its start of image.
        QTest::newRow("cmyk progressive, behind a 16 x 16 jpeg's headers and scans")
            << cmyk << 16 << k << int(PdfRoad::BehindJpegHeaders);
    }
    void pdfImagesHeldToTheirData()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(int, side);
        QFETCH(QByteArray, space);
        QFETCH(int, road);
        const QByteArray pdf = pdfDrawingJpeg(jpeg, side, side, space, PdfRoad(road));
        QVERIFY(pdf.size() < 32768); // (the deepest nesting takes most)
        const QByteArray file = write("claim.pdf", pdf).toUtf8();
        QVERIFY(!file.isEmpty());
        struct Facts {
            ZtResult thumbnail, first, second, rendered;
            long grownMiB;
        };
        const Facts failed{ZT_RESULT_FAIL, ZT_RESULT_FAIL, ZT_RESULT_FAIL, ZT_RESULT_FAIL, -1};
        const int logged = kvtest::logText().size();
        const Facts got = inChild(
            [&] {
                Facts f = failed;
                const long before = peakMiB();
                ZtImage img = nullptr;
                f.thumbnail = ZtImgFmt_LoadImageReduced(file.constData(), 0, 256, nullptr, 4, 1, &img);
                ZtBase_DestroyImage(img);
                ZtImgFmtReader reader = nullptr;
                if (ZtImgFmt_OpenImageReader(file.constData(), 0, &reader) == ZT_RESULT_OK) {
                    img = nullptr;
                    f.first = ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img);
                    ZtBase_DestroyImage(img);
                    img = nullptr;
                    f.second = ZtImgFmt_LoadImageFromReader(reader, 1, nullptr, 0, 1, &img);
                    ZtBase_DestroyImage(img);
                    ZtImgFmt_CloseImageReader(reader);
                }
                ZtPdfReader pdfReader = nullptr;
                if (ZtImgFmt_OpenPdfReader(file.constData(), &pdfReader) == ZT_RESULT_OK) {
                    img = nullptr;
                    f.rendered = ZtImgFmt_LoadImageFromPdfReader(pdfReader, 0, 200.0f / 72, 200.0f / 72, 0, 1, &img);
                    ZtBase_DestroyImage(img);
                    ZtImgFmt_ClosePdfReader(pdfReader);
                }
                f.grownMiB = peakMiB() - before + childrenPeakMiB();
                return f;
            },
            failed);
        const QString log = kvtest::logText().mid(logged);
        QCOMPARE(got.thumbnail, ZT_RESULT_CORRUPT);
        QCOMPARE(got.first, ZT_RESULT_CORRUPT);
        QCOMPARE(got.rendered, ZT_RESULT_CORRUPT);
        QCOMPARE(got.second, ZT_RESULT_OK);
        // Refused by the check, for its cause, not by a limit of drawing.
        const QRegularExpression cause("\\bpage 1\\b[^\\n]*an image claims more than its data holds");
        QVERIFY2(log.count(cause) == 3, qPrintable("not refused by the image check, three times:\n" + log));
        QVERIFY2(got.grownMiB >= 0 && got.grownMiB < kClaimMiB,
                 qPrintable(QString("peak grew by %1 MiB").arg(got.grownMiB)));
    }

    // Images whose data can fill them draw, however little their stored
    // data is: a flat page Flate-compressed a thousand times over, rows as
    // they are, a JPEG inline image, one tiled by a pattern, and inline rows
    // whose bytes hold "EI".
    void pdfImagesFillableByTheirDataDraw_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("road");
        QTest::addColumn<int>("grey"); // of the page's middle
        const int side = 4000;
        QTest::newRow("white grey 4000 x 4000, flate-compressed")
            << QByteArray(side * side, '\xff') << side << int(PdfRoad::FlateRows) << 255;
        QTest::newRow("grey rows 300 x 300") << QByteArray(300 * 300, '\x40') << 300 << int(PdfRoad::Rows) << 0x40;
        const uint8_t px[4] = {0x40, 0x40, 0x40, 0x40};
        QTest::newRow("grey jpeg 300 x 300, inline")
            << jpegOf(JCS_GRAYSCALE, 300, 300, false, Scans::Progression, px) << 300 << int(PdfRoad::Inline)
            << 0x40;
        QTest::newRow("grey jpeg 300 x 300, in a pattern cell")
            << jpegOf(JCS_GRAYSCALE, 300, 300, false, Scans::One, px) << 300 << int(PdfRoad::Pattern) << 0x40;
        // (As a bitmap glyph's or a scan's data may.)
        QTest::newRow("grey rows 3 x 3 holding EI, inline") << QByteArray("EIEEEEIEI") << 3 << int(PdfRoad::InlineRows)
                                                           << int('E');
    }
    void pdfImagesFillableByTheirDataDraw()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, side);
        QFETCH(int, road);
        QFETCH(int, grey);
        const QString file = write("sound.pdf", pdfDrawingJpeg(data, side, side, "DeviceGray", PdfRoad(road)));
        QVERIFY(!file.isEmpty());
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(file.toUtf8().constData(), 0, nullptr, ZT_IMAGE_TYPE_GRAY, 1, &img), ZT_RESULT_OK);
        ImagePtr page(img);
        // The page is the image, drawn over all of it.
        const ZtImageInfo info = infoOf(img);
        ZtByte* d = nullptr;
        ZtBase_GetImageData(img, &d);
        QVERIFY(qAbs(int(d[size_t(info.height / 2) * info.widthStep + info.width / 2]) - grey) <= 2);
    }

    // A real photo opens whatever segments it carries: a smooth one (as a
    // phone's, 4000 x 3000) codes in few bits a block, progressive (several
    // scans, tables between them), with EXIF and a comment before the frame
    // and a comment between scans.
    void photoWithSegmentsOpens()
    {
        const QString file = path("photo.jpg");
        struct Facts {
            ZtResult result;
            uint32_t width, height; // as stored
        };
        const Facts failed{ZT_RESULT_FAIL, 0, 0};
        const Facts got = inChild(
            [&] {
                Facts f = failed;
                const uint16_t w = 4000, h = 3000;
                jpeg_compress_struct c;
                jpeg_error_mgr err;
                c.err = jpeg_std_error(&err);
                jpeg_create_compress(&c);
                unsigned char* out = nullptr;
                unsigned long size = 0;
                jpeg_mem_dest(&c, &out, &size);
                c.image_width = w;
                c.image_height = h;
                c.input_components = 3;
                c.in_color_space = JCS_RGB;
                jpeg_set_defaults(&c);
                jpeg_simple_progression(&c);
                jpeg_start_compress(&c, TRUE);
                std::vector<unsigned char> row(size_t(w) * 3);
                while (c.next_scanline < h) {
                    const unsigned y = c.next_scanline;
                    for (unsigned x = 0; x < w; ++x) {
                        row[3 * x] = uint8_t(x * 255 / w);
                        row[3 * x + 1] = uint8_t(y * 255 / h);
                        row[3 * x + 2] = uint8_t((x + y) * 127 / (w + h));
                    }
                    JSAMPROW r[1] = {row.data()};
                    jpeg_write_scanlines(&c, r, 1);
                }
                jpeg_finish_compress(&c);
                jpeg_destroy_compress(&c);
                QByteArray jpg(reinterpret_cast<const char*>(out), int(size));
                std::free(out);
                const int secondScan = jpg.indexOf("\xff\xda", jpg.indexOf("\xff\xda") + 2);
                if (secondScan < 0)
                    return f;
                auto segment = [](char marker, const QByteArray& body) {
                    return QByteArray("\xff") + marker + char((body.size() + 2) >> 8) +
                           char((body.size() + 2) & 0xff) + body;
                };
                jpg.insert(secondScan, segment('\xfe', "between scans"));
                jpg = jpg.left(2) + segment('\xe1', QByteArray("Exif\0\0MM\0\x2a\0\0\0\x08\0\0", 16)) +
                      segment('\xfe', "a photo") + jpg.mid(2);
                if (!writeAll(file, jpg))
                    return f;
                ZtImgFmtLoadInfo info{};
                ZtImage img = nullptr;
                f.result = ZtImgFmt_LoadImageReduced(file.toUtf8().constData(), 0, 256, &info, 0, 1, &img);
                f.width = info.width;
                f.height = info.height;
                ZtBase_DestroyImage(img);
                return f;
            },
            failed);
        QCOMPARE(got.result, ZT_RESULT_OK);
        QCOMPARE(got.width, 4000u);
        QCOMPARE(got.height, 3000u);
    }

    // Whole arithmetic-coded pages open, sequential or progressive, from a
    // single pixel up to a blank A4 sheet at 600 dpi, which codes in a few
    // hundred bytes; a larger page opens when it holds a bit a block, as a
    // Huffman-coded one must. Each is made and read (as the thumbnail list
    // reads it) in a child process, so the test's own peak memory stays low.
    void arithmeticPagesOpen_data()
    {
        QTest::addColumn<int>("space");
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("height");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<uint>("pixel"); // the components, first in the top byte
        QTest::addColumn<bool>("noisy");
        QTest::addColumn<uint>("rgb"); // as read back
        QTest::newRow("sequential grey 1 x 1")
            << int(JCS_GRAYSCALE) << 1u << 1u << false << 0x40000000u << false << 0x404040u;
        QTest::newRow("progressive colour 1 x 1")
            << int(JCS_RGB) << 1u << 1u << true << 0x4080c000u << false << 0x4080c0u;
        QTest::newRow("sequential grey blank A4 at 600 dpi")
            << int(JCS_GRAYSCALE) << 4960u << 7016u << false << 0xff000000u << false << 0xffffffu;
        QTest::newRow("progressive grey blank A4 at 600 dpi")
            << int(JCS_GRAYSCALE) << 4960u << 7016u << true << 0xff000000u << false << 0xffffffu;
        QTest::newRow("sequential colour blank A4 at 600 dpi")
            << int(JCS_RGB) << 4960u << 7016u << false << 0xffffff00u << false << 0xffffffu;
        // (About two bits a block.)
        QTest::newRow("sequential grey scanned paper past A4 at 600 dpi")
            << int(JCS_GRAYSCALE) << 4960u << 7024u << false << 0xff000000u << true << 0xfdfdfdu;
    }
    void arithmeticPagesOpen()
    {
        QFETCH(int, space);
        QFETCH(uint, width);
        QFETCH(uint, height);
        QFETCH(bool, progressive);
        QFETCH(uint, pixel);
        QFETCH(bool, noisy);
        QFETCH(uint, rgb);
        struct Facts {
            ZtResult result;
            int bytes;                          // of the file
            uint32_t storedWidth, storedHeight; // the page as stored
            uint32_t width, height;             // as read
            uint8_t centre[3];                  // the pixel in the middle, as read
        };
        const QByteArray file = path("arith.jpg").toUtf8();
        const Facts failed{ZT_RESULT_FAIL, 0, 0, 0, 0, 0, {}};
        const Facts got = inChild(
            [&] {
                Facts f = failed;
                const uint8_t px[4] = {uint8_t(pixel >> 24), uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
                const QByteArray bytes = jpegOf(J_COLOR_SPACE(space), uint16_t(width), uint16_t(height), true,
                                                progressive ? Scans::DcThenEachAc : Scans::One, px, noisy);
                f.bytes = bytes.size();
                if (!writeAll(QString::fromUtf8(file), bytes))
                    return f;
                ZtImgFmtLoadInfo info{};
                ZtImage img = nullptr;
                f.result = ZtImgFmt_LoadImageReduced(file.constData(), 0, 256, &info, ZT_IMAGE_TYPE_RGB, 1, &img);
                f.storedWidth = info.width;
                f.storedHeight = info.height;
                if (img) {
                    const ZtImageInfo ii = infoOf(img);
                    f.width = ii.width;
                    f.height = ii.height;
                    ZtByte* d = nullptr;
                    ZtBase_GetImageData(img, &d);
                    std::memcpy(f.centre, d + size_t(ii.height / 2) * ii.widthStep + 3 * (ii.width / 2), 3);
                    ZtBase_DestroyImage(img);
                }
                return f;
            },
            failed);
        QCOMPARE(got.result, ZT_RESULT_OK);
        // (A plain page holds far less than a bit for each of its blocks.)
        if (!noisy)
            QVERIFY2(got.bytes < 1024, qPrintable(QString("%1 bytes").arg(got.bytes)));
        QCOMPARE(got.storedWidth, width);
        QCOMPARE(got.storedHeight, height);
        QVERIFY(got.width >= qMin(width, 256u) && got.width <= width);
        QCOMPARE(got.height, (height * got.width + width - 1) / width);
        for (int k = 0; k < 3; ++k)
            QVERIFY2(qAbs(int(got.centre[k]) - int((rgb >> (16 - 8 * k)) & 0xff)) <= 2,
                     qPrintable(QString("component %1 reads %2").arg(k).arg(got.centre[k])));
    }

    // Special files are refused at once: nothing waits for a writer that
    // never comes (a hang here ends the test by its time-out).
    void specialFilesAreRefused()
    {
        const QByteArray fifo = path("fifo.png").toUtf8();
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(fifo.constData(), 0, nullptr, 0, 1, &img), ZT_RESULT_IO);
        const QByteArray fifoTif = path("fifo.tif").toUtf8();
        QCOMPARE(mkfifo(fifoTif.constData(), 0600), 0);
        ZtTiffReader tiff = nullptr;
        QCOMPARE(ZtImgFmt_OpenTiffReader(fifoTif.constData(), &tiff), ZT_RESULT_IO);
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(fifoTif.constData(), 0, &reader), ZT_RESULT_IO);
        // A device node under an image's name: an endless source of bytes.
        const QByteArray device = path("zero.pdf").toUtf8();
        QCOMPARE(symlink("/dev/zero", device.constData()), 0);
        ZtPdfReader pdf = nullptr;
        QCOMPARE(ZtImgFmt_OpenPdfReader(device.constData(), &pdf), ZT_RESULT_IO);
        QVERIFY(!img && !tiff && !reader && !pdf);
    }

    // Pages of multi-page files are reached in any order, each read as
    // written (every page is reached from where it starts, not from the first).
    void pagesInAnyOrder_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("gif") << "gif";
        QTest::newRow("tif") << "tif";
    }
    void pagesInAnyOrder()
    {
        QFETCH(QString, ext);
        const QByteArray file = path("pages." + ext).toUtf8();
        std::vector<ImagePtr> pages;
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(file.constData(), 0, &w), ZT_RESULT_OK);
        for (uint32_t i = 0; i < 7; ++i) {
            pages.push_back(greyPage(24 + i, 16, i));
            QCOMPARE(ZtImgFmt_SaveImageToWriter(w, pages.back().get(), nullptr), ZT_RESULT_OK);
        }
        QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_OK);
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        uint32_t count = 0;
        QCOMPARE(ZtImgFmt_GetImagePageCount(reader, &count), ZT_RESULT_OK);
        QCOMPARE(count, 7u);
        for (uint32_t i : {6u, 0u, 4u, 4u, 5u, 1u, 3u, 2u, 6u}) {
            ZtImage img = nullptr;
            QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, i, nullptr, ZT_IMAGE_TYPE_GRAY, 1, &img), ZT_RESULT_OK);
            ImagePtr holder(img);
            QVERIFY2(samePixels(img, pages[i].get()), qPrintable(QString("page %1").arg(i)));
        }
        ZtImgFmt_CloseImageReader(reader);
    }

    // Image pages of an OFD file open as before; a page without an image
    // (text, vectors) opens as a blank white page of its own size, or of the
    // document's when it names none.
    void ofdPagesWithoutImages()
    {
        const QMap<QString, QByteArray> contents{
            {"Pages/Image/Content.xml", imagePage()},
            {"Pages/Text/Content.xml", textPage("<ofd:Area><ofd:PhysicalBox>0 0 25.4 50.8</ofd:PhysicalBox></ofd:Area>")},
            {"Pages/Plain/Content.xml", textPage(QString())}};
        const QString file = write("mixed.ofd", ofdOf({"Pages/Image/Content.xml", "Pages/Text/Content.xml",
                                                       "Pages/Plain/Content.xml"}, contents, pngBytes(40, 20)));
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.toUtf8().constData(), 0, &reader), ZT_RESULT_OK);
        uint32_t count = 0;
        ZtImgFmt_GetImagePageCount(reader, &count);
        QCOMPARE(count, 3u);
        struct Want {
            uint32_t width, height, type, dpi;
        };
        const Want want[] = {{40, 20, ZT_IMAGE_TYPE_GRAY, 20}, {200, 400, ZT_IMAGE_TYPE_BW, 200},
                             {1654, 2339, ZT_IMAGE_TYPE_BW, 200}};
        for (uint32_t i = 0; i < 3; ++i) {
            ZtImage img = nullptr;
            QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, i, nullptr, 0, 1, &img), ZT_RESULT_OK);
            ImagePtr holder(img);
            const ZtImageInfo info = infoOf(img);
            QCOMPARE(info.width, want[i].width);
            QCOMPARE(info.height, want[i].height);
            QCOMPARE(info.type, want[i].type);
            uint32_t xDpi = 0, yDpi = 0;
            ZtBase_GetImageDpi(img, &xDpi, &yDpi);
            QCOMPARE(xDpi, want[i].dpi);
            if (info.type == ZT_IMAGE_TYPE_BW) {
                ZtByte* d = nullptr;
                ZtBase_GetImageData(img, &d);
                const QByteArray row(reinterpret_cast<const char*>(d), int((info.width + 7) / 8));
                QCOMPARE(row, QByteArray(row.size(), char(0xff))); // white
            }
        }
        ZtImgFmt_CloseImageReader(reader);
    }

    // Many pages share one content document: opening reads none of them, so
    // a damaged shared document fails the pages, not the file's opening.
    void ofdPageContentsReadWhenAsked()
    {
        QStringList pages;
        for (int i = 0; i < 1000; ++i)
            pages << "Pages/Shared/Content.xml";
        QMap<QString, QByteArray> contents{{"Pages/Shared/Content.xml", imagePage()}};
        const QString good = write("shared.ofd", ofdOf(pages, contents, pngBytes(40, 20)));
        contents["Pages/Shared/Content.xml"] = "<ofd:Page><unclosed>";
        const QString damaged = write("shared-damaged.ofd", ofdOf(pages, contents, pngBytes(40, 20)));
        for (const QString& file : {good, damaged}) {
            ZtImgFmtReader reader = nullptr;
            QCOMPARE(ZtImgFmt_OpenImageReader(file.toUtf8().constData(), 0, &reader), ZT_RESULT_OK);
            uint32_t count = 0;
            ZtImgFmt_GetImagePageCount(reader, &count);
            QCOMPARE(count, 1000u);
            for (uint32_t i : {999u, 0u}) {
                ZtImage img = nullptr;
                const ZtResult r = ZtImgFmt_LoadImageFromReader(reader, i, nullptr, 0, 1, &img);
                ImagePtr holder(img);
                QCOMPARE(r, file == good ? ZT_RESULT_OK : ZT_RESULT_CORRUPT);
            }
            ZtImgFmt_CloseImageReader(reader);
        }
    }

    // Quality 0 is the lowest quality, never the default: it writes what
    // quality 1 writes, wherever a JPEG is coded.
    void qualityZeroIsLowest_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<uint>("compression");
        QTest::newRow("jpg") << "jpg" << 0u;
        QTest::newRow("jpeg-coded tif") << "tif" << uint(ZT_IMGFMT_TIFF_COMPRESSION_JPEG);
        QTest::newRow("pdf") << "pdf" << 0u;
    }
    void qualityZeroIsLowest()
    {
        QFETCH(QString, ext);
        QFETCH(uint, compression);
        ImagePtr page = greyPage(120, 80, 3);
        QMap<uint32_t, qint64> sizes;
        for (uint32_t q : {0u, 1u, 85u}) {
            const QString file = path(QString("q%1.%2").arg(q).arg(ext));
            const ZtImgFmtSaveInfo save{q, compression, q};
            QCOMPARE(ZtImgFmt_SaveImage(page.get(), 0, &save, file.toUtf8().constData()), ZT_RESULT_OK);
            sizes[q] = QFileInfo(file).size();
        }
        QCOMPARE(sizes[0], sizes[1]);
        QVERIFY(sizes[0] < sizes[85]);
    }

    // A page too large for the page budget at 200 dpi is no scanned page:
    // it is rendered at the smaller oversize budget, and its resolution says
    // so; the whole load stays within about 500 MiB. Runs last: it raises
    // the process's peak memory.
    void pdfPageLargerThanTheBudget()
    {
        // The lower half black: the page is rendered in bands, which must
        // meet where they belong.
        const QByteArray pdf = kvtest::blankPdf(7000, "0 0 0 rg 0 0 7000 3500 re f");
        QVERIFY(pdf.size() < 500);
        const QString file = write("huge.pdf", pdf);
        const long before = peakMiB();
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(file.toUtf8().constData(), 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ImagePtr holder(img);
        const long grown = peakMiB() - before;
        const ZtImageInfo info = infoOf(img);
        uint32_t xDpi = 0, yDpi = 0;
        ZtBase_GetImageDpi(img, &xDpi, &yDpi);
        QVERIFY(uint64_t(info.width) * info.height <= ZT_IMGFMT_PDF_OVERSIZE_PIXELS);
        // (A whole resolution: a little less than the budget.)
        QVERIFY(uint64_t(info.width) * info.height > ZT_IMGFMT_PDF_OVERSIZE_PIXELS / 100 * 95);
        QCOMPARE(yDpi, xDpi);
        // The page's size in inches, from its pixels and its resolution.
        QVERIFY(qAbs(double(info.width) / xDpi - 7000.0 / 72) < 0.6);
        QCOMPARE(xDpi, uint32_t(qRound(72.0 * info.width / 7000)));
        QCOMPARE(info.width, info.height);
        ZtByte* d = nullptr;
        ZtBase_GetImageData(img, &d);
        auto grey = [&](uint32_t x, uint32_t y) { return int(d[size_t(y) * info.widthStep + 3 * x + 1]); };
        // The last column and row may be mostly past the page's edge.
        const uint32_t half = info.height / 2, last = info.width - 2, bottom = info.height - 2;
        for (uint32_t x : {0u, last / 3, last}) {
            QCOMPARE(grey(x, 0), 255);
            QCOMPARE(grey(x, half - 2), 255);
            QCOMPARE(grey(x, half + 2), 0);
            QCOMPARE(grey(x, bottom), 0);
        }
        QVERIFY2(grown <= 500, qPrintable(QString("peak grew by %1 MiB").arg(grown)));
    }
};

QTEST_GUILESS_MAIN(TestImgFmtHostile)
#include "tst_imgfmt_hostile.moc"
