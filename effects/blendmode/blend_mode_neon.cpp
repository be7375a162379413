// SPDX-License-Identifier: MIT
// NEON forms of the four blend-mode keys: the vector loop with 16-byte vectors.
#include "blend_mode_loop.h"
#include "difference_key.h"
#include "inverse_colour_burn_key.h"
#include "stamp_key.h"
#include "xor_key.h"

namespace vek {

void stampKeyNeon(const BlendModeJob& job) { blendModeVector<V128, StampKey>(job); }
void differenceKeyNeon(const BlendModeJob& job) { blendModeVector<V128, DifferenceKey>(job); }
void xorKeyNeon(const BlendModeJob& job) { blendModeVector<V128, XorKey>(job); }
void inverseColourBurnKeyNeon(const BlendModeJob& job) { blendModeVector<V128, InverseColourBurnKey>(job); }

}  // namespace vek
