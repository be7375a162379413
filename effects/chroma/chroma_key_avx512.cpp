// SPDX-License-Identifier: MIT
// AVX-512 form of the chroma keys: the vector form with 64-byte vectors.
#include "chroma_key_simd.h"

namespace vek {

void chromaKeyAvx512(const ChromaJob& job) { chromaKeyVector<V512>(job); }

}  // namespace vek
