// SPDX-License-Identifier: MIT
// AVX2 form of the fold keys: the vector form with 32-byte vectors.
#include "folds_key_simd.h"

namespace vek {

void foldsRgb1Avx2(const FoldsJob& job) { foldsRgb1Vector<V256>(job); }
void foldsRgb2Avx2(const FoldsJob& job) { foldsRgb2Vector<V256>(job); }

}  // namespace vek
