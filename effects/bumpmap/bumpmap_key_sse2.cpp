// SPDX-License-Identifier: MIT
// SSE2 form of the bump map: the vector form with 16-byte vectors.
#include "bumpmap_key_simd.h"

namespace vek {

void bumpRowsSse2(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) { bumpRowsVector<V128>(job, firstRow, endRow); }
void bumpSumsSse2(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp) { bumpSumsVector<V128>(image, sums, pixels, bpp); }
void fillDistTableSse2(int32_t* table) { fillDistTableVector<V128>(table); }

}  // namespace vek
