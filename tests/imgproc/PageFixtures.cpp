/*
 * Converts between OpenCV matrices and the library's images, and draws synthetic scans for the
 * image-processing tests. makeImage copies a matrix row by row into a new top-origin image,
 * packing grey into bits for BW. pixelsOf reverses that copy. rawRows returns only the pixel bytes
 * of each row, so two images can be compared byte for byte. textPage draws a page with a heading
 * rule, and onScannerBackground turns it onto a dark canvas. ruleLeanDegrees measures that rule's
 * angle, so tests can check both the lean of the fixture and the result of deskewing.
 */
#include "PageFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace fixtures {

int matTypeOf(uint32_t type)
{
    // GRAY, BW and any unknown type all fall through to one grey channel.
    switch (type) {
    case ZT_IMAGE_TYPE_RGB:
        return CV_8UC3;
    case ZT_IMAGE_TYPE_RGBA:
        return CV_8UC4;
    default:
        return CV_8UC1;
    }
}

ImagePtr makeImage(const cv::Mat& pixels, uint32_t type, uint32_t dpi)
{
    ZtImage image = nullptr;
    // Returns null when creation fails; the holder takes ownership before any row is filled.
    if (ZtBase_CreateImage(static_cast<uint32_t>(pixels.cols), static_cast<uint32_t>(pixels.rows), type,
                           ZT_IMAGE_ORIGIN_TOP, &image) != ZT_RESULT_OK)
        return nullptr;
    ImagePtr holder(image);
    ZtImageInfo info{};
    ZtByte* data = nullptr;
    ZtBase_GetImageInfo(image, &info);
    ZtBase_GetImageData(image, &data);
    for (int y = 0; y < pixels.rows; ++y) {
        ZtByte* row = data + static_cast<size_t>(y) * info.widthStep;
        // BW rows are cleared first because bits are only OR-ed in. A set bit means white, and bit
        // 7 is the leftmost pixel, so x = 10 sets 0x20 in byte 1.
        if (type == ZT_IMAGE_TYPE_BW) {
            std::memset(row, 0, info.widthStep);
            for (int x = 0; x < pixels.cols; ++x)
                if (pixels.at<uchar>(y, x) >= 128)
                    row[x >> 3] |= static_cast<ZtByte>(0x80u >> (x & 7));
        } else {
            // Only cols * elemSize bytes are copied, so `pixels` must have the channel count of
            // `type`. Row padding beyond that stays as created.
            std::memcpy(row, pixels.ptr(y), pixels.cols * pixels.elemSize());
        }
    }
    ZtBase_SetImageDpi(image, dpi, dpi);
    return holder;
}

cv::Mat pixelsOf(ZtImage image)
{
    ZtImageInfo info{};
    ZtByte* data = nullptr;
    // An empty matrix signals that info or data could not be read.
    if (ZtBase_GetImageInfo(image, &info) != ZT_RESULT_OK || ZtBase_GetImageData(image, &data) != ZT_RESULT_OK)
        return cv::Mat();
    cv::Mat out(static_cast<int>(info.height), static_cast<int>(info.width), matTypeOf(info.type));
    for (int y = 0; y < out.rows; ++y) {
        const ZtByte* row = data + static_cast<size_t>(y) * info.widthStep;
        if (info.type == ZT_IMAGE_TYPE_BW) {
            for (int x = 0; x < out.cols; ++x)
                out.at<uchar>(y, x) = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
        } else {
            std::memcpy(out.ptr(y), row, out.cols * out.elemSize());
        }
    }
    return out;
}

std::vector<uchar> rawRows(ZtImage image)
{
    ZtImageInfo info{};
    ZtByte* data = nullptr;
    ZtBase_GetImageInfo(image, &info);
    ZtBase_GetImageData(image, &data);
    // Counts pixel bytes only, leaving out widthStep padding. A BW row 10 pixels wide gives (10 +
    // 7) / 8 = 2 bytes, and RGBA takes the last branch.
    const size_t rowBytes = info.type == ZT_IMAGE_TYPE_BW ? (info.width + 7) / 8
                            : info.type == ZT_IMAGE_TYPE_GRAY ? info.width
                            : info.type == ZT_IMAGE_TYPE_RGB  ? 3 * info.width
                                                              : 4 * info.width;
    std::vector<uchar> out;
    for (uint32_t y = 0; y < info.height; ++y) {
        const ZtByte* row = data + static_cast<size_t>(y) * info.widthStep;
        out.insert(out.end(), row, row + rowBytes);
        // Clears unused bits in the last BW byte. For width 10, 10 % 8 = 2 and 0xFFu << 6 cast to
        // uchar is 0xC0, which keeps the two real pixels.
        if (info.type == ZT_IMAGE_TYPE_BW && info.width % 8)
            out.back() &= static_cast<uchar>(0xFFu << (8 - info.width % 8));
    }
    return out;
}

cv::Mat textPage(cv::Size size, int lines, const cv::Scalar& paper, const cv::Scalar& ink, double fontScale)
{
    cv::Mat page(size, CV_8UC3, paper);
    const int ruleY = size.height * 8 / 100;
    // The rule is at least 4 rows thick. For a height of 1700 it is 1700 / 150 = 11 rows, drawn
    // from 8 % down (row 136).
    const int ruleH = std::max(4, size.height / 150);
    cv::rectangle(page, cv::Point(size.width / 10, ruleY), cv::Point(size.width * 9 / 10, ruleY + ruleH), ink,
                  cv::FILLED);
    static const char* const kLines[] = {
        "Quarterly report of the branch office",
        "Invoices received 1204, paid 1187, open 17",
        "Please file this page with the annual accounts",
        "Signed and checked by the head of department",
    };
    // Every line stays within the middle 80 % of the width.
    int baseline = 0;
    // The second line is measured at scale 1.0 and becomes the reference. The scale is capped so
    // that it fits 80 % of the width, and line spacing follows the scale.
    const int widest = cv::getTextSize(kLines[1], cv::FONT_HERSHEY_SIMPLEX, 1.0, 2, &baseline).width;
    const double scale = std::min(fontScale, 0.8 * size.width / widest);
    const int step = static_cast<int>(48 * scale);
    for (int i = 0; i < lines; ++i) {
        // Text starts two steps below the rule. Counts above four repeat the lines through i % 4.
        const cv::Point origin(size.width / 10, ruleY + ruleH + step * (i + 2));
        cv::putText(page, kLines[i % 4], origin, cv::FONT_HERSHEY_SIMPLEX, scale, ink, 2, cv::LINE_AA);
    }
    return page;
}

cv::Mat onScannerBackground(const cv::Mat& page, double degrees, int margin, int specks, const cv::Scalar& background)
{
    const cv::Size canvas(page.cols + 2 * margin, page.rows + 2 * margin);
    cv::Mat placed(canvas, page.type(), background);
    // Turn a white mask with the page so the page's own colours never mix
    // with the background except along its edge.
    cv::Mat mask(page.size(), CV_8UC1, cv::Scalar(255));
    // The page is padded to canvas size first, so turning about the canvas centre keeps it
    // centred.
    cv::Mat bigPage(canvas, page.type(), background);
    cv::Mat bigMask = cv::Mat::zeros(canvas, CV_8UC1);
    page.copyTo(bigPage(cv::Rect(margin, margin, page.cols, page.rows)));
    mask.copyTo(bigMask(cv::Rect(margin, margin, page.cols, page.rows)));
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(canvas.width / 2.0f, canvas.height / 2.0f), degrees, 1.0);
    cv::Mat turnedPage, turnedMask;
    cv::warpAffine(bigPage, turnedPage, turn, canvas, cv::INTER_LINEAR, cv::BORDER_CONSTANT, background);
    cv::warpAffine(bigMask, turnedMask, turn, canvas, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    // Only pixels whose interpolated mask exceeds 127, roughly more than half page, are taken.
    // This keeps the edge sharp against the background.
    turnedPage.copyTo(placed, turnedMask > 127);

    // The fixed seed makes the speck positions identical on every run.
    cv::RNG rng(4711);
    for (int i = 0; i < specks; ++i) {
        const cv::Point at(rng.uniform(0, canvas.width), rng.uniform(0, canvas.height));
        // Specks landing on the page or its edge are skipped, so fewer than `specks` may appear.
        // Radii are 1 or 2, because the upper bound of uniform is exclusive.
        if (turnedMask.at<uchar>(at) != 0)
            continue;
        cv::circle(placed, at, rng.uniform(1, 3), cv::Scalar::all(230), cv::FILLED);
    }
    return placed;
}

cv::Mat asType(const cv::Mat& rgb, uint32_t type)
{
    cv::Mat out;
    switch (type) {
    case ZT_IMAGE_TYPE_RGB:
        out = rgb.clone();
        break;
    case ZT_IMAGE_TYPE_RGBA:
        cv::cvtColor(rgb, out, cv::COLOR_RGB2RGBA);
        break;
    default:
        // BW also goes to grey here; makeImage thresholds it later.
        cv::cvtColor(rgb, out, cv::COLOR_RGB2GRAY);
        break;
    }
    return out;
}

double ruleLeanDegrees(const cv::Mat& pixels)
{
    cv::Mat grey;
    if (pixels.channels() == 3)
        cv::cvtColor(pixels, grey, cv::COLOR_RGB2GRAY);
    else if (pixels.channels() == 4)
        cv::cvtColor(pixels, grey, cv::COLOR_RGBA2GRAY);
    else
        grey = pixels;
    // Centre of the first dark band below the first bright pixel of a column
    // (skipping any background above the page), weighted by darkness.
    auto centreOfDark = [&](int x) {
        // Skips any dark background at the top, then the paper above the rule.
        int y = 0;
        while (y < grey.rows && grey.at<uchar>(y, x) < 128)
            ++y;
        while (y < grey.rows && grey.at<uchar>(y, x) >= 128)
            ++y;
        double sum = 0.0, weight = 0.0;
        // Darkness-weighted centroid of the band, so a blurred edge after turning still gives a
        // sub-pixel row.
        for (; y < grey.rows && grey.at<uchar>(y, x) < 128; ++y) {
            const double dark = 255.0 - grey.at<uchar>(y, x);
            sum += y * dark;
            weight += dark;
        }
        return weight > 0.0 ? sum / weight : -1.0;
    };
    const int x1 = grey.cols * 25 / 100;
    const int x2 = grey.cols * 75 / 100;
    const double y1 = centreOfDark(x1);
    const double y2 = centreOfDark(x2);
    if (y1 < 0.0 || y2 < 0.0)
        return 90.0; // no rule found: never straight
    // y grows downwards, so a positive result means the right end is lower. Example: y1 = 200 and
    // y2 = 210 over 720 columns gives atan2(10, 720), about 0.8°.
    return std::atan2(y2 - y1, static_cast<double>(x2 - x1)) * 180.0 / CV_PI;
}

} // namespace fixtures
