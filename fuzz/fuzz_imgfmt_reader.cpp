// libFuzzer harness for one reader of the image-format library; the format is
// chosen at build time (FUZZ_FORMAT = ZT_IMGFMT_TYPE_*). Pages are walked
// forward well past the fourth and then jumped back and forth (multi-page
// files reach each page from where it starts); TIFF pages also go through
// the descriptor reader, PDF pages are also rendered at odd scales taken
// from the input. The library must answer with a result code, never crash,
// leak or read out of bounds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ImgFmtInternal.h"

namespace {

constexpr uint32_t kMaxPages = 40;

void load(ztimg::PageReader& reader, uint32_t index, uint32_t type)
{
    ZtImgFmtLoadInfo info{};
    ZtImage image = nullptr;
    if (ztimg::loadPage(reader, index, &info, type, ZT_IMAGE_ORIGIN_TOP, &image) == ZT_RESULT_OK)
        ZtBase_DestroyImage(image);
#if FUZZ_FORMAT == ZT_IMGFMT_TYPE_TIFF
    ZtTiffLoadInfo tiff{};
    ztimg::tiffPageInfo(reader, index, &tiff);
#endif
}

#if FUZZ_FORMAT == ZT_IMGFMT_TYPE_PDF
// Scales from the input's last bytes: very small, very uneven, up to 100,
// kept to a few megapixels per page so that a run stays fast.
void renderOdd(ztimg::PageReader& reader, uint32_t index, const uint8_t* data, size_t size)
{
    ztimg::PageProbe info;
    if (reader.probe(index, &info) != ZT_RESULT_OK)
        return;
    const uint8_t a = size ? data[size - 1] : 1, b = size > 1 ? data[size - 2] : 1;
    double xs = 0.0001 * (1 + a) * (1 + a), ys = 0.0001 * (1 + b) * (1 + b) * (1 + b);
    xs = std::min(xs, 100.0);
    ys = std::min(ys, 100.0);
    // The page at 200 dpi was info.width x info.height pixels.
    const double pts = 72.0 / ZT_IMGFMT_PDF_RENDER_DPI;
    const double pixels = info.width * pts * xs * info.height * pts * ys;
    if (pixels > 4e6) {
        const double f = std::sqrt(4e6 / pixels);
        xs *= f;
        ys *= f;
    }
    const uint32_t types[] = {ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGBA};
    ZtImage image = nullptr;
    if (ztimg::pdfRender(reader, index, xs, ys, types[(a ^ b) & 3], &image) == ZT_RESULT_OK)
        ZtBase_DestroyImage(image);
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    std::unique_ptr<ztimg::PageReader> reader;
    if (ztimg::openReaderMemory(std::move(bytes), FUZZ_FORMAT, &reader) != ZT_RESULT_OK)
        return 0;
    const uint32_t pages = std::min(reader->pageCount(), kMaxPages);
    for (uint32_t i = 0; i < pages; ++i)
        load(*reader, i, ZT_IMAGE_TYPE_KEEP);
    // Back to the first, the last again, one in the middle, as another type.
    if (pages > 1) {
        load(*reader, 0, ZT_IMAGE_TYPE_GRAY);
        load(*reader, pages - 1, ZT_IMAGE_TYPE_RGB);
        load(*reader, pages / 2, ZT_IMAGE_TYPE_BW);
    }
#if FUZZ_FORMAT == ZT_IMGFMT_TYPE_PDF
    for (uint32_t i = 0; i < pages && i < 3; ++i)
        renderOdd(*reader, i, data, size);
#endif
    return 0;
}
