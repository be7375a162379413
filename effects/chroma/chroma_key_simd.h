// SPDX-License-Identifier: MIT
// The vector form of the chroma keys, a template over the vector type; the
// SSE2, AVX2 and AVX-512 units each instantiate it for their own type. Gives
// the same bytes as chromaKeyScalar.
//
// A step is 2 V::kBytes pixels in two halves of four vectors. The weights of
// both halves are made before either half is mixed, so that two chains of
// square roots, lookups and multiplies overlap. Key indices are found in
// 32-bit lanes, then packed to 16-bit lanes (and to bytes for a byte-table
// lookup); the unpacks that bring the weights back to their pixels undo the
// packs' order within each 128-bit block, so no lane crosses a block.
//
// The 512-entry ramp is looked up as the type allows: with 128-entry
// permutes (lookup128), with ByteTable's 16-entry shuffles (types with a byte
// shuffle), or entry by entry (neither). The first two look up only the
// window of entries where the ramp falls; below it every entry is 255, above
// it 0, and the common ramps fall within a few chunks.
//
// The two-input mix moves the background toward the keyed pixel with its
// alpha byte replaced by the weight, which is the alpha rule.
#pragma once

#include <type_traits>

#include "chroma_key.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {
namespace chroma_simd {

// What a type offers, for the steps that have more than one form.
template <class V>
constexpr bool kHasLookup128 = requires(V a) {
    lookup128(a, a, a);
    packUs32(a, a);
};
template <class V>
constexpr bool kHasShuffleTable = requires(V a, const uint8_t* p) {
    shuffleBytes(a, a);
    selectBytes(a, a, a);
    packUs32(a, a);
    V::broadcast16(p);
};
template <class V>
constexpr bool kHasPairDifferences = requires(V a) {
    shuffleBytes(a, a);
    maddubs(a, a);
};
template <class V>
constexpr bool kHasBlend16 = requires(V a) { blend16<0xAA>(a, a); };

// The ramp's entries as bytes, followed by as many zero entries: a window
// that reaches past the end reads them as 0.
struct RampEntries {
    uint8_t entry[2 * kRampSize] = {};
    explicit RampEntries(const int32_t* ramp) {
        for (int i = 0; i < kRampSize; ++i) entry[i] = static_cast<uint8_t>(ramp[i]);
    }
};

// Entry by entry from the int32 table, four lanes at a time (types without a
// byte shuffle).
template <class V>
struct RampByLanes {
    static constexpr int kMaxWindowBits = 0;
    const int32_t* table;
    int windowBits = 0;

    explicit RampByLanes(const int32_t* ramp) : table(ramp) {}

    // The entries of four vectors of 32-bit indices as 16-bit lanes, in the
    // order packs32 gives; negative indices look up entry 0.
    template <int L>
    __attribute__((always_inline)) void entries(const V index[4], V& e01, V& e23) const {
        V e[4];
        for (int g = 0; g < 4; ++g) e[g] = lookup32(table, andNot(srai32<31>(index[g]), index[g]));
        e01 = packs32(e[0], e[1]);
        e23 = packs32(e[2], e[3]);
    }
};

// The entries of 16-bit indices 0..511 packed in two vectors, unpacked back
// from the bytes a lookup gave.
template <class V>
__attribute__((always_inline)) inline void unpackEntries(V bytes, V& e01, V& e23) {
    e01 = unpackLo8(bytes, V::zero());
    e23 = unpackHi8(bytes, V::zero());
}

// A ByteTable of 32 parts of 16, looked up by the high five bits of the index
// (the chunk), the low four choosing the entry. Chunks before `firstChunk`
// hold only 255, those after `lastChunk` only 0; the chunks looked up are a
// window of 2^windowBits chunks from `firstChunk`.
template <class V>
struct RampShuffles {
    static constexpr int kChunks = kRampSize / 16;
    static constexpr int kMaxWindowBits = 5;
    ByteTable<V, 2 * kChunks> table;
    int firstChunk;
    int lastChunk;
    int windowBits;  // the window covers firstChunk .. lastChunk
    V first, last;   // firstChunk and lastChunk in every byte

    explicit RampShuffles(const RampEntries& ramp) : table(ramp.entry) {
        auto all = [&](int chunk, uint8_t v) {
            for (int i = 0; i < 16; ++i)
                if (ramp.entry[16 * chunk + i] != v) return false;
            return true;
        };
        firstChunk = 0;
        while (firstChunk < kChunks && all(firstChunk, 255)) ++firstChunk;
        lastChunk = kChunks - 1;
        while (lastChunk >= 0 && all(lastChunk, 0)) --lastChunk;
        windowBits = 0;
        while (firstChunk + (1 << windowBits) <= lastChunk) ++windowBits;
        first = V::splat8(static_cast<uint8_t>(firstChunk));
        last = V::splat8(static_cast<uint8_t>(lastChunk));
    }

    template <int L>
    __attribute__((always_inline)) void entries(const V index[4], V& e01, V& e23) const {
        const V index01 = packUs32(index[0], index[1]), index23 = packUs32(index[2], index[3]);
        const V low4 = V::splat16(15);
        const V chunk = packUs16(srli16<4>(index01), srli16<4>(index23));
        const V low = packUs16(index01 & low4, index23 & low4);
        const V looked = table.template lookupFrom<L>(firstChunk, subsU8(chunk, first), low);
        // 255 before the window's first chunk, 0 after the last one needed.
        unpackEntries(andNot(cmpgt8(chunk, last), looked | cmpgt8(first, chunk)), e01, e23);
    }
};

// Up to four pairs of 64-byte parts looked up with lookup128 by the index
// relative to `base`: a window of 128, 256 or all 512 entries. The index is
// saturated to the window's end (relative 127 for 128 entries, 255 for 256),
// where the entry is 0, and indices below `base` read entry `base`, which is
// 255 (or no index is below it).
template <class V>
struct RampPermutes {
    static constexpr int kMaxWindowBits = 2;
    V part[8];
    V base;  // the window's first entry in every 16-bit lane
    int windowBits;

    explicit RampPermutes(const RampEntries& ramp) {
        int firstNot255 = 0;
        while (firstNot255 < kRampSize && ramp.entry[firstNot255] == 255) ++firstNot255;
        int lastNonZero = kRampSize - 1;
        while (lastNonZero >= 0 && ramp.entry[lastNonZero] == 0) --lastNonZero;
        int from = firstNot255 > 0 ? firstNot255 - 1 : 0;
        if (lastNonZero < from + 127) {
            windowBits = 0;
        } else if (lastNonZero < from + 255) {
            windowBits = 1;
        } else {
            windowBits = 2;
            from = 0;
        }
        for (int i = 0; i < (2 << windowBits); ++i) part[i] = V::load(ramp.entry + from + 64 * i);
        for (int i = 2 << windowBits; i < 8; ++i) part[i] = V::zero();
        base = V::splat16(static_cast<uint16_t>(from));
    }

    template <int L>
    __attribute__((always_inline)) void entries(const V index[4], V& e01, V& e23) const {
        const V index01 = packUs32(index[0], index[1]), index23 = packUs32(index[2], index[3]);
        if constexpr (L == 0) {
            const V at = minU8(packUs16(subsU16(index01, base), subsU16(index23, base)), V::splat8(127));
            unpackEntries(lookup128(part[0], part[1], at), e01, e23);
        } else if constexpr (L == 1) {
            // Bit 7 of the relative index picks the second 128 entries.
            const V at = packUs16(subsU16(index01, base), subsU16(index23, base));
            unpackEntries(selectBytes(at, lookup128(part[2], part[3], at), lookup128(part[0], part[1], at)), e01, e23);
        } else {
            // The low eight bits pick within 256 entries (bit 7 between two
            // permutes), bit 8, moved to bit 7 of a byte, between the halves.
            const V lowByte = V::splat16(0xFF);
            const V at = packUs16(index01 & lowByte, index23 & lowByte);
            const V high = packUs16(srli16<1>(index01), srli16<1>(index23));
            const V below = selectBytes(at, lookup128(part[2], part[3], at), lookup128(part[0], part[1], at));
            const V above = selectBytes(at, lookup128(part[6], part[7], at), lookup128(part[4], part[5], at));
            unpackEntries(selectBytes(high, above, below), e01, e23);
        }
    }
};

template <class V>
using RampFor = std::conditional_t<kHasLookup128<V>, RampPermutes<V>,
                                   std::conditional_t<kHasShuffleTable<V>, RampShuffles<V>, RampByLanes<V>>>;

template <class V, int C>
inline V channel(V pixels) { return srli32<8 * C>(pixels) & V::splat32(0xFF); }

// Channel dominance: key index 2X - Y - Z where X beats both others; the
// weight of the other pixels is their alpha as it is.
template <class V>
struct ForType {
    template <int C>
    struct Dominance {
        static constexpr bool kMasked = true;
        static constexpr uint8_t y = C == 0 ? 1 : 0, z = C == 2 ? 1 : 2;
        // Each pixel as X, Y, X, Z in every 128-bit block, for the byte
        // shuffle. Read from memory where it is used, which leaves the loop a
        // register.
        alignas(64) static constexpr uint8_t kOrder[64] = {
            C, y, C, z, C + 4, y + 4, C + 4, z + 4, C + 8, y + 8, C + 8, z + 8, C + 12, y + 12, C + 12, z + 12,
            C, y, C, z, C + 4, y + 4, C + 4, z + 4, C + 8, y + 8, C + 8, z + 8, C + 12, y + 12, C + 12, z + 12,
            C, y, C, z, C + 4, y + 4, C + 4, z + 4, C + 8, y + 8, C + 8, z + 8, C + 12, y + 12, C + 12, z + 12,
            C, y, C, z, C + 4, y + 4, C + 4, z + 4, C + 8, y + 8, C + 8, z + 8, C + 12, y + 12, C + 12, z + 12};

        // Index per lane; `dominant` is all ones where the rule keys the
        // pixel. Lanes that are not dominant look up entry 0, whose weight is
        // then replaced.
        V index(V pixels, V& dominant) const {
            if constexpr (kHasPairDifferences<V>) {
                // One multiply-add of the byte pairs of X, Y, X, Z gives X - Y
                // and X - Z as the two 16-bit halves of each lane.
                const V diffs = maddubs(shuffleBytes(pixels, V::load(kOrder)), V::splat16(0xFF01));
                dominant = cmpeq32(cmpgt16(diffs, V::zero()), V::splat32(0xFFFFFFFF));
                return madd16(diffs, V::splat16(1)) & dominant;
            } else {
                const V cx = channel<V, C>(pixels), cy = channel<V, y>(pixels), cz = channel<V, z>(pixels);
                dominant = cmpgt32(cx, cy) & cmpgt32(cx, cz);
                return sub32(sub32(add32(cx, cx), cy), cz) & dominant;
            }
        }
    };

    // Distance to the key colour: key index 512 - trunc(sqrt(n)), with n the
    // sum of the squared doubled channel differences (below 800,000). Below 0
    // it is left for the lookup to take as 0.
    struct Distance {
        static constexpr bool kMasked = false;
        V key;  // blue, green, red, 0 in every lane
        explicit Distance(int bgr) : key(V::splat32(static_cast<uint32_t>(bgr))) {}

        V index(V pixels, V&) const {
            const V diff = subsU8(pixels, key) | subsU8(key, pixels);
            // Blue and red as the two 16-bit halves of a lane, green alone;
            // the alpha byte drops out.
            const V blueRed = diff & V::splat32(0x00FF00FF);
            const V green = channel<V, 1>(diff);
            const V sum = add32(madd16(blueRed, blueRed), madd16(green, green));
            // Truncated float root, exact here as in exactIsqrt; a root of 0
            // gives 511, as 1 would.
            V root = sqrtTrunc32(slli32<2>(sum));
            if constexpr (requires { maxI32(root, root); })
                root = maxI32(root, V::splat32(1));
            else
                root = sub32(root, cmpeq32(root, V::zero()));
            return sub32(V::splat32(512), root);
        }
    };
};

// Eight pixels of output with two inputs: the background moved toward the
// keyed pixel with its alpha replaced by the weight. `weight` holds each
// pixel's weight in both 16-bit halves of its lane, which suits the even bytes
// (blue, red) and the odd bytes (green, alpha) alike; the weight itself is the
// target of the alpha byte.
template <class V>
inline V mixTwo(V keyed, V background, V weight) {
    V odd;
    if constexpr (kHasBlend16<V>)
        odd = blend16<0xAA>(srli16<8>(keyed), weight);
    else
        odd = selectLanes(V::splat32(0xFFFF0000u), weight, srli16<8>(keyed));
    return mixSplit(background, keyed & V::splat16(0x00FF), odd, weight, weight);
}

// The weights of V::kBytes pixels (four vectors from k) as 16-bit lanes, in
// two vectors.
template <class V, int L, class Rule, class Ramp>
__attribute__((always_inline)) inline void weights(const uint8_t* k, const Rule& rule, const Ramp& ramp, V& w01, V& w23) {
    V index[4], dominant[4], alpha[4];
    for (int g = 0; g < 4; ++g) {
        const V keyed = V::load(k + V::kBytes * g);
        index[g] = rule.index(keyed, dominant[g]);
        alpha[g] = srli32<24>(keyed);
    }
    V entry01, entry23;
    ramp.template entries<L>(index, entry01, entry23);

    // floor(alpha * entry / 256) in 16-bit lanes: both factors are below 256.
    const V alpha01 = packs32(alpha[0], alpha[1]), alpha23 = packs32(alpha[2], alpha[3]);
    w01 = srli16<8>(mullo16(alpha01, entry01));
    w23 = srli16<8>(mullo16(alpha23, entry23));
    if constexpr (Rule::kMasked) {
        w01 = selectLanes(packs32(dominant[0], dominant[1]), w01, alpha01);
        w23 = selectLanes(packs32(dominant[2], dominant[3]), w23, alpha23);
    }
}

// The output of V::kBytes pixels from their weights.
template <class V, bool OneInput>
__attribute__((always_inline)) inline void mix(const uint8_t* k, const uint8_t* o, uint8_t* out, V w01, V w23) {
    // Everything is loaded before the first store: the output may be an input.
    V keyed[4], background[4], result[4];
    for (int g = 0; g < 4; ++g) {
        keyed[g] = V::load(k + V::kBytes * g);
        if (!OneInput) background[g] = V::load(o + V::kBytes * g);
    }
    if (OneInput) {
        // The keyed colours with the weight as alpha: the weight moved to the
        // top byte of its pixel's lane.
        const V top01 = slli16<8>(w01), top23 = slli16<8>(w23);
        const V top[4] = {unpackLo16(V::zero(), top01), unpackHi16(V::zero(), top01), unpackLo16(V::zero(), top23),
                          unpackHi16(V::zero(), top23)};
        for (int g = 0; g < 4; ++g) result[g] = selectLanes(V::splat32(0xFF000000u), top[g], keyed[g]);
    } else {
        const V weight[4] = {unpackLo16(w01, w01), unpackHi16(w01, w01), unpackLo16(w23, w23), unpackHi16(w23, w23)};
        for (int g = 0; g < 4; ++g) result[g] = mixTwo(keyed[g], background[g], weight[g]);
    }
    for (int g = 0; g < 4; ++g) store(out + V::kBytes * g, result[g]);
}

// 2 V::kBytes pixels: the weights of both halves before either mix. The mix
// reads the keyed pixels again, from L1.
template <class V, bool OneInput, int L, class Rule, class Ramp>
__attribute__((always_inline)) inline void doubleStep(const uint8_t* k, const uint8_t* o, uint8_t* out, const Rule& rule,
                                                      const Ramp& ramp) {
    constexpr size_t kHalf = 4 * V::kBytes;
    V w[4];
    weights<V, L>(k, rule, ramp, w[0], w[1]);
    weights<V, L>(k + kHalf, rule, ramp, w[2], w[3]);
    mix<V, OneInput>(k, o, out, w[0], w[1]);
    mix<V, OneInput>(k + kHalf, o + kHalf, out + kHalf, w[2], w[3]);
}

// One function per window size, so that each loop gets the registers to itself.
template <class V, bool OneInput, int L, class Rule, class Ramp>
__attribute__((noinline)) void loop(const ChromaJob& job, const Rule& rule, const Ramp& ramp) {
    runSteps<8 * V::kBytes>(job.output, job.keyed, job.background, job.pixels * 4,
                            [&](uint8_t* out, const uint8_t* k, const uint8_t* o)
                                __attribute__((always_inline)) { doubleStep<V, OneInput, L>(k, o, out, rule, ramp); });
}

template <class V, bool OneInput, int L = 0, class Rule, class Ramp>
void withWindow(const ChromaJob& job, const Rule& rule, const Ramp& ramp) {
    if constexpr (L < Ramp::kMaxWindowBits) {
        if (ramp.windowBits > L) return withWindow<V, OneInput, L + 1>(job, rule, ramp);
    }
    loop<V, OneInput, L>(job, rule, ramp);
}

template <class V, class Rule>
void run(const ChromaJob& job, const Rule& rule) {
    using Ramp = RampFor<V>;
    auto go = [&](const Ramp& ramp) {
        if (job.keyed == job.background)
            withWindow<V, true>(job, rule, ramp);
        else
            withWindow<V, false>(job, rule, ramp);
    };
    if constexpr (std::is_same_v<Ramp, RampByLanes<V>>)
        go(Ramp(job.ramp));
    else
        go(Ramp(RampEntries(job.ramp)));
}

}  // namespace chroma_simd

template <class V>
void chromaKeyVector(const ChromaJob& job) {
    if (job.pixels == 0) return;
    using Rules = chroma_simd::ForType<V>;
    withRule<Rules::template Dominance, typename Rules::Distance>(
        job, [&](const auto& rule) { chroma_simd::run<V>(job, rule); });
}

}  // namespace
}  // namespace vek
