// SPDX-License-Identifier: MIT
// AVX-512 form of the matte views: the vector form with 64-byte vectors.
#include "matte_view_simd.h"

namespace vek {

void matteViewAvx512(const MatteViewJob& job) { matteViewVector<V512>(job); }

}  // namespace vek
