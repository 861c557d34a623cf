// The exported functions: argument checks, then the work behind a guard so
// no exception crosses the C boundary.
#include "ZtImgProc.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "AutoCrop.h"
#include "BlankCheck.h"
#include "ColorAdjust.h"
#include "ImageAccess.h"
#include "OcrManager.h"

using ztimgproc::guarded;

extern "C" {

ZTIMGPROC_API ZtResult ZtImgProc_ImageAdjustColors(ZtImage src, ZtImage dst, int32_t brightness, int32_t contrast,
                                                   float gamma)
{
    // guarded turns std::bad_alloc or an OpenCV out-of-memory error into ZT_RESULT_NO_MEMORY, and
    // any other exception into ZT_RESULT_FAIL.
    return guarded([&] { return ztimgproc::adjustColors(src, dst, brightness, contrast, gamma); });
}

ZTIMGPROC_API ZtResult ZtImgProc_ImageAutoCrop(ZtImage src, uint32_t crop, uint32_t deskew, uint32_t fillBlank,
                                               const ZtImgAutoCropParam* param, uint32_t width, uint32_t height,
                                               uint32_t type, uint32_t origin, ZtImage* dst)
{
    if (!dst)
        return ZT_RESULT_INVALID_ARG;
    *dst = nullptr;
    // *dst was cleared before this check, so it stays null on every failure that follows.
    if (!src || origin != ZT_IMAGE_ORIGIN_TOP)
        return ZT_RESULT_INVALID_ARG;
    return guarded([&]() -> ZtResult {
        ZtImageInfo info{};
        ZtResult r = ZtBase_GetImageInfo(src, &info);
        if (r != ZT_RESULT_OK)
            return r;
        // The size and type arguments describe the source; 0 stands for "as it is".
        if ((width && width != info.width) || (height && height != info.height) ||
            (type != ZT_IMAGE_TYPE_KEEP && type != info.type))
            return ZT_RESULT_INVALID_ARG;
        // The braces follow the struct's field order: convex 1, autoColor 0, threshold 40, noise
        // 8, indent 5.
        ZtImgAutoCropParam p{1u, 0u, 40.0, 8u, 5u};
        if (param) {
            p = *param;
            if (std::isnan(p.threshold))
                return ZT_RESULT_INVALID_ARG;
            // p is a copy, so clamping never changes the caller's struct.
            p.threshold = std::clamp(p.threshold, 0.0, 255.0);
            p.noise = std::min(p.noise, 80u);
            p.indent = std::min(p.indent, 20u);
        }
        return ztimgproc::autoCrop(src, crop != 0, deskew != 0, fillBlank != 0, p, dst);
    });
}

ZTIMGPROC_API ZtResult ZtImgProc_ImageBlankCheck(ZtImage image, const void* reserved, uint32_t* isBlank)
{
    if (!isBlank)
        return ZT_RESULT_INVALID_ARG;
    *isBlank = 0;
    // *isBlank is already 0 here, so a refused call still leaves the documented 0.
    if (!image || reserved)
        return ZT_RESULT_INVALID_ARG;
    return guarded([&] { return ztimgproc::checkBlank(image, isBlank); });
}

ZTIMGPROC_API ZtResult ZtImgProc_CreateOCRMgr(ZtOCRMgr* mgr)
{
    if (!mgr)
        return ZT_RESULT_INVALID_ARG;
    *mgr = nullptr;
    return guarded([&]() -> ZtResult {
        auto obj = std::make_unique<ZtOCRMgrObj>();
        // The object is handed out only when language data loads; otherwise the unique_ptr frees
        // it as the lambda returns.
        const ZtResult r = obj->manager.init();
        if (r == ZT_RESULT_OK)
            *mgr = obj.release();
        return r;
    });
}

ZTIMGPROC_API ZtResult ZtImgProc_ImageOCRToFile(ZtOCRMgr mgr, ZtImage image, uint32_t fileType, const char* file)
{
    // Values above ZT_IMGPROC_OCR_FILE_PDF stop here; for AUTO, recognizeToFile picks the kind
    // from the extension.
    if (!mgr || !image || !file || !*file || fileType > ZT_IMGPROC_OCR_FILE_PDF)
        return ZT_RESULT_INVALID_ARG;
    return guarded([&] { return mgr->manager.recognizeToFile(image, fileType, file); });
}

ZTIMGPROC_API ZtResult ZtImgProc_DestroyOCRMgr(ZtOCRMgr mgr)
{
    return guarded([&] {
        // Deleting null does nothing; otherwise the manager's destructor ends an initialised
        // Tesseract instance.
        delete mgr;
        return ZT_RESULT_OK;
    });
}

} // extern "C"
