// SPDX-License-Identifier: MIT
// AVX2 form of the luma RGB key: the vector form with 32-byte vectors.
#include "luma_rgb_key_simd.h"

namespace vek {

void lumaRgbKeyAvx2(const LumaRgbKeyJob& job) { lumaRgbKeyVector<V256>(job); }

}  // namespace vek
