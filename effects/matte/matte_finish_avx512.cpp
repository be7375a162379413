// SPDX-License-Identifier: MIT
// AVX-512 forms of the matte finisher's steps: the vector forms with 64-byte vectors.
#include "matte_finish_simd.h"

namespace vek {

void matteMinMaxAvx512(const MinMaxJob& job) { minMaxVector<V512>(job); }
void matteLevelsAvx512(const LevelsJob& job) { levelsVector<V512>(job); }

}  // namespace vek
