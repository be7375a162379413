// SPDX-License-Identifier: MIT
// SSE2 form of the matte views: the vector form with 16-byte vectors.
#include "matte_view_simd.h"

namespace vek {

void matteViewSse2(const MatteViewJob& job) { matteViewVector<V128>(job); }

}  // namespace vek
