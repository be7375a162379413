// SPDX-License-Identifier: MIT
// The vector vocabulary of the fast paths against plain integer arithmetic,
// over every input it is used for. Compiled with AVX2, so that both vector
// types are tested; every test skips on a processor without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "framework/pixel_ops.h"
#include "framework/simd.h"
#include "framework/simd_vec.h"

namespace {

using vek::V128;
using vek::V256;

class SimdVec : public testing::Test {
protected:
    void SetUp() override {
        if (vek::supportedSimdLevel() < vek::SimdLevel::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    }
};

template <class V>
std::array<uint16_t, V::kBytes / 2> lanes16(V v) {
    std::array<uint16_t, V::kBytes / 2> out;
    vek::store(out.data(), v);
    return out;
}

template <class V>
std::array<uint8_t, V::kBytes> bytes(V v) {
    std::array<uint8_t, V::kBytes> out;
    vek::store(out.data(), v);
    return out;
}

TEST_F(SimdVec, WordDivisorIsExactForEveryNumeratorAndTheDivisorsInUse) {
    for (uint32_t d = 1; d <= 256; ++d) {
        const vek::WordDivisor div(d);
        const vek::WordDivisorLanes<V128> lanes(div);
        for (uint32_t n = 0; n < 65536; n += 8) {
            uint16_t in[8];
            for (uint32_t i = 0; i < 8; ++i) in[i] = static_cast<uint16_t>(n + i);
            const auto q = lanes16(lanes.divide(V128::load(in)));
            for (uint32_t i = 0; i < 8; ++i) {
                ASSERT_EQ(div.divide(in[i]), in[i] / d) << in[i] << " / " << d;
                ASSERT_EQ(q[i], in[i] / d) << in[i] << " / " << d << " in lanes";
            }
        }
    }
}

TEST_F(SimdVec, WordDivisorIsExactForLargeDivisors) {
    for (uint32_t d : {257u, 1000u, 32767u, 32768u, 32769u, 65521u, 65535u}) {
        const vek::WordDivisor div(d);
        for (uint32_t n = 0; n < 65536; ++n) ASSERT_EQ(div.divide(uint16_t(n)), n / d) << n << " / " << d;
    }
}

// The box blur's windows 2r + 1 (r up to 32) for every rounded sum up to
// 255 (2r + 1) + r, and a few divisors beyond, each up to its bound.
TEST_F(SimdVec, WordReciprocalIsExactUpToItsBound) {
    std::vector<std::pair<uint32_t, uint32_t>> cases;
    for (uint32_t r = 1; r <= 32; ++r) cases.push_back({2 * r + 1, (2 * r + 1) * 255 + r});
    for (uint32_t d : {2u, 7u, 100u, 128u}) cases.push_back({d, 256 * d});
    for (auto [d, bound] : cases) {
        const vek::WordReciprocal rec(d, bound);
        ASSERT_TRUE(rec.valid) << d;
        const vek::WordReciprocalLanes<V256> lanes(rec);
        for (uint32_t n = 0; n <= bound; n += 16) {
            uint16_t in[16];
            for (uint32_t i = 0; i < 16; ++i) in[i] = static_cast<uint16_t>(std::min(n + i, bound));
            const auto q = lanes16(lanes.divide(V256::load(in)));
            for (uint32_t i = 0; i < 16; ++i) {
                ASSERT_EQ(rec.divide(in[i]), in[i] / d) << in[i] << " / " << d;
                ASSERT_EQ(q[i], in[i] / d) << in[i] << " / " << d << " in lanes";
            }
        }
    }
}

TEST_F(SimdVec, ByteTable256LooksUpEveryEntry) {
    uint8_t table[256], index[256];
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i * 73 + 19);
        index[i] = static_cast<uint8_t>(i * 151 + 7);  // every value once, in a scattered order
    }
    const vek::ByteTable256<V256> t(table);
    for (int i = 0; i < 256; i += 32) {
        const auto got = bytes(t.lookup(V256::load(index + i)));
        for (int j = 0; j < 32; ++j) ASSERT_EQ(got[j], table[index[i + j]]) << int(index[i + j]);
    }
}

TEST_F(SimdVec, DivideWordsIsExactAndSaturatedForDivisorsUpTo256) {
    for (uint32_t d = 1; d <= 256; ++d) {
        const V128 dv = V128::splat16(static_cast<uint16_t>(d));
        for (uint32_t n = 0; n < 65536; n += 8) {
            uint16_t in[8];
            for (uint32_t i = 0; i < 8; ++i) in[i] = static_cast<uint16_t>(n + i);
            const auto q = lanes16(vek::divideWords(V128::load(in), dv));
            for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(q[i], std::min<uint32_t>(in[i] / d, 32767)) << in[i] << " / " << d;
        }
    }
}

template <class V>
void expectDivRound255WordsRoundsEveryNumerator() {
    constexpr size_t kLanes = V::kBytes / 2;
    for (uint32_t t0 = 0; t0 <= 65407; t0 += kLanes) {
        uint16_t in[kLanes];
        for (size_t i = 0; i < kLanes; ++i) in[i] = static_cast<uint16_t>(std::min<uint32_t>(t0 + i, 65407));
        const auto q = lanes16(vek::divRound255Words(V::load(in)));
        for (size_t i = 0; i < kLanes; ++i) ASSERT_EQ(q[i], vek::divRound255(in[i])) << in[i];
    }
}

TEST_F(SimdVec, DivRound255WordsRoundsEveryNumerator) {
    expectDivRound255WordsRoundsEveryNumerator<V128>();
    expectDivRound255WordsRoundsEveryNumerator<V256>();
}

// The byte mix of both types, every byte, target and weight.
template <class V>
void expectMixBytesIsTheByteMix() {
    for (int w = 0; w < 256; ++w)
        for (int d = 0; d < 256; ++d)
            for (int t0 = 0; t0 < 256; t0 += V::kBytes) {
                uint8_t tb[V::kBytes];
                for (size_t i = 0; i < V::kBytes; ++i) tb[i] = static_cast<uint8_t>(t0 + i);
                const auto out = bytes(vek::mixBytes(V::splat8(uint8_t(d)), V::load(tb), V::splat8(uint8_t(w))));
                for (size_t i = 0; i < V::kBytes; ++i) ASSERT_EQ(out[i], vek::mixToward(d, tb[i], w)) << d << " " << int(tb[i]) << " " << w;
            }
}

TEST_F(SimdVec, MixBytesIsTheByteMixForEveryByteTargetAndWeight) {
    expectMixBytesIsTheByteMix<V128>();
    expectMixBytesIsTheByteMix<V256>();
}

// The colour sum of 4-byte pixels, and 3-byte pixels loaded and stored.
TEST_F(SimdVec, PixelsAndTheirColourSums) {
    std::mt19937 rng(3);
    for (int round = 0; round < 1000; ++round) {
        uint8_t px[32 + 8];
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
        // Eight 3-byte pixels into lanes with a zero fourth byte, and back
        // into exactly 24 bytes.
        const auto lanes = bytes(vek::loadPixels<3, V256>(px));
        for (int i = 0; i < 8; ++i)
            for (int b = 0; b < 4; ++b) ASSERT_EQ(lanes[4 * i + b], b < 3 ? px[3 * i + b] : 0);
        uint8_t out[32];
        std::fill(out, out + 32, 0xEE);
        vek::storePixels<3>(out, vek::loadPixels<3, V256>(px));
        ASSERT_TRUE(std::equal(out, out + 24, px));
        ASSERT_TRUE(std::all_of(out + 24, out + 32, [](uint8_t b) { return b == 0xEE; }));
        // The same with four pixels and 12 bytes through SSE2's V128, its
        // fourth bytes set in the lanes to be stored: the store drops them.
        const auto lanes4 = bytes(vek::loadPixels<3, V128>(px));
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b) ASSERT_EQ(lanes4[4 * i + b], b < 3 ? px[3 * i + b] : 0);
        std::fill(out, out + 32, 0xEE);
        vek::storePixels<3>(out, vek::loadPixels<3, V128>(px) | V128::splat32(0xFF000000));
        ASSERT_TRUE(std::equal(out, out + 12, px));
        ASSERT_TRUE(std::all_of(out + 12, out + 32, [](uint8_t b) { return b == 0xEE; }));
    }
}

// narrow32: the 32-bit lanes of a, then of b, saturated to 16 bits, in lane order.
template <class V>
void expectNarrowedInOrder(std::mt19937& rng) {
    constexpr size_t n = V::kBytes / 4;
    int32_t a[n], b[n];
    for (size_t i = 0; i < n; ++i) {
        a[i] = static_cast<int32_t>(rng() % 80000) - 40000;
        b[i] = static_cast<int32_t>(rng() % 2000);
    }
    const auto got = lanes16(vek::narrow32(V::load(reinterpret_cast<const uint8_t*>(a)), V::load(reinterpret_cast<const uint8_t*>(b))));
    for (size_t i = 0; i < 2 * n; ++i) {
        const int32_t x = i < n ? a[i] : b[i - n];
        ASSERT_EQ(static_cast<int16_t>(got[i]), std::clamp(x, -32768, 32767)) << "lane " << i;
    }
}

TEST_F(SimdVec, NarrowKeepsTheLaneOrder) {
    std::mt19937 rng(9);
    for (int round = 0; round < 100; ++round) {
        expectNarrowedInOrder<V128>(rng);
        expectNarrowedInOrder<V256>(rng);
    }
}

// Every entry of tables of 1 to 64 parts, each part's entries distinct from
// every other part's at the same place, looked up by chunk and low nibble, by
// an index byte, and from a first part chosen at run time.
template <size_t Parts, int ChunkBit>
void expectTableLookups(const std::vector<uint8_t>& table) {
    const vek::ByteTable<V256, Parts> t(table.data());
    for (size_t i0 = 0; i0 < 16 * Parts; i0 += 32) {
        uint8_t chunk[32], low[32];
        for (size_t j = 0; j < 32; ++j) {
            const size_t i = (i0 + j) % (16 * Parts);
            chunk[j] = static_cast<uint8_t>(ChunkBit == 4 ? i : i / 16);
            low[j] = static_cast<uint8_t>(i % 16);
        }
        const auto got = bytes(t.template lookup<ChunkBit>(V256::load(chunk), V256::load(low)));
        for (size_t j = 0; j < 32; ++j) ASSERT_EQ(got[j], table[(i0 + j) % (16 * Parts)]) << Parts << " parts, entry " << i0 + j;
    }
}

template <int Bits>
void expectWindowLookups(const std::vector<uint8_t>& table) {
    const vek::ByteTable<V256, 64> t(table.data());
    for (size_t first = 0; first + (size_t(1) << Bits) <= 64; ++first)
        for (size_t i0 = 0; i0 < (size_t(16) << Bits); i0 += 32) {
            uint8_t chunk[32], low[32];
            for (size_t j = 0; j < 32; ++j) {
                const size_t i = (i0 + j) % (size_t(16) << Bits);
                chunk[j] = static_cast<uint8_t>(i / 16);
                low[j] = static_cast<uint8_t>(i % 16);
            }
            const auto got = bytes(t.template lookupFrom<Bits>(first, V256::load(chunk), V256::load(low)));
            for (size_t j = 0; j < 32; ++j)
                ASSERT_EQ(got[j], table[16 * first + (i0 + j) % (size_t(16) << Bits)]) << "window of 2^" << Bits << " from " << first;
        }
}

TEST_F(SimdVec, ByteTableLooksUpEveryEntry) {
    std::vector<uint8_t> table(16 * 64);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 37 + i / 16 * 101 + 5);
    expectTableLookups<1, 0>(table);
    expectTableLookups<3, 0>(table);
    expectTableLookups<4, 4>(table);
    expectTableLookups<8, 4>(table);
    expectTableLookups<12, 4>(table);
    expectTableLookups<16, 4>(table);
    expectTableLookups<24, 0>(table);
    expectTableLookups<32, 0>(table);
    expectTableLookups<64, 0>(table);
    expectWindowLookups<0>(table);
    expectWindowLookups<1>(table);
    expectWindowLookups<3>(table);
    expectWindowLookups<5>(table);
}

// selectLanes with the masks comparisons give, on both x86 types.
template <class V>
void expectLaneSelects() {
    uint8_t a[V::kBytes], b[V::kBytes];
    for (size_t i = 0; i < V::kBytes; ++i) a[i] = uint8_t(i * 53 + 7), b[i] = uint8_t(i * 29 + 200);
    const V va = V::load(a), vb = V::load(b);
    const auto byBytes = bytes(vek::selectLanes(vek::cmpgt8(va, vb), va, vb));
    const auto byWords = bytes(vek::selectLanes(vek::cmpeq16(va & V::splat16(0x0101), V::zero()), va, vb));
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
