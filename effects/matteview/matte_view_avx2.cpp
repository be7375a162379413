// SPDX-License-Identifier: MIT
// AVX2 form of the matte views: the vector form with 32-byte vectors.
#include "matte_view_simd.h"

namespace vek {

void matteViewAvx2(const MatteViewJob& job) { matteViewVector<V256>(job); }

}  // namespace vek
