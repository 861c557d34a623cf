// Access to the pixels of ZtImage objects as OpenCV matrices.
#ifndef ZTIMGPROC_IMAGEACCESS_H
#define ZTIMGPROC_IMAGEACCESS_H

#include <opencv2/core.hpp>

#include "ZtBase.h"

namespace ztimgproc {

// What one image holds, read once through the base library.
struct ImageDesc {
    ZtImageInfo info{};
    ZtByte* data = nullptr;
    uint32_t xDpi = 0;
    uint32_t yDpi = 0;
};

// Fills `desc` for `image`: ZT_RESULT_INVALID_ARG for a null image,
// ZT_RESULT_UNSUPPORTED for a type other than BW, GRAY, RGB and RGBA or rows
// that do not start at the top.
ZtResult describeImage(ZtImage image, ImageDesc& desc);

// Channels of the matrix that stands for a type: 1 for BW and GRAY, 3 for RGB, 4 for RGBA.
int channelsOf(uint32_t type);

// The pixels as a matrix: a header over the image's own buffer for GRAY, RGB
// and RGBA (no copy: writing to it writes the image), and for BW a new 8-bit
// matrix of 0 (black) and 255 (white).
cv::Mat pixelsOf(const ImageDesc& desc);

// 1-bit rows (most significant bit first, set = white) to 0/255 and back;
// packing makes a value of 128 or more white.
void unpackBw(const ZtByte* data, uint32_t step, int width, int height, cv::Mat& grey);
void packBw(const cv::Mat& grey, ZtByte* data, uint32_t step);

// Destroys an image held in a std::unique_ptr.
struct ImageDestroyer {
    void operator()(ZtImageObj* image) const
    {
        ZtBase_DestroyImage(image);
    }
};

// Runs `work`, turning any C++ exception into a result code.
template <typename Work>
ZtResult guarded(Work&& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return ZT_RESULT_NO_MEMORY;
    } catch (const cv::Exception& e) {
        return e.code == cv::Error::StsNoMem ? ZT_RESULT_NO_MEMORY : ZT_RESULT_FAIL;
    } catch (...) {
        return ZT_RESULT_FAIL;
    }
}

} // namespace ztimgproc

#endif
