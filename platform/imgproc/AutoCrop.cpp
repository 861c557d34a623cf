#include "AutoCrop.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ImageAccess.h"

namespace ztimgproc {

namespace {

// The page is looked for on a copy whose longer side is at most this long;
// an A4 page at 300 dpi is scaled by 4, which still places its edges within
// a few source pixels and its angle well within a tenth of a degree.
constexpr int kFindSide = 1024;
// Turns smaller than this are left alone: resampling would blur the page
// for no visible gain.
constexpr double kMinTurnDegrees = 0.05;
// A page smaller than this share of the image is no page.
constexpr double kMinPageShare = 0.01;

struct PageFound {
    std::vector<cv::Point2f> outline; // the page's own outline, source pixels
    std::vector<cv::Point2f> hull;    // its convex hull, source pixels
    cv::Scalar paper;                 // median colour inside the page
    cv::Scalar background;            // median colour outside it
    bool hasBackground = false;       // any background pixel around the page
};

// Median of each channel of `image` over the pixels where `mask` is set.
cv::Scalar maskedMedian(const cv::Mat& image, const cv::Mat& mask, const cv::Scalar& fallback)
{
    const int channels = image.channels();
    std::vector<long> hist(static_cast<size_t>(channels) * 256, 0);
    long total = 0;
    for (int y = 0; y < image.rows; ++y) {
        const uchar* p = image.ptr<uchar>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < image.cols; ++x) {
            if (!m[x])
                continue;
            ++total;
            for (int c = 0; c < channels; ++c)
                ++hist[static_cast<size_t>(c) * 256 + p[x * channels + c]];
        }
    }
    if (total == 0)
        return fallback;
    cv::Scalar result;
    for (int c = 0; c < channels; ++c) {
        long seen = 0;
        int v = 0;
        for (; v < 256; ++v) {
            seen += hist[static_cast<size_t>(c) * 256 + static_cast<size_t>(v)];
            if (seen * 2 >= total)
                break;
        }
        result[c] = std::min(v, 255);
    }
    return result;
}

// Looks for the page: the largest bright region of a scaled-down copy.
bool findPage(const cv::Mat& pixels, const ZtImgAutoCropParam& param, PageFound& page)
{
    const int longer = std::max(pixels.cols, pixels.rows);
    const int factor = std::max(1, (longer + kFindSide - 1) / kFindSide);
    cv::Mat small;
    if (factor > 1)
        cv::resize(pixels, small, cv::Size(pixels.cols / factor, pixels.rows / factor), 0, 0, cv::INTER_AREA);
    else
        small = pixels;

    cv::Mat grey;
    switch (small.channels()) {
    case 3:
        cv::cvtColor(small, grey, cv::COLOR_RGB2GRAY);
        break;
    case 4:
        cv::cvtColor(small, grey, cv::COLOR_RGBA2GRAY);
        break;
    default:
        grey = small;
        break;
    }

    cv::Mat mask;
    cv::threshold(grey, mask, param.threshold, 255, cv::THRESH_BINARY);
    // Bright specks and thin streaks on the background are not the page.
    const int k = static_cast<int>(std::lround(static_cast<double>(param.noise) / factor));
    if (k >= 2)
        cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return false;
    size_t best = 0;
    double bestArea = -1.0;
    for (size_t i = 0; i < contours.size(); ++i) {
        const double area = cv::contourArea(contours[i]);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    cv::Mat pageMask = cv::Mat::zeros(mask.size(), CV_8UC1);
    cv::drawContours(pageMask, contours, static_cast<int>(best), cv::Scalar(255), cv::FILLED);
    const int pagePixels = cv::countNonZero(pageMask);
    if (pagePixels < kMinPageShare * static_cast<double>(pageMask.total()))
        return false;
    page.hasBackground = pagePixels < static_cast<int>(pageMask.total());

    // Colours: the paper away from its edge, the background outside the page.
    cv::Mat inside;
    cv::erode(pageMask, inside, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    if (cv::countNonZero(inside) == 0)
        inside = pageMask;
    page.paper = maskedMedian(small, inside, cv::Scalar::all(255));
    cv::Mat outside = pageMask == 0;
    page.background = maskedMedian(small, outside, cv::Scalar::all(0));
    if (small.channels() == 4) {
        page.paper[3] = 255;
        page.background[3] = 255;
    }

    // Back to source pixels: a pixel of the copy covers a block of factor x
    // factor source pixels; its centre stands for it.
    const double half = (factor - 1) / 2.0;
    for (const cv::Point& p : contours[best])
        page.outline.emplace_back(static_cast<float>(p.x * factor + half), static_cast<float>(p.y * factor + half));
    cv::convexHull(page.outline, page.hull);
    return true;
}

// Angle in degrees, within (-45, 45], by which the page's edges lean.
double leanOf(const std::vector<cv::Point2f>& hull)
{
    const cv::RotatedRect box = cv::minAreaRect(hull);
    cv::Point2f corners[4];
    box.points(corners);
    const cv::Point2f edge = corners[1] - corners[0];
    double a = std::atan2(edge.y, edge.x) * 180.0 / CV_PI;
    while (a > 45.0)
        a -= 90.0;
    while (a <= -45.0)
        a += 90.0;
    return a;
}

std::vector<cv::Point> transformed(const std::vector<cv::Point2f>& points, const cv::Matx23d& m)
{
    std::vector<cv::Point> out;
    out.reserve(points.size());
    for (const cv::Point2f& p : points) {
        const double x = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2);
        const double y = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2);
        out.emplace_back(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
    return out;
}

} // namespace

ZtResult autoCrop(ZtImage src, bool crop, bool deskew, bool fill, const ZtImgAutoCropParam& param, ZtImage* dst)
{
    ImageDesc desc;
    ZtResult r = describeImage(src, desc);
    if (r != ZT_RESULT_OK)
        return r;
    if (!crop && !deskew && !fill)
        return ZT_RESULT_OK;

    const cv::Mat pixels = pixelsOf(desc);
    PageFound page;
    if (!findPage(pixels, param, page) || !page.hasBackground)
        return ZT_RESULT_OK; // no page, or nothing around it: the page stays as it is

    const int w = pixels.cols;
    const int h = pixels.rows;
    const int indent = static_cast<int>(param.indent);

    // The turn that straightens the page, about the image's centre.
    double lean = deskew ? leanOf(page.hull) : 0.0;
    const bool turn = std::abs(lean) >= kMinTurnDegrees;
    if (!turn)
        lean = 0.0;
    cv::Matx23d m = turn ? cv::Matx23d(cv::getRotationMatrix2D(cv::Point2f(w / 2.0f, h / 2.0f), lean, 1.0))
                         : cv::Matx23d(1, 0, 0, 0, 1, 0);

    // The frame of the result in the turned image.
    cv::Rect frame(0, 0, w, h);
    if (crop) {
        const std::vector<cv::Point> hull = transformed(page.hull, m);
        cv::Rect box = cv::boundingRect(hull);
        box.x += indent;
        box.y += indent;
        box.width -= 2 * indent;
        box.height -= 2 * indent;
        if (!turn)
            box &= cv::Rect(0, 0, w, h);
        if (box.width < 1 || box.height < 1) {
            // Indent larger than the page: keep its centre line.
            const cv::Rect whole = cv::boundingRect(hull);
            box = cv::Rect(whole.x + whole.width / 2, whole.y + whole.height / 2, 1, 1);
        }
        frame = box;
    }
    m(0, 2) -= frame.x;
    m(1, 2) -= frame.y;

    // What the fill paints, worked out first: a fill that paints nothing
    // and no turn or cut leave the page unchanged.
    bool changed = turn || frame != cv::Rect(0, 0, w, h);
    cv::Mat outside;
    if (fill) {
        cv::Mat keep = cv::Mat::zeros(frame.size(), CV_8UC1);
        const std::vector<std::vector<cv::Point>> polygon{transformed(param.convex ? page.hull : page.outline, m)};
        cv::fillPoly(keep, polygon, cv::Scalar(255));
        if (indent > 0)
            cv::erode(keep, keep, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * indent + 1, 2 * indent + 1)),
                      cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(255));
        outside = keep == 0;
        if (cv::countNonZero(outside) > 0)
            changed = true;
        else
            outside.release();
    }
    if (!changed)
        return ZT_RESULT_OK;

    // The result is written straight into the new image (1-bit pages through
    // a grey copy that is packed at the end).
    ZtImage image = nullptr;
    r = ZtBase_CreateImage(static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height), desc.info.type,
                           ZT_IMAGE_ORIGIN_TOP, &image);
    if (r != ZT_RESULT_OK || !image)
        return r != ZT_RESULT_OK ? r : ZT_RESULT_FAIL;
    std::unique_ptr<ZtImageObj, ImageDestroyer> holder(image);
    ImageDesc out;
    r = describeImage(image, out);
    if (r != ZT_RESULT_OK)
        return r;
    const bool bw = desc.info.type == ZT_IMAGE_TYPE_BW;
    cv::Mat target = bw ? cv::Mat(frame.size(), CV_8UC1) : pixelsOf(out);
    if (turn)
        cv::warpAffine(pixels, target, m, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, page.background);
    else
        pixels(frame).copyTo(target);
    if (!bw && target.data != out.data)
        return ZT_RESULT_FAIL; // OpenCV must never have put the result elsewhere
    if (!outside.empty())
        target.setTo(param.autoColor ? page.paper : cv::Scalar::all(255), outside);
    if (bw)
        packBw(target, out.data, out.info.widthStep);
    r = ZtBase_SetImageDpi(image, desc.xDpi, desc.yDpi);
    if (r != ZT_RESULT_OK)
        return r;
    *dst = holder.release();
    return ZT_RESULT_OK;
}

} // namespace ztimgproc
