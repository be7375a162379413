// SPDX-License-Identifier: MIT
// AVX-512 form of the bump map: the vector form with 64-byte vectors.
#include "bumpmap_key_simd.h"

namespace vek {

void bumpRowsAvx512(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) { bumpRowsVector<V512>(job, firstRow, endRow); }
void bumpSumsAvx512(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp) { bumpSumsVector<V512>(image, sums, pixels, bpp); }
void fillDistTableAvx512(int32_t* table) { fillDistTableVector<V512>(table); }

}  // namespace vek
