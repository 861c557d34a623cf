// Whether a scanned page is blank.
#ifndef ZTIMGPROC_BLANKCHECK_H
#define ZTIMGPROC_BLANKCHECK_H

#include "ZtBase.h"

namespace ztimgproc {

ZtResult checkBlank(ZtImage image, uint32_t* isBlank);

} // namespace ztimgproc

#endif
