// SPDX-License-Identifier: MIT
// Difference key: |partner - image 3|.
#pragma once

#include <cstdlib>

#include "framework/simd_vec.h"

namespace vek {
namespace {

struct DifferenceKey {
    static constexpr bool kOnBytes = true;
    static int scalar(int p, int i3) { return std::abs(p - i3); }
    template <class V>
    static V vec(V p, V i3) {
        return subsU8(p, i3) | subsU8(i3, p);
    }
};

}  // namespace
}  // namespace vek
