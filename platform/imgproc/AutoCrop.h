// Finding the page on the scanner background: crop, deskew, border fill.
#ifndef ZTIMGPROC_AUTOCROP_H
#define ZTIMGPROC_AUTOCROP_H

#include "ZtImgProc.h"

namespace ztimgproc {

ZtResult autoCrop(ZtImage src, bool crop, bool deskew, bool fill, const ZtImgAutoCropParam& param, ZtImage* dst);

} // namespace ztimgproc

#endif
