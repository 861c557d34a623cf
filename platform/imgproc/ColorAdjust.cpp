/*
 * Builds one 256-entry table from brightness, contrast and gamma and applies it to an image.
 * makeAdjustLut computes each grey level once. adjustColors checks that source and target match,
 * then either rewrites 1-bit bytes from the table's two ends or runs cv::LUT over grey, RGB or
 * RGBA pixels. Last, it copies the source's dpi to the target.
 */
#include "ColorAdjust.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "ImageAccess.h"
#include "ZtImgProc.h"

namespace ztimgproc {

namespace {

// Each step of the formula is clamped on its own, so an overshoot in one step never carries into
// the next.
double clamp255(double v)
{
    return std::min(255.0, std::max(0.0, v));
}

} // namespace

Lut makeAdjustLut(int32_t brightness, int32_t contrast, float gamma)
{
    const int b = std::clamp(brightness, ZT_IMGPROC_BRIGHTNESS_MIN, ZT_IMGPROC_BRIGHTNESS_MAX);
    const int c = std::clamp(contrast, ZT_IMGPROC_CONTRAST_MIN, ZT_IMGPROC_CONTRAST_MAX);
    const double g = std::clamp(static_cast<double>(gamma), static_cast<double>(ZT_IMGPROC_GAMMA_MIN),
                                static_cast<double>(ZT_IMGPROC_GAMMA_MAX));
    Lut lut{};
    if (b == 0 && c == 0 && g == 1.0) {
        // Bit-exact identity, without trusting the rounding of the formula.
        for (int i = 0; i < 256; ++i)
            lut[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        return lut;
    }
    // With c = 64, k = 192 / 64 = 3, so input 160 becomes (160 - 128) * 3 + 128 = 224. Gamma 2
    // then gives 255 * sqrt(224 / 255), about 239. Since c is clamped to at most 127, the divisor
    // stays positive.
    const double k = (128.0 + c) / (128.0 - c);
    const double invGamma = 1.0 / g;
    for (int i = 0; i < 256; ++i) {
        double v = clamp255(i + b);
        v = clamp255((v - 128.0) * k + 128.0);
        v = clamp255(255.0 * std::pow(v / 255.0, invGamma));
        lut[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(v));
    }
    return lut;
}

ZtResult adjustColors(ZtImage src, ZtImage dst, int32_t brightness, int32_t contrast, float gamma)
{
    // NaN is refused here because std::clamp hands a NaN back unchanged, and it would reach the
    // table formula.
    if (!src || !dst || std::isnan(gamma))
        return ZT_RESULT_INVALID_ARG;
    ImageDesc in, out;
    ZtResult r = describeImage(src, in);
    if (r != ZT_RESULT_OK)
        return r;
    r = describeImage(dst, out);
    if (r != ZT_RESULT_OK)
        return r;
    if (in.info.width != out.info.width || in.info.height != out.info.height || in.info.type != out.info.type)
        return ZT_RESULT_INVALID_ARG;

    const Lut lut = makeAdjustLut(brightness, contrast, gamma);
    const int w = static_cast<int>(in.info.width);
    const int h = static_cast<int>(in.info.height);

    if (in.info.type == ZT_IMAGE_TYPE_BW) {
        // Only black and white exist: look both up and rewrite whole bytes.
        const bool blackStaysWhite = lut[0] >= 128;
        const bool whiteStaysWhite = lut[255] >= 128;
        const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
        for (int y = 0; y < h; ++y) {
            const ZtByte* s = in.data + static_cast<size_t>(y) * in.info.widthStep;
            ZtByte* d = out.data + static_cast<size_t>(y) * out.info.widthStep;
            for (size_t i = 0; i < rowBytes; ++i) {
                const ZtByte v = s[i];
                // Set bits are white. Former white pixels stay set when lut[255] is 128 or more,
                // and former black pixels become set through ~v when lut[0] is 128 or more. With
                // both true, every byte becomes 0xFF.
                d[i] = static_cast<ZtByte>((whiteStaysWhite ? v : 0) | (blackStaysWhite ? static_cast<ZtByte>(~v) : 0));
            }
            // Padding bits past the width stay clear, as in a fresh image.
            if (w % 8)
                d[rowBytes - 1] &= static_cast<ZtByte>(0xFFu << (8 - w % 8));
        }
    } else {
        const int channels = channelsOf(in.info.type);
        // cv::LUT maps each channel through its own column of a table with the image's channel
        // count. All colour columns hold the same values.
        cv::Mat table(1, 256, CV_8UC(channels));
        for (int i = 0; i < 256; ++i) {
            uchar* t = table.ptr<uchar>(0) + i * channels;
            for (int ch = 0; ch < channels; ++ch)
                t[ch] = lut[static_cast<size_t>(i)];
            if (channels == 4)
                t[3] = static_cast<uchar>(i); // alpha passes unchanged
        }
        cv::Mat s(h, w, CV_8UC(channels), in.data, in.info.widthStep);
        cv::Mat d(h, w, CV_8UC(channels), out.data, out.info.widthStep);
        cv::LUT(s, table, d);
        if (d.data != out.data) // LUT must write into the image, never reallocate
            return ZT_RESULT_FAIL;
    }
    // The pixels are already written when this runs, so a failure here reports an error for a
    // target that has changed.
    return ZtBase_SetImageDpi(dst, in.xDpi, in.yDpi);
}

} // namespace ztimgproc
