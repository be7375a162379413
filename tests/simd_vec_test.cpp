// The vector helpers of the fast paths against plain integer arithmetic, over
// every input they are used for.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/pixel_ops.h"
#include "framework/simd_vec.h"

namespace {

using vek::V128;

std::array<uint16_t, 8> lanes16(V128 v) {
    std::array<uint16_t, 8> out;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), v.v);
    return out;
}

V128 fromLanes16(const uint16_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }

TEST(WordDivisor, ExactForEveryNumeratorAndTheDivisorsInUse) {
    for (uint32_t d = 1; d <= 256; ++d) {
        const vek::WordDivisor div(d);
        const vek::WordDivisorLanes<V128> lanes(div);
        for (uint32_t n = 0; n < 65536; n += 8) {
            uint16_t in[8];
            for (uint32_t i = 0; i < 8; ++i) in[i] = static_cast<uint16_t>(n + i);
            const auto q = lanes16(lanes.divide(fromLanes16(in)));
            for (uint32_t i = 0; i < 8; ++i) {
                ASSERT_EQ(div.divide(in[i]), in[i] / d) << in[i] << " / " << d;
                ASSERT_EQ(q[i], in[i] / d) << in[i] << " / " << d << " in lanes";
            }
        }
    }
}

TEST(WordDivisor, ExactForLargeDivisors) {
    for (uint32_t d : {257u, 1000u, 32767u, 32768u, 32769u, 65521u, 65535u}) {
        const vek::WordDivisor div(d);
        for (uint32_t n = 0; n < 65536; ++n) ASSERT_EQ(div.divide(uint16_t(n)), n / d) << n << " / " << d;
    }
}

TEST(DivideWords, ExactAndSaturatedForDivisorsUpTo256) {
    for (uint32_t d = 1; d <= 256; ++d) {
        const V128 dv = V128::splat16(static_cast<uint16_t>(d));
        for (uint32_t n = 0; n < 65536; n += 8) {
            uint16_t in[8];
            for (uint32_t i = 0; i < 8; ++i) in[i] = static_cast<uint16_t>(n + i);
            const auto q = lanes16(vek::divideWords(fromLanes16(in), dv));
            for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(q[i], std::min<uint32_t>(in[i] / d, 32767)) << in[i] << " / " << d;
        }
    }
}

TEST(MixBytes, EqualsTheByteMixForEveryByteTargetAndWeight) {
    for (int w = 0; w < 256; ++w)
        for (int d = 0; d < 256; ++d)
            for (int t0 = 0; t0 < 256; t0 += 16) {
                uint8_t tb[16];
                for (int i = 0; i < 16; ++i) tb[i] = static_cast<uint8_t>(t0 + i);
                uint8_t out[16];
                vek::store(out, vek::mixBytes(V128::splat8(uint8_t(d)), V128::load(tb), V128::splat8(uint8_t(w))));
                for (int i = 0; i < 16; ++i) ASSERT_EQ(out[i], vek::mixToward(d, tb[i], w)) << d << " " << int(tb[i]) << " " << w;
            }
}

}  // namespace
