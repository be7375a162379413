// SPDX-License-Identifier: MIT
// AVX-512 forms of the alpha stream's steps: the vector forms with 64-byte vectors.
#include "alpha_blur_simd.h"

namespace vek {

VEK_ALPHA_BLUR_FORMS(Avx512, V512)

}  // namespace vek
