// SPDX-License-Identifier: MIT
// The NEON vector type against the models every type passes
// (tests/simd_vec_checks.h), and what only it and SSE2's V128 have: the
// 32-bit table lookup and the per-pixel weight spread. Built for ARM targets
// with the NEON flags; every test skips where the processor has no NEON.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "framework/simd.h"
#include "framework/simd_vec.h"
#include "simd_vec_checks.h"

namespace {

using vek::V128;

class SimdVecNeon : public testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and googletest then leaves the test body out, so no vector
    // code runs on a processor that lacks NEON.
    void SetUp() override {
        if (!vek::hasSimdLevel(vek::SimdLevel::Neon)) GTEST_SKIP() << "no NEON on this processor";
    }
};

TEST_F(SimdVecNeon, LaneOperationsMatchTheirModels) { simdcheck::expectLaneOperations<V128>(); }

TEST_F(SimdVecNeon, DivisionsAndSquareRootsAreExact) {
    simdcheck::expectDivisionsExact<V128>();
    simdcheck::expectSquareRootsExact<V128>();
}

TEST_F(SimdVecNeon, MixBytesIsTheByteMixForEveryByteTargetAndWeight) { simdcheck::expectMixBytesIsTheByteMix<V128>(); }

TEST_F(SimdVecNeon, PixelLoadsAndStores) { simdcheck::expectPixelLoadsAndStores<V128>(); }

TEST_F(SimdVecNeon, ByteTableLooksUpEveryEntry) { simdcheck::expectByteTableLookups<V128>(); }

// The bitwise select, the narrowing pack and the 16-byte names the wider
// types' kernels use.
TEST_F(SimdVecNeon, BitSelectNarrowingAndLaneNames) {
    // The model works bit by bit: a set bit in a takes the bit of b, a clear one that of c. With a
    // = 0xF0, b = 0xAB and c = 0xCD the byte is 0xA0 | 0x0D = 0xAD.
    simdcheck::expectPerLane<V128>("selectLanes", [](V128 a, V128 b, V128 c) { return vek::selectLanes(a, b, c); },
                                   [](const simdcheck::Block& a, const simdcheck::Block& b, const simdcheck::Block& c) {
                                       simdcheck::Block out;
                                       for (size_t i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>((a[i] & b[i]) | (~a[i] & c[i]));
                                       return out;
                                   });
    // The check hands over three operands, and the third is ignored here on both sides.
    simdcheck::expectPerLane<V128>("narrow32", [](V128 a, V128 b, V128) { return vek::narrow32(a, b); },
                                   [](const simdcheck::Block& a, const simdcheck::Block& b, const simdcheck::Block&) {
                                       simdcheck::Block out;
                                       for (size_t i = 0; i < 4; ++i) {
                                           simdcheck::setLane<int16_t>(out, i, simdcheck::satI16(simdcheck::lane<int32_t>(a, i)));
                                           // The lanes of b fill the upper half, 4 to 7, after
                                           // those of a. A lane of 40000 becomes 32767 instead of
                                           // wrapping to a negative value.
                                           simdcheck::setLane<int16_t>(out, 4 + i, simdcheck::satI16(simdcheck::lane<int32_t>(b, i)));
                                       }
                                       return out;
                                   });
    uint8_t out[17];
    // A guard byte behind the 16 that lane 0 covers: a store that wrote further would change it.
    out[16] = 0xEE;
    vek::storeLane128<0>(out, V128::everyLane(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i + 1);
    EXPECT_EQ(out[16], 0xEE);
}

TEST_F(SimdVecNeon, TableLookupAndWeightSpread) {
    std::vector<int32_t> table(65536);
    // Entries rise strictly, so no two are equal and a wrong index shows. The first are -12345,
    // -4426 and 3493, which covers negative values, and the last, 518959320, still fits in 32
    // bits.
    for (int i = 0; i < 65536; ++i) table[i] = i * 7919 - 12345;
    std::mt19937 rng(32);
    for (int round = 0; round < 1000; ++round) {
        uint32_t index[4];
        // The remainder keeps each index inside the 65536 entries.
        for (auto& i : index) i = rng() % 65536;
        int32_t got[4];
        vek::store(reinterpret_cast<uint8_t*>(got), vek::lookup32(table.data(), V128::load(reinterpret_cast<const uint8_t*>(index))));
        for (int i = 0; i < 4; ++i) ASSERT_EQ(got[i], table[index[i]]) << index[i];
        const uint8_t w[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        const auto spread = simdcheck::bytesOf(vek::spreadPixelBytes(V128{}, w));
        // Each weight fills the four bytes of its pixel: bytes 0 to 3 hold w[0], bytes 4 to 7 hold
        // w[1].
        for (int i = 0; i < 16; ++i) ASSERT_EQ(spread[i], w[i / 4]) << i;
    }
}

}  // namespace
