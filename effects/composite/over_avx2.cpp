// SPDX-License-Identifier: MIT
// AVX2 form of the composite: the vector form with 32-byte vectors.
#include "over_simd.h"

namespace vek {

void overRowAvx2(const OverRowJob& job) { overRowVector<V256>(job); }

}  // namespace vek
