// Brightness, contrast and gamma through one lookup table.
#ifndef ZTIMGPROC_COLORADJUST_H
#define ZTIMGPROC_COLORADJUST_H

#include <array>
#include <cstdint>

#include "ZtBase.h"

namespace ztimgproc {

using Lut = std::array<uint8_t, 256>;

// The table for these values, clamped to their limits first; exactly the
// identity at (0, 0, 1.0). Gamma must be a number.
Lut makeAdjustLut(int32_t brightness, int32_t contrast, float gamma);

ZtResult adjustColors(ZtImage src, ZtImage dst, int32_t brightness, int32_t contrast, float gamma);

} // namespace ztimgproc

#endif
