// SPDX-License-Identifier: MIT
// AVX-512 form of the composite: the vector form with 64-byte vectors.
#include "over_simd.h"

namespace vek {

void overRowAvx512(const OverRowJob& job) { overRowVector<V512>(job); }

}  // namespace vek
