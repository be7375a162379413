// AVX-512 forms of three blend-mode keys: the vector loop with 64-byte vectors.
// The XOR key keeps its AVX2 form: with frames from memory its AVX-512 form
// was slower (bench/README.md).
#include "blend_mode_loop.h"
#include "difference_key.h"
#include "inverse_colour_burn_key.h"
#include "stamp_key.h"

namespace vek {

void stampKeyAvx512(const BlendModeJob& job) { blendModeVector<V512, StampKey>(job); }
void differenceKeyAvx512(const BlendModeJob& job) { blendModeVector<V512, DifferenceKey>(job); }
void inverseColourBurnKeyAvx512(const BlendModeJob& job) { blendModeVector<V512, InverseColourBurnKey>(job); }

}  // namespace vek
