#ifndef ZTIMGSCALE_H
#define ZTIMGSCALE_H

// Fast area-averaging reductions used by the image widgets off the paint path:
// the loader shrinks decoded pages before the final smooth scale, and the view
// keeps a chain of halved copies of a large page to draw from.

#include <QImage>

namespace ZtImgScale {

// The image reduced by an integer factor (each output pixel the mean of a
// factor x factor block; the last row/column blocks may be partial), in a
// format the painter draws directly (RGB32, or ARGB32 premultiplied when the
// source has alpha). Factor 1 converts only. Null for a null source.
QImage reduce(const QImage& src, int factor);

// The format that paints fastest for an image of this format.
QImage::Format paintFormat(QImage::Format format);

} // namespace ZtImgScale

#endif // ZTIMGSCALE_H
