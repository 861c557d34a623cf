/*
 * Shrinks an image by an integer factor with a box filter: each output pixel is the rounded mean
 * of a factor-by-factor block of source pixels, with blocks cut short at the right and bottom
 * edges. reduce brings the input into a format accumulateRow can read. It then sums each band of
 * rows into per-column channel totals and divides those into one row of the format paintFormat
 * picks, which keeps alpha only for inputs that carry it.
 */
#include "ZtImgScale.h"

#include <algorithm>
#include <vector>

namespace {

// These are the four alpha formats; any other input is painted opaque as RGB32.
bool hasAlpha(QImage::Format f)
{
    return f == QImage::Format_RGBA8888 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied ||
           f == QImage::Format_RGBA8888_Premultiplied;
}

// Adds one source row into the per-column sums (4 channels: r, g, b, a).
void accumulateRow(const QImage& src, int y, int factor, int outW, std::vector<uint32_t>& sums)
{
    const uchar* row = src.constScanLine(y);
    const int w = src.width();
    switch (src.format()) {
    case QImage::Format_Grayscale8:
        for (int x = 0; x < w; ++x) {
            // Source column x adds into output column x / factor, so with factor 4, columns 0 to 3
            // all feed the first four slots of sums.
            uint32_t* s = &sums[(x / factor) * 4];
            s[0] += row[x];
            s[1] += row[x];
            s[2] += row[x];
            // A grey pixel counts as equal red, green and blue, fully opaque.
            s[3] += 255;
        }
        break;
    case QImage::Format_RGB888:
        for (int x = 0; x < w; ++x) {
            uint32_t* s = &sums[(x / factor) * 4];
            const uchar* p = row + 3 * x;
            s[0] += p[0];
            s[1] += p[1];
            s[2] += p[2];
            s[3] += 255;
        }
        break;
    case QImage::Format_RGBA8888:
        for (int x = 0; x < w; ++x) {
            uint32_t* s = &sums[(x / factor) * 4];
            const uchar* p = row + 4 * x;
            const uint32_t a = p[3];
            // premultiply so transparent pixels do not bleed their colour
            s[0] += p[0] * a / 255;
            s[1] += p[1] * a / 255;
            s[2] += p[2] * a / 255;
            s[3] += a;
        }
        break;
    // Only RGB32 and ARGB32_Premultiplied reach this branch, since reduce converts the rest. RGB32
    // stores 255 in its alpha byte, so it sums as opaque.
    default: { // RGB32 / ARGB32 premultiplied
        const QRgb* px = reinterpret_cast<const QRgb*>(row);
        for (int x = 0; x < w; ++x) {
            uint32_t* s = &sums[(x / factor) * 4];
            const QRgb v = px[x];
            s[0] += qRed(v);
            s[1] += qGreen(v);
            s[2] += qBlue(v);
            s[3] += qAlpha(v);
        }
        break;
    }
    }
    (void)outW;
}

} // namespace

QImage::Format ZtImgScale::paintFormat(QImage::Format format)
{
    return hasAlpha(format) ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

QImage ZtImgScale::reduce(const QImage& input, int factor)
{
    if (input.isNull())
        return QImage();
    const QImage::Format outFormat = paintFormat(input.format());
    if (factor <= 1)
        return input.convertToFormat(outFormat);

    // Formats that accumulateRow reads directly stay as they are. Any other goes to the paint
    // format, which the last branch reads.
    QImage src = input;
    switch (src.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    default:
        src = src.convertToFormat(outFormat);
        break;
    }
    const int w = src.width(), h = src.height();
    // Sizes round up so no source pixel is dropped: 10 pixels with factor 4 give 3 output columns.
    const int outW = (w + factor - 1) / factor, outH = (h + factor - 1) / factor;
    QImage out(outW, outH, outFormat);
    if (out.isNull())
        return QImage();
    std::vector<uint32_t> sums(static_cast<size_t>(outW) * 4);
    const bool alpha = outFormat == QImage::Format_ARGB32_Premultiplied;
    for (int oy = 0; oy < outH; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = oy * factor, y1 = std::min(h, y0 + factor);
        for (int y = y0; y < y1; ++y)
            accumulateRow(src, y, factor, outW, sums);
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(oy));
        const int rows = y1 - y0;
        for (int ox = 0; ox < outW; ++ox) {
            // This is the number of source columns in the block. With w 10 and factor 4, output
            // column 2 covers only source columns 8 and 9, so cols is 2.
            const int cols = std::min(w, (ox + 1) * factor) - ox * factor;
            const uint32_t n = static_cast<uint32_t>(rows * cols);
            const uint32_t* s = &sums[static_cast<size_t>(ox) * 4];
            // Adding half the count before dividing rounds to nearest: 16 pixels summing to 2008
            // give (2008 + 8) / 16 = 126 rather than 125.
            const uint32_t half = n / 2;
            if (alpha)
                dst[ox] = qRgba((s[0] + half) / n, (s[1] + half) / n, (s[2] + half) / n, (s[3] + half) / n);
            else
                dst[ox] = qRgb((s[0] + half) / n, (s[1] + half) / n, (s[2] + half) / n);
        }
    }
    out.setDotsPerMeterX(input.dotsPerMeterX());
    out.setDotsPerMeterY(input.dotsPerMeterY());
    return out;
}
