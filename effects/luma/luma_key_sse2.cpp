// SPDX-License-Identifier: MIT
// SSE2 form of the luma key: the vector form with 16-byte vectors.
#include "luma_key_simd.h"

namespace vek {

void lumaKeySse2(const LumaKeyJob& job) { lumaKeyVector<V128>(job); }

}  // namespace vek
