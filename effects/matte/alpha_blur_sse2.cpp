// SPDX-License-Identifier: MIT
// SSE2 forms of the alpha stream's steps: the vector forms with 16-byte vectors.
#include "alpha_blur_simd.h"

namespace vek {

VEK_ALPHA_BLUR_FORMS(Sse2, V128)

}  // namespace vek
