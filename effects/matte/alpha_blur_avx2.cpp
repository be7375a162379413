// SPDX-License-Identifier: MIT
// AVX2 form of the box pass down columns: the vector form with 32-byte vectors.
#include "alpha_blur_simd.h"

namespace vek {

void boxColumnsAvx2(const BoxColumnsJob& job) { boxColumnsVector<V256>(job); }

}  // namespace vek
