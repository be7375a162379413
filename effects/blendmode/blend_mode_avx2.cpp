// SPDX-License-Identifier: MIT
// AVX2 forms of the four blend-mode keys: the vector loop with 32-byte vectors.
#include "blend_mode_loop.h"
#include "difference_key.h"
#include "inverse_colour_burn_key.h"
#include "stamp_key.h"
#include "xor_key.h"

namespace vek {

void stampKeyAvx2(const BlendModeJob& job) { blendModeVector<V256, StampKey>(job); }
void differenceKeyAvx2(const BlendModeJob& job) { blendModeVector<V256, DifferenceKey>(job); }
void xorKeyAvx2(const BlendModeJob& job) { blendModeVector<V256, XorKey>(job); }
void inverseColourBurnKeyAvx2(const BlendModeJob& job) { blendModeVector<V256, InverseColourBurnKey>(job); }

}  // namespace vek
