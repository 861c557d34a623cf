// Round trips through every format, TIFF compression per page, PDF page
// size, and damaged files.
#include <QtTest>

#include <cmath>
#include <cstring>
#include <atomic>
#include <functional>
#include <thread>
#include <csignal>
#include <tiffio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSizeLimit.h"
#include "ImgFmtTestSupport.h"
#include "LongNames.h"
#include "PageFiles.h"
#include "SharedFolderLink.h"
#include "TerminalCapture.h"
#include "TiffBytes.h"

namespace {

// A page with structure every coder must keep: gradients, edges and a
// per-page seed so pages of one file differ.
ImagePtr makePage(uint32_t type, uint32_t w, uint32_t h, uint32_t dpi, uint32_t seed)
{
    ZtImage img = nullptr;
    if (ZtBase_CreateImage(w, h, type, ZT_IMAGE_ORIGIN_TOP, &img) != ZT_RESULT_OK)
        return nullptr;
    ZtImageInfo info{};
    ZtByte* d = nullptr;
    ZtBase_GetImageInfo(img, &info);
    ZtBase_GetImageData(img, &d);
    for (uint32_t y = 0; y < h; ++y) {
        ZtByte* row = d + size_t(y) * info.widthStep;
        for (uint32_t x = 0; x < w; ++x) {
            // Smooth areas with a few hard edges: what scanned pages look like.
            const uint8_t v = uint8_t((x * 255 / (w - 1) + seed * 40) & 0xff);
            const bool block = ((x / 16 + y / 16 + seed) % 3) == 0;
            switch (type) {
            case ZT_IMAGE_TYPE_BW:
                if (block ^ ((x + y * 3 + seed) % 7 == 0))
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                break;
            case ZT_IMAGE_TYPE_GRAY: row[x] = block ? uint8_t(255 - v / 2) : v; break;
            case ZT_IMAGE_TYPE_RGB:
                row[3 * x] = v;
                row[3 * x + 1] = uint8_t(y * 255 / (h - 1));
                row[3 * x + 2] = block ? 200 : 40;
                break;
            default:
                row[4 * x] = v;
                row[4 * x + 1] = uint8_t(y * 255 / (h - 1));
                row[4 * x + 2] = block ? 200 : 40;
                row[4 * x + 3] = uint8_t(128 + (x % 2) * 127);
                break;
            }
        }
    }
    ZtBase_SetImageDpi(img, dpi, dpi);
    return ImagePtr(img);
}

// A file the writer produced: the same kind of file as `model`, the same size
// give or take a time stamp.
bool written(const QString& path, const QString& model)
{
    const QByteArray a = readAll(path);
    const QByteArray b = readAll(model);
    return a.size() > 16 && a.left(4) == b.left(4) && std::abs(a.size() - b.size()) < 64;
}

enum Fidelity { Exact, Close, Rendered };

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

// A TIFF written by the library: one page of each type, `compression` for
// all of them.
QByteArray writtenTiff(const QString& file, const std::vector<uint32_t>& types, uint32_t compression)
{
    const ZtImgFmtSaveInfo info{80, compression, 80};
    const bool ok = kvtest::writePagesMadeBy(file, int(types.size()), [&](int i) {
        return makePage(types[size_t(i)], 300, 200, 200, uint32_t(i)).release();
    }, &info);
    return ok ? readAll(file) : QByteArray();
}

// The fields of the next page written to `t`: 8-bit grey, `compression`,
// in one strip.
void setGreyPage(TIFF* t, uint32_t width, uint32_t height, uint16_t compression)
{
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
}

// An 8 x 2 grey PackBits page whose first row's run repeats its byte ten
// times: two bytes more than the row holds.
QByteArray packBitsRunPastItsRow(const QString& file)
{
    TIFF* t = TIFFOpen(file.toUtf8().constData(), "w");
    if (!t)
        return QByteArray();
    setGreyPage(t, 8, 2, COMPRESSION_PACKBITS);
    char strip[] = {char(-9), 7, char(-7), 5}; // 10 x 7, then 8 x 5
    const bool ok = TIFFWriteRawStrip(t, 0, strip, sizeof strip) == tmsize_t(sizeof strip);
    TIFFClose(t);
    return ok ? readAll(file) : QByteArray();
}

// Two grey pages with what scanners' files often carry: a private tag no
// reader knows, and a software name whose null byte is missing.
QByteArray scannerTags(const QString& file)
{
    static const TIFFFieldInfo privateTag[] = {
        {65000, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("ScannerPrivate")}};
    TIFF* t = TIFFOpen(file.toUtf8().constData(), "w");
    if (!t)
        return QByteArray();
    TIFFMergeFieldInfo(t, privateTag, 1);
    std::vector<uint8_t> row(64);
    for (int page = 0; page < 2; ++page) {
        setGreyPage(t, 64, 48, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_SOFTWARE, "KV scanner firmware 1.0");
        TIFFSetField(t, 65000, "calibration 7");
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 0; x < 64; ++x)
                row[x] = uint8_t(x * 4 + y + page);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    QByteArray bytes = readAll(file);
    const QByteArray name("KV scanner firmware 1.0\0", 24);
    return bytes.count(name) == 2 ? bytes.replace(name, "KV scanner firmware 1.0!") : QByteArray();
}

} // namespace

class TestImgFmt : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        usePrivateHome(m_dir);
    }

    void formatFromName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("type");
        QTest::newRow("jpg") << "a/b.jpg" << ZT_IMGFMT_TYPE_JPEG;
        QTest::newRow("JPEG upper") << "B.JPEG" << ZT_IMGFMT_TYPE_JPEG;
        QTest::newRow("png") << "x.Png" << ZT_IMGFMT_TYPE_PNG;
        QTest::newRow("bmp") << "x.bmp" << ZT_IMGFMT_TYPE_BMP;
        QTest::newRow("tif") << "x.tif" << ZT_IMGFMT_TYPE_TIFF;
        QTest::newRow("tiff") << "x.TIFF" << ZT_IMGFMT_TYPE_TIFF;
        QTest::newRow("gif") << "x.gif" << ZT_IMGFMT_TYPE_GIF;
        QTest::newRow("pdf") << "x.PDF" << ZT_IMGFMT_TYPE_PDF;
        QTest::newRow("ofd") << "x.ofd" << ZT_IMGFMT_TYPE_OFD;
        QTest::newRow("other") << "x.txt" << ZT_IMGFMT_TYPE_UNKNOWN;
        QTest::newRow("no suffix") << "jpg" << ZT_IMGFMT_TYPE_UNKNOWN;
        QTest::newRow("dot in folder") << "dir.jpg/file" << ZT_IMGFMT_TYPE_UNKNOWN;
        QTest::newRow("suffix only in middle") << "x.jpg.bak" << ZT_IMGFMT_TYPE_UNKNOWN;
    }
    void formatFromName()
    {
        QFETCH(QString, name);
        QFETCH(uint, type);
        uint32_t got = 99;
        const ZtResult r = ZtImgFmt_GetImgFmtTypeFromFileName(name.toUtf8().constData(), &got);
        QCOMPARE(got, uint32_t(type));
        QCOMPARE(r == ZT_RESULT_OK, type != ZT_IMGFMT_TYPE_UNKNOWN);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("pages");
        QTest::addColumn<uint>("readType"); // type the page comes back as
        QTest::addColumn<int>("fidelity");
        QTest::addColumn<bool>("keepsDpi");

        struct Row {
            const char* ext;
            bool multi;
            bool keepsDpi;
            // read type and fidelity per source type BW, GRAY, RGB, RGBA
            uint32_t readType[4];
            int fidelity[4];
        };
        const uint32_t BW = ZT_IMAGE_TYPE_BW, G = ZT_IMAGE_TYPE_GRAY, C = ZT_IMAGE_TYPE_RGB, A = ZT_IMAGE_TYPE_RGBA;
        const Row rows[] = {
            {"jpg", false, true, {G, G, C, C}, {Close, Close, Close, Close}},
            {"png", false, true, {BW, G, C, A}, {Exact, Exact, Exact, Exact}},
            {"bmp", false, true, {BW, G, C, A}, {Exact, Exact, Exact, Exact}},
            {"tif", true, true, {BW, G, C, A}, {Exact, Exact, Exact, Exact}},
            {"gif", true, false, {BW, G, C, C}, {Exact, Exact, Close, Close}},
            {"pdf", true, true, {C, C, C, C}, {Rendered, Rendered, Rendered, Rendered}},
            {"ofd", true, true, {BW, G, C, C}, {Exact, Close, Close, Close}},
        };
        const uint32_t types[4] = {BW, G, C, A};
        const char* typeNames[4] = {"bw", "grey", "rgb", "rgba"};
        for (const Row& row : rows) {
            for (int t = 0; t < 4; ++t) {
                for (int pages : {1, 3}) {
                    if (pages > 1 && !row.multi)
                        continue;
                    QTest::newRow(qPrintable(QString("%1 %2 x%3").arg(row.ext, typeNames[t]).arg(pages)))
                        << row.ext << types[t] << pages << row.readType[t] << row.fidelity[t] << row.keepsDpi;
                }
            }
        }
    }
    void roundTrip()
    {
        QFETCH(QString, ext);
        QFETCH(uint, type);
        QFETCH(int, pages);
        QFETCH(uint, readType);
        QFETCH(int, fidelity);
        QFETCH(bool, keepsDpi);

        // 200 dpi, so a PDF page renders back at its own pixel size.
        const uint32_t w = 203, h = 118, dpi = 200;
        std::vector<ImagePtr> src;
        for (int i = 0; i < pages; ++i)
            src.push_back(makePage(type, w, h, dpi, uint32_t(i)));
        const QString file = path(QString("rt_%1_%2_%3.%4").arg(type).arg(pages).arg(QTest::currentDataTag()).arg(ext))
                                 .replace(' ', '_');
        const QByteArray name = file.toUtf8();
        ZtImgFmtSaveInfo save{95, ZT_IMGFMT_TIFF_COMPRESSION_LZW, 90};
        if (pages == 1) {
            QCOMPARE(ZtImgFmt_SaveImage(src[0].get(), 0, &save, name.constData()), ZT_RESULT_OK);
        } else {
            ZtImgFmtWriter writer = nullptr;
            QCOMPARE(ZtImgFmt_OpenImageWriter(name.constData(), 0, &writer), ZT_RESULT_OK);
            QVERIFY(writer);
            QVERIFY(!QFile::exists(file)); // appears only when finished
            for (auto& p : src) {
                // The writer keeps nothing of the image: destroy it at once.
                ImagePtr copy;
                ZtImage c = nullptr;
                ZtBase_CloneImage(p.get(), 0, ZT_IMAGE_ORIGIN_TOP, &c);
                copy.reset(c);
                QCOMPARE(ZtImgFmt_SaveImageToWriter(writer, copy.get(), &save), ZT_RESULT_OK);
                copy.reset();
            }
            QCOMPARE(ZtImgFmt_CloseImageWriter(writer), ZT_RESULT_OK);
        }
        QVERIFY(QFile::exists(file));
        QCOMPARE(QDir(m_dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);

        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(name.constData(), 0, &reader), ZT_RESULT_OK);
        uint32_t count = 0;
        QCOMPARE(ZtImgFmt_GetImagePageCount(reader, &count), ZT_RESULT_OK);
        QCOMPARE(count, uint32_t(pages));
        for (int i = 0; i < pages; ++i) {
            ZtImage got = nullptr;
            ZtImgFmtLoadInfo li{};
            QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, uint32_t(i), &li, 0, ZT_IMAGE_ORIGIN_TOP, &got), ZT_RESULT_OK);
            ImagePtr page(got);
            QCOMPARE(li.pageCount, uint32_t(pages));
            const ZtImageInfo gi = infoOf(got);
            QCOMPARE(gi.type, uint32_t(readType));
            uint32_t xd = 0, yd = 0;
            ZtBase_GetImageDpi(got, &xd, &yd);
            if (keepsDpi) {
                QCOMPARE(xd, dpi);
                QCOMPARE(yd, dpi);
            }
            double mean = 0;
            int worst = 0;
            compare(src[size_t(i)].get(), got, &mean, &worst);
            if (QTest::currentTestFailed())
                return;
            if (fidelity == Exact)
                QCOMPARE(worst, 0);
            else if (fidelity == Close)
                QVERIFY2(mean < 6.0, qPrintable(QString("mean difference %1").arg(mean)));
            else // rendered pages are resampled at edges
                QVERIFY2(mean < 12.0, qPrintable(QString("mean difference %1").arg(mean)));
        }
        // An index past the end is refused.
        ZtImage none = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, uint32_t(pages), nullptr, 0, 1, &none), ZT_RESULT_INVALID_ARG);
        QVERIFY(!none);
        ZtImgFmt_CloseImageReader(reader);
    }

    // One-shot load converts to the type asked for (thumbnails want RGB).
    void loadConverts()
    {
        ImagePtr bw = makePage(ZT_IMAGE_TYPE_BW, 64, 40, 300, 1);
        const QByteArray file = path("convert.bmp").toUtf8();
        QCOMPARE(ZtImgFmt_SaveImage(bw.get(), 0, nullptr, file.constData()), ZT_RESULT_OK);
        ZtImage rgb = nullptr;
        ZtImgFmtLoadInfo li{};
        QCOMPARE(ZtImgFmt_LoadImage(file.constData(), 0, &li, ZT_IMAGE_TYPE_RGB, 1, &rgb), ZT_RESULT_OK);
        ImagePtr holder(rgb);
        QCOMPARE(infoOf(rgb).type, uint32_t(ZT_IMAGE_TYPE_RGB));
        QCOMPARE(li.type, uint32_t(ZT_IMAGE_TYPE_BW));
        QCOMPARE(li.fmtType, uint32_t(ZT_IMGFMT_TYPE_BMP));
        double mean = 0;
        int worst = 0;
        compare(bw.get(), rgb, &mean, &worst);
        QCOMPARE(worst, 0);
        uint32_t xd = 0, yd = 0;
        ZtBase_GetImageDpi(rgb, &xd, &yd);
        QCOMPARE(xd, 300u);
    }

    // A thumbnail-sized load decodes a JPEG (a file, or an OFD page's
    // image) at the largest reduction that still covers the asked size;
    // other formats come at full size. The
    // load information always describes the page as stored.
    void loadReduced_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("minSide");
        QTest::addColumn<QSize>("decoded");
        QTest::addColumn<int>("dpi");
        QTest::newRow("jpeg, an eighth covers") << "r1.jpg" << 1000 << 1414 << 120 << QSize(125, 177) << 37;
        QTest::newRow("jpeg, a quarter, rounded up") << "r2.jpg" << 1001 << 700 << 200 << QSize(251, 175) << 75;
        QTest::newRow("jpeg, a half") << "r3.jpg" << 600 << 400 << 200 << QSize(300, 200) << 150;
        QTest::newRow("jpeg, larger than the page: full size") << "r4.jpg" << 300 << 200 << 400 << QSize(300, 200)
                                                              << 300;
        QTest::newRow("png, full size") << "r5.png" << 1000 << 1414 << 120 << QSize(1000, 1414) << 300;
        QTest::newRow("ofd page of a jpeg, an eighth covers") << "r6.ofd" << 1000 << 1414 << 120 << QSize(125, 177)
                                                             << 37;
    }
    void loadReduced()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, minSide);
        QFETCH(QSize, decoded);
        QFETCH(int, dpi);
        ImagePtr page = makePage(ZT_IMAGE_TYPE_RGB, uint32_t(width), uint32_t(height), 300, 2);
        const QByteArray file = path(name).toUtf8();
        QCOMPARE(ZtImgFmt_SaveImage(page.get(), 0, nullptr, file.constData()), ZT_RESULT_OK);
        ZtImage got = nullptr;
        ZtImgFmtLoadInfo li{};
        QCOMPARE(ZtImgFmt_LoadImageReduced(file.constData(), 0, uint32_t(minSide), &li, ZT_IMAGE_TYPE_RGB, 1, &got),
                 ZT_RESULT_OK);
        ImagePtr holder(got);
        QCOMPARE(QSize(int(infoOf(got).width), int(infoOf(got).height)), decoded);
        QCOMPARE(QSize(int(li.width), int(li.height)), QSize(width, height));
        uint32_t xd = 0, yd = 0;
        ZtBase_GetImageDpi(got, &xd, &yd);
        QCOMPARE(int(xd), dpi);
        // The reduced picture is the page's picture: compare with a full
        // decode averaged down by the same factor at one sample point.
        ZtImage full = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(file.constData(), 0, nullptr, ZT_IMAGE_TYPE_RGB, 1, &full), ZT_RESULT_OK);
        ImagePtr fullHolder(full);
        const int factor = width / decoded.width();
        ZtByte* small = nullptr;
        ZtByte* big = nullptr;
        ZtBase_GetImageData(got, &small);
        ZtBase_GetImageData(full, &big);
        const int sx = decoded.width() / 3, sy = decoded.height() / 2;
        const int green = small[size_t(sy) * infoOf(got).widthStep + 3 * sx + 1];
        int sum = 0;
        for (int y = 0; y < factor; ++y)
            for (int x = 0; x < factor; ++x)
                sum += big[size_t(sy * factor + y) * infoOf(full).widthStep + 3 * (sx * factor + x) + 1];
        QVERIFY2(std::abs(green - sum / (factor * factor)) < 40, qPrintable(QString::number(green)));
    }

    void reducedLoadRefusesBadArguments()
    {
        ZtImage got = nullptr;
        const QByteArray missing = path("missing.jpg").toUtf8();
        QCOMPARE(ZtImgFmt_LoadImageReduced(missing.constData(), 0, 0, nullptr, 0, 1, &got), ZT_RESULT_INVALID_ARG);
        QCOMPARE(ZtImgFmt_LoadImageReduced(nullptr, 0, 120, nullptr, 0, 1, &got), ZT_RESULT_INVALID_ARG);
        QVERIFY(ZtImgFmt_LoadImageReduced(missing.constData(), 0, 120, nullptr, 0, 1, &got) != ZT_RESULT_OK);
        QVERIFY(!got);
    }

    // Pixels per metre cannot hold every dpi exactly: it rounds back.
    void dpiRoundsBack_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<uint>("dpi");
        for (const char* ext : {"png", "bmp", "jpg", "tif", "ofd"})
            for (uint dpi : {72u, 96u, 150u, 199u, 300u, 600u, 1200u})
                QTest::newRow(qPrintable(QString("%1 %2").arg(ext).arg(dpi))) << QString(ext) << dpi;
    }
    void dpiRoundsBack()
    {
        QFETCH(QString, ext);
        QFETCH(uint, dpi);
        ImagePtr img = makePage(ZT_IMAGE_TYPE_GRAY, 20, 10, dpi, 0);
        const QByteArray file = path("dpi." + ext).toUtf8();
        QCOMPARE(ZtImgFmt_SaveImage(img.get(), 0, nullptr, file.constData()), ZT_RESULT_OK);
        ZtImage got = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &got), ZT_RESULT_OK);
        ImagePtr holder(got);
        uint32_t xd = 0, yd = 0;
        ZtBase_GetImageDpi(got, &xd, &yd);
        QCOMPARE(xd, uint32_t(dpi));
        QCOMPARE(yd, uint32_t(dpi));
    }

    // 1-bit meaning as other programs see it: the stored convention of each
    // format, read back with libtiff or from the raw bytes.
    void bwConventionOnDisk()
    {
        // Left half white, right half black.
        ZtImage img = nullptr;
        QCOMPARE(ZtBase_CreateImage(32, 4, ZT_IMAGE_TYPE_BW, 1, &img), ZT_RESULT_OK);
        ImagePtr holder(img);
        ZtByte* d = nullptr;
        ZtBase_GetImageData(img, &d);
        const uint32_t step = infoOf(img).widthStep;
        for (int y = 0; y < 4; ++y)
            d[y * step] = d[y * step + 1] = 0xff;

        const QByteArray tif = path("bw.tif").toUtf8();
        QCOMPARE(ZtImgFmt_SaveImage(img, 0, nullptr, tif.constData()), ZT_RESULT_OK);
        TIFF* t = TIFFOpen(tif.constData(), "r");
        QVERIFY(t);
        uint16_t photo = 99;
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(t)));
        QVERIFY(TIFFReadScanline(t, line.data(), 0, 0) >= 0);
        TIFFClose(t);
        // The pixel on the left is white whatever the photometric says.
        const bool firstBitSet = line[0] & 0x80;
        QCOMPARE(photo == PHOTOMETRIC_MINISWHITE ? !firstBitSet : firstBitSet, true);

        const QByteArray bmp = path("bw.bmp").toUtf8();
        QCOMPARE(ZtImgFmt_SaveImage(img, 0, nullptr, bmp.constData()), ZT_RESULT_OK);
        const QByteArray b = readAll(QString::fromUtf8(bmp));
        const int palette = 14 + 40;
        const uint32_t offset = uint8_t(b[10]) | (uint8_t(b[11]) << 8);
        const uint8_t index = (uint8_t(b[int(offset)]) >> 7) & 1; // first pixel of the bottom row
        QCOMPARE(uint8_t(b[palette + 4 * index]), uint8_t(255));
    }

    // Each page of one TIFF carries its own compression; what a page cannot
    // hold falls back to LZW.
    void tiffCompressionPerPage()
    {
        struct Case {
            uint32_t type;
            uint32_t asked;
            uint16_t expected;
        };
        const Case cases[] = {
            {ZT_IMAGE_TYPE_BW, 4, COMPRESSION_CCITTFAX4},   {ZT_IMAGE_TYPE_BW, 7, COMPRESSION_LZW},
            {ZT_IMAGE_TYPE_BW, 1, COMPRESSION_NONE},        {ZT_IMAGE_TYPE_GRAY, 7, COMPRESSION_JPEG},
            {ZT_IMAGE_TYPE_GRAY, 4, COMPRESSION_LZW},       {ZT_IMAGE_TYPE_RGB, 7, COMPRESSION_JPEG},
            {ZT_IMAGE_TYPE_RGB, 5, COMPRESSION_LZW},        {ZT_IMAGE_TYPE_RGB, 1, COMPRESSION_NONE},
            {ZT_IMAGE_TYPE_RGBA, 7, COMPRESSION_LZW},       {ZT_IMAGE_TYPE_RGB, 32773, COMPRESSION_LZW},
            {ZT_IMAGE_TYPE_BW, 0, COMPRESSION_LZW},
        };
        const QByteArray file = path("mixed.tif").toUtf8();
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(file.constData(), 0, &w), ZT_RESULT_OK);
        std::vector<ImagePtr> src;
        for (const Case& c : cases) {
            src.push_back(makePage(c.type, 120, 64, 300, uint32_t(src.size())));
            ZtImgFmtSaveInfo info{80, c.asked, 90};
            QCOMPARE(ZtImgFmt_SaveImageToWriter(w, src.back().get(), &info), ZT_RESULT_OK);
        }
        QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_OK);

        TIFF* t = TIFFOpen(file.constData(), "r");
        QVERIFY(t);
        QCOMPARE(int(TIFFNumberOfDirectories(t)), int(std::size(cases)));
        for (size_t i = 0; i < std::size(cases); ++i) {
            QVERIFY(TIFFSetDirectory(t, tdir_t(i)));
            uint16_t comp = 0;
            TIFFGetField(t, TIFFTAG_COMPRESSION, &comp);
            QCOMPARE(comp, cases[i].expected);
        }
        TIFFClose(t);

        // Every page reads back, exact unless JPEG-coded.
        ZtTiffReader tr = nullptr;
        QCOMPARE(ZtImgFmt_OpenTiffReader(file.constData(), &tr), ZT_RESULT_OK);
        for (size_t i = 0; i < std::size(cases); ++i) {
            ZtTiffLoadInfo li{};
            ZtImage got = nullptr;
            QCOMPARE(ZtImgFmt_LoadImageFromTiffReader(tr, uint32_t(i), &li, 0, 1, &got), ZT_RESULT_OK);
            ImagePtr holder(got);
            QCOMPARE(li.compression, cases[i].expected);
            QCOMPARE(li.pageCount, uint32_t(std::size(cases)));
            QCOMPARE(li.resolutionUnit, uint16_t(RESUNIT_INCH));
            QCOMPARE(li.xResolution, 300.0f);
            double mean = 0;
            int worst = 0;
            compare(src[i].get(), got, &mean, &worst);
            if (cases[i].expected == COMPRESSION_JPEG)
                QVERIFY(mean < 6.0);
            else
                QCOMPARE(worst, 0);
        }
        ZtImgFmt_CloseTiffReader(tr);
    }

    // The in-place rewrite of a TIFF page: read its compression, write it
    // back through the TIFF writer with an explicit resolution.
    void tiffReaderWriterRecords()
    {
        ImagePtr img = makePage(ZT_IMAGE_TYPE_BW, 100, 50, 300, 0);
        const QByteArray file = path("rewrite.tif").toUtf8();
        ZtImgFmtSaveInfo save{80, ZT_IMGFMT_TIFF_COMPRESSION_G4, 80};
        QCOMPARE(ZtImgFmt_SaveImage(img.get(), 0, &save, file.constData()), ZT_RESULT_OK);

        ZtTiffReader r = nullptr;
        QCOMPARE(ZtImgFmt_OpenTiffReader(file.constData(), &r), ZT_RESULT_OK);
        ZtTiffLoadInfo li{};
        QCOMPARE(ZtImgFmt_LoadImageFromTiffReader(r, 0, &li, 0, 0, nullptr), ZT_RESULT_OK);
        QCOMPARE(li.compression, uint16_t(COMPRESSION_CCITTFAX4));
        QCOMPARE(li.width, 100u);
        QCOMPARE(li.bitsPerSample, uint16_t(1));
        ZtImgFmt_CloseTiffReader(r);

        ZtTiffWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenTiffWriter(file.constData(), &w), ZT_RESULT_OK);
        ZtTiffSaveInfo ts{li.compression, 80, 2, 150.0f, 150.0f};
        QCOMPARE(ZtImgFmt_SaveImageToTiffWriter(w, img.get(), &ts), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_CloseTiffWriter(w), ZT_RESULT_OK);

        ZtImage got = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &got), ZT_RESULT_OK);
        ImagePtr holder(got);
        uint32_t xd = 0, yd = 0;
        ZtBase_GetImageDpi(got, &xd, &yd);
        QCOMPARE(xd, 150u);
        double mean = 0;
        int worst = 0;
        compare(img.get(), got, &mean, &worst);
        QCOMPARE(worst, 0);
    }

    // What poppler and its JPEG decoder say about a damaged PDF goes to the
    // log, naming the page, and not to the terminal (the drawing process's
    // messages are read by the library); a page that complains
    // again and again logs its first few messages and how many more there
    // were. The page still renders.
    void pdfMessagesGoToTheLog_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("jpegLines"); // of libjpeg's complaints
        QTest::addColumn<QStringList>("expected");

        // A JPEG with a restart marker and junk in the middle of its data.
        ImagePtr img = makePage(ZT_IMAGE_TYPE_RGB, 64, 64, 72, 1);
        const QString jpegFile = path("to-damage.jpg");
        QCOMPARE(ZtImgFmt_SaveImage(img.get(), 0, nullptr, jpegFile.toUtf8().constData()), ZT_RESULT_OK);
        QByteArray jpeg = readAll(jpegFile);
        const int scan = jpeg.indexOf("\xff\xda");
        QVERIFY(scan > 0);
        jpeg.replace((scan + jpeg.size()) / 2, 42, QByteArray("\xff\xd3", 2) + QByteArray(40, 'U'));
        QTest::newRow("damaged image")
            << kvtest::jpegPdf(jpeg, 64) << 1
            << QStringList{"[WARN ]", "damaged.pdf page 1: Corrupt JPEG data: premature end of data segment"};
        QTest::newRow("damaged image drawn 20 times")
            << kvtest::jpegPdf(jpeg, 64, 20) << 8 << QStringList{"damaged.pdf page 1: 12 more messages not logged"};
        // The page's content names an object the document lacks.
        QByteArray missing = kvtest::jpegPdf(readAll(jpegFile), 64);
        missing.replace("/Contents 5 0 R", "/Contents 9 0 R");
        QTest::newRow("missing object") << missing << 0 << QStringList{"damaged.pdf page 1: error: Invalid XRef entry 9"};
    }
    void pdfMessagesGoToTheLog()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, jpegLines);
        QFETCH(QStringList, expected);
        const QString file = path("damaged.pdf");
        QVERIFY(writeAll(file, pdf));

        const int before = kvtest::logText().size();
        ZtImage page = nullptr;
        ZtResult r = ZT_RESULT_FAIL;
        QStringList terminal;
        {
            kvtest::TerminalCapture capture;
            QVERIFY(capture.capturing());
            r = ZtImgFmt_LoadImage(file.toUtf8().constData(), 0, nullptr, 0, 1, &page);
            terminal = capture.finish();
        }
        ImagePtr holder(page);
        QCOMPARE(r, ZT_RESULT_OK);
        QVERIFY2(terminal.isEmpty(), qPrintable(terminal.join('\n')));
        const QString log = kvtest::logText().mid(before);
        QCOMPARE(log.count("Corrupt JPEG data"), jpegLines);
        for (const QString& text : expected)
            QVERIFY2(log.contains(text), qPrintable(log));
    }

    // The installed drawing program has no test seams: the setting with
    // which the library's tests make their own build of it misbehave is not
    // in it, and a page is drawn with that setting as without it.
    void installedDrawingProgramHasNoTestSeams()
    {
        QFile program(QCoreApplication::applicationDirPath() + "/rudUzUruRaz-pdf");
        QVERIFY(program.open(QIODevice::ReadOnly));
        QVERIFY(!program.readAll().contains("ZT_IMGFMT_PDF_CHILD_FAULT"));

        ImagePtr img = makePage(ZT_IMAGE_TYPE_RGB, 400, 300, 200, 5);
        const QByteArray file = path("seams.pdf").toUtf8();
        QCOMPARE(ZtImgFmt_SaveImage(img.get(), 0, nullptr, file.constData()), ZT_RESULT_OK);
        qputenv("ZT_IMGFMT_PDF_CHILD_FAULT", "exit:1");
        ZtImage page = nullptr;
        const ZtResult r = ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &page);
        qunsetenv("ZT_IMGFMT_PDF_CHILD_FAULT");
        ImagePtr holder(page);
        QCOMPARE(r, ZT_RESULT_OK);
        QCOMPARE(infoOf(page).width, 400u);
    }

    // A page whose coded data a codec finds missing or damaged is damaged,
    // in every load, also where libtiff only warns and makes up the rows it
    // could not decode (a JPEG or fax strip cut short, a PackBits run past
    // its row). Warnings that leave the pixels whole do not count.
    void tiffCodecReportsDamage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVector<int>>("results"); // of each page

        const int ok = ZT_RESULT_OK, corrupt = ZT_RESULT_CORRUPT;
        const uint32_t rgb = ZT_IMAGE_TYPE_RGB, grey = ZT_IMAGE_TYPE_GRAY, bw = ZT_IMAGE_TYPE_BW;
        const QByteArray jpeg = writtenTiff(path("jpeg.tif"), {rgb, grey}, ZT_IMGFMT_TIFF_COMPRESSION_JPEG);
        QVERIFY(!jpeg.isEmpty());
        QTest::newRow("jpeg pages whole") << jpeg << QVector<int>{ok, ok};
        QByteArray cut = jpeg;
        QVERIFY(kvtest::cutStripShort(cut, 0));
        QTest::newRow("jpeg strip cut short") << cut << QVector<int>{corrupt, ok};
        cut = jpeg;
        QVERIFY(kvtest::cutStripShort(cut, 1));
        QTest::newRow("jpeg, second page cut short") << cut << QVector<int>{ok, corrupt};

        // libjpeg warns of a JFIF version it does not know and decodes the
        // page whole.
        QByteArray jfif = jpeg;
        const QByteArray strip = kvtest::stripOf(jfif, 0);
        QVERIFY(strip.startsWith("\xff\xd8"));
        const QByteArray app0("\xff\xe0\x00\x10JFIF\x00\x02\x01\x01\x00\x48\x00\x48\x00\x00", 18);
        QVERIFY(kvtest::replaceStrip(jfif, 0, strip.left(2) + app0 + strip.mid(2)));
        QTest::newRow("jpeg strip of an unknown JFIF version") << jfif << QVector<int>{ok, ok};

        QByteArray g4 = writtenTiff(path("g4.tif"), {bw}, ZT_IMGFMT_TIFF_COMPRESSION_G4);
        QVERIFY(kvtest::cutStripShort(g4, 0));
        QTest::newRow("g4 strip cut short") << g4 << QVector<int>{corrupt};
        QByteArray lzw = writtenTiff(path("lzw.tif"), {grey}, ZT_IMGFMT_TIFF_COMPRESSION_LZW);
        QVERIFY(kvtest::cutStripShort(lzw, 0));
        QTest::newRow("lzw strip cut short") << lzw << QVector<int>{corrupt};
        const QByteArray packBits = packBitsRunPastItsRow(path("packbits.tif"));
        QVERIFY(!packBits.isEmpty());
        QTest::newRow("packbits run past its row") << packBits << QVector<int>{corrupt};

        const QByteArray tags = scannerTags(path("tags.tif"));
        QVERIFY(!tags.isEmpty());
        QTest::newRow("private tag, software name without null") << tags << QVector<int>{ok, ok};
    }
    void tiffCodecReportsDamage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QVector<int>, results);
        const QString file = path("codec.tif");
        QVERIFY(writeAll(file, bytes));
        const QByteArray name = file.toUtf8();
        // Loads through `load`, which fills the image it is given.
        auto check = [](const std::function<ZtResult(ZtImage*)>& load, int expected) {
            ZtImage img = nullptr;
            const ZtResult r = load(&img);
            ImagePtr holder(img);
            QCOMPARE(int(r), expected);
            QCOMPARE(img != nullptr, expected == ZT_RESULT_OK);
        };

        // The first page in one go, whole and reduced (thumbnails).
        check([&](ZtImage* img) { return ZtImgFmt_LoadImage(name.constData(), 0, nullptr, 0, 1, img); }, results[0]);
        check([&](ZtImage* img) {
            return ZtImgFmt_LoadImageReduced(name.constData(), 0, 16, nullptr, ZT_IMAGE_TYPE_RGB, 1, img);
        }, results[0]);

        // Every page through a reader and through the TIFF reader; after a
        // damaged page the first reads as before.
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(name.constData(), 0, &reader), ZT_RESULT_OK);
        uint32_t count = 0;
        ZtImgFmt_GetImagePageCount(reader, &count);
        QCOMPARE(int(count), results.size());
        for (uint32_t p = 0; p <= count; ++p)
            check([&](ZtImage* img) { return ZtImgFmt_LoadImageFromReader(reader, p % count, nullptr, 0, 1, img); },
                  results[int(p % count)]);
        ZtImgFmt_CloseImageReader(reader);
        ZtTiffReader tiff = nullptr;
        QCOMPARE(ZtImgFmt_OpenTiffReader(name.constData(), &tiff), ZT_RESULT_OK);
        for (uint32_t p = 0; p < count; ++p)
            check([&](ZtImage* img) { return ZtImgFmt_LoadImageFromTiffReader(tiff, p, nullptr, 0, 1, img); },
                  results[int(p)]);
        ZtImgFmt_CloseTiffReader(tiff);
    }

    // A4 pages: the page size comes from pixels and dpi, and both PDF
    // readers render them back at 200 dpi.
    void pdfPageSizeAt200Dpi_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("height");
        QTest::addColumn<uint>("dpi");
        QTest::newRow("colour 300 dpi") << uint(ZT_IMAGE_TYPE_RGB) << 2480u << 3508u << 300u;
        QTest::newRow("bw 300 dpi") << uint(ZT_IMAGE_TYPE_BW) << 2480u << 3508u << 300u;
        QTest::newRow("grey 200 dpi") << uint(ZT_IMAGE_TYPE_GRAY) << 1654u << 2339u << 200u;
        QTest::newRow("colour 150 dpi") << uint(ZT_IMAGE_TYPE_RGB) << 1240u << 1754u << 150u;
    }
    void pdfPageSizeAt200Dpi()
    {
        QFETCH(uint, type);
        QFETCH(uint, width);
        QFETCH(uint, height);
        QFETCH(uint, dpi);
        ImagePtr img = makePage(type, width, height, dpi, 0);
        const QByteArray file = path(QString("a4_%1.pdf").arg(QTest::currentDataTag()).replace(' ', '_')).toUtf8();
        QCOMPARE(ZtImgFmt_SaveImage(img.get(), 0, nullptr, file.constData()), ZT_RESULT_OK);

        ZtPdfReader pdf = nullptr;
        QCOMPARE(ZtImgFmt_OpenPdfReader(file.constData(), &pdf), ZT_RESULT_OK);
        uint32_t pages = 0;
        QCOMPARE(ZtImgFmt_GetPdfPageCount(pdf, &pages), ZT_RESULT_OK);
        QCOMPARE(pages, 1u);
        ZtImage page = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromPdfReader(pdf, 0, 200.0f / 72, 200.0f / 72, 0, 1, &page), ZT_RESULT_OK);
        ImagePtr holder(page);
        ZtImgFmt_ClosePdfReader(pdf);
        const ZtImageInfo info = infoOf(page);
        QVERIFY2(std::abs(int(info.width) - 1654) <= 1 && std::abs(int(info.height) - 2339) <= 1,
                 qPrintable(QString("%1 x %2").arg(info.width).arg(info.height)));
        QCOMPARE(info.type, uint32_t(ZT_IMAGE_TYPE_RGB));

        // The general reader gives the same page at 200 dpi.
        ZtImage general = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &general), ZT_RESULT_OK);
        ImagePtr holder2(general);
        QCOMPARE(infoOf(general).width, info.width);
        uint32_t xd = 0, yd = 0;
        ZtBase_GetImageDpi(general, &xd, &yd);
        QCOMPARE(xd, 200u);

        // Only PDF content opens as a PDF.
        const QByteArray png = path("notpdf.png").toUtf8();
        QCOMPARE(ZtImgFmt_SaveImage(img.get(), 0, nullptr, png.constData()), ZT_RESULT_OK);
        ZtPdfReader none = nullptr;
        QCOMPARE(ZtImgFmt_OpenPdfReader(png.constData(), &none), ZT_RESULT_UNSUPPORTED);
        QVERIFY(!none);
    }

    // Other programs open what the library writes (tools of the benchmark
    // set; the test skips when they are not installed).
    void otherProgramsOpenOurFiles()
    {
        const QStringList tools{"tiffinfo", "pdfinfo", "pdftoppm", "identify", "unzip"};
        for (const QString& t : tools)
            if (QStandardPaths::findExecutable(t).isEmpty())
                QSKIP(qPrintable(t + " not installed"));
        const uint32_t types[] = {ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_RGBA};
        const uint32_t comps[] = {4, 7, 7, 5};
        for (const char* ext : {"tif", "pdf", "gif", "ofd"}) {
            const QByteArray file = path(QString("tools.%1").arg(ext)).toUtf8();
            ZtImgFmtWriter w = nullptr;
            QCOMPARE(ZtImgFmt_OpenImageWriter(file.constData(), 0, &w), ZT_RESULT_OK);
            for (int i = 0; i < 4; ++i) {
                ImagePtr p = makePage(types[i], 300 + uint32_t(i), 200, 150, uint32_t(i));
                ZtImgFmtSaveInfo s{85, comps[i], 80};
                QCOMPARE(ZtImgFmt_SaveImageToWriter(w, p.get(), &s), ZT_RESULT_OK);
            }
            QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_OK);
        }
        auto run = [](const QString& program, const QStringList& args) {
            QProcess p;
            p.start(program, args);
            p.waitForFinished(60000);
            return qMakePair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
        };
        auto tiff = run("tiffinfo", {path("tools.tif")});
        QCOMPARE(tiff.first, 0);
        QCOMPARE(tiff.second.count("TIFF Directory"), 4);
        QVERIFY(!tiff.second.contains("Error", Qt::CaseInsensitive));
        auto info = run("pdfinfo", {path("tools.pdf")});
        QCOMPARE(info.first, 0);
        QVERIFY(info.second.contains(QRegularExpression("Pages:\\s+4")));
        QVERIFY(!info.second.contains("Syntax Error"));
        auto ppm = run("pdftoppm", {"-r", "36", path("tools.pdf"), path("tools_ppm")});
        QCOMPARE(ppm.first, 0);
        QVERIFY2(ppm.second.isEmpty(), qPrintable(ppm.second)); // no complaints
        QCOMPARE(QDir(m_dir.path()).entryList({"tools_ppm*.ppm"}).size(), 4);
        for (const char* ext : {"tif", "gif"}) {
            auto id = run("identify", {path(QString("tools.%1").arg(ext))});
            QCOMPARE(id.first, 0);
            QCOMPARE(id.second.count('\n'), 4);
        }
        auto zip = run("unzip", {"-t", path("tools.ofd")});
        QCOMPARE(zip.first, 0);
        QVERIFY(zip.second.contains("Doc_0/Res/Image_3.jpg"));
    }

    // The thumbnail thread loads while the main thread saves: every format
    // from several threads at once, each with its own files.
    void severalThreadsAtOnce()
    {
        const char* exts[] = {"tif", "pdf", "png", "gif", "ofd", "bmp", "jpg"};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (const char* ext : exts) {
            const QByteArray file = path(QString("thread.%1").arg(ext)).toUtf8();
            threads.emplace_back([file, &failures] {
                for (int round = 0; round < 4; ++round) {
                    ImagePtr src = makePage(ZT_IMAGE_TYPE_GRAY, 160, 90, 200, uint32_t(round));
                    ZtImgFmtWriter w = nullptr;
                    bool ok = ZtImgFmt_OpenImageWriter(file.constData(), 0, &w) == ZT_RESULT_OK &&
                              ZtImgFmt_SaveImageToWriter(w, src.get(), nullptr) == ZT_RESULT_OK;
                    ok = ZtImgFmt_CloseImageWriter(w) == ZT_RESULT_OK && ok;
                    ZtImage got = nullptr;
                    ok = ok && ZtImgFmt_LoadImage(file.constData(), 0, nullptr, ZT_IMAGE_TYPE_GRAY, 1, &got) == ZT_RESULT_OK;
                    ImagePtr holder(got);
                    ok = ok && infoOf(got).width == 160 && infoOf(got).height == 90;
                    if (!ok)
                        ++failures;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
    }

    // Damaged files give an error code, never a crash or an image.
    void damagedFiles_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<uint>("expected"); // 0: any error code

        // Good files of every format to cut short or mislabel.
        QMap<QString, QByteArray> good;
        for (const char* ext : {"jpg", "png", "bmp", "tif", "gif", "pdf", "ofd"}) {
            ImagePtr img = makePage(ZT_IMAGE_TYPE_RGB, 300, 200, 200, 2);
            const QString f = path(QString("good.%1").arg(ext));
            if (ZtImgFmt_SaveImage(img.get(), 0, nullptr, f.toUtf8().constData()) == ZT_RESULT_OK)
                good[ext] = readAll(f);
        }
        QByteArray garbage;
        for (int i = 0; i < 4000; ++i)
            garbage.append(char((i * 7919 + 13) % 251));
        for (auto it = good.cbegin(); it != good.cend(); ++it) {
            const QString ext = it.key();
            QTest::newRow(qPrintable(ext + " empty")) << ext << QByteArray() << 0u;
            QTest::newRow(qPrintable(ext + " garbage")) << ext << garbage << 0u;
            QTest::newRow(qPrintable(ext + " cut to half")) << ext << it.value().left(it.value().size() / 2) << 0u;
            QTest::newRow(qPrintable(ext + " cut to 40 bytes")) << ext << it.value().left(40) << 0u;
        }
        QCOMPARE(good.size(), 7);
        // Content of one format under another's name.
        QTest::newRow("png named jpg") << "jpg" << good.value("png") << 0u;
        QTest::newRow("jpg named png") << "png" << good.value("jpg") << 0u;
        QTest::newRow("jpg named tif") << "tif" << good.value("jpg") << 0u;
        QTest::newRow("bmp named gif") << "gif" << good.value("bmp") << 0u;
        QTest::newRow("tif named pdf") << "pdf" << good.value("tif") << 0u;
        QTest::newRow("png named ofd") << "ofd" << good.value("png") << 0u;
        QTest::newRow("gif named bmp") << "bmp" << good.value("gif") << 0u;

        // Headers that promise more than the budget allows.
        QByteArray bmp(54, '\0');
        bmp[0] = 'B';
        bmp[1] = 'M';
        auto put32 = [](QByteArray& b, int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b[at + i] = char((v >> (8 * i)) & 0xff);
        };
        put32(bmp, 10, 54);
        put32(bmp, 14, 40);
        put32(bmp, 18, 60000);
        put32(bmp, 22, 60000);
        bmp[26] = 1;
        bmp[28] = 32;
        QTest::newRow("bmp 60000 x 60000 x 32 bits") << "bmp" << bmp << uint(ZT_RESULT_TOO_LARGE);
        // A 52-byte header that names an alpha mask it has no room for.
        QByteArray shortHeader(66, '\0');
        shortHeader[0] = 'B';
        shortHeader[1] = 'M';
        put32(shortHeader, 10, 66);
        put32(shortHeader, 14, 52);
        put32(shortHeader, 18, 1);
        put32(shortHeader, 22, 1);
        shortHeader[26] = 1;
        shortHeader[28] = 32;
        shortHeader[30] = 6;
        QTest::newRow("bmp alpha mask past a short header") << "bmp" << shortHeader << 0u;
        // PNG header (big-endian) 200000 pixels wide.
        QByteArray png = good.value("png");
        png[16] = 0;
        png[17] = 0x03;
        png[18] = 0x0d;
        png[19] = 0x40;
        const uint32_t crc = crc32(png.mid(12, 17)); // header chunk type and data
        for (int i = 0; i < 4; ++i)
            png[29 + i] = char(crc >> (24 - 8 * i));
        QTest::newRow("png 200000 wide") << "png" << png << uint(ZT_RESULT_TOO_LARGE);
        // JPEG frame header (big-endian) 60000 x 60000.
        QByteArray jpg = good.value("jpg");
        const int sof = jpg.indexOf("\xff\xc0");
        QVERIFY(sof > 0);
        jpg[sof + 5] = char(0xea);
        jpg[sof + 6] = char(0x60);
        jpg[sof + 7] = char(0xea);
        jpg[sof + 8] = char(0x60);
        QTest::newRow("jpg 60000 x 60000") << "jpg" << jpg << uint(ZT_RESULT_TOO_LARGE);
        // GIF frame (little-endian, after the 13-byte screen) 65000 x 65000.
        QByteArray gif = good.value("gif");
        QCOMPARE(uint8_t(gif[13]), uint8_t(0x2c));
        gif[18] = gif[20] = char(0xe8);
        gif[19] = gif[21] = char(0xfd);
        QTest::newRow("gif 65000 x 65000") << "gif" << gif << uint(ZT_RESULT_TOO_LARGE);
        // A hand-made TIFF of 100000 x 100000 grey pixels in 16 bytes.
        QByteArray tif("II*\0", 4);
        tif.append(QByteArray(4, '\0'));
        put32(tif, 4, 8);
        const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {262, 3}, {273, 4}, {277, 3}, {278, 4}, {279, 4}};
        const uint32_t values[] = {100000, 100000, 8, 1, 200, 1, 100000, 16};
        QByteArray ifd;
        ifd.append(char(8)).append(char(0));
        for (int i = 0; i < 8; ++i) {
            QByteArray e(12, '\0');
            e[0] = char(tags[i][0] & 0xff);
            e[1] = char(tags[i][0] >> 8);
            e[2] = char(tags[i][1]);
            e[4] = 1;
            put32(e, 8, values[i]);
            ifd.append(e);
        }
        ifd.append(QByteArray(4, '\0'));
        tif.append(ifd);
        tif.append(QByteArray(200 - tif.size() + 16, 'x'));
        QTest::newRow("tif 100000 x 100000") << "tif" << tif << uint(ZT_RESULT_TOO_LARGE);
    }
    void damagedFiles()
    {
        QFETCH(QString, ext);
        QFETCH(QByteArray, bytes);
        QFETCH(uint, expected);
        const QString file = path("damaged." + ext);
        QVERIFY(writeAll(file, bytes));
        const QByteArray name = file.toUtf8();

        ZtImage img = nullptr;
        const ZtResult r = ZtImgFmt_LoadImage(name.constData(), 0, nullptr, 0, 1, &img);
        QVERIFY(r != ZT_RESULT_OK);
        if (expected)
            QCOMPARE(r, ZtResult(expected));
        QVERIFY(!img);

        // A reader either refuses the file or every page load fails.
        ZtImgFmtReader reader = nullptr;
        if (ZtImgFmt_OpenImageReader(name.constData(), 0, &reader) == ZT_RESULT_OK) {
            uint32_t count = 0;
            ZtImgFmt_GetImagePageCount(reader, &count);
            for (uint32_t i = 0; i < count && i < 4; ++i) {
                ZtImage page = nullptr;
                QVERIFY(ZtImgFmt_LoadImageFromReader(reader, i, nullptr, 0, 1, &page) != ZT_RESULT_OK);
                QVERIFY(!page);
            }
            ZtImgFmt_CloseImageReader(reader);
        } else {
            QVERIFY(!reader);
        }
    }

    void missingFileAndBadArguments()
    {
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(path("nothing.png").toUtf8().constData(), 0, nullptr, 0, 1, &img),
                 ZT_RESULT_NOT_FOUND);
        QCOMPARE(ZtImgFmt_LoadImage(path("x.txt").toUtf8().constData(), 0, nullptr, 0, 1, &img), ZT_RESULT_UNSUPPORTED);
        QCOMPARE(ZtImgFmt_LoadImage(nullptr, 0, nullptr, 0, 1, &img), ZT_RESULT_INVALID_ARG);
        QCOMPARE(ZtImgFmt_SaveImage(nullptr, 0, nullptr, path("a.png").toUtf8().constData()), ZT_RESULT_INVALID_ARG);
        QCOMPARE(ZtImgFmt_CloseImageReader(nullptr), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_CloseImageWriter(nullptr), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_ClosePdfReader(nullptr), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_CloseTiffReader(nullptr), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_CloseTiffWriter(nullptr), ZT_RESULT_OK);
        QVERIFY(!img);

        // A folder that does not exist: no writer, nothing left behind.
        ZtImgFmtWriter w = nullptr;
        QVERIFY(ZtImgFmt_OpenImageWriter(path("no/such/dir/a.tif").toUtf8().constData(), 0, &w) != ZT_RESULT_OK);
        QVERIFY(!w);

        // Single-page formats take one page through a writer.
        ImagePtr page = makePage(ZT_IMAGE_TYPE_GRAY, 8, 8, 0, 0);
        QCOMPARE(ZtImgFmt_OpenImageWriter(path("one.png").toUtf8().constData(), 0, &w), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_SaveImageToWriter(w, page.get(), nullptr), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_SaveImageToWriter(w, page.get(), nullptr), ZT_RESULT_UNSUPPORTED);
        QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_OK);
    }

    // A failed write leaves the old file as it was.
    void failedWriteKeepsOldFile()
    {
        const QString file = path("keep.tif");
        QVERIFY(writeAll(file, "old contents"));
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(file.toUtf8().constData(), 0, &w), ZT_RESULT_OK);
        QCOMPARE(ZtImgFmt_CloseImageWriter(w), ZT_RESULT_BAD_STATE); // no page: nothing written
        QCOMPARE(readAll(file), QByteArray("old contents"));
        QCOMPARE(QDir(m_dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
    }

    // Saving over a file keeps what the file was: its permissions, the link
    // that named it; a hard-linked file is replaced under the saved name
    // only. Every format's writer goes through the same output file.
    void replacedFileKeepsWhatItWas_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("jpg") << "jpg";
        QTest::newRow("tif") << "tif";
        QTest::newRow("pdf") << "pdf";
        QTest::newRow("ofd") << "ofd";
    }
    void replacedFileKeepsWhatItWas()
    {
        QFETCH(QString, ext);
        const ImagePtr page = makePage(ZT_IMAGE_TYPE_RGB, 40, 30, 100, 7);
        QDir(path("keep")).removeRecursively();
        QVERIFY(QDir().mkpath(path("keep/real")));
        const mode_t oldMask = ::umask(022);

        // A private file stays private.
        const QString priv = path("keep/private." + ext);
        QVERIFY(writeAll(priv, "old"));
        QVERIFY(::chmod(QFile::encodeName(priv).constData(), 0600) == 0);
        QCOMPARE(ZtImgFmt_SaveImage(page.get(), 0, nullptr, priv.toUtf8().constData()), ZT_RESULT_OK);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(priv).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QVERIFY(readAll(priv) != QByteArray("old"));

        // A new file takes what the umask leaves.
        const QString fresh = path("keep/fresh." + ext);
        QCOMPARE(ZtImgFmt_SaveImage(page.get(), 0, nullptr, fresh.toUtf8().constData()), ZT_RESULT_OK);
        QVERIFY(::stat(QFile::encodeName(fresh).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0644);

        // A link (relative, through a second link) still names the file,
        // which now holds the new content in its own folder.
        const QString real = path("keep/real/page." + ext);
        QVERIFY(writeAll(real, "old"));
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
        QVERIFY(QFile::link("real/page." + ext, path("keep/first." + ext)));
        QVERIFY(::symlink(("first." + ext).toUtf8().constData(), QFile::encodeName(path("keep/link." + ext)).constData()) == 0);
        QCOMPARE(ZtImgFmt_SaveImage(page.get(), 0, nullptr, path("keep/link." + ext).toUtf8().constData()), ZT_RESULT_OK);
        QVERIFY(QFileInfo(path("keep/link." + ext)).isSymLink());
        QVERIFY(QFileInfo(path("keep/first." + ext)).isSymLink());
        QVERIFY(written(path("keep/link." + ext), fresh));
        QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(QDir(path("keep/real")).entryList(QDir::Files | QDir::Hidden), QStringList{"page." + ext});

        // A dangling link is written through too: the file appears where it points.
        QVERIFY(QFile::link("real/later." + ext, path("keep/dangling." + ext)));
        QCOMPARE(ZtImgFmt_SaveImage(page.get(), 0, nullptr, path("keep/dangling." + ext).toUtf8().constData()), ZT_RESULT_OK);
        QVERIFY(QFileInfo(path("keep/dangling." + ext)).isSymLink());
        QVERIFY(written(path("keep/real/later." + ext), fresh));

        // A hard link: the saved name gets the new content, the other name keeps the old.
        const QString hard = path("keep/hard." + ext);
        QVERIFY(writeAll(hard, "old"));
        QVERIFY(::link(QFile::encodeName(hard).constData(), QFile::encodeName(path("keep/other." + ext)).constData()) == 0);
        QCOMPARE(ZtImgFmt_SaveImage(page.get(), 0, nullptr, hard.toUtf8().constData()), ZT_RESULT_OK);
        QVERIFY(written(hard, fresh));
        QCOMPARE(readAll(path("keep/other." + ext)), QByteArray("old"));
        ::umask(oldMask);
        QCOMPARE(QDir(path("keep")).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
    }

    // Any name the file system takes saves through every kind of writer: one
    // page, several pages through the descriptor, several through a library
    // that opens the temporary file by name and makes its own beside it
    // (OFD). The old file's mode stays. A name past the limit is refused
    // before anything is written.
    void everyNameTheFileSystemTakes_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<uint>("format");
        QTest::addColumn<bool>("multiPage");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("chinese");
        struct Kind {
            const char* ext;
            uint format;
            bool multiPage;
        };
        const Kind kinds[] = {{".jpg", ZT_IMGFMT_TYPE_JPEG, false},
                              {".tif", ZT_IMGFMT_TYPE_TIFF, true},
                              {".pdf", ZT_IMGFMT_TYPE_PDF, true},
                              {".ofd", ZT_IMGFMT_TYPE_OFD, true}};
        struct Name {
            const char* what;
            int bytes;
            int chinese;
        };
        const Name names[] = {{"1 byte", 1, 0},
                              {"200 bytes", 200, 0},
                              {"238 bytes, 78 Chinese", 238, 78},
                              {"250 bytes", 250, 0},
                              {"253 bytes, 83 Chinese", 253, 83},
                              {"255 bytes", 255, 0},
                              {"256 bytes refused", 256, 0},
                              {"256 bytes refused, 84 Chinese", 256, 84}};
        for (const Kind& kind : kinds)
            for (const Name& name : names)
                QTest::addRow("%s, %s", kind.ext + 1, name.what)
                    << kind.ext << kind.format << kind.multiPage << name.bytes << name.chinese;
    }
    void everyNameTheFileSystemTakes()
    {
        QFETCH(QString, ext);
        QFETCH(uint, format);
        QFETCH(bool, multiPage);
        QFETCH(int, bytes);
        QFETCH(int, chinese);
        QTemporaryDir dir;
        const QString name = kvtest::nameOfBytes(bytes, chinese, ext);
        QCOMPARE(name.toUtf8().size(), bytes);
        const QString file = dir.filePath(name);
        const bool fits = bytes <= 255;
        if (fits) {
            QVERIFY(writeAll(file, "old"));
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
        }
        const ImagePtr page = makePage(ZT_IMAGE_TYPE_RGB, 40, 30, 100, 3);
        ZtResult r;
        if (multiPage) {
            ZtImgFmtWriter w = nullptr;
            r = ZtImgFmt_OpenImageWriter(file.toUtf8().constData(), format, &w);
            QCOMPARE(bool(w), r == ZT_RESULT_OK);
            for (int i = 0; i < 2 && r == ZT_RESULT_OK; ++i)
                r = ZtImgFmt_SaveImageToWriter(w, page.get(), nullptr);
            const ZtResult closed = ZtImgFmt_CloseImageWriter(w);
            if (r == ZT_RESULT_OK)
                r = closed;
        } else {
            r = ZtImgFmt_SaveImage(page.get(), format, nullptr, file.toUtf8().constData());
        }
        const QStringList left =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (!fits) {
            QCOMPARE(r, ZT_RESULT_INVALID_ARG);
            QCOMPARE(left, QStringList());
            return;
        }
        QCOMPARE(r, ZT_RESULT_OK);
        QCOMPARE(left, QStringList{name});
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.toUtf8().constData(), format, &reader), ZT_RESULT_OK);
        uint32_t pages = 0;
        QCOMPARE(ZtImgFmt_GetImagePageCount(reader, &pages), ZT_RESULT_OK);
        ZtImgFmt_CloseImageReader(reader);
        QCOMPARE(pages, multiPage ? 2u : 1u);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }

    // A link another user planted in a shared sticky folder (as /tmp) at the
    // name saved to is never followed onto the saver's own file: the save is
    // refused, by the one-shot save and by a multi-page writer alike.
    void plantedLinkRefused_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("multiPage");
        QTest::newRow("one page, jpg") << "jpg" << false;
        QTest::newRow("multi-page writer, pdf") << "pdf" << true;
    }
    void plantedLinkRefused()
    {
        QFETCH(QString, ext);
        QFETCH(bool, multiPage);
        QTemporaryDir dir;
        const QString victim = dir.filePath("victim.conf");
        QVERIFY(writeAll(victim, "precious"));
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0600) == 0);
        QString whyNot;
        const QString link = sharedlink::makeLink(dir.filePath("shared"), 01777, sharedlink::Third, "page." + ext,
                                                  victim, sharedlink::Other, &whyNot);
        if (link.isEmpty())
            QSKIP(qPrintable(whyNot));
        const ImagePtr page = makePage(ZT_IMAGE_TYPE_RGB, 40, 30, 100, 7);
        ZtResult r;
        if (multiPage) {
            ZtImgFmtWriter w = nullptr;
            r = ZtImgFmt_OpenImageWriter(link.toUtf8().constData(), 0, &w);
            QVERIFY(!w);
        } else {
            r = ZtImgFmt_SaveImage(page.get(), 0, nullptr, link.toUtf8().constData());
        }
        QCOMPARE(r, ZT_RESULT_ACCESS_DENIED);
        QCOMPARE(readAll(victim), QByteArray("precious"));
        QVERIFY(QFileInfo(link).isSymLink());
        const QDir shared(dir.filePath("shared"));
        QCOMPARE(shared.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"page." + ext});
    }
    // A page coded in the background is written as soon as its coding is
    // done, and its fate is told then: asking the writer (which never
    // waits for pages still being coded) names the page that could not be
    // written, long before the file is closed; the close keeps the pages
    // before it.
    void pageFateToldOnceCoded_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("TIFF LZW") << "tif";
        QTest::newRow("PDF") << "pdf";
        QTest::newRow("GIF") << "gif";
    }
    void pageFateToldOnceCoded()
    {
        QFETCH(QString, ext);
        QTemporaryDir dir(path("fate-XXXXXX"));
        QVERIFY(dir.isValid());
        const ImagePtr page = makePage(ZT_IMAGE_TYPE_RGB, 120, 64, 200, 1);
        ZtImgFmtSaveInfo info{80, ZT_IMGFMT_TIFF_COMPRESSION_LZW, 90};
        const QByteArray file = dir.filePath("doc." + ext).toUtf8();
        ZtImgFmtWriter w = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageWriter(file.constData(), 0, &w), ZT_RESULT_OK);
        uint32_t whole = 0;
        for (int i = 0; i < 2; ++i)
            QCOMPARE(ZtImgFmt_SaveImageToWriter(w, page.get(), &info), ZT_RESULT_OK);
        QTRY_VERIFY((ZtImgFmt_GetWriterWholePages(w, &whole), whole == 2));
        ZtResult told = ZT_RESULT_OK;
        {
            const kvtest::FileSizeLimit limit(64);
            QVERIFY(limit.isSet());
            ZtImgFmt_SaveImageToWriter(w, page.get(), &info);
            if (!QTest::qWaitFor([&] { return (told = ZtImgFmt_GetWriterWholePages(w, &whole)) != ZT_RESULT_OK; }, 10000))
                qWarning("no page failed");
        }
        QVERIFY(told != ZT_RESULT_OK);
        QCOMPARE(whole, 2u); // the third page is the one that failed
        uint32_t kept = 0;
        QCOMPARE(ZtImgFmt_CloseImageWriterWhole(w, &kept), ZT_RESULT_OK);
        QCOMPARE(kept, 2u);
    }

    // A page that cannot be written (a file size limit here, as a full disk)
    // in the middle of a multi-page file: closing at the whole pages cuts
    // off what that page left and finishes the file with the pages before
    // it, which read back as they were. The failed page is the one the
    // writer names, whichever call met it (pages coded on other cores reach
    // the file later than they were given).
    void closeAtWholePagesKeepsPagesBeforeFailed_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<uint32_t>("compression");
        QTest::addColumn<bool>("sameSize"); // the kept file is byte for byte the two pages written whole
        QTest::addColumn<double>("meanError"); // what the page's coding may change
        QTest::newRow("TIFF uncompressed") << "tif" << 1u << true << 0.0;
        QTest::newRow("TIFF LZW (coded on other cores)") << "tif" << 5u << true << 0.0;
        QTest::newRow("TIFF JPEG") << "tif" << 7u << true << 6.0;
        QTest::newRow("PDF (coded on other cores)") << "pdf" << 0u << true << 6.0;
        QTest::newRow("GIF (indexed on other cores)") << "gif" << 0u << true << 12.0;
        // Written whole at the close: the package is made again with fewer pages.
        QTest::newRow("OFD") << "ofd" << 0u << false << 6.0;
    }
    void closeAtWholePagesKeepsPagesBeforeFailed()
    {
        QFETCH(QString, ext);
        QFETCH(uint32_t, compression);
        QFETCH(bool, sameSize);
        QFETCH(double, meanError);
        QTemporaryDir dir(path("whole-XXXXXX"));
        QVERIFY(dir.isValid());
        std::vector<ImagePtr> src;
        for (uint32_t i = 0; i < 3; ++i)
            src.push_back(makePage(ZT_IMAGE_TYPE_RGB, 120, 64, 200, i)); // PDF pages read back at 200 dpi
        ZtImgFmtSaveInfo info{80, compression, 90};
        // The index of the page the writer names as failed (-1: none did).
        int failedAt = -1;
        const auto write = [&](const QByteArray& file, size_t pages, uint32_t* kept) {
            ZtImgFmtWriter w = nullptr;
            if (ZtImgFmt_OpenImageWriter(file.constData(), 0, &w) != ZT_RESULT_OK)
                return ZT_RESULT_FAIL;
            failedAt = -1;
            for (size_t i = 0; i < pages && failedAt < 0; ++i) {
                if (ZtImgFmt_SaveImageToWriter(w, src[i].get(), &info) != ZT_RESULT_OK) {
                    uint32_t whole = 0;
                    ZtImgFmt_GetWriterWholePages(w, &whole);
                    failedAt = int(whole);
                }
            }
            return ZtImgFmt_CloseImageWriterWhole(w, kept);
        };
        // Two pages as written whole: the limit lets them through, not the third.
        const QByteArray ref = dir.filePath("ref." + ext).toUtf8();
        uint32_t kept = 0;
        QCOMPARE(write(ref, 2, &kept), ZT_RESULT_OK);
        QCOMPARE(kept, 2u);
        const qint64 twoPages = QFileInfo(QString::fromUtf8(ref)).size();

        const QByteArray file = dir.filePath("doc." + ext).toUtf8();
        ZtResult r = ZT_RESULT_OK;
        {
            const kvtest::FileSizeLimit limit(twoPages + 16);
            QVERIFY(limit.isSet());
            r = write(file, 3, &kept);
        }
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(r, ZT_RESULT_OK);
        QCOMPARE(kept, 2u);
        // A page met the limit before the close only where its bytes are
        // written as they come; then it is the third.
        QVERIFY2(failedAt == -1 || failedAt == 2, qPrintable(QString::number(failedAt)));
        QCOMPARE(left, (QStringList{"doc." + ext, "ref." + ext}));
        // Nothing of the failed page is left: the file is the two pages as
        // written whole.
        if (sameSize)
            QCOMPARE(QFileInfo(QString::fromUtf8(file)).size(), twoPages);
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        uint32_t count = 0;
        QCOMPARE(ZtImgFmt_GetImagePageCount(reader, &count), ZT_RESULT_OK);
        QCOMPARE(count, 2u);
        for (uint32_t i = 0; i < count; ++i) {
            ZtImage got = nullptr;
            QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, i, nullptr, ZT_IMAGE_TYPE_RGB, 1, &got), ZT_RESULT_OK);
            ImagePtr holder(got);
            double mean = 0;
            int worst = 0;
            compare(src[i].get(), got, &mean, &worst);
            QVERIFY2(meanError > 0 ? mean < meanError : worst == 0, qPrintable(QString::number(mean)));
        }
        ZtImgFmt_CloseImageReader(reader);
        if (ext != "tif")
            return;
        // The chain of page directories ends at the second: the failed page
        // was already linked from it when its own write failed.
        TIFF* t = TIFFOpen(file.constData(), "r");
        QVERIFY(t);
        QCOMPARE(int(TIFFNumberOfDirectories(t)), 2);
        const bool ends = TIFFSetDirectory(t, 1) && TIFFLastDirectory(t);
        TIFFClose(t);
        QVERIFY(ends);
    }
};

QTEST_GUILESS_MAIN(TestImgFmt)
#include "tst_imgfmt.moc"
