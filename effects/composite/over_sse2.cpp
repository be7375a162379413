// SPDX-License-Identifier: MIT
// SSE2 form of the composite: the vector form with 16-byte vectors.
#include "over_simd.h"

namespace vek {

void overRowSse2(const OverRowJob& job) { overRowVector<V128>(job); }

}  // namespace vek
