// SPDX-License-Identifier: MIT
// AVX2 form of the composite: the vector form with 32-byte vectors.
#include "over_simd.h"

namespace vek {

void overRowAvx2(uint8_t* fg, const uint8_t* bg, const uint8_t* band, uint32_t width, const OverSettings& s) {
    overRowVector<V256>(fg, bg, band, width, s);
}

}  // namespace vek
