// SPDX-License-Identifier: MIT
// The vector form of the fold keys, a template over the vector type; the
// SSE2, AVX2 and AVX-512 units each instantiate it for their own type. Gives
// the same bytes as foldsRgb1Scalar / foldsRgb2Scalar.
//
// Weights, by what the type offers:
// - Byte shuffles and 3-byte pixel loads (V256, V512): a step of four vectors
//   of pixels makes the weights of its pixels in registers, without gathers.
//   RGB1: the weight depends on s = colour sum / 2 (0..382) alone, so each
//   job first folds the index rule into one 384-entry byte table by s. A step
//   packs s of every pixel into bytes and looks them up: with 128-entry
//   lookups, in three blocks of 128 picked by bits 7 and 8 of s; otherwise by
//   its chunk s / 16 and its low four bits in 16-entry parts. When the table
//   repeats every 128 entries, s mod 128 in the first 128 entries alone.
//   RGB2: F[j] = wave[(j N) mod 256], so the weight of every key byte is
//   worked out in place, in pixel order: the fold index j, then the wave index
//   (j N) mod 256 as the low byte of a 16-bit product with its channel's N,
//   then the wave: with 128-entry lookups the whole 256 entries in two; with
//   16-entry shuffles by its symmetries wave[64 + u] = wave[64 - u] (u <= 64),
//   wave[128 + i] = 255 - wave[i] (1 <= i < 128) and wave[63] = wave[64], so
//   that 64 entries (four shuffles) serve all 256. A job whose wave does not
//   fit what the lookup relies on goes through the scalar form.
// - Neither (SSE2's V128): the weights of 64 pixels at a time are looked up
//   pixel by pixel from per-job byte tables (by s for RGB1, by key byte and
//   channel for RGB2) into a buffer, one byte per image byte; the mix then
//   runs on the bytes as a stream, 3-byte pixels included.
//
// Mix, in 16-bit lanes, from masked bytes with no unpacking: with v the
// scaled image 1 byte, B the image 2 byte and t the weight,
// - bytes 0 and 2 (low byte of each lane): (v (256 - t) + B t) >> 8; the
//   numerator lies in 0..65280;
// - bytes 1 and 3 (high byte): 256 v + B t - v t, whose high byte is the
//   result; B t and v t come as high halves of (256 B)(256 t) and (256 v)(256 t),
//   exact, and the sum lies in 0..65280 again, so its 16-bit wrap is harmless.
//   In lanes of whole pixels the fourth byte has weight 0 and v equal to the
//   byte, so it stays.
// Scaled channel, in the same two forms (even: v; odd: 256 v):
//   m1 =  256: v = A;  m1 = -256: v = 255 - A, or 0 for A = 0 (both bytewise);
//   m1 >= 0:   v = (256 A * m1) >> 16, a high-half product;
//   m1 <  0:   v = 255 - ceil(A |m1| / 256) = (65280 - A |m1|) >> 8, or 0 where A |m1| = 0.
#pragma once

#include <cstring>

#include "folds_key.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {

// Whether the type makes the weights of whole pixels in registers, and
// whether it looks up 128-entry byte tables at once.
template <class V>
constexpr bool kFoldsPixelSteps =
    requires(V a, const uint8_t* p) { V::load3(p); V::broadcast16(p); shuffleBytes(a, a); selectBytes(a, a, a); packUs32(a, a); };
template <class V>
constexpr bool kFoldsLookUp128 = kFoldsPixelSteps<V> && requires(V a) { lookup128(a, a, a); };

constexpr size_t kGroups = 4;  // vectors of pixels per step

// A 16-bit value for the even and one for the odd 16-bit lane of every pixel.
template <class V>
inline V perPixel16(int16_t even, int16_t odd) {
    return V::splat32(static_cast<uint16_t>(even) | uint32_t(static_cast<uint16_t>(odd)) << 16);
}

// Per-job constants of the scaled channel and the mix. In lanes of whole
// pixels (PixelLanes) the fourth byte keeps its value: multiplier 256 (or
// -256 for m1 < 0, which gives the same 256 A), no inversion, weight 0. In a
// stream of 3-byte pixels every byte is a colour byte.
template <class V, bool PixelLanes>
struct ScaleConsts {
    V multiplier;     // |m1| in every lane
    V multiplierOdd;  // the odd bytes' multipliers
    V negativeOdd;    // m1 < 0: 65280 for an odd colour byte, 0 for the fourth byte
    explicit ScaleConsts(int m1) {
        const int16_t magnitude = static_cast<int16_t>(m1 < 0 ? -m1 : m1);
        multiplier = V::splat16(static_cast<uint16_t>(magnitude));
        if constexpr (PixelLanes) {
            // m1 >= 0: (A * 256) & 0xFF00 = 256 A. m1 < 0: (0 - A * 65280) & 0xFF00 = 256 A.
            multiplierOdd = m1 >= 0 ? perPixel16<V>(magnitude, 256) : perPixel16<V>(magnitude, -256);
            negativeOdd = perPixel16<V>(-256, 0);
        } else {
            multiplierOdd = multiplier;
            negativeOdd = V::splat16(0xFF00);
        }
    }
    // The bytes that m1 = -256 inverts, and the odd bytes that take a weight
    // (constants, which the compiler keeps apart from the per-job ones).
    static V colour() { return PixelLanes ? V::splat32(0x00FFFFFF) : V::splat8(0xFF); }
    static V weightOdd() { return PixelLanes ? V::splat32(0x0000FF00) : V::splat16(0xFF00); }
};

// G vectors of image 1 moved toward image 2 (written side by side, so that
// the vectors' independent work overlaps); `weight` holds each colour byte's
// weight in its byte.
template <class V, Scale S, size_t G, class Consts>
__attribute__((always_inline)) inline void foldMix(const V image1[G], const V image2[G], const V weight[G], const Consts& c, V result[G]) {
    const V low = V::splat16(0x00FF), high = V::splat16(0xFF00), zero = V::zero();
    // v of the even bytes in the low byte of each lane; 256 v of the odd bytes.
    V even[G], odd256[G];
    for (size_t g = 0; g < G; ++g) {
        if constexpr (S == Scale::Identity || S == Scale::Invert) {
            V scaled = image1[g];
            if constexpr (S == Scale::Invert) scaled = andNot(cmpeq8(image1[g], zero), image1[g] ^ Consts::colour());
            even[g] = scaled & low;
            odd256[g] = scaled & high;
        } else if constexpr (S == Scale::Positive) {
            even[g] = mulhiU16(slli16<8>(image1[g]), c.multiplier);
            odd256[g] = mullo16(srli16<8>(image1[g]), c.multiplierOdd) & high;
        } else {
            const V productEven = mullo16(image1[g] & low, c.multiplier);
            const V productOdd = mullo16(srli16<8>(image1[g]), c.multiplierOdd);
            even[g] = andNot(cmpeq16(productEven, zero), srli16<8>(sub16(V::splat16(0xFF00), productEven)));
            odd256[g] = andNot(cmpeq16(productOdd, zero), sub16(c.negativeOdd, productOdd) & high);
        }
    }
    V weightEven[G], weightOdd[G], mixedEven[G], mixedOdd[G];
    for (size_t g = 0; g < G; ++g) {
        weightEven[g] = weight[g] & low;
        weightOdd[g] = weight[g] & Consts::weightOdd();
    }
    for (size_t g = 0; g < G; ++g)
        mixedEven[g] = add16(mullo16(even[g], sub16(V::splat16(256), weightEven[g])), mullo16(image2[g] & low, weightEven[g]));
    for (size_t g = 0; g < G; ++g)
        mixedOdd[g] = sub16(add16(odd256[g], mulhiU16(image2[g] & high, weightOdd[g])), mulhiU16(odd256[g], weightOdd[g]));
    for (size_t g = 0; g < G; ++g) result[g] = withHighBytes(srli16<8>(mixedEven[g]), mixedOdd[g]);
}

// ---- Steps of whole pixels (types with byte shuffles) ----

// One step of kGroups vectors of pixels: the weights from the key by
// `weights`, then the mix. Every vector loads its bytes of all three images
// before the store, so shared buffers give the same result.
// Weights::kImagesFirst: the images are loaded before the weights are made
// rather than after (which suits the RGB2 weights, made in pixel order, while
// the RGB1 lookup needs the registers).
template <class V, uint32_t Bpp, Scale S, class Weights>
__attribute__((always_inline)) inline void foldStep(uint8_t* d, const uint8_t* s, const uint8_t* k,
                                                    const ScaleConsts<V, true>& c, const Weights& weights) {
    constexpr size_t kVectorBytes = V::kBytes / 4 * Bpp;
    V key[kGroups], image2[kGroups], image1[kGroups], weight[kGroups], result[kGroups];
    for (size_t g = 0; g < kGroups; ++g) key[g] = loadPixels<Bpp, V>(k + g * kVectorBytes);
    if constexpr (!Weights::kImagesFirst) weights(key, weight);
    for (size_t g = 0; g < kGroups; ++g) {
        image2[g] = loadPixels<Bpp, V>(s + g * kVectorBytes);
        image1[g] = loadPixels<Bpp, V>(d + g * kVectorBytes);
    }
    if constexpr (Weights::kImagesFirst) weights(key, weight);
    foldMix<V, S, kGroups>(image1, image2, weight, c, result);
    for (size_t g = 0; g < kGroups; ++g) storePixels<Bpp>(d + g * kVectorBytes, result[g]);
}

template <class V, uint32_t Bpp, Scale S, class Weights>
void pixelLoop(const FoldsJob& job, const Weights& weights) {
    const ScaleConsts<V, true> c(job.m1);
    runSteps<kGroups * V::kBytes / 4 * Bpp>(job.image1, job.image2, job.key, job.pixels * Bpp,
                                            [&](uint8_t* d, const uint8_t* s, const uint8_t* k)
                                                __attribute__((always_inline)) { foldStep<V, Bpp, S>(d, s, k, c, weights); });
}

// ---- Steps on a buffer of weights (types without) ----

// `weights.fill<Bpp>(key, n, w)` writes the weights of n pixels, one byte per
// image byte; the mix then runs on one vector of bytes at a time.
template <class V, uint32_t Bpp, Scale S, class Weights>
void bufferedLoop(const FoldsJob& job, const Weights& weights) {
    constexpr size_t kChunk = 64;  // pixels whose weights are looked up at a time
    // A vector of 4-byte pixels starts at a pixel; 3-byte pixels run as a stream.
    const ScaleConsts<V, Bpp == 4> c(job.m1);
    alignas(16) uint8_t w[kChunk * Bpp];
    for (size_t first = 0; first < job.pixels; first += kChunk) {
        const size_t n = job.pixels - first < kChunk ? job.pixels - first : kChunk;
        const size_t offset = first * Bpp;
        // The chunk's keys are all read before its first store: the key may be image 1.
        weights.template fill<Bpp>(job.key + offset, n, w);
        runSteps<V::kBytes>(job.image1 + offset, job.image2 + offset, w, n * Bpp, [&](uint8_t* d, const uint8_t* s, const uint8_t* weight) {
            const V image1[1] = {V::load(d)}, image2[1] = {V::load(s)}, weights1[1] = {V::load(weight)};
            V result[1];
            foldMix<V, S, 1>(image1, image2, weights1, c, result);
            store(d, result[0]);
        });
    }
}

// ---- RGB1 ----

struct SumWeights {
    alignas(64) uint8_t entry[kWave1Size];
    explicit SumWeights(const FoldsJob& job) { foldWeightsBySum(job, entry); }
};

// The weight of every s, in 16-entry parts (and read whole by 128-entry lookups).
template <class V>
struct Rgb1Table {
    ByteTable<V, kWave1Size / 16> bySum;
    bool oneBlock;
    explicit Rgb1Table(const FoldsJob& job) : bySum(SumWeights(job).entry), oneBlock(foldWeightsRepeatEvery128(bySum.entry)) {}
};

// The weights of kGroups vectors of pixels: each pixel's weight in its three
// colour bytes, the same layout back. The 16-bit sums are packed lane by lane,
// so byte 4 j + i of each 128-bit lane belongs to pixel i of that lane's
// part of vector j.
template <class V, bool OneBlock>
struct Rgb1Lookup {
    static constexpr bool kImagesFirst = false;
    const Rgb1Table<V>& table;

    __attribute__((always_inline)) void operator()(const V key[kGroups], V weight[kGroups]) const {
        V sum[kGroups];
        for (size_t g = 0; g < kGroups; ++g) sum[g] = colourSum(key[g]);
        const V sums01 = packUs32(sum[0], sum[1]), sums23 = packUs32(sum[2], sum[3]);
        V bySum;
        if constexpr (kFoldsLookUp128<V>) {
            // s mod 256 in every byte; a lookup reads its bits 0..6, its bit 7 picks the
            // second block. s / 2 has bit 7 set from s = 256 on, the third block (where s
            // mod 256 is below 128).
            const V m255 = V::splat16(255);
            const V index = packUs16(srli16<1>(sums01) & m255, srli16<1>(sums23) & m255);
            const uint8_t* entries = table.bySum.entry;
            bySum = lookup128(V::load(entries), V::load(entries + 64), index);
            if constexpr (!OneBlock) {
                const V upper = packUs16(srli16<2>(sums01), srli16<2>(sums23));
                bySum = selectBytes(index, lookup128(V::load(entries + 128), V::load(entries + 192), index), bySum);
                bySum = selectBytes(upper, lookup128(V::load(entries + 256), V::load(entries + 320), index), bySum);
            }
        } else if constexpr (OneBlock) {
            // s mod 128 in every byte: the chunk in bits 4..6, the entry in bits 0..3;
            // bit 7 is clear, so the byte serves as the shuffles' index as it is.
            const V m127 = V::splat16(127);
            const V half = packUs16(srli16<1>(sums01) & m127, srli16<1>(sums23) & m127);
            bySum = table.bySum.template lookup<4, 8>(half, half);
        } else {
            const V m15 = V::splat16(15);
            const V chunk = packUs16(srli16<5>(sums01), srli16<5>(sums23));
            const V entry = packUs16(srli16<1>(sums01) & m15, srli16<1>(sums23) & m15);
            bySum = table.bySum.lookup(chunk, entry);
        }
        for (size_t g = 0; g < kGroups; ++g) {
            const int b = static_cast<int>(4 * g);
            weight[g] = shuffleBytes(bySum, V::everyLane(b, b, b, -1, b + 1, b + 1, b + 1, -1, b + 2, b + 2, b + 2, -1, b + 3, b + 3, b + 3, -1));
        }
    }
};

// Each pixel's weight by s, into its three colour bytes (0 in the fourth).
struct Rgb1Buffered {
    const uint8_t* bySum;
    template <uint32_t Bpp>
    void fill(const uint8_t* k, size_t n, uint8_t* w) const {
        for (size_t i = 0; i < n; ++i, k += Bpp, w += Bpp) {
            const uint8_t t = bySum[(k[0] + k[1] + k[2]) >> 1];
            if constexpr (Bpp == 4) {
                const uint32_t four = t * 0x010101u;
                std::memcpy(w, &four, 4);
            } else {
                w[0] = w[1] = w[2] = t;
            }
        }
    }
};

template <class V>
void foldsRgb1Vector(const FoldsJob& job) {
    const Rgb1Table<V> table(job);
    withForm(job.m1, [&](auto scale) {
        constexpr Scale S = decltype(scale)::value;
        if constexpr (kFoldsPixelSteps<V>) {
            auto run = [&](auto lookup) { job.bpp == 4 ? pixelLoop<V, 4, S>(job, lookup) : pixelLoop<V, 3, S>(job, lookup); };
            table.oneBlock ? run(Rgb1Lookup<V, true>{table}) : run(Rgb1Lookup<V, false>{table});
        } else {
            const Rgb1Buffered weights{table.bySum.entry};
            job.bpp == 4 ? bufferedLoop<V, 4, S>(job, weights) : bufferedLoop<V, 3, S>(job, weights);
        }
    });
}

// ---- RGB2 ----

template <class V>
struct Rgb2Consts {
    alignas(64) uint8_t wave[kWave2Size];  // the wave as bytes (128-entry lookups)
    ByteTable<V, 4> mirrored;              // wave[63 - m], m = 0..63 (16-entry shuffles)
    V countsEven;                          // N of blue and red
    V countOdd;                            // 256 N of green, 0 for the fourth byte
    V countOddLow;                         // N of green, 0 for the fourth byte
    V blend;                               // |mB|
    explicit Rgb2Consts(const FoldsJob& job)
        : mirrored(Mirrored(job.wave).entry),
          countsEven(perPixel16<V>(static_cast<int16_t>(job.folds[0]), static_cast<int16_t>(job.folds[2]))),
          countOdd(perPixel16<V>(static_cast<int16_t>(job.folds[1] << 8), 0)),
          countOddLow(perPixel16<V>(static_cast<int16_t>(job.folds[1]), 0)),
          blend(V::splat16(static_cast<uint16_t>(job.mB < 0 ? -job.mB : job.mB))) {
        for (int i = 0; i < kWave2Size; ++i) wave[i] = static_cast<uint8_t>(job.wave[i]);
    }

private:
    struct Mirrored {
        uint8_t entry[64];
        explicit Mirrored(const int32_t* wave) {
            for (int m = 0; m < 64; ++m) entry[m] = static_cast<uint8_t>(wave[63 - m]);
        }
    };
};

// The weights of the vectors of key pixels, each channel's in its byte.
template <class V, Fold F>
struct Rgb2Lookup {
    static constexpr bool kImagesFirst = true;
    const Rgb2Consts<V>& c;

    __attribute__((always_inline)) void operator()(const V key[kGroups], V weight[kGroups]) const {
        const V low = V::splat16(0x00FF), high = V::splat16(0xFF00), zero = V::zero();
        // The wave index (j N) mod 256 per byte: the low byte of j N for the
        // low byte of each lane, the high byte of (256 j) N for the high byte.
        V waveIndex[kGroups];
        for (size_t g = 0; g < kGroups; ++g) {
            if constexpr (F == Fold::Identity || F == Fold::Invert) {
                V fold = key[g];
                if constexpr (F == Fold::Invert) fold = andNot(cmpeq8(key[g], zero), ~key[g]);
                waveIndex[g] = (mullo16(fold, c.countsEven) & low) | mullo16(fold & high, c.countOddLow);
            } else if constexpr (F == Fold::Positive) {
                const V foldEven = mulhiU16(slli16<8>(key[g]), c.blend);
                const V foldOdd = mulhiU16(key[g] & high, c.blend);
                waveIndex[g] = (mullo16(foldEven, c.countsEven) & low) | mullo16(foldOdd, c.countOdd);
            } else {
                // j = (65280 - K |mB|) >> 8, and 0 for K = 0 (then the wave index is 0 as well).
                const V productEven = mullo16(key[g] & low, c.blend);
                const V productOdd = mullo16(srli16<8>(key[g]), c.blend);
                const V foldEven = srli16<8>(sub16(V::splat16(0xFF00), productEven));
                const V foldOdd = srli16<8>(sub16(V::splat16(0xFF00), productOdd));
                waveIndex[g] = andNot(cmpeq8(key[g], zero), (mullo16(foldEven, c.countsEven) & low) | mullo16(foldOdd, c.countOdd));
            }
        }
        if constexpr (kFoldsLookUp128<V>) {
            // Entries 0..127 and 128..255 by the index's bits 0..6, its bit 7 picking the half.
            const V first0 = V::load(c.wave), first1 = V::load(c.wave + 64);
            const V second0 = V::load(c.wave + 128), second1 = V::load(c.wave + 192);
            for (size_t g = 0; g < kGroups; ++g)
                weight[g] = selectBytes(waveIndex[g], lookup128(second0, second1, waveIndex[g]), lookup128(first0, first1, waveIndex[g]));
        } else {
            // u = |(i mod 128) - 64|; wave[i mod 128] = wave[64 - u], looked up by m = u - 1 (0 for
            // u = 0: wave[63] = wave[64]) in wave[63 - m]; for 129 <= i it is 255 minus that. m is
            // below 64, so it serves as the shuffle's index as it is.
            V mirrored[kGroups];
            for (size_t g = 0; g < kGroups; ++g)
                mirrored[g] = subsU8(abs8(sub8(waveIndex[g] & V::splat8(127), V::splat8(64))), V::splat8(1));
            for (size_t g = 0; g < kGroups; ++g) weight[g] = c.mirrored.template lookup<4>(mirrored[g], mirrored[g]);
            for (size_t g = 0; g < kGroups; ++g) weight[g] = weight[g] ^ cmpgt8(waveIndex[g] ^ V::splat8(0x80), zero);
        }
    }
};

// Each colour byte's weight by its key byte and channel.
struct Rgb2Buffered {
    uint8_t byKey[3][kWave2Size];
    explicit Rgb2Buffered(const FoldsJob& job) { foldWeightsByKey(job, byKey); }
    template <uint32_t Bpp>
    void fill(const uint8_t* k, size_t n, uint8_t* w) const {
        for (size_t i = 0; i < n; ++i, k += Bpp, w += Bpp) {
            for (int ch = 0; ch < 3; ++ch) w[ch] = byKey[ch][k[ch]];
            if constexpr (Bpp == 4) w[3] = 0;
        }
    }
};

template <class V>
void foldsRgb2Vector(const FoldsJob& job) {
    if constexpr (kFoldsPixelSteps<V>) {
        if (!job.wave || !foldWaveFits(job.wave, /*symmetric=*/!kFoldsLookUp128<V>)) return foldsRgb2Scalar(job);
        const Rgb2Consts<V> c(job);
        withForm(job.m1, [&](auto scale) {
            withForm(job.mB, [&](auto fold) {
                const Rgb2Lookup<V, decltype(fold)::value> lookup{c};
                job.bpp == 4 ? pixelLoop<V, 4, decltype(scale)::value>(job, lookup) : pixelLoop<V, 3, decltype(scale)::value>(job, lookup);
            });
        });
    } else {
        const Rgb2Buffered weights(job);
        withForm(job.m1, [&](auto scale) {
            constexpr Scale S = decltype(scale)::value;
            job.bpp == 4 ? bufferedLoop<V, 4, S>(job, weights) : bufferedLoop<V, 3, S>(job, weights);
        });
    }
}

}  // namespace
}  // namespace vek
