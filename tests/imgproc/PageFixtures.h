// Pages the image-processing tests and the benchmark draw for themselves.
#ifndef PAGEFIXTURES_H
#define PAGEFIXTURES_H

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "ZtBase.h"

namespace fixtures {

struct ImageDeleter {
    void operator()(ZtImageObj* image) const
    {
        ZtBase_DestroyImage(image);
    }
};
using ImagePtr = std::unique_ptr<ZtImageObj, ImageDeleter>;

// Type of the matrix that stands for an image type (BW pages are 0/255 grey).
int matTypeOf(uint32_t type);

// A new image of `type` from `pixels` (CV_8UC1 grey for BW and GRAY, CV_8UC3
// R,G,B for RGB, CV_8UC4 for RGBA; BW takes grey >= 128 as white).
ImagePtr makeImage(const cv::Mat& pixels, uint32_t type, uint32_t dpi = 200);
// The pixels of an image back as a matrix (BW unpacked to 0/255).
cv::Mat pixelsOf(ZtImage image);
// The image's raw rows, padding bits of 1-bit rows cleared, for exact comparison.
std::vector<uchar> rawRows(ZtImage image);

// A colour page with a heading rule and `lines` lines of text in `ink` on
// `paper`. The heading rule is a thick straight bar across the upper part of
// the page, from 10 % to 90 % of its width, at 8 % of its height.
cv::Mat textPage(cv::Size size, int lines, const cv::Scalar& paper = cv::Scalar(255, 255, 255),
                 const cv::Scalar& ink = cv::Scalar(20, 20, 20), double fontScale = 1.6);

// `page` turned by `degrees` (counter-clockwise) and laid in the middle of a
// dark canvas `margin` pixels wider on every side, with `specks` small bright
// specks scattered over the background (seeded, so every run is the same).
cv::Mat onScannerBackground(const cv::Mat& page, double degrees, int margin, int specks,
                            const cv::Scalar& background = cv::Scalar(18, 18, 18));

// Converts an R,G,B fixture to the matrix for `type` (grey, or with alpha 255).
cv::Mat asType(const cv::Mat& rgb, uint32_t type);

// The lean of the heading rule in `pixels` (any channel count), in degrees;
// measured at 25 % and 75 % of the width, on the first dark band below the
// top edge of the page.
double ruleLeanDegrees(const cv::Mat& pixels);

} // namespace fixtures

#endif
