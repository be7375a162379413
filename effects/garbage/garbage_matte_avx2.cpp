// SPDX-License-Identifier: MIT
// AVX2 form of the garbage matte's combine: the vector form with 32-byte vectors.
#include "garbage_matte_simd.h"

namespace vek {

void garbageAvx2(const GarbageJob& job) { garbageVector<V256>(job); }
void garbageRampAvx2(const GarbageRampJob& job) { garbageRampVector<V256>(job); }

}  // namespace vek
