// SPDX-License-Identifier: MIT
// AVX-512 forms of the matte finisher's steps: the vector forms with 64-byte vectors.
#include "matte_finish_simd.h"

namespace vek {

void matteMinMaxAvx512(uint8_t* o, const uint8_t* s, uint32_t n, bool shrink) { minMaxVector<V512>(o, s, n, shrink); }
void matteLevelsAvx512(const LevelsJob& job) { levelsVector<V512>(job); }

}  // namespace vek
