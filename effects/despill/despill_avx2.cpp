// SPDX-License-Identifier: MIT
// AVX2 form of the despill: the vector form with 32-byte vectors.
#include "despill_simd.h"

namespace vek {

void despillAvx2(const DespillJob& job) { despillVector<V256>(job); }

}  // namespace vek
