// SPDX-License-Identifier: MIT
// SSE2 form of the despill: the vector form with 16-byte vectors.
#include "despill_simd.h"

namespace vek {

void despillSse2(const DespillJob& job) { despillVector<V128>(job); }

}  // namespace vek
