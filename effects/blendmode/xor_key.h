// SPDX-License-Identifier: MIT
// XOR key: the bitwise exclusive or of partner and image 3.
#pragma once

#include "framework/simd_vec.h"

namespace vek {
namespace {

struct XorKey {
    static constexpr bool kOnBytes = true;
    static int scalar(int p, int i3) { return p ^ i3; }
    template <class V>
    static V vec(V p, V i3) {
        return p ^ i3;
    }
};

}  // namespace
}  // namespace vek
