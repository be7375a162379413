// SPDX-License-Identifier: MIT
// SSE2 form of the chroma keys: the vector form with 16-byte vectors.
#include "chroma_key_simd.h"

namespace vek {

void chromaKeySse2(const ChromaJob& job) { chromaKeyVector<V128>(job); }

}  // namespace vek
