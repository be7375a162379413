// SPDX-License-Identifier: MIT
// AVX2 form of the luma key: the vector form with 32-byte vectors.
#include "luma_key_simd.h"

namespace vek {

void lumaKeyAvx2(const LumaKeyJob& job) { lumaKeyVector<V256>(job); }

}  // namespace vek
