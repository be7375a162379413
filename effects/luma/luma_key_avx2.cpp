// AVX2 form of the luma key for 4-byte pixels (filled in by the fast path work).
#include "luma_key.h"

namespace vek {

void lumaKeyAvx2(const LumaKeyJob& job) { lumaKeyScalar(job); }

}  // namespace vek
