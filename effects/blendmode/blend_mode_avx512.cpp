// AVX-512 forms of the four blend-mode keys: the vector loop with 64-byte vectors.
#include "blend_mode_loop.h"
#include "difference_key.h"
#include "inverse_colour_burn_key.h"
#include "stamp_key.h"
#include "xor_key.h"

namespace vek {

void stampKeyAvx512(const BlendModeJob& job) { blendModeVector<V512, StampKey>(job); }
void differenceKeyAvx512(const BlendModeJob& job) { blendModeVector<V512, DifferenceKey>(job); }
void xorKeyAvx512(const BlendModeJob& job) { blendModeVector<V512, XorKey>(job); }
void inverseColourBurnKeyAvx512(const BlendModeJob& job) { blendModeVector<V512, InverseColourBurnKey>(job); }

}  // namespace vek
