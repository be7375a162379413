// SPDX-License-Identifier: MIT
// NEON form of the matte views: the vector form with 16-byte vectors.
#include "matte_view_simd.h"

namespace vek {

void matteViewNeon(const MatteViewJob& job) { matteViewVector<V128>(job); }

}  // namespace vek
