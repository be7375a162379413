// SPDX-License-Identifier: MIT
// AVX-512 form of the garbage matte's combine: the vector form with 64-byte vectors.
#include "garbage_matte_simd.h"

namespace vek {

void garbageAvx512(const GarbageJob& job) { garbageVector<V512>(job); }
void garbageRampAvx512(const GarbageRampJob& job) { garbageRampVector<V512>(job); }

}  // namespace vek
