#ifndef PDFLIMITPAGES_H
#define PDFLIMITPAGES_H

// PDF pages that cost a renderer far more than their few bytes suggest,
// each made here, small: images in the codes whose data the library's own
// check cannot hold against their size (fax, JBIG2, JPEG 2000), images that
// are sound but drawn without end, forms within forms, Flate within Flate,
// and JPEG data hidden behind a long run of zeros or coded in a bit a
// block. Every page is 200 x 200 points and draws its image over all of
// it; a document may carry a sound second page (a grey fill, 0.25) beside
// the costly one. Shared by the limit tests and the page benchmark; plain
// C++ and zlib.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "PdfBuilder.h"

namespace kvpdf {

constexpr double kPageSide = 200;
// The sound page's grey, as drawn (0.25 of white).
constexpr int kSoundPageGrey = 64;

// An image XObject: its dictionary's entries (without /Length) and data.
struct Image {
    std::string dict;
    std::string data;
};

// The document: page 1 draws `image` over the whole page `draws` times,
// page 2 (when `soundPage`) is a grey fill.
inline std::string imagePagePdf(const Image& image, int draws = 1, bool soundPage = false)
{
    Builder doc;
    const int im = doc.add(stream("/Type /XObject /Subtype /Image " + image.dict, image.data));
    const std::string draw = "q " + num(kPageSide) + " 0 0 " + num(kPageSide) + " 0 0 cm /Im0 Do Q\n";
    std::string content;
    for (int i = 0; i < draws; ++i)
        content += draw;
    doc.addPage(kPageSide, kPageSide, "<< /XObject << /Im0 " + Builder::ref(im) + " >> >>", content);
    if (soundPage)
        doc.addPage(kPageSide, kPageSide, "<< >>", "0.25 g 0 0 200 200 re f");
    return doc.pdf();
}

// "/Width w /Height h" and the rest of a grey image's entries.
inline std::string greyImageDict(uint32_t w, uint32_t h, int bits, const std::string& filter,
                                 bool inverted = false)
{
    return "/Width " + std::to_string(w) + " /Height " + std::to_string(h) + " /ColorSpace /DeviceGray " +
           "/BitsPerComponent " + std::to_string(bits) + " /Filter " + filter + (inverted ? " /Decode [1 0]" : "");
}

// ------------------------------------------------------------ Flate data

// A zlib stream written piece by piece: runs of zeros cost a block each of
// a megabyte's worth, coded once and repeated, so gigabytes of them take a
// few megabytes and a moment to write. Each piece is coded on its own (a
// full flush: nothing refers back past it).
class ZlibWriter {
public:
    void zeros(uint64_t count)
    {
        static const std::string block = rawDeflate(std::string(kBlock, '\0'));
        static const uLong blockAdler = adler32(adler32(0, nullptr, 0), zeroBuffer(), uInt(kBlock));
        for (; count >= kBlock; count -= kBlock) {
            m_raw += block;
            m_adler = adler32_combine(m_adler, blockAdler, z_off_t(kBlock));
        }
        if (count)
            bytes(std::string(size_t(count), '\0'));
    }
    void bytes(const std::string& data)
    {
        m_raw += rawDeflate(data);
        m_adler = adler32_combine(m_adler, adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                                                   uInt(data.size())),
                                  z_off_t(data.size()));
    }
    // The whole stream: header, the pieces, an empty last block and the
    // checksum.
    std::string finish() const
    {
        std::string out = "\x78\xda" + m_raw + std::string("\x03\x00", 2);
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((m_adler >> shift) & 0xff);
        return out;
    }

private:
    static constexpr size_t kBlock = 1u << 20;
    static const Bytef* zeroBuffer()
    {
        static const std::string zeros(kBlock, '\0');
        return reinterpret_cast<const Bytef*>(zeros.data());
    }
    // Raw deflate blocks of `data`, none of them the last, ending on a byte.
    static std::string rawDeflate(const std::string& data)
    {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef*>(&out[0]);
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        return out;
    }

    std::string m_raw;
    uLong m_adler = 1;
};

// `data` zlib-compressed at once.
inline std::string zlibOf(const std::string& data)
{
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), 9);
    out.resize(size);
    return out;
}

// ----------------------------------------------------------------- images

// A white `side` x `side` fax image (CCITT G4): every row is the row above
// it, one bit a row (`side` a multiple of 8).
inline Image g4Image(uint32_t side, bool inverted = false)
{
    const std::string eofb("\x00\x10\x01", 3);
    return {greyImageDict(side, side, 1, "/CCITTFaxDecode", inverted) + " /DecodeParms << /K -1 /Columns " +
                std::to_string(side) + " /Rows " + std::to_string(side) + " >>",
            std::string(side / 8, '\xff') + eofb};
}

// The arithmetic coder of JBIG2 (the MQ coder), coding side, over one
// context: all a white generic region needs.
class MqEncoder {
public:
    void encode(int bit)
    {
        const Row& row = kStates[m_state];
        m_a -= row.qe;
        if (bit == m_mps) {
            if (m_a & 0x8000) {
                m_c += row.qe;
                return;
            }
            if (m_a < row.qe)
                m_a = row.qe;
            else
                m_c += row.qe;
            m_state = row.nmps;
        } else {
            if (m_a < row.qe)
                m_c += row.qe;
            else
                m_a = row.qe;
            if (row.switchMps)
                m_mps = 1 - m_mps;
            m_state = row.nlps;
        }
        do {
            m_a <<= 1;
            m_c <<= 1;
            if (--m_ct == 0)
                byteOut();
        } while (!(m_a & 0x8000));
    }
    // The coded bytes, ending with the marker 0xff 0xac.
    std::string finish()
    {
        const uint32_t top = m_c + m_a;
        m_c |= 0xffff;
        if (m_c >= top)
            m_c -= 0x8000;
        m_c <<= m_ct;
        byteOut();
        m_c <<= m_ct;
        byteOut();
        if (uint8_t(m_out.back()) != 0xff)
            m_out += '\xff';
        m_out += '\xac';
        return m_out.substr(1); // (the byte before the first is no output)
    }

private:
    struct Row {
        uint16_t qe;
        uint8_t nmps, nlps, switchMps;
    };
    static constexpr Row kStates[47] = {
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
        {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
        {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
        {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
        {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
        {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
        {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
        {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};

    void put(uint32_t byte) { m_out += char(byte & 0xff); }
    void byteOut()
    {
        if (uint8_t(m_out.back()) == 0xff) {
            put(m_c >> 20);
            m_c &= 0xfffff;
            m_ct = 7;
            return;
        }
        if (m_c >= 0x8000000) { // a carry into the last byte
            m_out.back() = char(uint8_t(m_out.back()) + 1);
            if (uint8_t(m_out.back()) == 0xff) {
                m_c &= 0x7ffffff;
                put(m_c >> 20);
                m_c &= 0xfffff;
                m_ct = 7;
                return;
            }
        }
        put(m_c >> 19);
        m_c &= 0x7ffff;
        m_ct = 8;
    }

    uint32_t m_a = 0x8000, m_c = 0;
    int m_ct = 12;
    int m_state = 0, m_mps = 0;
    std::string m_out = std::string(1, '\0');
};

// A JBIG2 segment header and its data: segment `number` of `type`, of page 1.
inline std::string jbig2Segment(uint32_t number, uint8_t type, const std::string& data)
{
    std::string s;
    auto u32 = [&s](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            s += char((v >> shift) & 0xff);
    };
    u32(number);
    s += char(type);
    s += '\0'; // no segments referred to
    s += '\1'; // page 1
    u32(uint32_t(data.size()));
    return s + data;
}

// A white `side` x `side` JBIG2 image (embedded stream): a page of that
// size and one generic region over all of it, arithmetic-coded with typical
// prediction, so every row is "as the row above" and the whole region codes
// in a few bytes. The decoder still makes the page's bitmap and the
// region's, each a bit a pixel.
inline Image jbig2Image(uint32_t side, bool inverted = false)
{
    auto u32 = [](uint32_t v) {
        std::string b;
        for (int shift = 24; shift >= 0; shift -= 8)
            b += char((v >> shift) & 0xff);
        return b;
    };
    const std::string pageInfo = u32(side) + u32(side) + u32(0) + u32(0) + std::string(3, '\0');
    MqEncoder mq;
    // Typical prediction: the first row's bit switches "as the row above"
    // on (the row above the first is white), every other row's keeps it.
    for (uint32_t row = 0; row < side; ++row)
        mq.encode(row == 0 ? 1 : 0);
    // Region: size, at 0,0, combined by OR; template 0 with typical
    // prediction, and its usual adaptive pixels.
    const std::string region = u32(side) + u32(side) + u32(0) + u32(0) + std::string(1, '\0') + "\x08" +
                               std::string("\x03\xff\xfd\xff\x02\xfe\xfe\xfe", 8) + mq.finish();
    return {greyImageDict(side, side, 1, "/JBIG2Decode", inverted),
            jbig2Segment(0, 48, pageInfo) + jbig2Segment(1, 38, region)};
}

// A grey `side` x `side` JPEG 2000 image: a bare codestream of one tile and
// one component, no wavelet levels, and a single empty packet, so its data
// is a few dozen bytes whatever its size; the decoder still makes the
// tile's samples, four bytes each.
inline Image jpxImage(uint32_t side)
{
    auto u16 = [](uint32_t v) { return std::string{char((v >> 8) & 0xff), char(v & 0xff)}; };
    auto u32 = [&u16](uint32_t v) { return u16(v >> 16) + u16(v & 0xffff); };
    std::string j2k = "\xff\x4f"; // start of codestream
    // Image and tile size: one tile, one 8-bit unsigned component.
    j2k += "\xff\x51" + u16(41) + u16(0) + u32(side) + u32(side) + u32(0) + u32(0) + u32(side) + u32(side) + u32(0) +
           u32(0) + u16(1) + std::string("\x07\x01\x01", 3);
    // Coding style: one layer, no wavelet levels, 64 x 64 code blocks,
    // the reversible transform.
    j2k += "\xff\x52" + u16(12) + std::string("\x00\x00\x00\x01\x00\x00\x04\x04\x00\x01", 10);
    // Quantisation: none, two guard bits, the one band's exponent 8.
    j2k += "\xff\x5c" + u16(4) + std::string("\x40\x40", 2);
    const std::string packet(1, '\0'); // an empty packet
    j2k += "\xff\x90" + u16(10) + u16(0) + u32(12 + 2 + uint32_t(packet.size())) + std::string("\x00\x01", 2);
    j2k += "\xff\x93" + packet + "\xff\xd9";
    return {greyImageDict(side, side, 8, "/JPXDecode"), j2k};
}

// A grey `side` x `side` JPEG, progressive, of its DC scan alone, every
// block's difference coded in one bit: the coded data holds a bit for each
// block, as a whole page's must, yet a decoder keeps every block's
// coefficients (128 bytes each) until the scans end.
inline std::string dcOnlyJpeg(uint32_t side)
{
    auto u16 = [](uint32_t v) { return std::string{char((v >> 8) & 0xff), char(v & 0xff)}; };
    std::string jpg = "\xff\xd8";
    jpg += "\xff\xdb" + u16(67) + std::string(1, '\0') + std::string(64, '\x01'); // quantisation: all 1
    jpg += "\xff\xc2" + u16(11) + "\x08" + u16(side) + u16(side) + std::string("\x01\x01\x11\x00", 4);
    // The DC table: one code, "0", for a difference of nothing.
    jpg += "\xff\xc4" + u16(20) + std::string(1, '\0') + std::string(1, '\x01') + std::string(15, '\0') +
           std::string(1, '\0');
    jpg += "\xff\xda" + u16(8) + std::string("\x01\x01\x00\x00\x00\x00", 6);
    const uint64_t blocks = uint64_t((side + 7) / 8) * ((side + 7) / 8);
    jpg += std::string(size_t(blocks / 8), '\0');
    if (blocks % 8)
        jpg += char(0xff >> (blocks % 8)); // the last bits, padded with ones
    return jpg + "\xff\xd9";
}

// That JPEG as a grey image behind a Flate filter, as a stream of zeros
// compresses.
inline Image dcOnlyJpegImage(uint32_t side)
{
    return {greyImageDict(side, side, 8, "[/FlateDecode /DCTDecode]"), zlibOf(dcOnlyJpeg(side))};
}

// A small sound grey JPEG image (64 x 64, mid grey) behind `zeros` bytes of
// zeros, all Flate-compressed: the decoder skips to the start of the JPEG.
inline Image jpegAfterZerosImage(uint64_t zeros)
{
    ZlibWriter z;
    z.zeros(zeros);
    z.bytes(dcOnlyJpeg(64));
    return {greyImageDict(64, 64, 8, "[/FlateDecode /DCTDecode]"), z.finish()};
}

// A black grey `side` x `side` image whose rows (all zero) are
// Flate-compressed twice over.
inline Image flateInFlateImage(uint32_t side, bool inverted = false)
{
    ZlibWriter inner;
    inner.zeros(uint64_t(side) * side);
    return {greyImageDict(side, side, 8, "[/FlateDecode /FlateDecode]", inverted), zlibOf(inner.finish())};
}

// A sound `side` x `side` grey image: diagonal stripes, Flate-compressed.
inline Image stripesImage(uint32_t side)
{
    std::string rows(size_t(side) * side, '\0');
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            rows[size_t(y) * side + x] = char((x * 3 + y * 5) & 0xff);
    return {greyImageDict(side, side, 8, "/FlateDecode"), zlibOf(rows)};
}

// Forms `depth` deep, each drawing the next `fanOut` times; the last fills
// a square `fanOut` times. The page draws the first once.
inline std::string nestedFormsPdf(int depth, int fanOut, bool soundPage = false)
{
    Builder doc;
    const std::string box = "/Type /XObject /Subtype /Form /BBox [0 0 200 200]";
    std::string content;
    for (int i = 0; i < fanOut; ++i)
        content += "0 0 30 30 re f\n";
    int inner = doc.add(stream(box, content));
    for (int level = 1; level < depth; ++level) {
        content.clear();
        for (int i = 0; i < fanOut; ++i)
            content += "/F Do\n";
        inner = doc.add(stream(box + " /Resources << /XObject << /F " + Builder::ref(inner) + " >> >>", content));
    }
    doc.addPage(kPageSide, kPageSide, "<< /XObject << /F " + Builder::ref(inner) + " >> >>", "/F Do");
    if (soundPage)
        doc.addPage(kPageSide, kPageSide, "<< >>", "0.25 g 0 0 200 200 re f");
    return doc.pdf();
}

} // namespace kvpdf

#endif // PDFLIMITPAGES_H
