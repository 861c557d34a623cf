#ifndef ZTIMGVIEW_P_H
#define ZTIMGVIEW_P_H

// What the image view's source files share and nothing else includes: the
// size drawn straight from the pixels, image information and rounding.

#include "ZtBase.h"

#include <cmath>

namespace {

// Pages at most this many pixels on their longer side are drawn straight from
// their pixels; larger ones from a halved copy near the shown size.
const int kDirectPaintSide = 1024;

inline ZtImageInfo infoOf(ZtImage image)
{
    ZtImageInfo info = {};
    if (image)
        ZtBase_GetImageInfo(image, &info);
    return info;
}

inline int nearestInt(double v)
{
    return static_cast<int>(std::round(v));
}

} // namespace

#endif // ZTIMGVIEW_P_H
