// SPDX-License-Identifier: MIT
// AVX-512 form of the despill: the vector form with 64-byte vectors.
#include "despill_simd.h"

namespace vek {

void despillAvx512(const DespillJob& job) { despillVector<V512>(job); }

}  // namespace vek
