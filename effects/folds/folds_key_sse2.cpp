// SPDX-License-Identifier: MIT
// SSE2 form of the fold keys: the vector form with 16-byte vectors.
#include "folds_key_simd.h"

namespace vek {

void foldsRgb1Sse2(const FoldsJob& job) { foldsRgb1Vector<V128>(job); }
void foldsRgb2Sse2(const FoldsJob& job) { foldsRgb2Vector<V128>(job); }

}  // namespace vek
