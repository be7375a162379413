// SPDX-License-Identifier: MIT
// SSE2 forms of the four blend-mode keys: the vector loop with 16-byte vectors.
#include "blend_mode_loop.h"
#include "difference_key.h"
#include "inverse_colour_burn_key.h"
#include "stamp_key.h"
#include "xor_key.h"

namespace vek {

void stampKeySse2(const BlendModeJob& job) { blendModeVector<V128, StampKey>(job); }
void differenceKeySse2(const BlendModeJob& job) { blendModeVector<V128, DifferenceKey>(job); }
void xorKeySse2(const BlendModeJob& job) { blendModeVector<V128, XorKey>(job); }
void inverseColourBurnKeySse2(const BlendModeJob& job) { blendModeVector<V128, InverseColourBurnKey>(job); }

}  // namespace vek
