// SPDX-License-Identifier: MIT
// AVX2 form of the bump map: the vector form with 32-byte vectors.
#include "bumpmap_key_simd.h"

namespace vek {

void bumpRowsAvx2(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) { bumpRowsVector<V256>(job, firstRow, endRow); }
void bumpSumsAvx2(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp) { bumpSumsVector<V256>(image, sums, pixels, bpp); }
void fillDistTableAvx2(int32_t* table) { fillDistTableVector<V256>(table); }

}  // namespace vek
