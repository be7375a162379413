// SPDX-License-Identifier: MIT
// The vector vocabulary of the fast paths against plain integer arithmetic,
// over every input it is used for (the checks of tests/simd_vec_checks.h).
// Compiled with AVX2, so that both vector types are tested; every test skips
// on a processor without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "framework/pixel_ops.h"
#include "framework/simd.h"
#include "framework/simd_vec.h"
#include "simd_vec_checks.h"

namespace {

using vek::V128;
using vek::V256;

class SimdVec : public testing::Test {
protected:
    void SetUp() override {
        if (vek::supportedSimdLevel() < vek::SimdLevel::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    }
};

// Every lane operation of both types against its model of one 128-bit lane.
TEST_F(SimdVec, LaneOperationsMatchTheirModels) {
    simdcheck::expectLaneOperations<V128>();
    simdcheck::expectLaneOperations<V256>();
}

TEST_F(SimdVec, DivisionsAndSquareRootsAreExact) {
    simdcheck::expectDivisionsExact<V128>();
    simdcheck::expectDivisionsExact<V256>();
    simdcheck::expectSquareRootsExact<V128>();
    simdcheck::expectSquareRootsExact<V256>();
}

TEST_F(SimdVec, WordDivisorIsExactForLargeDivisors) {
    for (uint32_t d : {257u, 1000u, 32767u, 32768u, 32769u, 65521u, 65535u}) {
        const vek::WordDivisor div(d);
        for (uint32_t n = 0; n < 65536; ++n) ASSERT_EQ(div.divide(uint16_t(n)), n / d) << n << " / " << d;
    }
}

TEST_F(SimdVec, MixBytesIsTheByteMixForEveryByteTargetAndWeight) {
    simdcheck::expectMixBytesIsTheByteMix<V128>();
    simdcheck::expectMixBytesIsTheByteMix<V256>();
}

// The colour sum of 4-byte pixels, and 3-byte pixels loaded and stored.
TEST_F(SimdVec, PixelsAndTheirColourSums) {
    std::mt19937 rng(3);
    for (int round = 0; round < 1000; ++round) {
        uint8_t px[32];
        for (auto& b : px) b = static_cast<uint8_t>(rng());
        uint32_t sums128[4], sums256[8];
        vek::store(reinterpret_cast<uint8_t*>(sums128), vek::colourSum(V128::load(px)));
        vek::store(reinterpret_cast<uint8_t*>(sums256), vek::colourSum(V256::load(px)));
        for (int i = 0; i < 8; ++i) {
            const uint32_t sum = px[4 * i] + px[4 * i + 1] + px[4 * i + 2];
            if (i < 4) {
                ASSERT_EQ(sums128[i], sum);
            }
            ASSERT_EQ(sums256[i], sum);
        }
    }
    simdcheck::expectPixelLoadsAndStores<V256>();
}

TEST_F(SimdVec, ByteTableLooksUpEveryEntry) { simdcheck::expectByteTableLookups<V256>(); }

// selectLanes with the masks comparisons give, on both x86 types.
template <class V>
void expectLaneSelects() {
    uint8_t a[V::kBytes], b[V::kBytes];
    for (size_t i = 0; i < V::kBytes; ++i) a[i] = uint8_t(i * 53 + 7), b[i] = uint8_t(i * 29 + 200);
    const V va = V::load(a), vb = V::load(b);
    const auto byBytes = simdcheck::bytesOf(vek::selectLanes(vek::cmpgt8(va, vb), va, vb));
    const auto byWords = simdcheck::bytesOf(vek::selectLanes(vek::cmpeq16(va & V::splat16(0x0101), V::zero()), va, vb));
    for (size_t i = 0; i < V::kBytes; ++i) {
        EXPECT_EQ(byBytes[i], int8_t(a[i]) > int8_t(b[i]) ? a[i] : b[i]) << i;
        const size_t w = i & ~size_t(1);
        EXPECT_EQ(byWords[i], ((a[w] | a[w + 1]) & 1) == 0 ? a[i] : b[i]) << i;
    }
}

TEST_F(SimdVec, SelectLanesTakesWholeMaskedLanes) {
    expectLaneSelects<V128>();
    expectLaneSelects<V256>();
}

// runSteps and runStepsAhead over every length up to three steps: the step's
// result on every byte, through local copies at the end, nothing past the end
// read or written (the buffers end at their last byte for the sanitizers).
TEST_F(SimdVec, StepsCoverEveryByteAndNoMore) {
    constexpr size_t kStep = 48;
    for (size_t bytes = 0; bytes <= 3 * kStep + 1; ++bytes) {
        std::vector<uint8_t> d(bytes), s(bytes), k(bytes);
        for (size_t i = 0; i < bytes; ++i) d[i] = uint8_t(i), s[i] = uint8_t(3 * i), k[i] = uint8_t(7 * i + 1);
        std::vector<uint8_t> plain = d, ahead = d;
        vek::runSteps<kStep>(plain.data(), s.data(), k.data(), bytes, [](uint8_t* d1, const uint8_t* s1, const uint8_t* k1) {
            for (size_t i = 0; i < kStep; ++i) d1[i] = uint8_t(d1[i] + s1[i] * k1[i]);
        });
        vek::runStepsAhead<kStep>(
            ahead.data(), s.data(), k.data(), bytes,
            [](const uint8_t* k1) {
                std::array<uint8_t, kStep> made;
                std::copy(k1, k1 + kStep, made.begin());
                return made;
            },
            [](uint8_t* d1, const uint8_t* s1, const std::array<uint8_t, kStep>& made) {
                for (size_t i = 0; i < kStep; ++i) d1[i] = uint8_t(d1[i] + s1[i] * made[i]);
            });
        for (size_t i = 0; i < bytes; ++i) {
            ASSERT_EQ(plain[i], uint8_t(d[i] + s[i] * k[i])) << bytes << " bytes, byte " << i;
            ASSERT_EQ(ahead[i], plain[i]) << bytes << " bytes, byte " << i << " ahead";
        }
    }
}

}  // namespace
