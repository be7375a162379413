// SPDX-License-Identifier: MIT
// NEON form of the bump map: the vector form with 16-byte vectors.
#include "bumpmap_key_simd.h"

namespace vek {

void bumpRowsNeon(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) { bumpRowsVector<V128>(job, firstRow, endRow); }
void bumpSumsNeon(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp) { bumpSumsVector<V128>(image, sums, pixels, bpp); }
void fillDistTableNeon(int32_t* table) { fillDistTableVector<V128>(table); }

}  // namespace vek
