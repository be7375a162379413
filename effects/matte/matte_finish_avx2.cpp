// SPDX-License-Identifier: MIT
// AVX2 forms of the matte finisher's steps: the vector forms with 32-byte vectors.
#include "matte_finish_simd.h"

namespace vek {

void matteMinMaxAvx2(const MinMaxJob& job) { minMaxVector<V256>(job); }
void matteLevelsAvx2(const LevelsJob& job) { levelsVector<V256>(job); }

}  // namespace vek
