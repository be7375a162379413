// SPDX-License-Identifier: MIT
// SSE2 form of the composite: the vector form with 16-byte vectors.
#include "over_simd.h"

namespace vek {

void overRowSse2(uint8_t* fg, const uint8_t* bg, const uint8_t* band, uint32_t width, const OverSettings& s) {
    overRowVector<V128>(fg, bg, band, width, s);
}

}  // namespace vek
