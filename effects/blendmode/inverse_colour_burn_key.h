// SPDX-License-Identifier: MIT
// Inverse colour burn key: 0 for a black partner, otherwise
// 255 - floor(256 (255 - partner) / (image 3 + 1)), raised to 0 when negative.
#pragma once

#include "framework/simd_vec.h"

namespace vek {
namespace {

struct InverseColourBurnKey {
    static constexpr bool kOnBytes = false;
    static int scalar(int p, int i3) {
        if (p == 0) return 0;
        const int k = 255 - (256 * (255 - p)) / (i3 + 1);
        return k < 0 ? 0 : k;
    }
    // The divisor is 1..256, so the numerator (0..65280) over it is exact by
    // divideWords. A black partner needs no test: its quotient is at least 255.
    template <class V>
    static V vec(V p, V i3) {
        const V q = divideWords(slli16<8>(sub16(V::splat16(255), p)), add16(i3, V::splat16(1)));
        return maxI16(sub16(V::splat16(255), q), V::zero());
    }
    // The same on 32-bit lanes, one division per lane. The upper halves stay
    // zero throughout, so 16-bit operations serve.
    static constexpr bool kOnDwords = true;
    template <class V>
    static V vecDwords(V p, V i3) {
        const V q = divideDwords(slli16<8>(sub16(V::splat32(255), p)), add16(i3, V::splat32(1)));
        return subsU16(V::splat32(255), q);
    }
};

}  // namespace
}  // namespace vek
