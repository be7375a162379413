// SPDX-License-Identifier: MIT
// The 64-byte vector type against the 32-byte one and against plain
// arithmetic, for what the kernels' tests reach least: the byte-table lookups,
// the odd-byte blend and the comparisons' masks. Compiled with the AVX-512
// flags; every test skips on a processor without them.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "framework/simd.h"
#include "framework/simd_vec.h"

namespace {

using vek::V256;
using vek::V512;

class SimdVec512 : public testing::Test {
protected:
    void SetUp() override {
        if (vek::supportedSimdLevel() < vek::SimdLevel::Avx512) GTEST_SKIP() << "no AVX-512 BW/VL/VBMI on this processor";
        std::mt19937 rng(512);
        for (auto& b : a_) b = uint8_t(rng());
        for (auto& b : b_) b = uint8_t(rng());
    }
    static std::array<uint8_t, 64> bytes(V512 v) {
        std::array<uint8_t, 64> out;
        vek::store(out.data(), v);
        return out;
    }
    // The same operation on both 32-byte halves through V256.
    template <class Op>
    std::array<uint8_t, 64> byHalves(const Op& op) const {
        std::array<uint8_t, 64> out;
        for (int h = 0; h < 2; ++h) vek::store(out.data() + 32 * h, op(V256::load(a_.data() + 32 * h), V256::load(b_.data() + 32 * h)));
        return out;
    }
    std::array<uint8_t, 64> a_, b_;
};

TEST_F(SimdVec512, LookupsReadTheTableByTheIndexLowBits) {
    std::array<uint8_t, 128> table;
    for (int i = 0; i < 128; ++i) table[i] = uint8_t(255 - 3 * i);
    const V512 index = V512::load(a_.data());
    const auto one = bytes(vek::lookup64(V512::load(table.data()), index));
    const auto two = bytes(vek::lookup128(V512::load(table.data()), V512::load(table.data() + 64), index));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(one[i], table[a_[i] & 63]) << i;
        EXPECT_EQ(two[i], table[a_[i] & 127]) << i;
    }
}

// Sixteen 3-byte pixels: loaded as the 32-byte type loads eight, and stored
// back to exactly their 48 bytes.
TEST_F(SimdVec512, ThreeBytePixelsMatchTheNarrowTypeAndStayInTheirBytes) {
    const auto loaded = bytes(V512::load3(a_.data()));
    std::array<uint8_t, 64> halves;
    for (int h = 0; h < 2; ++h) vek::store(halves.data() + 32 * h, V256::load3(a_.data() + 24 * h));
    EXPECT_EQ(loaded, halves);
    std::array<uint8_t, 64> out = b_;
    vek::store3(out.data(), V512::load3(a_.data()));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], i < 48 ? a_[i] : b_[i]) << i;
}

TEST_F(SimdVec512, MaskedFormsMatchTheNarrowType) {
    const V512 a = V512::load(a_.data()), b = V512::load(b_.data());
    EXPECT_EQ(bytes(vek::withHighBytes(a, b)), byHalves([](V256 x, V256 y) { return vek::withHighBytes(x, y); }));
    EXPECT_EQ(bytes(vek::cmpeq8(vek::minU8(a, b), a)), byHalves([](V256 x, V256 y) { return vek::cmpeq8(vek::minU8(x, y), x); }));
    EXPECT_EQ(bytes(vek::cmpgt16(a, b)), byHalves([](V256 x, V256 y) { return vek::cmpgt16(x, y); }));
    EXPECT_EQ(bytes(vek::cmpgt32(a, b)), byHalves([](V256 x, V256 y) { return vek::cmpgt32(x, y); }));
    EXPECT_EQ(bytes(vek::cmpeq32(a & V512::splat32(3), b & V512::splat32(3))),  // a quarter of the lanes equal
              byHalves([](V256 x, V256 y) { return vek::cmpeq32(x & V256::splat32(3), y & V256::splat32(3)); }));
    EXPECT_EQ(bytes(vek::selectBytes(a, b, ~b)), byHalves([](V256 x, V256 y) { return vek::selectBytes(x, y, ~y); }));
    EXPECT_EQ(bytes(vek::shuffleBytes(a, b)), byHalves([](V256 x, V256 y) { return vek::shuffleBytes(x, y); }));
    const V512 d = a | V512::splat16(1);  // no zero divisor
    EXPECT_EQ(bytes(vek::divideWords(b & V512::splat16(0x7FFF), d)),
              byHalves([](V256 x, V256 y) { return vek::divideWords(y & V256::splat16(0x7FFF), x | V256::splat16(1)); }));
}

// The shuffles, blends, 32-bit masks and zero-masked shifts of the chroma
// keys' form, each 128-bit block as V256 does it.
TEST_F(SimdVec512, BlockWiseFormsMatchTheNarrowType) {
    const V512 a = V512::load(a_.data()), b = V512::load(b_.data());
    EXPECT_EQ(bytes(vek::shuffleBytes(a, b)), byHalves([](V256 x, V256 y) { return vek::shuffleBytes(x, y); }));
    EXPECT_EQ(bytes(vek::blend16<0xAA>(a, b)), byHalves([](V256 x, V256 y) { return vek::blend16<0xAA>(x, y); }));
    EXPECT_EQ(bytes(vek::blend16<0x1C>(a, b)), byHalves([](V256 x, V256 y) { return vek::blend16<0x1C>(x, y); }));
    EXPECT_EQ(bytes(vek::cmpeq32(a & V512::splat32(0x01010101), b & V512::splat32(0x01010101))),
              byHalves([](V256 x, V256 y) { return vek::cmpeq32(x & V256::splat32(0x01010101), y & V256::splat32(0x01010101)); }));
    EXPECT_EQ(bytes(vek::cmpgt32(a, b)), byHalves([](V256 x, V256 y) { return vek::cmpgt32(x, y); }));
    // Whole-lane masks from a comparison, and an arbitrary bit mask.
    EXPECT_EQ(bytes(vek::selectLanes(vek::cmpgt32(a, b), a, b)),
              byHalves([](V256 x, V256 y) { return vek::selectLanes(vek::cmpgt32(x, y), x, y); }));
    const auto bits = bytes(vek::selectLanes(a, b, ~b));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bits[i], uint8_t((a_[i] & b_[i]) | (~a_[i] & ~b_[i]))) << i;
    EXPECT_EQ(bytes(vek::srli32<7>(a)), byHalves([](V256 x, V256) { return vek::srli32<7>(x); }));
    EXPECT_EQ(bytes(vek::srai32<31>(a)), byHalves([](V256 x, V256) { return vek::srai32<31>(x); }));
    EXPECT_EQ(bytes(vek::slli32<2>(a)), byHalves([](V256 x, V256) { return vek::slli32<2>(x); }));
    EXPECT_EQ(bytes(vek::maxI32(a, b)), byHalves([](V256 x, V256 y) { return vek::maxI32(x, y); }));
    const V512 n = a & V512::splat32(0x00FFFFFF);
    EXPECT_EQ(bytes(vek::sqrtTrunc32(n)), byHalves([](V256 x, V256) { return vek::sqrtTrunc32(x & V256::splat32(0x00FFFFFF)); }));
}

}  // namespace
