// SPDX-License-Identifier: MIT
// AVX2 forms of the alpha stream's steps: the vector forms with 32-byte vectors.
#include "alpha_blur_simd.h"

namespace vek {

VEK_ALPHA_BLUR_FORMS(Avx2, V256)

}  // namespace vek
