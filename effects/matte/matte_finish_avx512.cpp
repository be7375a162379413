// SPDX-License-Identifier: MIT
// AVX-512 form of the matte finisher's levels table: the vector forms with 64-byte vectors.
#include "matte_finish_simd.h"

namespace vek {

void matteLevelsAvx512(const LevelsJob& job) { levelsVector<V512>(job); }

}  // namespace vek
