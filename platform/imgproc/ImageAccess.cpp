/*
 * Reads a ZtImage's info, buffer and dpi once into an ImageDesc and gives OpenCV access to the
 * pixels. Grey and colour images appear as headers over their own rows. 1-bit rows are expanded
 * into 0/255 bytes, and packBw turns such bytes back into bits. The other functions rely on the
 * checks that describeImage makes.
 */
#include "ImageAccess.h"

#include <cstring>

namespace ztimgproc {

ZtResult describeImage(ZtImage image, ImageDesc& desc)
{
    if (!image)
        return ZT_RESULT_INVALID_ARG;
    ZtResult r = ZtBase_GetImageInfo(image, &desc.info);
    if (r != ZT_RESULT_OK)
        return r;
    r = ZtBase_GetImageData(image, &desc.data);
    if (r != ZT_RESULT_OK)
        return r;
    r = ZtBase_GetImageDpi(image, &desc.xDpi, &desc.yDpi);
    if (r != ZT_RESULT_OK)
        return r;
    // Type and origin are checked only after all three queries succeed, so a failing query's own
    // code comes back first.
    if (channelsOf(desc.info.type) == 0 || desc.info.origin != ZT_IMAGE_ORIGIN_TOP)
        return ZT_RESULT_UNSUPPORTED;
    if (desc.info.width == 0 || desc.info.height == 0 || !desc.data)
        return ZT_RESULT_INVALID_ARG;
    return ZT_RESULT_OK;
}

int channelsOf(uint32_t type)
{
    switch (type) {
    case ZT_IMAGE_TYPE_BW:
    case ZT_IMAGE_TYPE_GRAY:
        return 1;
    case ZT_IMAGE_TYPE_RGB:
        return 3;
    case ZT_IMAGE_TYPE_RGBA:
        return 4;
    default:
        return 0;
    }
}

cv::Mat pixelsOf(const ImageDesc& desc)
{
    const int w = static_cast<int>(desc.info.width);
    const int h = static_cast<int>(desc.info.height);
    if (desc.info.type == ZT_IMAGE_TYPE_BW) {
        cv::Mat grey;
        unpackBw(desc.data, desc.info.widthStep, w, h, grey);
        return grey;
    }
    return cv::Mat(h, w, CV_8UC(channelsOf(desc.info.type)), desc.data, desc.info.widthStep);
}

namespace {

// The eight grey bytes (0 or 255) for each value of a 1-bit byte.
struct BitTable {
    uchar bytes[256][8];
    BitTable()
    {
        // bytes[v][bit] counts bits from the most significant, so bytes[0x80] is 255 followed by
        // seven zeros.
        for (int v = 0; v < 256; ++v)
            for (int bit = 0; bit < 8; ++bit)
                bytes[v][bit] = (v & (0x80 >> bit)) ? 255 : 0;
    }
};

// Built once during static initialisation, so unpacking a byte later is a single 8-byte copy.
const BitTable kBits;

} // namespace

void unpackBw(const ZtByte* data, uint32_t step, int width, int height, cv::Mat& grey)
{
    grey.create(height, width, CV_8UC1);
    const int fullBytes = width / 8;
    // A width of 10 gives rest 2: only the two high bits of the second byte are expanded, and its
    // padding bits are never read.
    const int rest = width % 8;
    for (int y = 0; y < height; ++y) {
        const ZtByte* in = data + static_cast<size_t>(y) * step;
        uchar* out = grey.ptr<uchar>(y);
        for (int i = 0; i < fullBytes; ++i, out += 8)
            std::memcpy(out, kBits.bytes[in[i]], 8);
        if (rest)
            std::memcpy(out, kBits.bytes[in[fullBytes]], static_cast<size_t>(rest));
    }
}

void packBw(const cv::Mat& grey, ZtByte* data, uint32_t step)
{
    const int width = grey.cols;
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* in = grey.ptr<uchar>(y);
        ZtByte* out = data + static_cast<size_t>(y) * step;
        // Clearing the row first keeps the padding bits past the width at zero.
        std::memset(out, 0, rowBytes);
        for (int x = 0; x < width; ++x) {
            if (in[x] >= 128)
                out[x >> 3] |= static_cast<ZtByte>(0x80u >> (x & 7));
        }
    }
}

} // namespace ztimgproc
