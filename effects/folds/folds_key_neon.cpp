// SPDX-License-Identifier: MIT
// NEON form of the fold keys: the vector form with 16-byte vectors.
#include "folds_key_simd.h"

namespace vek {

void foldsRgb1Neon(const FoldsJob& job) { foldsRgb1Vector<V128>(job); }
void foldsRgb2Neon(const FoldsJob& job) { foldsRgb2Vector<V128>(job); }

}  // namespace vek
