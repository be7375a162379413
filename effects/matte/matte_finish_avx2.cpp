// SPDX-License-Identifier: MIT
// AVX2 forms of the matte finisher's steps: the vector forms with 32-byte vectors.
#include "matte_finish_simd.h"

namespace vek {

void matteMinMaxAvx2(uint8_t* o, const uint8_t* s, uint32_t n, bool shrink) { minMaxVector<V256>(o, s, n, shrink); }
void matteLevelsAvx2(const LevelsJob& job) { levelsVector<V256>(job); }

}  // namespace vek
