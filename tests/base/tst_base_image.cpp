// Image objects of the base library: creation, copies and wrappers, type
// conversion, resolution and the quarter and half turns.
#include <QtTest>

#include <cstring>
#include <vector>

#include "ZtBase.h"

namespace {

// Owns an image through std::unique_ptr and releases it with ZtBase_DestroyImage, so each test
// frees its images on every return path, including the early returns that QCOMPARE and QVERIFY
// make on failure.
struct ImageDeleter {
    void operator()(ZtImageObj* image) const { ZtBase_DestroyImage(image); }
};
using ImagePtr = std::unique_ptr<ZtImageObj, ImageDeleter>;

// Gives the bytes per pixel for the byte-based types. Every other type, 1-bit included, gets 1,
// but the 1-bit paths in pixelAt and setPixel never use this value.
uint32_t channels(uint32_t type)
{
    return type == ZT_IMAGE_TYPE_RGB ? 3 : type == ZT_IMAGE_TYPE_RGBA ? 4 : 1;
}

// One pixel as up to four bytes; a 1-bit pixel is 0 or 1.
struct Px {
    // All four bytes start at zero, and pixelAt, pattern and converted write only the channels a
    // type has. So operator== can compare all four bytes with memcmp, and the unused ones always
    // match.
    uint8_t c[4] = {0, 0, 0, 0};
    bool operator==(const Px& o) const { return std::memcmp(c, o.c, 4) == 0; }
};

// Reads pixel (x, y) straight from memory, row y counted from the start of the buffer whatever the
// origin says, so a bottom-up buffer's rows come back in memory order.
Px pixelAt(const uint8_t* data, const ZtImageInfo& info, uint32_t x, uint32_t y)
{
    Px p;
    const uint8_t* row = data + size_t(y) * info.widthStep;
    if (info.type == ZT_IMAGE_TYPE_BW) {
        // 1-bit rows pack the leftmost pixel into the most significant bit. For example, x = 10 is
        // in byte 1, shifted right by 7 - 2 = 5.
        p.c[0] = (row[x / 8] >> (7 - x % 8)) & 1;
    } else {
        uint32_t n = channels(info.type);
        std::memcpy(p.c, row + size_t(x) * n, n);
    }
    return p;
}

// The writing counterpart of pixelAt, with the same row addressing and bit order.
void setPixel(uint8_t* data, const ZtImageInfo& info, uint32_t x, uint32_t y, const Px& p)
{
    uint8_t* row = data + size_t(y) * info.widthStep;
    if (info.type == ZT_IMAGE_TYPE_BW) {
        uint8_t mask = uint8_t(0x80 >> (x % 8));
        // Only the pixel's own bit changes, so the other bits of the byte keep whatever was there,
        // such as junk past a 1-bit row's end.
        row[x / 8] = p.c[0] ? (row[x / 8] | mask) : (row[x / 8] & ~mask);
    } else {
        std::memcpy(row + size_t(x) * channels(info.type), p.c, channels(info.type));
    }
}

// A pattern in which (nearly) every pixel differs from its neighbours.
Px pattern(uint32_t type, uint32_t x, uint32_t y)
{
    Px p;
    if (type == ZT_IMAGE_TYPE_BW) {
        // For example, (0, 0) gives 0 % 5 = 0 < 2, which is white (1). (1, 0) gives 7 % 5 = 2,
        // which is black.
        p.c[0] = ((x * 7 + y * 3 + x * y) % 5) < 2;
        return p;
    }
    for (uint32_t k = 0; k < channels(type); ++k)
        p.c[k] = uint8_t(x * 31 + y * 17 + k * 101 + 1);
    return p;
}

// Ignores the result codes, so it must only be given a valid image.
Px imagePixel(ZtImage image, uint32_t x, uint32_t y)
{
    ZtImageInfo info{};
    ZtByte* data = nullptr;
    ZtBase_GetImageInfo(image, &info);
    ZtBase_GetImageData(image, &data);
    return pixelAt(data, info, x, y);
}

// What a new image must say of itself: the size, type and rows asked, first
// row at the top, and its pixels (*data).
void checkLayout(ZtImage image, uint32_t width, uint32_t height, uint32_t type, uint32_t step, ZtByte** data)
{
    // Each QCOMPARE here returns only from this helper, so callers must check
    // QTest::currentTestFailed before they use *data.
    ZtImageInfo info{};
    QCOMPARE(ZtBase_GetImageInfo(image, &info), ZT_RESULT_OK);
    QCOMPARE(info.width, width);
    QCOMPARE(info.height, height);
    QCOMPARE(info.type, type);
    QCOMPARE(info.widthStep, step);
    QCOMPARE(info.origin, ZT_IMAGE_ORIGIN_TOP);
    QCOMPARE(ZtBase_GetImageData(image, data), ZT_RESULT_OK);
    QVERIFY(*data);
}

// Builds the same pattern as wrappedPattern, but in the library's own row layout. An empty pointer
// means creation failed.
ImagePtr patternImage(uint32_t width, uint32_t height, uint32_t type)
{
    ZtImage image = nullptr;
    if (ZtBase_CreateImage(width, height, type, ZT_IMAGE_ORIGIN_TOP, &image) != ZT_RESULT_OK)
        return ImagePtr();
    ZtImageInfo info{};
    ZtByte* data = nullptr;
    ZtBase_GetImageInfo(image, &info);
    ZtBase_GetImageData(image, &data);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            setPixel(data, info, x, y, pattern(type, x, y));
    return ImagePtr(image);
}

// An image wrapping `buffer`: the pattern in rows `extraStep` bytes longer
// than the library's own, with `junk` in the padding and past a 1-bit row's
// end.
ImagePtr wrappedPattern(uint32_t width, uint32_t height, uint32_t type, uint32_t extraStep, uint8_t junk,
                        std::vector<uint8_t>& buffer)
{
    // The fields are given in the order width, height, type, widthStep, origin, the same order
    // used for every ZtImageInfo built by hand in this file.
    const ZtImageInfo info{width, height, type, ZtBase_GetImageWidthStep(width, type) + extraStep,
                           ZT_IMAGE_ORIGIN_TOP};
    // Junk fills every byte first. setPixel then overwrites only pixel bytes (or bits), so the
    // padding and the unused bits of a 1-bit row's last byte keep the junk.
    buffer.assign(size_t(info.widthStep) * height, junk);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            setPixel(buffer.data(), info, x, y, pattern(type, x, y));
    ZtImage image = nullptr;
    // The image wraps the buffer, so the caller's `buffer` must outlive the returned pointer.
    // Callers declare the vector first so that it is destroyed last.
    if (ZtBase_CreateImageWithData(buffer.data(), &info, &image) != ZT_RESULT_OK)
        return ImagePtr();
    return ImagePtr(image);
}

// The values 0, 1 and 2 are also passed as the int `turn` column and used as indices into
// turnNames, so the order must not change.
enum Turn { Left, Right, Half };

} // namespace

// Needed for addColumn<Px> and QFETCH(Px, ...) in cloneConverts. QCOMPARE on two Px values uses
// the operator== above.
Q_DECLARE_METATYPE(Px)

class TestBaseImage : public QObject
{
    Q_OBJECT

private slots:
    void createZeroFilled_data();
    void createZeroFilled();
    void createUnfilledSized_data();
    void createUnfilledSized();
    void createRefused_data();
    void createRefused();
    void nullImageRefused();
    void fromDataCopiesWithDataWraps();
    void fromDataRegionAndOrigin();
    void cloneConverts_data();
    void cloneConverts();
    void cloneKeepsDpi();
    void cloneEveryPixel_data();
    void cloneEveryPixel();
    void turns_data();
    void turns();
    void turnOrientation();
    void turnsRefuseMismatch();
};

void TestBaseImage::createZeroFilled_data()
{
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<uint32_t>("step");
    // The expected row lengths are all whole multiples of four bytes. For example, 13 bits need 2
    // bytes but expect 4, and 7 RGB pixels need 21 bytes but expect 24.
    QTest::newRow("bw 13 wide") << 13u << 3u << ZT_IMAGE_TYPE_BW << 4u;
    QTest::newRow("bw 33 wide") << 33u << 2u << ZT_IMAGE_TYPE_BW << 8u;
    QTest::newRow("gray 5 wide") << 5u << 4u << ZT_IMAGE_TYPE_GRAY << 8u;
    QTest::newRow("rgb 7 wide") << 7u << 3u << ZT_IMAGE_TYPE_RGB << 24u;
    QTest::newRow("rgba 3 wide") << 3u << 3u << ZT_IMAGE_TYPE_RGBA << 12u;
}

void TestBaseImage::createZeroFilled()
{
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    QFETCH(uint32_t, type);
    QFETCH(uint32_t, step);
    QCOMPARE(ZtBase_GetImageWidthStep(width, type), step);
    // Dirty the heap first so that fresh memory is not zero by chance.
    for (int i = 0; i < 8; ++i) {
        // Each vector is freed at the end of its iteration, so its 0xAB bytes may be handed back
        // for the image's allocation.
        std::vector<uint8_t> junk(size_t(step) * height, 0xAB);
        QVERIFY(junk[0] == 0xAB);
    }
    ZtImage image = nullptr;
    QCOMPARE(ZtBase_CreateImage(width, height, type, ZT_IMAGE_ORIGIN_TOP, &image), ZT_RESULT_OK);
    ImagePtr hold(image);
    ZtByte* data = nullptr;
    checkLayout(image, width, height, type, step, &data);
    // Stops before the byte loop, which would dereference a null `data` if checkLayout failed.
    if (QTest::currentTestFailed())
        return;
    for (size_t i = 0; i < size_t(step) * height; ++i)
        QCOMPARE(int(data[i]), 0);
    // Starts at 1 so that the zeros checked below must have been written by the call.
    uint32_t xDpi = 1, yDpi = 1;
    QCOMPARE(ZtBase_GetImageDpi(image, &xDpi, &yDpi), ZT_RESULT_OK);
    QCOMPARE(xDpi, 0u);
    QCOMPARE(yDpi, 0u);
}

// An image whose rows its maker fills: the size and rows asked, writable
// whole; a large one too (kept on huge-page boundaries).
void TestBaseImage::createUnfilledSized_data()
{
    createZeroFilled_data();
    // 2001 RGB pixels take 6003 bytes, which round up to 6004. With 1500 rows that makes 9,006,000
    // bytes.
    QTest::newRow("rgb 2001 x 1500 (9 MB)") << 2001u << 1500u << ZT_IMAGE_TYPE_RGB << 6004u;
}

void TestBaseImage::createUnfilledSized()
{
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    QFETCH(uint32_t, type);
    QFETCH(uint32_t, step);
    ZtImage image = nullptr;
    QCOMPARE(ZtBase_CreateImageUnfilled(width, height, type, ZT_IMAGE_ORIGIN_TOP, &image), ZT_RESULT_OK);
    ImagePtr hold(image);
    ZtByte* data = nullptr;
    checkLayout(image, width, height, type, step, &data);
    if (QTest::currentTestFailed())
        return;
    // Writes every byte and reads back the last one, so the whole step * height span must be
    // writable memory.
    std::memset(data, 0x5A, size_t(step) * height);
    QCOMPARE(int(data[size_t(step) * height - 1]), 0x5A);
}

void TestBaseImage::createRefused_data()
{
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<uint32_t>("origin");
    QTest::addColumn<uint32_t>("result");
    QTest::newRow("zero width") << 0u << 5u << ZT_IMAGE_TYPE_GRAY << ZT_IMAGE_ORIGIN_TOP << ZT_RESULT_INVALID_ARG;
    // The value 3 is simply not one of the type constants that the other rows use.
    QTest::newRow("unknown type") << 5u << 5u << 3u << ZT_IMAGE_ORIGIN_TOP << ZT_RESULT_INVALID_ARG;
    QTest::newRow("keep is no type") << 5u << 5u << ZT_IMAGE_TYPE_KEEP << ZT_IMAGE_ORIGIN_TOP << ZT_RESULT_INVALID_ARG;
    QTest::newRow("bottom origin") << 5u << 5u << ZT_IMAGE_TYPE_GRAY << ZT_IMAGE_ORIGIN_BOTTOM << ZT_RESULT_INVALID_ARG;
    QTest::newRow("side too long") << 70000u << 1u << ZT_IMAGE_TYPE_GRAY << ZT_IMAGE_ORIGIN_TOP << ZT_RESULT_TOO_LARGE;
    // 60000 * 60000 * 4 bytes is 14.4 billion, more than 32 bits can hold, while each side alone
    // passes.
    QTest::newRow("too many bytes") << 60000u << 60000u << ZT_IMAGE_TYPE_RGBA << ZT_IMAGE_ORIGIN_TOP
                                    << ZT_RESULT_TOO_LARGE;
}

void TestBaseImage::createRefused()
{
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    QFETCH(uint32_t, type);
    QFETCH(uint32_t, origin);
    QFETCH(uint32_t, result);
    // A non-null value that cannot be a real image. Checking for null afterwards proves that a
    // refused call clears the output instead of leaving it alone.
    ZtImage image = reinterpret_cast<ZtImage>(this); // must be reset to null
    QCOMPARE(ZtBase_CreateImage(width, height, type, origin, &image), result);
    QVERIFY(image == nullptr);
    image = reinterpret_cast<ZtImage>(this);
    QCOMPARE(ZtBase_CreateImageUnfilled(width, height, type, origin, &image), result);
    QVERIFY(image == nullptr);
}

void TestBaseImage::nullImageRefused()
{
    ZtImageInfo info{};
    ZtByte* data = reinterpret_cast<ZtByte*>(this);
    uint32_t x = 0, y = 0;
    ZtImage copy = reinterpret_cast<ZtImage>(this);
    ImagePtr some = patternImage(4, 4, ZT_IMAGE_TYPE_GRAY);
    QCOMPARE(ZtBase_GetImageInfo(nullptr, &info), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_GetImageData(nullptr, &data), ZT_RESULT_INVALID_ARG);
    QVERIFY(data == nullptr);
    QCOMPARE(ZtBase_GetImageDpi(nullptr, &x, &y), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_SetImageDpi(nullptr, 200, 200), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_CloneImage(nullptr, 0, 1, &copy), ZT_RESULT_INVALID_ARG);
    QVERIFY(copy == nullptr);
    // The turns refuse a null on either side, the source here and the destination on the next
    // line.
    QCOMPARE(ZtBase_ImageRotateLeft(nullptr, some.get()), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_ImageRotateRight(some.get(), nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_ImageRotate180(nullptr, nullptr), ZT_RESULT_INVALID_ARG);
    // Destroying null is accepted as a no-op, so destroying a handle that was never set does not
    // fail.
    QCOMPARE(ZtBase_DestroyImage(nullptr), ZT_RESULT_OK);
    QCOMPARE(ZtBase_CreateImageFromData(nullptr, &info, nullptr, 0, 1, &copy), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_CreateImageWithData(nullptr, &info, &copy), ZT_RESULT_INVALID_ARG);
    QVERIFY(copy == nullptr);
}

void TestBaseImage::fromDataCopiesWithDataWraps()
{
    // Rows padded well past the packed row, as scanners deliver them.
    const uint32_t w = 6, h = 3, step = 11;
    // 3 rows of 11 bytes, with bytes 1, 4, 7, ... (i * 3 + 1), so every byte differs, padding
    // bytes included.
    std::vector<uint8_t> pixels(step * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 3 + 1);
    ZtImageInfo info{w, h, ZT_IMAGE_TYPE_GRAY, step, ZT_IMAGE_ORIGIN_TOP};

    ZtImage copied = nullptr, wrapped = nullptr;
    QCOMPARE(ZtBase_CreateImageFromData(pixels.data(), &info, nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP,
                                        &copied),
             ZT_RESULT_OK);
    ImagePtr holdCopy(copied);
    QCOMPARE(ZtBase_CreateImageWithData(pixels.data(), &info, &wrapped), ZT_RESULT_OK);
    ImagePtr holdWrap(wrapped);

    ZtImageInfo ci{};
    ZtBase_GetImageInfo(copied, &ci);
    // The 6 grey bytes per row are repacked into 8-byte rows, the next multiple of four, instead
    // of keeping the caller's 11.
    QCOMPARE(ci.widthStep, 8u); // the library's own row length
    ZtByte* wrapData = nullptr;
    ZtBase_GetImageData(wrapped, &wrapData);
    // Wrapping keeps the caller's pointer itself. `pixels` is declared before holdWrap, so the
    // wrapper is destroyed before the buffer it points into.
    QVERIFY(wrapData == pixels.data());

    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            QCOMPARE(int(imagePixel(copied, x, y).c[0]), int(pixels[y * step + x]));

    // Changes byte 13, which is picture pixel (2, 1) in the shared buffer. It was 13 * 3 + 1 = 40,
    // so the copy still holding 40 shows that it took its own bytes.
    pixels[step + 2] = 0xEE;
    QCOMPARE(int(imagePixel(wrapped, 2, 1).c[0]), 0xEE);
    QVERIFY(imagePixel(copied, 2, 1).c[0] != 0xEE);

    // A bottom-up buffer cannot be wrapped, and rows shorter than the pixels are refused.
    ZtImageInfo bottom = info;
    bottom.origin = ZT_IMAGE_ORIGIN_BOTTOM;
    ZtImage refused = nullptr;
    QCOMPARE(ZtBase_CreateImageWithData(pixels.data(), &bottom, &refused), ZT_RESULT_INVALID_ARG);
    ZtImageInfo shortRows = info;
    // Five bytes cannot hold six grey pixels.
    shortRows.widthStep = w - 1;
    QCOMPARE(ZtBase_CreateImageFromData(pixels.data(), &shortRows, nullptr, 0, 1, &refused), ZT_RESULT_INVALID_ARG);
    QVERIFY(refused == nullptr);
}

void TestBaseImage::fromDataRegionAndOrigin()
{
    // 1-bit source 21 pixels wide; a region starting at a pixel that is not
    // on a byte boundary, from a bottom-up buffer.
    const uint32_t w = 21, h = 5, step = 4;
    // 21 bits need 3 bytes, padded here to 4.
    std::vector<uint8_t> pixels(step * h, 0);
    ZtImageInfo info{w, h, ZT_IMAGE_TYPE_BW, step, ZT_IMAGE_ORIGIN_BOTTOM};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            setPixel(pixels.data(), info, x, y, pattern(ZT_IMAGE_TYPE_BW, x, y));

    // The expected output of 14 x 3 shows that the third and fourth values are exclusive ends: 17
    // - 3 = 14 and 4 - 1 = 3.
    ZtRect region{3, 1, 17, 4};
    ZtImage image = nullptr;
    QCOMPARE(ZtBase_CreateImageFromData(pixels.data(), &info, &region, 0, ZT_IMAGE_ORIGIN_TOP, &image), ZT_RESULT_OK);
    ImagePtr hold(image);
    ZtImageInfo out{};
    ZtBase_GetImageInfo(image, &out);
    QCOMPARE(out.width, 14u);
    QCOMPARE(out.height, 3u);
    QCOMPARE(out.origin, ZT_IMAGE_ORIGIN_TOP);
    for (uint32_t y = 0; y < out.height; ++y) {
        // Top row of the picture = last row in memory.
        uint32_t memRow = h - 1 - (region.top + y);
        for (uint32_t x = 0; x < out.width; ++x)
            QCOMPARE(imagePixel(image, x, y).c[0], pixelAt(pixels.data(), info, region.left + x, memRow).c[0]);
    }

    ZtImage none = nullptr;
    // The right end 22 lies past the 21-pixel width.
    ZtRect outside{10, 0, 22, 2};
    QCOMPARE(ZtBase_CreateImageFromData(pixels.data(), &info, &outside, 0, 1, &none), ZT_RESULT_INVALID_ARG);
    // Left and right are both 4, so the region has zero width.
    ZtRect empty{4, 2, 4, 3};
    QCOMPARE(ZtBase_CreateImageFromData(pixels.data(), &info, &empty, 0, 1, &none), ZT_RESULT_INVALID_ARG);
    QVERIFY(none == nullptr);
}

void TestBaseImage::cloneConverts_data()
{
    QTest::addColumn<uint32_t>("fromType");
    QTest::addColumn<Px>("from");
    QTest::addColumn<uint32_t>("toType");
    QTest::addColumn<Px>("to");
    auto px = [](int a, int b = 0, int c = 0, int d = 0) {
        Px p;
        p.c[0] = uint8_t(a);
        p.c[1] = uint8_t(b);
        p.c[2] = uint8_t(c);
        p.c[3] = uint8_t(d);
        return p;
    };
    // Expected grey values follow converted's weighting: 299 * 255 / 1000 = 76 for pure red, and
    // (299 * 10 + 587 * 200 + 114 * 50) / 1000 = 126 for the mixed pixel.
    QTest::newRow("red to gray") << ZT_IMAGE_TYPE_RGB << px(255, 0, 0) << ZT_IMAGE_TYPE_GRAY << px(76);
    QTest::newRow("mixed to gray") << ZT_IMAGE_TYPE_RGB << px(10, 200, 50) << ZT_IMAGE_TYPE_GRAY << px(126);
    QTest::newRow("rgba to gray ignores alpha") << ZT_IMAGE_TYPE_RGBA << px(0, 0, 255, 0) << ZT_IMAGE_TYPE_GRAY
                                                << px(29);
    // The grey threshold is 128: 128 and up gives white, below gives black.
    QTest::newRow("gray 128 is white") << ZT_IMAGE_TYPE_GRAY << px(128) << ZT_IMAGE_TYPE_BW << px(1);
    QTest::newRow("gray 127 is black") << ZT_IMAGE_TYPE_GRAY << px(127) << ZT_IMAGE_TYPE_BW << px(0);
    // Pure green turns into grey 587 * 255 / 1000 = 149, which is at least 128 and so white.
    QTest::newRow("green to bw") << ZT_IMAGE_TYPE_RGB << px(0, 255, 0) << ZT_IMAGE_TYPE_BW << px(1);
    QTest::newRow("white bit to rgba") << ZT_IMAGE_TYPE_BW << px(1) << ZT_IMAGE_TYPE_RGBA << px(255, 255, 255, 255);
    QTest::newRow("black bit to gray") << ZT_IMAGE_TYPE_BW << px(0) << ZT_IMAGE_TYPE_GRAY << px(0);
    QTest::newRow("gray to rgb") << ZT_IMAGE_TYPE_GRAY << px(77) << ZT_IMAGE_TYPE_RGB << px(77, 77, 77);
    QTest::newRow("rgba drops alpha") << ZT_IMAGE_TYPE_RGBA << px(10, 20, 30, 40) << ZT_IMAGE_TYPE_RGB
                                      << px(10, 20, 30);
    QTest::newRow("rgb gains alpha") << ZT_IMAGE_TYPE_RGB << px(10, 20, 30) << ZT_IMAGE_TYPE_RGBA
                                     << px(10, 20, 30, 255);
    QTest::newRow("keep rgb") << ZT_IMAGE_TYPE_RGB << px(1, 2, 3) << ZT_IMAGE_TYPE_KEEP << px(1, 2, 3);
}

void TestBaseImage::cloneConverts()
{
    QFETCH(uint32_t, fromType);
    QFETCH(Px, from);
    QFETCH(uint32_t, toType);
    QFETCH(Px, to);
    // 11 x 3 so that 1-bit rows end inside a byte; every pixel the same.
    const uint32_t w = 11, h = 3;
    ZtImage src = nullptr;
    // CreateImage zero-fills, and setPixel then writes every pixel, so the 1-bit padding bits stay
    // zero.
    QCOMPARE(ZtBase_CreateImage(w, h, fromType, ZT_IMAGE_ORIGIN_TOP, &src), ZT_RESULT_OK);
    ImagePtr holdSrc(src);
    ZtImageInfo si{};
    ZtByte* sd = nullptr;
    ZtBase_GetImageInfo(src, &si);
    ZtBase_GetImageData(src, &sd);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            setPixel(sd, si, x, y, from);

    ZtImage copy = nullptr;
    QCOMPARE(ZtBase_CloneImage(src, toType, ZT_IMAGE_ORIGIN_TOP, &copy), ZT_RESULT_OK);
    ImagePtr holdCopy(copy);
    ZtImageInfo ci{};
    ZtBase_GetImageInfo(copy, &ci);
    // KEEP asks for the source's own type, so that row expects fromType back.
    QCOMPARE(ci.type, toType == ZT_IMAGE_TYPE_KEEP ? fromType : toType);
    QCOMPARE(ci.width, w);
    QCOMPARE(ci.height, h);
    ZtByte* cd = nullptr;
    ZtBase_GetImageData(copy, &cd);
    // Even with KEEP the copy gets its own pixel memory.
    QVERIFY(cd != sd);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            QCOMPARE(pixelAt(cd, ci, x, y), to);
}

void TestBaseImage::cloneKeepsDpi()
{
    ImagePtr src = patternImage(9, 4, ZT_IMAGE_TYPE_RGB);
    QCOMPARE(ZtBase_SetImageDpi(src.get(), 300, 150), ZT_RESULT_OK);
    ZtImage copy = nullptr;
    QCOMPARE(ZtBase_CloneImage(src.get(), ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &copy), ZT_RESULT_OK);
    ImagePtr hold(copy);
    uint32_t x = 0, y = 0;
    ZtBase_GetImageDpi(copy, &x, &y);
    QCOMPARE(x, 300u);
    QCOMPARE(y, 150u);
    ZtImage bad = nullptr;
    // Both calls are refused whatever the other argument is: a bottom origin, then 5, which is not
    // one of the type constants used here.
    QCOMPARE(ZtBase_CloneImage(src.get(), 0, ZT_IMAGE_ORIGIN_BOTTOM, &bad), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_CloneImage(src.get(), 5, ZT_IMAGE_ORIGIN_TOP, &bad), ZT_RESULT_INVALID_ARG);
    QVERIFY(bad == nullptr);
}

// What the documented conversions make of one pixel.
static Px converted(const Px& p, uint32_t from, uint32_t to)
{
    // A same-type clone must copy each pixel unchanged, which is why cloneEveryPixel passes KEEP
    // in that case.
    if (to == from)
        return p;
    // Alpha defaults to opaque, so sources without alpha gain 255 when turned into RGBA.
    uint8_t r, g, b, a = 255;
    if (from == ZT_IMAGE_TYPE_BW) {
        r = g = b = p.c[0] ? 255 : 0;
    } else if (from == ZT_IMAGE_TYPE_GRAY) {
        r = g = b = p.c[0];
    } else {
        r = p.c[0];
        g = p.c[1];
        b = p.c[2];
        if (from == ZT_IMAGE_TYPE_RGBA)
            a = p.c[3];
    }
    const bool plainGrey = from == ZT_IMAGE_TYPE_BW || from == ZT_IMAGE_TYPE_GRAY;
    // Grey and 1-bit sources already hold one grey level. Colour is weighted per thousand and
    // truncated; alpha never counts.
    const uint8_t grey = plainGrey ? r : uint8_t((299u * r + 587u * g + 114u * b) / 1000u);
    Px out;
    switch (to) {
    case ZT_IMAGE_TYPE_BW: out.c[0] = grey >= 128; break;
    case ZT_IMAGE_TYPE_GRAY: out.c[0] = grey; break;
    default:
        out.c[0] = r;
        out.c[1] = g;
        out.c[2] = b;
        if (to == ZT_IMAGE_TYPE_RGBA)
            out.c[3] = a;
        break;
    }
    return out;
}

void TestBaseImage::cloneEveryPixel_data()
{
    QTest::addColumn<uint32_t>("fromType");
    QTest::addColumn<uint32_t>("toType");
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("extraStep");
    const uint32_t types[] = {ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_RGBA};
    // Indexed directly by the type constant, so each name must sit at the position of its
    // constant's value.
    const char* names[] = {"", "bw", "gray", "", "rgb", "", "rgba"};
    // Widths that end a 1-bit row inside a byte, on a byte, and rows longer
    // than the library's own (junk in the padding), or just as long (one
    // block copy).
    const struct {
        uint32_t width, extra;
    } shapes[] = {{29, 0}, {32, 0}, {29, 6}, {40, 4}};
    // 4 source types, 4 target types and 4 shapes give 64 rows.
    for (uint32_t from : types)
        for (uint32_t to : types)
            for (const auto& s : shapes)
                QTest::newRow(qPrintable(QString("%1 to %2, %3 wide%4")
                                             .arg(names[from], names[to])
                                             .arg(s.width)
                                             .arg(s.extra ? QString(" +%1 padding").arg(s.extra) : QString())))
                    << from << to << s.width << s.extra;
}

void TestBaseImage::cloneEveryPixel()
{
    QFETCH(uint32_t, fromType);
    QFETCH(uint32_t, toType);
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, extraStep);
    const uint32_t height = 7;
    std::vector<uint8_t> buffer;
    // `buffer` is declared first so that it outlives the image wrapping it. 0xA5 is the junk
    // written into the padding.
    const ImagePtr holdSrc = wrappedPattern(width, height, fromType, extraStep, 0xA5, buffer);
    ZtImage src = holdSrc.get();
    QVERIFY(src);
    ZtBase_SetImageDpi(src, 600, 300);

    ZtImage copy = nullptr;
    // Same-type rows pass KEEP rather than the type itself, so the KEEP path of the clone is what
    // gets tested there.
    QCOMPARE(ZtBase_CloneImage(src, toType == fromType ? ZT_IMAGE_TYPE_KEEP : toType, ZT_IMAGE_ORIGIN_TOP, &copy),
             ZT_RESULT_OK);
    ImagePtr holdCopy(copy);
    ZtImageInfo ci{};
    ZtBase_GetImageInfo(copy, &ci);
    QCOMPARE(ci.type, toType);
    QCOMPARE(ci.width, width);
    QCOMPARE(ci.height, height);
    // The copy uses the library's row length, not the source's padded one.
    QCOMPARE(ci.widthStep, ZtBase_GetImageWidthStep(width, toType));
    ZtByte* cd = nullptr;
    ZtBase_GetImageData(copy, &cd);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (!(pixelAt(cd, ci, x, y) == converted(pattern(fromType, x, y), fromType, toType)))
                QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
    // Nothing of the source's junk comes along: the bits past a 1-bit row's
    // end and the row padding are zero.
    const uint32_t packedBits = toType == ZT_IMAGE_TYPE_BW ? width : width * 8 * channels(toType);
    for (uint32_t y = 0; y < height; ++y) {
        const ZtByte* row = cd + size_t(y) * ci.widthStep;
        // Reads bit by bit, most significant first, so the same loop covers the unused bits of a
        // 1-bit row and whole padding bytes.
        for (uint32_t bit = packedBits; bit < ci.widthStep * 8; ++bit)
            QVERIFY2(!((row[bit / 8] >> (7 - bit % 8)) & 1), qPrintable(QString("row %1 bit %2").arg(y).arg(bit)));
    }
    uint32_t xd = 0, yd = 0;
    ZtBase_GetImageDpi(copy, &xd, &yd);
    QCOMPARE(xd, 600u);
    QCOMPARE(yd, 300u);
}

void TestBaseImage::turns_data()
{
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::addColumn<uint32_t>("extraStep"); // padding beyond the library's row length
    QTest::addColumn<int>("turn");
    const struct {
        const char* name;
        uint32_t type, w, h, extra;
    } shapes[] = {
        {"bw 13x5", ZT_IMAGE_TYPE_BW, 13, 5, 0},       {"bw 8x3", ZT_IMAGE_TYPE_BW, 8, 3, 0},
        {"bw 17x9 padded", ZT_IMAGE_TYPE_BW, 17, 9, 5}, {"bw 70x19", ZT_IMAGE_TYPE_BW, 70, 19, 0},
        {"gray 5x3", ZT_IMAGE_TYPE_GRAY, 5, 3, 0},      {"gray 67x70 padded", ZT_IMAGE_TYPE_GRAY, 67, 70, 3},
        {"rgb 7x4", ZT_IMAGE_TYPE_RGB, 7, 4, 0},        {"rgb 3x9 padded", ZT_IMAGE_TYPE_RGB, 3, 9, 6},
        {"rgba 3x5", ZT_IMAGE_TYPE_RGBA, 3, 5, 0},      {"rgba 1x1", ZT_IMAGE_TYPE_RGBA, 1, 1, 0},
        // Past the turn's tiles and blocks, with pieces of both left over.
        {"gray 150x141 tiles", ZT_IMAGE_TYPE_GRAY, 150, 141, 2}, {"gray 9x203 blocks", ZT_IMAGE_TYPE_GRAY, 9, 203, 0},
        {"rgb 141x150 tiles", ZT_IMAGE_TYPE_RGB, 141, 150, 1},   {"rgba 150x141 tiles", ZT_IMAGE_TYPE_RGBA, 150, 141, 4},
        {"rgba 203x7 blocks", ZT_IMAGE_TYPE_RGBA, 203, 7, 0},    {"bw 150x141 tiles", ZT_IMAGE_TYPE_BW, 150, 141, 3},
    };
    const char* turnNames[] = {"left", "right", "180"};
    // 16 shapes with 3 turns each give 48 rows.
    for (const auto& s : shapes)
        for (int t = Left; t <= Half; ++t)
            QTest::newRow(qPrintable(QString("%1 %2").arg(s.name, turnNames[t])))
                << s.type << s.w << s.h << s.extra << t;
}

void TestBaseImage::turns()
{
    QFETCH(uint32_t, type);
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    QFETCH(uint32_t, extraStep);
    QFETCH(int, turn);

    // The source wraps a buffer of padded rows whose padding holds junk.
    std::vector<uint8_t> buffer;
    const ImagePtr holdSrc = wrappedPattern(width, height, type, extraStep, 0x5A, buffer);
    ZtImage src = holdSrc.get();
    QVERIFY(src);
    ZtBase_SetImageDpi(src, 300, 200);

    // A quarter turn swaps the sides. For example, 13 x 5 becomes 5 x 13.
    uint32_t dw = turn == Half ? width : height, dh = turn == Half ? height : width;
    ZtImage dst = nullptr;
    QCOMPARE(ZtBase_CreateImage(dw, dh, type, ZT_IMAGE_ORIGIN_TOP, &dst), ZT_RESULT_OK);
    ImagePtr holdDst(dst);
    ZtResult r = turn == Left ? ZtBase_ImageRotateLeft(src, dst)
                              : turn == Right ? ZtBase_ImageRotateRight(src, dst) : ZtBase_ImageRotate180(src, dst);
    QCOMPARE(r, ZT_RESULT_OK);

    // Where each pixel of the picture must end up.
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t dx, dy;
            switch (turn) {
            // In a 3 x 2 picture the top-right pixel (2, 0) goes to (0, 0) on a left turn,
            // matching turnOrientation's first expected value, 3.
            case Left: dx = y; dy = width - 1 - x; break;             // counter-clockwise
            // In the same picture (0, 1) goes to (2 - 1 - 1, 0) = (0, 0) on a right turn, again
            // matching turnOrientation.
            case Right: dx = height - 1 - y; dy = x; break;           // clockwise
            default: dx = width - 1 - x; dy = height - 1 - y; break;
            }
            if (!(imagePixel(dst, dx, dy) == pattern(type, x, y)))
                QFAIL(qPrintable(QString("pixel %1,%2 did not reach %3,%4").arg(x).arg(y).arg(dx).arg(dy)));
        }
    }
    // The source is untouched, the resolution went along (axes swapped on a quarter turn).
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            QVERIFY(imagePixel(src, x, y) == pattern(type, x, y));
    uint32_t xd = 0, yd = 0;
    ZtBase_GetImageDpi(dst, &xd, &yd);
    // The source was set to 300 by 200. On a quarter turn the copy must report 200 by 300.
    QCOMPARE(xd, turn == Half ? 300u : 200u);
    QCOMPARE(yd, turn == Half ? 200u : 300u);

    // In place: a half turn always, a quarter turn when the image is square.
    if (turn == Half || width == height) {
        // Built with the library's own rows and the same pattern, so the in-place result must
        // match the out-of-place `dst`.
        ImagePtr inPlace = patternImage(width, height, type);
        ZtImage img = inPlace.get();
        r = turn == Left ? ZtBase_ImageRotateLeft(img, img)
                         : turn == Right ? ZtBase_ImageRotateRight(img, img) : ZtBase_ImageRotate180(img, img);
        QCOMPARE(r, ZT_RESULT_OK);
        for (uint32_t y = 0; y < dh; ++y)
            for (uint32_t x = 0; x < dw; ++x)
                QVERIFY(imagePixel(img, x, y) == imagePixel(dst, x, y));
    }
}

void TestBaseImage::turnOrientation()
{
    // 3 x 2 grey picture:   1 2 3
    //                       4 5 6
    const uint8_t src[] = {1, 2, 3, 0, 4, 5, 6, 0};
    // Rows are 4 bytes apart, with one zero padding byte after each 3-pixel row.
    ZtImageInfo info{3, 2, ZT_IMAGE_TYPE_GRAY, 4, ZT_IMAGE_ORIGIN_TOP};
    ZtImage image = nullptr;
    QCOMPARE(ZtBase_CreateImageFromData(src, &info, nullptr, 0, 1, &image), ZT_RESULT_OK);
    ImagePtr hold(image);
    const struct {
        int turn;
        uint8_t expect[6];
    } cases[] = {
        {Left, {3, 6, 2, 5, 1, 4}},  // counter-clockwise: the right column becomes the top row
        {Right, {4, 1, 5, 2, 6, 3}}, // clockwise: the left column, read upwards, becomes the top row
        {Half, {6, 5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        // Left and right need a 2 x 3 destination, and the half turn needs 3 x 2.
        uint32_t w = c.turn == Half ? 3 : 2, h = c.turn == Half ? 2 : 3;
        ZtImage dst = nullptr;
        QCOMPARE(ZtBase_CreateImage(w, h, ZT_IMAGE_TYPE_GRAY, 1, &dst), ZT_RESULT_OK);
        ImagePtr holdDst(dst);
        if (c.turn == Left)
            QCOMPARE(ZtBase_ImageRotateLeft(image, dst), ZT_RESULT_OK);
        else if (c.turn == Right)
            QCOMPARE(ZtBase_ImageRotateRight(image, dst), ZT_RESULT_OK);
        else
            QCOMPARE(ZtBase_ImageRotate180(image, dst), ZT_RESULT_OK);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                QCOMPARE(int(imagePixel(dst, x, y).c[0]), int(c.expect[y * w + x]));
    }
}

void TestBaseImage::turnsRefuseMismatch()
{
    ImagePtr src = patternImage(6, 4, ZT_IMAGE_TYPE_RGB);
    // A left turn of 6 x 4 needs 4 x 6, so this same-size image is refused.
    ImagePtr sameSize = patternImage(6, 4, ZT_IMAGE_TYPE_RGB);
    // The size fits a quarter turn, so it is the grey type that gets the right turn refused. For
    // the half turn both size and type are wrong.
    ImagePtr otherType = patternImage(4, 6, ZT_IMAGE_TYPE_GRAY);
    // An independent copy of the pattern, kept as the reference for checking that src stays
    // unchanged.
    ImagePtr before = patternImage(6, 4, ZT_IMAGE_TYPE_RGB);
    QCOMPARE(ZtBase_ImageRotateLeft(src.get(), sameSize.get()), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_ImageRotateRight(src.get(), otherType.get()), ZT_RESULT_INVALID_ARG);
    // A quarter turn in place is refused for a 6 x 4 image, since it is not square.
    QCOMPARE(ZtBase_ImageRotateLeft(src.get(), src.get()), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_ImageRotate180(src.get(), otherType.get()), ZT_RESULT_INVALID_ARG);
    // A refused turn leaves the images as they were.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            QVERIFY(imagePixel(src.get(), x, y) == imagePixel(before.get(), x, y));
}

QTEST_GUILESS_MAIN(TestBaseImage)
#include "tst_base_image.moc"
