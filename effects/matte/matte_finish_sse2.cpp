// SPDX-License-Identifier: MIT
// SSE2 form of the matte finisher's minimum / maximum step (the levels need byte shuffles, which SSE2 lacks).
#include "matte_finish_simd.h"

namespace vek {

void matteMinMaxSse2(const MinMaxJob& job) { minMaxVector<V128>(job); }

}  // namespace vek
