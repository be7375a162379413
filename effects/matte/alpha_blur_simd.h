// SPDX-License-Identifier: MIT
// The vector form of a box pass down columns, a template over the vector
// type; the SSE2 and AVX2 translation units each instantiate it. The running
// sums of the even and of the odd bytes of a vector sit in the 16-bit lanes of
// two vectors (at most 255 * 65 + 32, so they never wrap), and the rounded
// mean is the exact division of WordDivisorLanes. Columns beyond the last
// whole vector go through the scalar form.
#pragma once

#include <algorithm>

#include "alpha_blur.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {

template <class V>
void boxColumnsVector(const BoxColumnsJob& j) {
    constexpr uint32_t kStep = V::kBytes;
    constexpr uint32_t kChunk = 256;
    const uint32_t vecEnd = j.x0 + (j.x1 - j.x0) / kStep * kStep;
    const WordDivisorLanes<V> div{WordDivisor(uint32_t(2 * j.r + 1))};
    const V low = V::splat16(0x00FF), half = V::splat16(uint16_t(j.r)), edge = V::splat16(uint16_t(j.r + 1));
    const uint32_t last = j.rows - 1, r = uint32_t(j.r);
    for (uint32_t cx = j.x0; cx < vecEnd; cx += kChunk) {
        const uint32_t n = std::min(kChunk, vecEnd - cx) / kStep;
        const uint8_t* in = j.in + cx;
        uint8_t* out = j.out + cx;
        V even[kChunk / kStep], odd[kChunk / kStep];
        for (uint32_t k = 0; k < n; ++k) {
            const V v = V::load(in + k * kStep);
            even[k] = mullo16(v & low, edge);
            odd[k] = mullo16(srli16<8>(v), edge);
        }
        for (uint32_t i = 1; i <= r; ++i) {
            const uint8_t* row = in + std::min(i, last) * j.stride;
            for (uint32_t k = 0; k < n; ++k) {
                const V v = V::load(row + k * kStep);
                even[k] = add16(even[k], v & low);
                odd[k] = add16(odd[k], srli16<8>(v));
            }
        }
        for (uint32_t y = 0; y <= last; ++y) {
            uint8_t* o = out + y * j.stride;
            const uint8_t* enter = in + std::min(y + r + 1, last) * j.stride;
            const uint8_t* leave = in + (y >= r ? y - r : 0) * j.stride;
            for (uint32_t k = 0; k < n; ++k) {
                const V qe = div.divide(add16(even[k], half)), qo = div.divide(add16(odd[k], half));
                store(o + k * kStep, qe | slli16<8>(qo));
                const V e = V::load(enter + k * kStep), l = V::load(leave + k * kStep);
                even[k] = sub16(add16(even[k], e & low), l & low);
                odd[k] = sub16(add16(odd[k], srli16<8>(e)), srli16<8>(l));
            }
        }
    }
    if (vecEnd < j.x1) {
        BoxColumnsJob rest = j;
        rest.x0 = vecEnd;
        boxColumnsScalar(rest);
    }
}

}  // namespace
}  // namespace vek
