#ifndef ZTTOOLIMAGE_H
#define ZTTOOLIMAGE_H

// Helpers the page tools share: pages between the base library's images and
// Qt's, with their resolution, reduced copies for previews, and running a
// long piece of work off the GUI thread while the GUI keeps painting.

#include "ZtBase.h"

#include <QImage>


namespace ZtToolImage {

// A QImage over the page's own pixels (no copy; valid while the page lives):
// 1-bit pages as Format_Mono with a set bit white, grey as Grayscale8, colour
// as RGB888 or RGBA8888, the resolution as dots per metre. Null for another
// type or a null page. A QImage cannot hold "no resolution" (it claims 96
// dpi instead): a page without one is marked by the text kNoResolutionKey
// ("x", "y" or "xy", the directions without one), which fromQImage honours.
QImage wrap(ZtImage image);

extern const char kNoResolutionKey[];

// A new page holding a copy of the picture's pixels, of the page type of its
// format (Mono 1, Grayscale8 2, RGB888 4, RGBA8888 6; other formats are
// converted to RGB888 first), with the picture's resolution rounded to whole
// dots per inch. Null on failure. The caller destroys it.
ZtImage fromQImage(const QImage& picture);

// Dots per metre for dots per inch and back, rounded, so that a resolution
// survives the round trip.
int dotsPerMeter(uint32_t dpi);
uint32_t dotsPerInch(int dotsPerMeter);

// A copy of the page whose longer side is at most maxSide pixels (the page
// itself copied when it is small enough), of the page's type and resolution.
// Null on failure. The caller destroys it.
ZtImage reducedCopy(ZtImage image, int maxSide);

} // namespace ZtToolImage

#endif // ZTTOOLIMAGE_H
