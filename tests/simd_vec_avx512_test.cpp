// SPDX-License-Identifier: MIT
// The 64-byte vector type against the 32-byte one and against plain
// arithmetic, for what the kernels' tests reach least: the byte-table lookups,
// the odd-byte blend and the comparisons' masks. Compiled with the AVX-512
// flags; every test skips on a processor without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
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

TEST_F(SimdVec512, ByteTable256LooksUpEveryEntry) {
    std::array<uint8_t, 256> table, index;
    for (int i = 0; i < 256; ++i) {
        table[i] = uint8_t(i * 73 + 19);
        index[i] = uint8_t(i * 151 + 7);  // every value once, in a scattered order
    }
    const vek::ByteTable256<V512> t(table.data());
    for (int i = 0; i < 256; i += 64) {
        const auto got = bytes(t.lookup(V512::load(index.data() + i)));
        for (int j = 0; j < 64; ++j) ASSERT_EQ(got[j], table[index[i + j]]) << int(index[i + j]);
    }
}

TEST_F(SimdVec512, ThreeBytePixelsAndShufflesMatchTheNarrowType) {
    // Sixteen 3-byte pixels into lanes and back into exactly 48 bytes; the
    // fourth bytes of the stored lanes are dropped.
    const auto lanes = bytes(vek::loadPixels<3, V512>(a_.data()));
    for (int i = 0; i < 16; ++i)
        for (int b = 0; b < 4; ++b) ASSERT_EQ(lanes[4 * i + b], b < 3 ? a_[3 * i + b] : 0) << "pixel " << i;
    std::array<uint8_t, 64> out;
    out.fill(0xEE);
    vek::storePixels<3>(out.data(), vek::loadPixels<3, V512>(a_.data()) | V512::splat32(0xFF000000));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 48, a_.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 48, out.end(), [](uint8_t b) { return b == 0xEE; }));
    // Per 128-bit lane like V256's halves.
    const V512 a = V512::load(a_.data()), b = V512::load(b_.data());
    EXPECT_EQ(bytes(vek::shuffleBytes(a, b)), byHalves([](V256 x, V256 y) { return vek::shuffleBytes(x, y); }));
    EXPECT_EQ(bytes(V512::broadcast16(a_.data() + 5)), byHalves([&](V256, V256) { return V256::broadcast16(a_.data() + 5); }));
    EXPECT_EQ(bytes(V512::everyLane(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF)),
              byHalves([](V256, V256) { return V256::everyLane(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF); }));
    // narrow32 keeps the lane order across the 128-bit lanes.
    const auto narrowed = bytes(vek::narrow32(a, b));
    for (int i = 0; i < 32; ++i) {
        const std::array<uint8_t, 64>& from = i < 16 ? a_ : b_;
        int32_t x;
        std::memcpy(&x, from.data() + 4 * (i % 16), 4);
        int16_t got;
        std::memcpy(&got, narrowed.data() + 2 * i, 2);
        ASSERT_EQ(got, std::clamp(x, -32768, 32767)) << "lane " << i;
    }
}

TEST_F(SimdVec512, MaskedFormsMatchTheNarrowType) {
    const V512 a = V512::load(a_.data()), b = V512::load(b_.data());
    EXPECT_EQ(bytes(vek::withHighBytes(a, b)), byHalves([](V256 x, V256 y) { return vek::withHighBytes(x, y); }));
    EXPECT_EQ(bytes(vek::cmpeq8(vek::minU8(a, b), a)), byHalves([](V256 x, V256 y) { return vek::cmpeq8(vek::minU8(x, y), x); }));
    EXPECT_EQ(bytes(vek::cmpgt16(a, b)), byHalves([](V256 x, V256 y) { return vek::cmpgt16(x, y); }));
    EXPECT_EQ(bytes(vek::selectBytes(a, b, ~b)), byHalves([](V256 x, V256 y) { return vek::selectBytes(x, y, ~y); }));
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

// Sixteen 3-byte pixels in and out as two halves of eight through V256: the
// same lanes, and exactly 48 bytes written; a shuffle by a per-lane index
// pattern, and 16 bytes broadcast into every lane.
TEST_F(SimdVec512, PixelsAndLanePatternsMatchTheNarrowType) {
    const auto lanes = bytes(vek::loadPixels<3, V512>(a_.data()));
    for (int h = 0; h < 2; ++h) {
        std::array<uint8_t, 32> half;
        vek::store(half.data(), vek::loadPixels<3, V256>(a_.data() + 24 * h));
        EXPECT_TRUE(std::equal(half.begin(), half.end(), lanes.begin() + 32 * h)) << "half " << h;
    }
    std::array<uint8_t, 64> out;
    out.fill(0xEE);
    vek::storePixels<3>(out.data(), V512::load(b_.data()));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], i < 48 ? b_[i / 3 * 4 + i % 3] : 0xEE) << i;
    const V512 a = V512::load(a_.data());
    const auto pattern = bytes(vek::shuffleBytes(a, V512::everyLane(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, -1)));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(pattern[i], i % 16 == 15 ? 0 : a_[i / 16 * 16 + 15 - i % 16]) << i;
    uint8_t sixteen[16];
    std::copy(b_.begin(), b_.begin() + 16, sixteen);
    const auto spread = bytes(V512::broadcast16(sixteen));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(spread[i], b_[i % 16]) << i;
}

}  // namespace
