// JPEG files going into PDF and OFD documents with their bytes kept: which
// files qualify, that the document holds exactly the file's bytes, that any
// other file is coded again, and that the page looks the same either way.
#include <QtTest>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "ImgFmtTestSupport.h"

using kvtest::imageStreams;
using kvtest::zipEntry;

namespace {

// How a test JPEG is made.
enum class Make {
    Library,       // by the library's own writer, as cached pages are
    Sampling444,   // no chroma subsampling
    Restarts,      // restart markers every row of blocks
    Progressive,   // progressive coding
    Cmyk,          // four components
    AdobeRgb,      // three components marked as untransformed RGB
    TrailingBytes, // bytes after the end of image
    Truncated,     // the data cut short
    Flat,          // by the library's writer, a grey page of one value
};

// Pixels with edges and gradients (grey when comps is 1).
std::vector<uint8_t> pixels(int w, int h, int comps)
{
    std::vector<uint8_t> px(size_t(w) * h * comps);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < comps; ++c)
                px[(size_t(y) * w + x) * comps + c] =
                    uint8_t(((x / 32 + y / 24) % 2) ? 60 + c * 50 : (x * 200 / w + y * (c + 1) / 4) & 0xff);
    return px;
}

QByteArray encodeWithLibjpeg(Make make, int w, int h, int quality)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    const int comps = make == Make::Cmyk ? 4 : 3;
    c.input_components = comps;
    c.in_color_space = make == Make::Cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    if (make == Make::AdobeRgb)
        jpeg_set_colorspace(&c, JCS_RGB);
    jpeg_set_quality(&c, quality, TRUE);
    c.density_unit = 1;
    c.X_density = 150;
    c.Y_density = 150;
    if (make == Make::Sampling444)
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    if (make == Make::Restarts)
        c.restart_in_rows = 1;
    if (make == Make::Progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    const std::vector<uint8_t> px = pixels(w, h, comps);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(px.data() + size_t(c.next_scanline) * w * comps);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), int(size));
    free(out);
    return bytes;
}

// Where a marker (0xFF, code) first stands at or after `from`; -1 if nowhere.
int markerAt(const QByteArray& bytes, uint8_t code, int from = 2)
{
    for (int i = from; i + 1 < bytes.size(); ++i)
        if (uint8_t(bytes[i]) == 0xFF && uint8_t(bytes[i + 1]) == code)
            return i;
    return -1;
}

// Where the coded data starts: right after the start-of-scan segment.
int scanDataAt(const QByteArray& bytes)
{
    const int sos = markerAt(bytes, 0xDA);
    return sos < 0 ? -1 : sos + 2 + ((uint8_t(bytes[sos + 2]) << 8) | uint8_t(bytes[sos + 3]));
}

// How a good file is spoilt; every spoilt file still ends with its end of
// image marker, so its marker structure looks whole.
enum class Damage {
    None,
    CutShort,       // the coded data cut in the middle
    BadCodeAsEnd,   // one block's end-of-block code swapped for a code that
                    // is none; a decoder that reads a bad code as zero reads
                    // it as that same end, so the rest decodes as before
    Taller,         // the header claims twice the rows the data has
    HeaderOnly,     // no coded data at all
    BadCodes,       // a run of one bits, which is no Huffman code
    RestartsSwapped // the first two restart markers trade places
};

// The coded data of a grey page whose every block codes, in the standard
// tables, as a zero DC difference ("00") and an end of block ("1010"); block
// `bad` (if any) has seventeen one bits in place of its end of block, which
// no code of at most sixteen bits matches. Padded with one bits, stuffed.
QByteArray flatScan(int blocks, int bad)
{
    QByteArray out;
    uint32_t acc = 0;
    int n = 0;
    auto put = [&](uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc = (acc << 1) | ((bits >> i) & 1u);
            if (++n < 8)
                continue;
            out += char(acc);
            if (acc == 0xFF)
                out += '\0';
            acc = 0;
            n = 0;
        }
    };
    for (int b = 0; b < blocks; ++b) {
        put(0x0, 2);
        if (b == bad)
            put(0x1FFFF, 17);
        else
            put(0xA, 4);
    }
    if (n)
        put(0xFF, 8 - n);
    return out;
}

QByteArray damaged(QByteArray bytes, Damage damage)
{
    const int data = scanDataAt(bytes);
    const int middle = data + (bytes.size() - data) / 2;
    const QByteArray eoi("\xFF\xD9", 2);
    switch (damage) {
    case Damage::None:
        break;
    case Damage::CutShort: {
        QByteArray cut = bytes.left(middle);
        while (uint8_t(cut.back()) == 0xFF)
            cut.chop(1);
        return cut + eoi;
    }
    case Damage::Taller: {
        const int sof = markerAt(bytes, 0xC0);
        const int rows = ((uint8_t(bytes[sof + 5]) << 8) | uint8_t(bytes[sof + 6])) * 2;
        bytes[sof + 5] = char(rows >> 8);
        bytes[sof + 6] = char(rows & 0xFF);
        break;
    }
    case Damage::BadCodeAsEnd: {
        const int sof = markerAt(bytes, 0xC0);
        const int h = (uint8_t(bytes[sof + 5]) << 8) | uint8_t(bytes[sof + 6]);
        const int w = (uint8_t(bytes[sof + 7]) << 8) | uint8_t(bytes[sof + 8]);
        const int blocks = ((w + 7) / 8) * ((h + 7) / 8);
        if (bytes.mid(data, bytes.size() - 2 - data) != flatScan(blocks, -1))
            return QByteArray(); // not the flat page
        // Early in the page: thousands of bytes of data still follow.
        return bytes.left(data) + flatScan(blocks, 8) + eoi;
    }
    case Damage::HeaderOnly:
        return bytes.left(data) + eoi;
    case Damage::BadCodes: {
        int at = middle;
        while (uint8_t(bytes[at - 1]) == 0xFF)
            ++at;
        for (int i = 0; i < 16; i += 2) {
            bytes[at + i] = char(0xFF);
            bytes[at + i + 1] = 0;
        }
        break;
    }
    case Damage::RestartsSwapped: {
        const int first = markerAt(bytes, 0xD0, data);
        const int second = markerAt(bytes, 0xD1, data);
        bytes[first + 1] = char(0xD1);
        bytes[second + 1] = char(0xD0);
        break;
    }
    }
    return bytes;
}

} // namespace

class TestImgFmtKeep : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

    // Writes the test JPEG for a row.
    QString makeJpeg(Make make, uint32_t type, int quality)
    {
        const QString file = path("page.jpg");
        if (make == Make::Library || make == Make::Flat) {
            // The flat page: mid-grey, and large enough that libjpeg takes
            // most of its blocks with a long stretch of data at hand.
            const bool flat = make == Make::Flat;
            const uint32_t w = flat ? 512 : 301, h = flat ? 512 : 203;
            if (flat)
                type = ZT_IMAGE_TYPE_GRAY;
            ZtImage img = nullptr;
            ZtBase_CreateImage(w, h, type, ZT_IMAGE_ORIGIN_TOP, &img);
            ImagePtr hold(img);
            ZtByte* d = nullptr;
            ZtImageInfo info{};
            ZtBase_GetImageData(img, &d);
            ZtBase_GetImageInfo(img, &info);
            const int comps = type == ZT_IMAGE_TYPE_GRAY ? 1 : 3;
            const std::vector<uint8_t> px = flat ? std::vector<uint8_t>(size_t(w) * h, 128) : pixels(w, h, comps);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(d + size_t(y) * info.widthStep, px.data() + size_t(y) * w * comps, w * comps);
            ZtBase_SetImageDpi(img, 150, 150);
            const ZtImgFmtSaveInfo save{uint32_t(quality), 0, 0};
            return ZtImgFmt_SaveImage(img, 0, &save, file.toUtf8().constData()) == ZT_RESULT_OK ? file : QString();
        }
        QByteArray bytes = encodeWithLibjpeg(make, 301, 203, quality);
        if (make == Make::TrailingBytes)
            bytes += "trailing";
        if (make == Make::Truncated)
            bytes.chop(bytes.size() / 3);
        return writeAll(file, bytes) ? file : QString();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void documentHoldsTheFile_data()
    {
        QTest::addColumn<int>("make");
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("fileQuality");
        QTest::addColumn<int>("exportQuality");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("kept");
        const struct {
            const char* name;
            Make make;
            uint32_t type;
            int fileQuality, exportQuality;
            bool kept;
        } rows[] = {
            {"colour at the export's quality", Make::Library, ZT_IMAGE_TYPE_RGB, 80, 80, true},
            {"grey at the export's quality", Make::Library, ZT_IMAGE_TYPE_GRAY, 85, 85, true},
            {"colour at another quality", Make::Library, ZT_IMAGE_TYPE_RGB, 90, 80, false},
            {"grey at another quality", Make::Library, ZT_IMAGE_TYPE_GRAY, 60, 85, false},
            {"quality 0 is the lowest on both sides", Make::Library, ZT_IMAGE_TYPE_RGB, 0, 1, true},
            {"no chroma subsampling", Make::Sampling444, ZT_IMAGE_TYPE_RGB, 80, 80, true},
            {"restart markers", Make::Restarts, ZT_IMAGE_TYPE_RGB, 80, 80, true},
            {"progressive", Make::Progressive, ZT_IMAGE_TYPE_RGB, 80, 80, false},
            {"CMYK colour mode", Make::Cmyk, ZT_IMAGE_TYPE_RGB, 80, 80, false},
            {"untransformed RGB colour mode", Make::AdobeRgb, ZT_IMAGE_TYPE_RGB, 80, 80, false},
            {"bytes after the end of image", Make::TrailingBytes, ZT_IMAGE_TYPE_RGB, 80, 80, false},
        };
        for (const auto& r : rows)
            for (const char* ext : {"pdf", "ofd"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(r.name, ext)))
                    << int(r.make) << uint(r.type) << r.fileQuality << r.exportQuality << QString(ext) << r.kept;
    }
    void documentHoldsTheFile()
    {
        QFETCH(int, make);
        QFETCH(uint, type);
        QFETCH(int, fileQuality);
        QFETCH(int, exportQuality);
        QFETCH(QString, ext);
        QFETCH(bool, kept);
        const QString jpeg = makeJpeg(Make(make), type, fileQuality);
        QVERIFY(!jpeg.isEmpty());
        const QByteArray fileBytes = readAll(jpeg);
        const QByteArray jpegName = jpeg.toUtf8();
        const ZtImgFmtSaveInfo save{uint32_t(exportQuality), 0, 0};
        const uint32_t fmt = ext == "pdf" ? ZT_IMGFMT_TYPE_PDF : ZT_IMGFMT_TYPE_OFD;

        // Asked ahead, without a writer, the answer is the writer's own.
        uint32_t keeps = 9;
        QCOMPARE(ZtImgFmt_WriterKeepsFile(fmt, jpegName.constData(), &save, &keeps), ZT_RESULT_OK);
        QCOMPARE(keeps, kept ? 1u : 0u);

        const QString doc = path("doc." + ext);
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(doc.toUtf8().constData(), 0, &w), ZT_RESULT_OK);
        uint32_t wasKept = 9;
        QCOMPARE(ZtImgFmt_SaveFileToWriter(w, jpegName.constData(), 0, &save, &wasKept), ZT_RESULT_OK);
        QCOMPARE(wasKept, kept ? 1u : 0u);
        QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_OK);

        const QByteArray stored = ext == "pdf" ? imageStreams(readAll(doc)).value(0)
                                               : zipEntry(doc, "Doc_0/Res/Image_0.jpg");
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored == fileBytes, kept);

        // The page reads back as the file's own pixels (kept) or close to
        // them (coded again), at the file's size and resolution either way.
        ZtImage decoded = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(jpegName.constData(), 0, nullptr, ZT_IMAGE_TYPE_RGB, 1, &decoded), ZT_RESULT_OK);
        ImagePtr want(decoded);
        uint32_t fileDpi = 0, unused = 0;
        ZtBase_GetImageDpi(decoded, &fileDpi, &unused);
        if (fileDpi == 0) // no density: documents size such a page as 200 dpi
            fileDpi = ZT_IMGFMT_PDF_RENDER_DPI;
        ZtImage page = nullptr;
        if (ext == "pdf") {
            ZtPdfReader pdf = nullptr;
            const float scale = float(fileDpi) / 72.0f;
            QCOMPARE(ZtImgFmt_OpenPdfReader(doc.toUtf8().constData(), &pdf), ZT_RESULT_OK);
            QCOMPARE(ZtImgFmt_LoadImageFromPdfReader(pdf, 0, scale, scale, ZT_IMAGE_TYPE_RGB, 1, &page), ZT_RESULT_OK);
            ZtImgFmt_ClosePdfReader(pdf);
        } else {
            ZtImgFmtReader r = nullptr;
            QCOMPARE(ZtImgFmt_OpenImageReader(doc.toUtf8().constData(), 0, &r), ZT_RESULT_OK);
            QCOMPARE(ZtImgFmt_LoadImageFromReader(r, 0, nullptr, ZT_IMAGE_TYPE_RGB, 1, &page), ZT_RESULT_OK);
            ZtImgFmt_CloseImageReader(r);
        }
        ImagePtr got(page);
        uint32_t xDpi = 0, yDpi = 0;
        ZtBase_GetImageDpi(page, &xDpi, &yDpi);
        QCOMPARE(xDpi, fileDpi);
        double mean = 0;
        int diff = -1;
        compare(want.get(), got.get(), &mean, &diff);
        if (kept)
            QCOMPARE(diff, 0);
        else
            QVERIFY2(diff > 0 && mean < 6, qPrintable(QString("max %1, mean %2").arg(diff).arg(mean)));
    }

    // A file whose coded data does not decode whole is never kept: it goes
    // the way of any other page, coded again or refused exactly as the
    // reader takes it.
    void damagedFileIsNeverKept_data()
    {
        QTest::addColumn<int>("make");
        QTest::addColumn<int>("damage");
        QTest::addColumn<int>("readerResult");
        QTest::addColumn<QString>("ext");
        const struct {
            const char* name;
            Make make;
            Damage damage;
            ZtResult reader;
        } rows[] = {
            {"intact", Make::Library, Damage::None, ZT_RESULT_OK},
            {"intact, restart markers", Make::Restarts, Damage::None, ZT_RESULT_OK},
            {"intact, one grey", Make::Flat, Damage::None, ZT_RESULT_OK},
            {"cut short", Make::Library, Damage::CutShort, ZT_RESULT_CORRUPT},
            {"header taller than the data", Make::Library, Damage::Taller, ZT_RESULT_CORRUPT},
            {"header only", Make::Library, Damage::HeaderOnly, ZT_RESULT_CORRUPT},
            {"bad codes", Make::Library, Damage::BadCodes, ZT_RESULT_CORRUPT},
            // The reader, fed the whole file at once, lets it pass.
            {"one bad code read as an end of block", Make::Flat, Damage::BadCodeAsEnd, ZT_RESULT_OK},
            {"restarts out of order", Make::Restarts, Damage::RestartsSwapped, ZT_RESULT_CORRUPT},
        };
        for (const auto& r : rows)
            for (const char* ext : {"pdf", "ofd"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(r.name, ext)))
                    << int(r.make) << int(r.damage) << int(r.reader) << QString(ext);
    }
    void damagedFileIsNeverKept()
    {
        QFETCH(int, make);
        QFETCH(int, damage);
        QFETCH(int, readerResult);
        QFETCH(QString, ext);
        const QString good = makeJpeg(Make(make), ZT_IMAGE_TYPE_RGB, 80);
        QVERIFY(!good.isEmpty());
        const QByteArray bytes = damaged(readAll(good), Damage(damage));
        QVERIFY(!bytes.isEmpty());
        const QString jpeg = path("damaged.jpg");
        QVERIFY(writeAll(jpeg, bytes));
        const QByteArray name = jpeg.toUtf8();
        const bool intact = Damage(damage) == Damage::None;

        ZtImage read = nullptr;
        QCOMPARE(int(ZtImgFmt_LoadImage(name.constData(), 0, nullptr, ZT_IMAGE_TYPE_RGB, 1, &read)), readerResult);
        ZtBase_DestroyImage(read);

        const ZtImgFmtSaveInfo save{80, 0, 0};
        const uint32_t fmt = ext == "pdf" ? ZT_IMGFMT_TYPE_PDF : ZT_IMGFMT_TYPE_OFD;
        uint32_t keeps = 9;
        ZtImgFmt_WriterKeepsFile(fmt, name.constData(), &save, &keeps);
        QCOMPARE(keeps, intact ? 1u : 0u);

        const QString doc = path("damaged." + ext);
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(doc.toUtf8().constData(), 0, &w), ZT_RESULT_OK);
        uint32_t kept = 9;
        QCOMPARE(int(ZtImgFmt_SaveFileToWriter(w, name.constData(), 0, &save, &kept)), readerResult);
        QCOMPARE(kept, intact ? 1u : 0u);
        const ZtResult closed = ZtImgFmt_CloseImageWriter(w);
        if (readerResult != ZT_RESULT_OK) {
            QCOMPARE(closed, ZT_RESULT_BAD_STATE); // no page: no file
            return;
        }
        QCOMPARE(closed, ZT_RESULT_OK);
        const QByteArray stored = ext == "pdf" ? imageStreams(readAll(doc)).value(0)
                                               : zipEntry(doc, "Doc_0/Res/Image_0.jpg");
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored == bytes, intact);
    }

    // A file that is no readable page is not appended, kept or not.
    void unreadableFileAppendsNothing()
    {
        const QString jpeg = makeJpeg(Make::Truncated, ZT_IMAGE_TYPE_RGB, 80);
        const QByteArray name = jpeg.toUtf8();
        const ZtImgFmtSaveInfo save{80, 0, 0};
        uint32_t keeps = 9;
        ZtImgFmt_WriterKeepsFile(ZT_IMGFMT_TYPE_PDF, name.constData(), &save, &keeps);
        QCOMPARE(keeps, 0u);
        const QString doc = path("broken.pdf");
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(doc.toUtf8().constData(), 0, &w), ZT_RESULT_OK);
        uint32_t kept = 9;
        QVERIFY(ZtImgFmt_SaveFileToWriter(w, name.constData(), 0, &save, &kept) != ZT_RESULT_OK);
        QCOMPARE(kept, 0u);
        const QByteArray missing = path("missing.jpg").toUtf8();
        QCOMPARE(ZtImgFmt_SaveFileToWriter(w, missing.constData(), 0, &save, &kept), ZT_RESULT_NOT_FOUND);
        // The writer goes on: a good page after the bad ones makes the file.
        const QString good = makeJpeg(Make::Library, ZT_IMAGE_TYPE_RGB, 80);
        QCOMPARE(ZtImgFmt_SaveFileToWriter(w, good.toUtf8().constData(), 0, &save, &kept), ZT_RESULT_OK);
        QCOMPARE(kept, 1u);
        QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_OK);
        QCOMPARE(imageStreams(readAll(doc)).size(), 1);
    }

    // Kept and coded pages mixed, on a writer coding in the background:
    // every page lands in its place.
    void keptAndCodedPagesKeepTheirOrder()
    {
        const QString same = makeJpeg(Make::Library, ZT_IMAGE_TYPE_RGB, 80);
        QVERIFY(QFile::rename(same, path("same.jpg")));
        const QString other = makeJpeg(Make::Library, ZT_IMAGE_TYPE_GRAY, 95);
        QVERIFY(QFile::rename(other, path("other.jpg")));
        const QByteArray sameBytes = readAll(path("same.jpg"));
        const ZtImgFmtSaveInfo save{80, 0, 0};
        const QString doc = path("mixed.pdf");
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(doc.toUtf8().constData(), 0, &w), ZT_RESULT_OK);
        const bool pattern[] = {false, true, false, false, true, true, false, true, false, false, false, true};
        for (bool keep : pattern) {
            const QByteArray name = path(keep ? "same.jpg" : "other.jpg").toUtf8();
            uint32_t kept = 9;
            QCOMPARE(ZtImgFmt_SaveFileToWriter(w, name.constData(), 0, &save, &kept), ZT_RESULT_OK);
            QCOMPARE(kept, keep ? 1u : 0u);
        }
        QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_OK);
        const QByteArray pdf = readAll(doc);
        const QList<QByteArray> streams = imageStreams(pdf);
        QCOMPARE(streams.size(), int(sizeof pattern));
        for (int i = 0; i < streams.size(); ++i)
            QCOMPARE(streams[i] == sameBytes, pattern[i]);
    }

    // Pages handed over to the writer (no copy) land in their places among
    // kept files, coded as a copied page would be; a writer that is not
    // there still frees the page it was handed.
    void takenPagesKeepTheirOrder_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("pdf") << "pdf";
        QTest::newRow("ofd") << "ofd";
        QTest::newRow("tif") << "tif";
    }
    void takenPagesKeepTheirOrder()
    {
        QFETCH(QString, ext);
        const QString jpeg = makeJpeg(Make::Library, ZT_IMAGE_TYPE_RGB, 80);
        const ZtImgFmtSaveInfo save{80, 0, 0};
        const QString doc = path("taken." + ext);
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(doc.toUtf8().constData(), 0, &w), ZT_RESULT_OK);
        const uint32_t widths[] = {120, 0, 140, 160, 0};
        for (uint32_t width : widths) {
            if (width == 0) {
                QCOMPARE(ZtImgFmt_SaveFileToWriter(w, jpeg.toUtf8().constData(), 0, &save, nullptr), ZT_RESULT_OK);
                continue;
            }
            ZtImage img = nullptr;
            QCOMPARE(ZtBase_CreateImage(width, 90, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &img), ZT_RESULT_OK);
            ZtBase_SetImageDpi(img, 150, 150);
            QCOMPARE(ZtImgFmt_TakeImageToWriter(w, img, &save), ZT_RESULT_OK);
        }
        QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_OK);
        ZtImage orphan = nullptr;
        ZtBase_CreateImage(10, 10, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_ORIGIN_TOP, &orphan);
        QCOMPARE(ZtImgFmt_TakeImageToWriter(nullptr, orphan, &save), ZT_RESULT_INVALID_ARG);

        ZtImgFmtReader r = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(doc.toUtf8().constData(), 0, &r), ZT_RESULT_OK);
        uint32_t count = 0;
        ZtImgFmt_GetImagePageCount(r, &count);
        QCOMPARE(count, 5u);
        for (uint32_t i = 0; i < count; ++i) {
            ZtImgFmtLoadInfo info{};
            ZtImage page = nullptr;
            QCOMPARE(ZtImgFmt_LoadImageFromReader(r, i, &info, 0, 1, &page), ZT_RESULT_OK);
            ZtBase_DestroyImage(page);
            const uint32_t want = widths[i] ? widths[i] : 301;
            // PDF pages render back at 200 dpi: 150-dpi pages come larger.
            QCOMPARE(info.width, ext == "pdf" ? (want * 200 + 149) / 150 : want);
        }
        ZtImgFmt_CloseImageReader(r);
    }

    // Only PDF and OFD keep bytes, and only of a JPEG file's one page.
    void otherWritersAndPagesCodeAgain()
    {
        const QString jpeg = makeJpeg(Make::Library, ZT_IMAGE_TYPE_RGB, 80);
        const QByteArray name = jpeg.toUtf8();
        const ZtImgFmtSaveInfo save{80, 0, 0};
        uint32_t keeps = 9;
        QCOMPARE(ZtImgFmt_WriterKeepsFile(ZT_IMGFMT_TYPE_TIFF, name.constData(), &save, &keeps), ZT_RESULT_OK);
        QCOMPARE(keeps, 0u);
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(path("doc.tif").toUtf8().constData(), 0, &w), ZT_RESULT_OK);
        uint32_t kept = 9;
        QCOMPARE(ZtImgFmt_SaveFileToWriter(w, name.constData(), 0, &save, &kept), ZT_RESULT_OK);
        QCOMPARE(kept, 0u);
        QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_OK);

        // The same bytes under another name are not a JPEG file.
        QVERIFY(QFile::copy(jpeg, path("page.bin")));
        QCOMPARE(ZtImgFmt_WriterKeepsFile(ZT_IMGFMT_TYPE_PDF, path("page.bin").toUtf8().constData(), &save, &keeps),
                 ZT_RESULT_OK);
        QCOMPARE(keeps, 0u);

        QCOMPARE(ZtImgFmt_OpenImageWriter(path("doc.pdf").toUtf8().constData(), 0, &w), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_SaveFileToWriter(w, name.constData(), 1, &save, &kept), ZT_RESULT_INVALID_ARG);
        QCOMPARE(ZtImgFmt_SaveFileToWriter(nullptr, name.constData(), 0, &save, &kept), ZT_RESULT_INVALID_ARG);
        QCOMPARE(ZtImgFmt_SaveFileToWriter(w, nullptr, 0, &save, &kept), ZT_RESULT_INVALID_ARG);
        ZtImgFmt_CloseImageWriter(w);
    }
};

QTEST_GUILESS_MAIN(TestImgFmtKeep)
#include "tst_imgfmt_keep.moc"
