// SPDX-License-Identifier: MIT
// AVX-512 form of the luma key: the vector form with 64-byte vectors.
#include "luma_key_simd.h"

namespace vek {

void lumaKeyAvx512(const LumaKeyJob& job) { lumaKeyVector<V512>(job); }

}  // namespace vek
