#ifndef PAGEFILES_H
#define PAGEFILES_H

// Page images and page files made on the spot for tests: every byte of a
// page differs from its neighbours, so a turn or a mix-up of pages shows.

#include "ZtBase.h"
#include "ZtImgFmt.h"

#include <QFile>
#include <QString>

#include <string>
#include <vector>

namespace kvtest {

struct PageShape {
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t type = ZT_IMAGE_TYPE_RGB;
    uint32_t xDpi = 300;
    uint32_t yDpi = 300;
};

// A new image owned by the caller, null when it cannot be made.
inline ZtImage makeImage(const PageShape& shape)
{
    ZtImage image = nullptr;
    if (ZtBase_CreateImage(shape.width, shape.height, shape.type, ZT_IMAGE_ORIGIN_TOP, &image) != 0 || !image)
        return nullptr;
    ZtByte* data = nullptr;
    ZtBase_GetImageData(image, &data);
    const uint32_t step = ZtBase_GetImageWidthStep(shape.width, shape.type);
    for (uint32_t y = 0; y < shape.height; ++y)
        for (uint32_t x = 0; x < step; ++x)
            data[size_t(y) * step + x] = static_cast<ZtByte>((x * 7 + y * 13) & 0xff);
    ZtBase_SetImageDpi(image, shape.xDpi, shape.yDpi);
    return image;
}

// Writes a file holding the pages make(0) ... make(count - 1), each a new
// image (null: failed): a one-page file directly, several pages through the
// multi-page writer. False when anything failed.
template <typename Make>
bool writePagesMadeBy(const QString& path, int count, Make make, const ZtImgFmtSaveInfo* info = nullptr)
{
    const std::string file = QFile::encodeName(path).toStdString();
    if (count == 1) {
        ZtImage page = make(0);
        const bool ok = page && ZtImgFmt_SaveImage(page, ZT_IMGFMT_TYPE_UNKNOWN, info, file.c_str()) == 0;
        ZtBase_DestroyImage(page);
        return ok;
    }
    ZtImgFmtWriter writer = nullptr;
    if (ZtImgFmt_OpenImageWriter(file.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &writer) != 0 || !writer)
        return false;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        ZtImage page = make(i);
        ok = page && ZtImgFmt_SaveImageToWriter(writer, page, info) == 0 && ok;
        ZtBase_DestroyImage(page);
    }
    return ZtImgFmt_CloseImageWriter(writer) == 0 && ok;
}

// Writes one page per shape.
inline bool writePages(const QString& path, const std::vector<PageShape>& pages)
{
    return writePagesMadeBy(path, int(pages.size()), [&](int i) { return makeImage(pages[size_t(i)]); });
}

// Page `index` of a file as our reader gives it (null when it does not load).
inline ZtImage loadPage(const QString& path, uint32_t index = 0)
{
    const std::string file = QFile::encodeName(path).toStdString();
    ZtImgFmtReader reader = nullptr;
    if (ZtImgFmt_OpenImageReader(file.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &reader) != 0 || !reader)
        return nullptr;
    ZtImage image = nullptr;
    ZtImgFmt_LoadImageFromReader(reader, index, nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &image);
    ZtImgFmt_CloseImageReader(reader);
    return image;
}

} // namespace kvtest

#endif // PAGEFILES_H
