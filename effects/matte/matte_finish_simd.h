// SPDX-License-Identifier: MIT
// The vector form of the matte finisher's minimum / maximum step, a template
// over the vector type; the SSE2 and AVX2 units each instantiate it.
#pragma once

#include "framework/simd_vec.h"
#include "matte_finish.h"

namespace vek {
namespace {

template <class V>
void minMaxVector(uint8_t* o, const uint8_t* s, uint32_t n, bool shrink) {
    uint32_t x = 0;
    if (shrink)
        for (; x + V::kBytes <= n; x += V::kBytes) store(o + x, minU8(V::load(o + x), V::load(s + x)));
    else
        for (; x + V::kBytes <= n; x += V::kBytes) store(o + x, maxU8(V::load(o + x), V::load(s + x)));
    matteMinMaxScalar(o + x, s + x, n - x, shrink);
}

}  // namespace
}  // namespace vek
