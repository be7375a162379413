// SPDX-License-Identifier: MIT
// SSE2 form of the matte finisher's minimum / maximum step (the levels need byte shuffles, which SSE2 lacks).
#include "matte_finish_simd.h"

namespace vek {

void matteMinMaxSse2(uint8_t* o, const uint8_t* s, uint32_t n, bool shrink) { minMaxVector<V128>(o, s, n, shrink); }

}  // namespace vek
