/*
 * Converts pages between the base library's ZtImage and Qt's QImage, and makes reduced preview
 * copies. wrap builds a QImage over the page's own buffer, while fromQImage copies pixels into a
 * new page. The two agree on the 1-bit polarity (a set bit white) and on the kNoResolutionKey
 * text, so a page without a resolution comes back without one. reducedCopy goes through wrap and a
 * Qt conversion, then builds a new page of the original type.
 */
#include "ZtToolImage.h"

#include "ZtImgScale.h"


#include <cmath>

namespace ZtToolImage {

const char kNoResolutionKey[] = "KvNoResolution";

int dotsPerMeter(uint32_t dpi)
{
    // Rounded to the nearest integer: 300 dpi is 11811.02 dots per metre, stored as 11811.
    return static_cast<int>(std::lround(dpi / 0.0254));
}

uint32_t dotsPerInch(int dotsPerMeter)
{
    if (dotsPerMeter <= 0)
        return 0;
    // 11811 * 0.0254 is 299.9994, which rounds back to 300, so whole dpi values survive the round
    // trip.
    return static_cast<uint32_t>(std::lround(dotsPerMeter * 0.0254));
}

QImage wrap(ZtImage image)
{
    ZtImageInfo info = {};
    ZtByte* data = nullptr;
    if (!image || ZtBase_GetImageInfo(image, &info) != ZT_RESULT_OK || ZtBase_GetImageData(image, &data) != ZT_RESULT_OK
        || !data)
        return QImage();
    QImage::Format format = QImage::Format_Invalid;
    switch (info.type) {
    case ZT_IMAGE_TYPE_BW:
        format = QImage::Format_Mono;
        break;
    case ZT_IMAGE_TYPE_GRAY:
        format = QImage::Format_Grayscale8;
        break;
    case ZT_IMAGE_TYPE_RGB:
        format = QImage::Format_RGB888;
        break;
    case ZT_IMAGE_TYPE_RGBA:
        format = QImage::Format_RGBA8888;
        break;
    default:
        return QImage();
    }
    // This QImage constructor borrows data without copying, so the result must not outlive the
    // page. widthStep is passed as bytes per line, so padded rows are read from their true start.
    QImage picture(data, int(info.width), int(info.height), int(info.widthStep), format);
    if (format == QImage::Format_Mono)
        picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)}); // a set bit is white
    uint32_t xDpi = 0, yDpi = 0;
    ZtBase_GetImageDpi(image, &xDpi, &yDpi);
    // Qt ignores a resolution of 0 and keeps its own 96 dpi: a page without
    // a resolution says so in a text the way back reads.
    if (xDpi > 0)
        picture.setDotsPerMeterX(dotsPerMeter(xDpi));
    if (yDpi > 0)
        picture.setDotsPerMeterY(dotsPerMeter(yDpi));
    // Example: 300 dpi across and 0 down gives y; both missing gives xy; both present gives an
    // empty text, and then no marker is written.
    const QString unset = QString(xDpi > 0 ? "" : "x") + QString(yDpi > 0 ? "" : "y");
    if (!unset.isEmpty())
        picture.setText(QString::fromLatin1(kNoResolutionKey), unset);
    return picture;
}

ZtImage fromQImage(const QImage& source)
{
    if (source.isNull())
        return nullptr;
    QImage picture = source;
    uint32_t type = 0;
    switch (picture.format()) {
    case QImage::Format_Mono:
        type = ZT_IMAGE_TYPE_BW;
        // Our 1-bit pages have a set bit white: follow the colour table.
        if (picture.colorCount() == 2 && qGray(picture.color(1)) < qGray(picture.color(0)))
            picture.invertPixels();
        break;
    case QImage::Format_Grayscale8:
        type = ZT_IMAGE_TYPE_GRAY;
        break;
    case QImage::Format_RGBA8888:
        type = ZT_IMAGE_TYPE_RGBA;
        break;
    case QImage::Format_RGB888:
        type = ZT_IMAGE_TYPE_RGB;
        break;
    default:
        picture = picture.convertToFormat(QImage::Format_RGB888);
        type = ZT_IMAGE_TYPE_RGB;
        break;
    }
    ZtImageInfo info = {static_cast<uint32_t>(picture.width()), static_cast<uint32_t>(picture.height()), type,
                        static_cast<uint32_t>(picture.bytesPerLine()), ZT_IMAGE_ORIGIN_TOP};
    ZtImage image = nullptr;
    if (ZtBase_CreateImageFromData(picture.constBits(), &info, nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP,
                                   &image)
        != ZT_RESULT_OK)
        return nullptr;
    // The marker is read from source rather than the converted picture, and each direction it
    // names gets 0. Otherwise Qt's value is used, which is 3780 dots per metre, rounding to 96
    // dpi, when the picture never had one.
    const QString unset = source.text(QString::fromLatin1(kNoResolutionKey));
    ZtBase_SetImageDpi(image, unset.contains(QLatin1Char('x')) ? 0 : dotsPerInch(source.dotsPerMeterX()),
                       unset.contains(QLatin1Char('y')) ? 0 : dotsPerInch(source.dotsPerMeterY()));
    return image;
}

ZtImage reducedCopy(ZtImage image, int maxSide)
{
    ZtImageInfo info = {};
    if (!image || ZtBase_GetImageInfo(image, &info) != ZT_RESULT_OK)
        return nullptr;
    const int longer = int(qMax(info.width, info.height));
    ZtImage copy = nullptr;
    if (longer <= maxSide || maxSide <= 0) {
        ZtBase_CloneImage(image, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &copy);
        return copy;
    }
    // Ceiling division so the reduced side fits: a 5000-pixel side with maxSide 1024 gives (5000 +
    // 1023) / 1024 = 5 and about 1000 pixels, where plain division would give 4 and 1250.
    const int factor = (longer + maxSide - 1) / maxSide;
    const QImage reduced = ZtImgScale::reduce(wrap(image), factor).convertToFormat(QImage::Format_RGB888);
    if (reduced.isNull())
        return nullptr;
    ZtImageInfo rinfo = {static_cast<uint32_t>(reduced.width()), static_cast<uint32_t>(reduced.height()),
                         ZT_IMAGE_TYPE_RGB, static_cast<uint32_t>(reduced.bytesPerLine()), ZT_IMAGE_ORIGIN_TOP};
    // Back to the page's own type, so a preview of it behaves as the page does.
    const uint32_t type = info.type == ZT_IMAGE_TYPE_RGBA ? ZT_IMAGE_TYPE_RGB : info.type;
    if (ZtBase_CreateImageFromData(reduced.constBits(), &rinfo, nullptr, type, ZT_IMAGE_ORIGIN_TOP, &copy)
        != ZT_RESULT_OK)
        return nullptr;
    uint32_t xDpi = 0, yDpi = 0;
    ZtBase_GetImageDpi(image, &xDpi, &yDpi);
    // Fewer pixels over the same paper means a lower resolution: 300 dpi reduced by 5 becomes 60,
    // and a missing resolution stays 0.
    ZtBase_SetImageDpi(copy, xDpi / uint32_t(factor), yDpi / uint32_t(factor));
    return copy;
}

} // namespace ZtToolImage
