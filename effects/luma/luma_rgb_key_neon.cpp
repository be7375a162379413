// SPDX-License-Identifier: MIT
// NEON form of the luma RGB key: the vector form with 16-byte vectors.
#include "luma_rgb_key_simd.h"

namespace vek {

void lumaRgbKeyNeon(const LumaRgbKeyJob& job) { lumaRgbKeyVector<V128>(job); }

}  // namespace vek
