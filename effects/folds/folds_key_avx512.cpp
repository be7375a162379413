// SPDX-License-Identifier: MIT
// AVX-512 form of the fold keys: the vector form with 64-byte vectors.
#include "folds_key_simd.h"

namespace vek {

void foldsRgb1Avx512(const FoldsJob& job) { foldsRgb1Vector<V512>(job); }
void foldsRgb2Avx512(const FoldsJob& job) { foldsRgb2Vector<V512>(job); }

}  // namespace vek
