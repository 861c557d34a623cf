/*
 * Shrinks an image by an integer factor, averaging blocks of source pixels into a format the
 * painter draws directly. reduce() first converts any format the row readers do not handle into
 * the output format. For factor 2 it uses halveRows, a 2 x 2 mean specialised by bytes per pixel.
 * For other factors it sums whole blocks row by row with accumulateRow into a buffer of four
 * channel sums per output column, then divides with rounding. Partial blocks at the right and
 * bottom edges are averaged over the pixels they really hold, and both paths copy the input's
 * resolution to the result.
 */
#include "ZtImgScale.h"

#include <algorithm>
#include <vector>

namespace {

// Only these four formats count as having alpha; paintFormat maps every other format to RGB32.
bool hasAlpha(QImage::Format f)
{
    return f == QImage::Format_RGBA8888 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied ||
           f == QImage::Format_RGBA8888_Premultiplied;
}

// Adds one source row into the per-output-column sums (4 channels: r, g, b,
// a). Each output column takes `factor` source pixels, the last maybe fewer.
void accumulateRow(const QImage& src, int y, int factor, int outW, std::vector<uint32_t>& sums)
{
    const uchar* row = src.constScanLine(y);
    const int w = src.width();
    uint32_t* s = sums.data();
    switch (src.format()) {
    case QImage::Format_Grayscale8:
        for (int ox = 0; ox < outW; ++ox, s += 4) {
            // x1 clips the last block: with a width of 10 and a factor of 4, the third column's
            // block runs from x0 = 8 to x1 = 10, only two pixels.
            const int x0 = ox * factor, x1 = std::min(w, x0 + factor);
            uint32_t v = 0;
            for (int x = x0; x < x1; ++x)
                v += row[x];
            // Grey fills only the first of the four sums; reduce reads only s[0] for a grey
            // source.
            s[0] += v;
        }
        break;
    case QImage::Format_RGB888:
        for (int ox = 0; ox < outW; ++ox, s += 4) {
            const int x0 = ox * factor, x1 = std::min(w, x0 + factor);
            const uchar* p = row + 3 * x0;
            uint32_t r = 0, g = 0, b = 0;
            for (int x = x0; x < x1; ++x, p += 3) {
                r += p[0];
                g += p[1];
                b += p[2];
            }
            s[0] += r;
            s[1] += g;
            s[2] += b;
        }
        break;
    case QImage::Format_RGBA8888:
        for (int ox = 0; ox < outW; ++ox, s += 4) {
            const int x0 = ox * factor, x1 = std::min(w, x0 + factor);
            const uchar* p = row + 4 * x0;
            uint32_t r = 0, g = 0, b = 0, a = 0;
            for (int x = x0; x < x1; ++x, p += 4) {
                // premultiplied, so that transparent pixels do not bleed colour
                r += p[0] * p[3] / 255;
                g += p[1] * p[3] / 255;
                b += p[2] * p[3] / 255;
                a += p[3];
            }
            s[0] += r;
            s[1] += g;
            s[2] += b;
            s[3] += a;
        }
        break;
    // Only RGB32 and ARGB32 premultiplied reach here, because reduce converts other formats.
    // Pixels are read as QRgb words, and RGB32's alpha sum is ignored on the opaque output path.
    default: { // RGB32 / ARGB32 premultiplied
        const QRgb* px = reinterpret_cast<const QRgb*>(row);
        for (int ox = 0; ox < outW; ++ox, s += 4) {
            const int x0 = ox * factor, x1 = std::min(w, x0 + factor);
            uint32_t r = 0, g = 0, b = 0, a = 0;
            for (int x = x0; x < x1; ++x) {
                const QRgb v = px[x];
                r += qRed(v);
                g += qGreen(v);
                b += qBlue(v);
                a += qAlpha(v);
            }
            s[0] += r;
            s[1] += g;
            s[2] += b;
            s[3] += a;
        }
        break;
    }
    }
}

// Halving, the view's common case: each output pixel is the rounded mean of a
// 2 x 2 block; at an odd last column or row the edge pixel stands in for the
// missing one.
template <int Bytes>
void halveRows(const QImage& src, QImage& out)
{
    const int w = src.width(), h = src.height();
    const int outW = out.width(), outH = out.height();
    for (int oy = 0; oy < outH; ++oy) {
        // With Bytes a compile-time constant, each instantiation keeps a single branch of the
        // inner if.
        const uchar* r0 = src.constScanLine(2 * oy);
        // An odd last row is paired with itself: at a height of 5, outH is 3, and oy = 2 reads row
        // 4 twice.
        const uchar* r1 = src.constScanLine(std::min(h - 1, 2 * oy + 1));
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(oy));
        for (int ox = 0; ox < outW; ++ox) {
            const int x0 = 2 * ox, x1 = std::min(w - 1, x0 + 1);
            if (Bytes == 1) {
                // Adding 2 before the shift rounds the mean of four to nearest: 1+1+2+2 = 6, and
                // (6+2)>>2 = 2. Grey is written into all three channels of the RGB32 output.
                const uint32_t v = (r0[x0] + r0[x1] + r1[x0] + r1[x1] + 2) >> 2;
                dst[ox] = qRgb(v, v, v);
            } else if (Bytes == 3) {
                const uchar *a = r0 + 3 * x0, *b = r0 + 3 * x1, *c = r1 + 3 * x0, *d = r1 + 3 * x1;
                dst[ox] = qRgb((a[0] + b[0] + c[0] + d[0] + 2) >> 2, (a[1] + b[1] + c[1] + d[1] + 2) >> 2,
                               (a[2] + b[2] + c[2] + d[2] + 2) >> 2);
            } else {
                const QRgb* p0 = reinterpret_cast<const QRgb*>(r0);
                const QRgb* p1 = reinterpret_cast<const QRgb*>(r1);
                const QRgb a = p0[x0], b = p0[x1], c = p1[x0], d = p1[x1];
                dst[ox] = qRgba((qRed(a) + qRed(b) + qRed(c) + qRed(d) + 2) >> 2,
                                (qGreen(a) + qGreen(b) + qGreen(c) + qGreen(d) + 2) >> 2,
                                (qBlue(a) + qBlue(b) + qBlue(c) + qBlue(d) + 2) >> 2,
                                (qAlpha(a) + qAlpha(b) + qAlpha(c) + qAlpha(d) + 2) >> 2);
            }
        }
    }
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
    // A factor of 1 or less, including 0 or a negative factor, converts only.
    if (factor <= 1)
        return input.convertToFormat(outFormat);

    // The copy shares the input's data under Qt's implicit sharing until a conversion replaces it.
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
    // Ceiling division, so partial blocks get their own pixel: 10 pixels with a factor of 4 give
    // 3.
    const int outW = (w + factor - 1) / factor, outH = (h + factor - 1) / factor;
    QImage out(outW, outH, outFormat);
    // Null here when the output image could not be allocated.
    if (out.isNull())
        return QImage();
    // RGBA8888 keeps to the general path, because its bytes are in R, G, B, A order with straight
    // alpha, which halveRows<4> would misread as premultiplied QRgb words.
    if (factor == 2 && src.format() != QImage::Format_RGBA8888) {
        if (src.format() == QImage::Format_Grayscale8)
            halveRows<1>(src, out);
        else if (src.format() == QImage::Format_RGB888)
            halveRows<3>(src, out);
        else
            halveRows<4>(src, out);
        out.setDotsPerMeterX(input.dotsPerMeterX());
        out.setDotsPerMeterY(input.dotsPerMeterY());
        return out;
    }
    // Four sums per output column, zeroed again for each output row.
    std::vector<uint32_t> sums(static_cast<size_t>(outW) * 4);
    const bool alpha = outFormat == QImage::Format_ARGB32_Premultiplied;
    const bool grey = src.format() == QImage::Format_Grayscale8;
    for (int oy = 0; oy < outH; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = oy * factor, y1 = std::min(h, y0 + factor);
        for (int y = y0; y < y1; ++y)
            accumulateRow(src, y, factor, outW, sums);
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(oy));
        const int rows = y1 - y0;
        for (int ox = 0; ox < outW; ++ox) {
            // The block's real width: with a width of 10, a factor of 4 and ox = 2, this is
            // min(10, 12) - 8 = 2. With 4 rows, n is 8 and half is 4, so the division rounds to
            // nearest.
            const int cols = std::min(w, (ox + 1) * factor) - ox * factor;
            const uint32_t n = static_cast<uint32_t>(rows * cols);
            const uint32_t* s = &sums[static_cast<size_t>(ox) * 4];
            const uint32_t half = n / 2;
            if (alpha) {
                // The sums are premultiplied for both alpha sources, so the mean stays
                // premultiplied, as the ARGB32 premultiplied output expects.
                dst[ox] = qRgba((s[0] + half) / n, (s[1] + half) / n, (s[2] + half) / n, (s[3] + half) / n);
            } else if (grey) {
                const uint32_t v = (s[0] + half) / n;
                dst[ox] = qRgb(v, v, v);
            } else {
                dst[ox] = qRgb((s[0] + half) / n, (s[1] + half) / n, (s[2] + half) / n);
            }
        }
    }
    out.setDotsPerMeterX(input.dotsPerMeterX());
    out.setDotsPerMeterY(input.dotsPerMeterY());
    return out;
}
