// SPDX-License-Identifier: MIT
// AVX2 form of the matte finisher's levels table: the vector forms with 32-byte vectors.
#include "matte_finish_simd.h"

namespace vek {

void matteLevelsAvx2(const LevelsJob& job) { levelsVector<V256>(job); }

}  // namespace vek
