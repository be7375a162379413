// SPDX-License-Identifier: MIT
// Stamp key: partner + 2 x image 3 - 256, limited to 0..255.
#pragma once

#include <algorithm>

#include "framework/simd_vec.h"

namespace vek {
namespace {

struct StampKey {
    static constexpr bool kOnBytes = false;
    static int scalar(int p, int i3) { return std::clamp(p + 2 * i3 - 256, 0, 255); }
    template <class V>
    static V vec(V p, V i3) {
        const V k = sub16(add16(p, add16(i3, i3)), V::splat16(256));
        return minI16(maxI16(k, V::zero()), V::splat16(255));
    }
};

}  // namespace
}  // namespace vek
