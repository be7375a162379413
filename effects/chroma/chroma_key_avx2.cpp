// SPDX-License-Identifier: MIT
// AVX2 form of the chroma keys: the vector form with 32-byte vectors.
#include "chroma_key_simd.h"

namespace vek {

void chromaKeyAvx2(const ChromaJob& job) { chromaKeyVector<V256>(job); }

}  // namespace vek
