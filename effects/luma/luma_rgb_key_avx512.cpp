// AVX-512 form of the luma RGB key: the vector form with 64-byte vectors.
#include "luma_rgb_key_simd.h"

namespace vek {

void lumaRgbKeyAvx512(const LumaRgbKeyJob& job) { lumaRgbKeyVector<V512>(job); }

}  // namespace vek
