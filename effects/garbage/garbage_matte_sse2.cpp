// SPDX-License-Identifier: MIT
// SSE2 form of the garbage matte's runs: the vector form with 16-byte vectors.
#include "garbage_matte_simd.h"

namespace vek {

void garbageSse2(const GarbageJob& job) { garbageVector<V128>(job); }
void garbageRampSse2(const GarbageRampJob& job) { garbageRampVector<V128>(job); }

}  // namespace vek
