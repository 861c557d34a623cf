#include "BlankCheck.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ImageAccess.h"

namespace ztimgproc {

namespace {

// The check works on a copy scaled to about this resolution: text strokes
// keep most of their contrast, dust and sensor noise average out, and the
// copy of an A4 page is well under a million pixels.
constexpr double kWorkDpi = 100.0;
// Assumed resolution of a page that carries none.
constexpr double kDefaultDpi = 200.0;
// Share of each side left out: edge shadows, the last rows of the feed.
constexpr double kMarginShare = 0.03;
// A pixel is a mark when one of its channels differs from the paper by more.
constexpr int kInkDelta = 32;
// Marks at least this long (on their longer side) make the page not blank.
constexpr double kMinMarkMm = 2.0;

int medianOf(const cv::Mat& channel)
{
    int hist[256] = {0};
    for (int y = 0; y < channel.rows; ++y) {
        const uchar* p = channel.ptr<uchar>(y);
        for (int x = 0; x < channel.cols; ++x)
            ++hist[p[x]];
    }
    const long half = (static_cast<long>(channel.total()) + 1) / 2;
    long seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += hist[v];
        if (seen >= half)
            return v;
    }
    return 255;
}

} // namespace

ZtResult checkBlank(ZtImage image, uint32_t* isBlank)
{
    ImageDesc desc;
    ZtResult r = describeImage(image, desc);
    if (r != ZT_RESULT_OK)
        return r;

    const double dpi = desc.xDpi > 0 ? static_cast<double>(std::max(desc.xDpi, desc.yDpi)) : kDefaultDpi;
    const int factor = std::max(1, static_cast<int>(std::lround(dpi / kWorkDpi)));

    const int w = static_cast<int>(desc.info.width);
    const int h = static_cast<int>(desc.info.height);
    int mx = static_cast<int>(w * kMarginShare);
    int my = static_cast<int>(h * kMarginShare);
    // The inner part, trimmed to whole blocks so the scaling is a plain average.
    int iw = (w - 2 * mx) / factor * factor;
    int ih = (h - 2 * my) / factor * factor;
    int sf = factor;
    if (iw < 8 * factor || ih < 8 * factor) {
        // A tiny image: look at all of it, unscaled.
        mx = my = 0;
        iw = w;
        ih = h;
        sf = 1;
    }
    const cv::Rect inner(mx, my, iw, ih);

    cv::Mat small;
    if (desc.info.type == ZT_IMAGE_TYPE_BW) {
        cv::Mat grey;
        // Unpack only the inner rows and columns that are needed.
        unpackBw(desc.data + static_cast<size_t>(inner.y) * desc.info.widthStep, desc.info.widthStep,
                 inner.x + inner.width, inner.height, grey);
        cv::resize(grey(cv::Rect(inner.x, 0, inner.width, inner.height)), small,
                   cv::Size(inner.width / sf, inner.height / sf), 0, 0, cv::INTER_AREA);
    } else {
        const cv::Mat pixels = pixelsOf(desc);
        cv::Mat region = pixels(inner);
        if (desc.info.type == ZT_IMAGE_TYPE_RGBA) {
            cv::Mat rgb;
            cv::cvtColor(region, rgb, cv::COLOR_RGBA2RGB);
            region = rgb;
        }
        cv::resize(region, small, cv::Size(inner.width / sf, inner.height / sf), 0, 0, cv::INTER_AREA);
    }

    // How far each pixel is from the paper's colour, over all channels.
    std::vector<cv::Mat> channels;
    cv::split(small, channels);
    cv::Mat deviation = cv::Mat::zeros(small.size(), CV_8UC1);
    for (const cv::Mat& ch : channels) {
        cv::Mat d;
        cv::absdiff(ch, cv::Scalar(medianOf(ch)), d);
        cv::max(deviation, d, deviation);
    }

    cv::Mat ink;
    cv::threshold(deviation, ink, kInkDelta, 255, cv::THRESH_BINARY);
    // Join the strokes of one letter or word into one mark.
    cv::dilate(ink, ink, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));

    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    const double workDpi = dpi / sf;
    // The dilation added a pixel on each side of every mark.
    const double minMark = kMinMarkMm / 25.4 * workDpi + 2.0;
    bool blank = true;
    for (int i = 1; i < count && blank; ++i) {
        const int longer = std::max(stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (longer >= minMark)
            blank = false;
    }
    *isBlank = blank ? 1u : 0u;
    return ZT_RESULT_OK;
}

} // namespace ztimgproc
