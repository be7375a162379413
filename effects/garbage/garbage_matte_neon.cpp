// SPDX-License-Identifier: MIT
// NEON form of the garbage matte's runs: the vector form with 16-byte vectors.
#include "garbage_matte_simd.h"

namespace vek {

void garbageNeon(const GarbageJob& job) { garbageVector<V128>(job); }
void garbageRampNeon(const GarbageRampJob& job) { garbageRampVector<V128>(job); }

}  // namespace vek
