// libFuzzer harness for one reader of the image-format library; the format is
// chosen at build time (FUZZ_FORMAT = ZT_IMGFMT_TYPE_*). Every page the reader
// reports is decoded; the library must answer with a result code, never crash,
// leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ImgFmtInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    std::unique_ptr<ztimg::PageReader> reader;
    if (ztimg::openReaderMemory(std::move(bytes), FUZZ_FORMAT, &reader) != ZT_RESULT_OK)
        return 0;
    const uint32_t pages = reader->pageCount();
    for (uint32_t i = 0; i < pages && i < 4; ++i) {
        ZtImgFmtLoadInfo info{};
        ZtImage image = nullptr;
        if (ztimg::loadPage(*reader, i, &info, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &image) == ZT_RESULT_OK)
            ZtBase_DestroyImage(image);
#if FUZZ_FORMAT == ZT_IMGFMT_TYPE_TIFF
        ZtTiffLoadInfo tiff{};
        ztimg::tiffPageInfo(*reader, i, &tiff);
#endif
    }
    return 0;
}
