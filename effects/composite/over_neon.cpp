// SPDX-License-Identifier: MIT
// NEON form of the composite: the vector form with 16-byte vectors.
#include "over_simd.h"

namespace vek {

void overRowNeon(const OverRowJob& job) { overRowVector<V128>(job); }

}  // namespace vek
