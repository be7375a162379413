// SPDX-License-Identifier: MIT
// NEON form of the despill: the vector form with 16-byte vectors.
#include "despill_simd.h"

namespace vek {

void despillNeon(const DespillJob& job) { despillVector<V128>(job); }

}  // namespace vek
