// SPDX-License-Identifier: MIT
// NEON form of the luma key: the vector form with 16-byte vectors.
#include "luma_key_simd.h"

namespace vek {

void lumaKeyNeon(const LumaKeyJob& job) { lumaKeyVector<V128>(job); }

}  // namespace vek
