// SPDX-License-Identifier: MIT
// The vector form of the luma key, a template over the vector type; the SSE2,
// AVX2 and AVX-512 units each instantiate it for their own type. Gives the
// same bytes as lumaKeyScalar.
//
// A step holds V::kBytes pixels as four vectors of 32-bit lanes (blue, green,
// red, fourth byte). Its weights are made one step ahead of its mix. The key
// lumas (blue + green + red) >> 2 are looked up in the 192-entry weight table
// by what the type offers:
// - 128-entry byte lookups: the step's lumas packed into one byte vector,
//   entries 0..127 in one lookup and 128..191 in another, the luma's top bit
//   choosing between them;
// - byte shuffles: the same vector looked up in twelve 16-entry parts
//   (ByteTable);
// - neither: lane by lane, from a table of each weight in both 16-bit halves.
// A pixel's weight then sits in both 16-bit halves of its lane for the even
// bytes (blue, red) and in the lower half for the odd bytes (green, and the
// fourth byte with weight 0), so one byte mix moves all bytes at once and the
// fourth byte (alpha) comes back as it was. 3-byte pixels without byte
// shuffles (whose loads and stores of pixel lanes cost a dozen operations
// each) are mixed as they lie, three vectors a step, with one weight byte per
// byte: the weights are stored into three bytes a pixel once, instead of
// every pixel of both images being moved into lanes and back.
#pragma once

#include <cstring>
#include <type_traits>

#include "framework/simd_vec.h"
#include "luma_key.h"

namespace vek {
namespace {

template <class V>
class LumaWeightTable {
public:
    // Packed: the table looks up a byte vector of lumas (luma32's order);
    // otherwise the 32-bit lanes of one vector of pixels.
    static constexpr bool kPacked = hasByteLookup128<V> || hasByteShuffle<V>;

    explicit LumaWeightTable(const uint8_t* weights) : table_(weights) {}

    // The weight of one luma (types with neither lookup).
    uint8_t at(int luma) const { return static_cast<uint8_t>(table_.paired[luma]); }

    // The weights of the lumas in `luma` (each below 192).
    __attribute__((always_inline)) V lookup(V luma) const {
        if constexpr (hasByteLookup128<V>)
            return selectBytes(luma, lookup64(table_.top, luma), lookup128(table_.low, table_.high, luma));
        else if constexpr (hasByteShuffle<V>)
            return table_.parts.template lookup<4>(luma, luma & V::splat8(0x0F));
        else
            return lookup32(table_.paired, luma);
    }

private:
    struct Vectors {  // entries 0..63, 64..127 and 128..191
        V low, high, top;
        explicit Vectors(const uint8_t* w) : low(V::load(w)), high(V::load(w + 64)), top(V::load(w + 128)) {}
    };
    struct Parts {
        ByteTable<V, 12> parts;
        explicit Parts(const uint8_t* w) : parts(w) {}
    };
    struct Paired {  // each weight w as w | w << 16
        alignas(16) int32_t paired[192];
        explicit Paired(const uint8_t* w) {
            for (int i = 0; i < 192; ++i) paired[i] = static_cast<int32_t>(w[i] * 0x10001u);
        }
    };
    std::conditional_t<hasByteLookup128<V>, Vectors, std::conditional_t<hasByteShuffle<V>, Parts, Paired>> table_;
};

template <class V, uint32_t Bpp, bool Inverse>
class LumaKernel {
public:
    static constexpr size_t kLanes = V::kBytes / 4;   // pixels per vector
    static constexpr size_t kStepBytes = 4 * kLanes * Bpp;
    static constexpr bool kPacked = LumaWeightTable<V>::kPacked;
    static constexpr bool kByteMix = !kPacked && Bpp == 3;

    // The weights of a step: one byte vector (packed), one weight byte per
    // byte of the step (kByteMix), or one vector of paired weights per vector
    // of pixels.
    struct Four {
        V w[4];
    };
    struct PerByte {
        alignas(16) uint8_t w[kStepBytes];
        uint8_t spare;
    };
    using Weights = std::conditional_t<kPacked, V, std::conditional_t<kByteMix, PerByte, Four>>;

    // The 64-byte form asks for image 1 and image 2 this far ahead, every
    // cache line of a step; with frames from memory it falls behind the
    // processor's own prefetching otherwise, which keeps up with the narrower
    // forms (bench/README.md, "AVX-512 forms").
    static constexpr bool kPrefetch = V::kBytes >= 64;
    static constexpr uintptr_t kPrefetchAhead = 2048;

    explicit LumaKernel(const uint8_t* weights) : table_(weights) {}

    void run(const LumaKeyJob& job) const {
        // The key may be image 1, but a step's store never reaches the keys of
        // the steps after it, and each step's keys are all read before its own store.
        runStepsAhead<kStepBytes>(
            job.image1, job.image2, job.key, job.pixels * Bpp, [this](const uint8_t* k) { return weightsOf(k); },
            [](uint8_t* d, const uint8_t* s, const Weights& w) {
                if constexpr (kPrefetch)
                    for (size_t o = 0; o < kStepBytes; o += 64) {
                        prefetchAhead(d + o, kPrefetchAhead);
                        prefetchAhead(s + o, kPrefetchAhead);
                    }
                mix(d, s, w);
            });
    }

private:
    __attribute__((always_inline)) Weights weightsOf(const uint8_t* k) const {
        V key[4];
        if constexpr (!kByteMix)
            for (int j = 0; j < 4; ++j) key[j] = loadPixels<Bpp, V>(k + j * kLanes * Bpp);
        if constexpr (kPacked) {
            // Byte i of 128-bit lane h is pixel i % 4 + 4 h of vector i / 4
            // (the sums, at most 765, pass the signed packs unchanged).
            const V sums01 = srli16<2>(packs32(colourSum(key[0]), colourSum(key[1])));
            const V sums23 = srli16<2>(packs32(colourSum(key[2]), colourSum(key[3])));
            return table_.lookup(packUs16(sums01, sums23));
        } else if constexpr (kByteMix) {
            // Pixel by pixel: cheaper here than the pixels' lanes and back.
            PerByte w;
            for (size_t i = 0; i < 4 * kLanes; ++i) {
                const uint8_t* p = k + 3 * i;
                const uint32_t three = table_.at((p[0] + p[1] + p[2]) >> 2) * 0x010101u;
                std::memcpy(w.w + 3 * i, &three, 4);  // the last pixel's fourth byte lands in `spare`
            }
            return w;
        } else {
            Four w;
            for (int j = 0; j < 4; ++j) w.w[j] = table_.lookup(srli32<2>(colourSum(key[j])));
            return w;
        }
    }

    // Mixes the pixels at d toward those at s (or their inverse). d and s may
    // be the same buffer: vector j is read and written at the same bytes of
    // both, so reading it just before its store is enough.
    __attribute__((always_inline)) static void mix(uint8_t* d, const uint8_t* s, const Weights& w) {
        if constexpr (kByteMix) {
            for (size_t o = 0; o < kStepBytes; o += V::kBytes) {
                const V image2 = V::load(s + o), image1 = V::load(d + o);
                store(d + o, mixBytes(image1, Inverse ? ~image2 : image2, V::load(w.w + o)));
            }
        } else {
            for (int j = 0; j < 4; ++j) {
                V weight;
                if constexpr (kPacked) {
                    const int o = 4 * j, p = o + 1, q = o + 2, r = o + 3;
                    weight = shuffleBytes(w, V::everyLane(o, -1, o, -1, p, -1, p, -1, q, -1, q, -1, r, -1, r, -1));
                } else {
                    weight = w.w[j];
                }
                const V image2 = loadPixels<Bpp, V>(s + j * kLanes * Bpp), image1 = loadPixels<Bpp, V>(d + j * kLanes * Bpp);
                storePixels<Bpp>(d + j * kLanes * Bpp,
                                 mixWords(image1, Inverse ? ~image2 : image2, weight, weight & V::splat32(0x0000FFFF)));
            }
        }
    }

    LumaWeightTable<V> table_;
};

template <class V>
void lumaKeyVector(const LumaKeyJob& job) {
    if (job.pixels == 0) return;
    if (job.bpp == 4)
        job.inverse ? LumaKernel<V, 4, true>(job.weights).run(job) : LumaKernel<V, 4, false>(job.weights).run(job);
    else
        job.inverse ? LumaKernel<V, 3, true>(job.weights).run(job) : LumaKernel<V, 3, false>(job.weights).run(job);
}

}  // namespace
}  // namespace vek
