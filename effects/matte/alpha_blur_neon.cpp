// SPDX-License-Identifier: MIT
// NEON forms of the alpha stream's steps: the vector forms with 16-byte vectors.
#include "alpha_blur_simd.h"

namespace vek {

VEK_ALPHA_BLUR_FORMS(Neon, V128)

}  // namespace vek
