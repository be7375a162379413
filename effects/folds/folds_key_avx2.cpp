// SPDX-License-Identifier: MIT
// AVX2 form of the fold keys, for 4-byte and 3-byte pixels, 32 pixels per
// step. Gives the same bytes as foldsRgb1Scalar / foldsRgb2Scalar.
//
// Weights without gathers, by byte shuffles (ByteTable):
// - RGB1: the weight depends on s = colour sum / 2 (0..382) alone, so each
//   job first folds the index rule into one 384-entry byte table by s. A step
//   of 32 pixels packs s of every pixel into bytes (its chunk s / 16 and its
//   low four bits) and looks them up; when the table repeats every 128
//   entries, s mod 128 in the first 128 entries alone.
// - RGB2: F[j] = wave[(j N) mod 256], so the weight of every key byte is
//   worked out in place, in pixel order: the fold index j, then the wave index
//   (j N) mod 256 as the low byte of a 16-bit product with its channel's N,
//   then the wave by its symmetries wave[64 + u] = wave[64 - u] (u <= 64),
//   wave[128 + i] = 255 - wave[i] (1 <= i < 128) and wave[63] = wave[64], so
//   that 64 entries (four byte shuffles) serve all 256.
//   A job whose wave lacks them goes through the scalar form.
//
// Mix, in 16-bit lanes, from masked bytes with no unpacking: with v the
// scaled image 1 byte, B the image 2 byte and t the weight,
// - bytes 0 and 2 (low byte of each lane): (v (256 - t) + B t) >> 8; the
//   numerator lies in 0..65280;
// - bytes 1 and 3 (high byte): 256 v + B t - v t, whose high byte is the
//   result; B t and v t come as high halves of (256 B)(256 t) and (256 v)(256 t),
//   exact, and the sum lies in 0..65280 again, so its 16-bit wrap is harmless.
//   The fourth byte has weight 0 and v equal to the byte, so it stays.
// Scaled channel, in the same two forms (even: v; odd: 256 v):
//   m1 =  256: v = A;  m1 = -256: v = 255 - A, or 0 for A = 0 (both bytewise);
//   m1 >= 0:   v = (256 A * m1) >> 16, a high-half product;
//   m1 <  0:   v = 255 - ceil(A |m1| / 256) = (65280 - A |m1|) >> 8, or 0 where A |m1| = 0.
#include "folds_key.h"
#include "framework/simd_vec.h"

namespace vek {

namespace {

using V = V256;

constexpr size_t kGroups = 4;  // groups of eight pixels per step

// A 16-bit value for the even and one for the odd 16-bit lane of every pixel.
inline V perPixel16(int16_t even, int16_t odd) {
    return V::splat32(static_cast<uint16_t>(even) | uint32_t(static_cast<uint16_t>(odd)) << 16);
}

// Per-job constants of the scaled channel.
struct ScaleConsts {
    V multiplier;     // |m1| in every lane
    V multiplierOdd;  // |m1| for green, the fourth byte's own multiplier in the high lane of each pixel
    V negativeOdd;    // m1 < 0: 65280 for green, 0 for the fourth byte
    explicit ScaleConsts(int m1) {
        const int16_t magnitude = static_cast<int16_t>(m1 < 0 ? -m1 : m1);
        multiplier = V::splat16(static_cast<uint16_t>(magnitude));
        // m1 >= 0: (A * 256) & 0xFF00 = 256 A. m1 < 0: (0 - A * 65280) & 0xFF00 = 256 A.
        multiplierOdd = m1 >= 0 ? perPixel16(magnitude, 256) : perPixel16(magnitude, -256);
        negativeOdd = perPixel16(-256, 0);
    }
};

// G groups of eight pixels of image 1 moved toward image 2 (written side by
// side, so that the groups' independent work overlaps); `weight` holds each
// colour byte's weight in its byte (the fourth byte's is ignored).
template <Scale S, size_t G>
__attribute__((always_inline)) inline void foldMix(const V image1[G], const V image2[G], const V weight[G], const ScaleConsts& c,
                                                   V result[G]) {
    const V low = V::splat16(0x00FF), high = V::splat16(0xFF00), zero = V::zero();
    // v of bytes 0 and 2 in the low byte of each lane; 256 v of bytes 1 and 3.
    V even[G], odd256[G];
    for (size_t g = 0; g < G; ++g) {
        if constexpr (S == Scale::Identity || S == Scale::Invert) {
            V scaled = image1[g];
            if constexpr (S == Scale::Invert) scaled = andNot(cmpeq8(image1[g], zero), image1[g] ^ V::splat32(0x00FFFFFF));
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
        weightOdd[g] = weight[g] & V::splat32(0x0000FF00);
    }
    for (size_t g = 0; g < G; ++g)
        mixedEven[g] = add16(mullo16(even[g], sub16(V::splat16(256), weightEven[g])), mullo16(image2[g] & low, weightEven[g]));
    for (size_t g = 0; g < G; ++g)
        mixedOdd[g] = sub16(add16(odd256[g], mulhiU16(image2[g] & high, weightOdd[g])), mulhiU16(odd256[g], weightOdd[g]));
    for (size_t g = 0; g < G; ++g) result[g] = withHighBytes(srli16<8>(mixedEven[g]), mixedOdd[g]);
}

// One step of 32 pixels: the weights from the key by `weights`, then the mix.
// Every group loads its bytes of all three images before the store, so
// shared buffers give the same result. Weights::kImagesFirst: the images are
// loaded before the weights are made rather than after (which suits the RGB2
// weights, made in pixel order, while the RGB1 lookup needs the registers).
template <uint32_t Bpp, Scale S, class Weights>
__attribute__((always_inline)) inline void foldStep(uint8_t* d, const uint8_t* s, const uint8_t* k, const ScaleConsts& c,
                                                    const Weights& weights) {
    V key[kGroups], image2[kGroups], image1[kGroups], weight[kGroups], result[kGroups];
    for (size_t g = 0; g < kGroups; ++g) key[g] = loadPixels<Bpp, V>(k + g * 8 * Bpp);
    if constexpr (!Weights::kImagesFirst) weights(key, weight);
    for (size_t g = 0; g < kGroups; ++g) {
        image2[g] = loadPixels<Bpp, V>(s + g * 8 * Bpp);
        image1[g] = loadPixels<Bpp, V>(d + g * 8 * Bpp);
    }
    if constexpr (Weights::kImagesFirst) weights(key, weight);
    foldMix<S, kGroups>(image1, image2, weight, c, result);
    for (size_t g = 0; g < kGroups; ++g) storePixels<Bpp>(d + g * 8 * Bpp, result[g]);
}

template <uint32_t Bpp, Scale S, class Weights>
void foldLoop(const FoldsJob& job, const Weights& weights) {
    const ScaleConsts c(job.m1);
    runSteps<8 * kGroups * Bpp>(job.image1, job.image2, job.key, job.pixels * Bpp,
                                [&](uint8_t* d, const uint8_t* s, const uint8_t* k)
                                    __attribute__((always_inline)) { foldStep<Bpp, S>(d, s, k, c, weights); });
}

// ---- RGB1 ----

// The weight of every s = colour sum / 2.
struct Rgb1Weights {
    uint8_t bySum[384];
    explicit Rgb1Weights(const FoldsJob& job) {
        for (int sum = 0; sum < 384; ++sum)
            bySum[sum] = static_cast<uint8_t>(job.fold[0][foldIndex(sum < 383 ? sum : 0, job.mB, kWave1Size)]);
    }
    // Whether the weight depends on s mod 128 alone (for "Multiply Blend" 1.0,
    // every fold count that 3 divides).
    bool repeatsEvery128() const {
        for (int sum = 128; sum < 383; ++sum)
            if (bySum[sum] != bySum[sum - 128]) return false;
        return true;
    }
};

struct Rgb1Table {
    ByteTable<V, 24> bySum;
    bool oneBlock;
    explicit Rgb1Table(const Rgb1Weights& w) : bySum(w.bySum), oneBlock(w.repeatsEvery128()) {}
};

// The weights of 32 pixels given as four vectors of eight: each pixel's
// weight in its three colour bytes, the same layout back. The 16-bit sums
// are packed lane by lane, so byte 4 j + i of each 128-bit lane belongs to
// pixel i of that lane's half of vector j.
template <bool OneBlock>
struct Rgb1Lookup {
    static constexpr bool kImagesFirst = false;
    const Rgb1Table& table;

    __attribute__((always_inline)) void operator()(const V key[kGroups], V weight[kGroups]) const {
        V sum[kGroups];
        for (size_t g = 0; g < kGroups; ++g) sum[g] = colourSum(key[g]);
        const V sums01 = packUs32(sum[0], sum[1]), sums23 = packUs32(sum[2], sum[3]);
        V bySum;
        if constexpr (OneBlock) {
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
            weight[g] = shuffleBytes(bySum, V::halves(b, b, b, -1, b + 1, b + 1, b + 1, -1, b + 2, b + 2, b + 2, -1, b + 3, b + 3, b + 3, -1));
        }
    }
};

// ---- RGB2 ----

// Whether `wave` has the symmetries the RGB2 lookup relies on.
bool rgb2WaveFits(const int32_t* wave) {
    if (wave[63] != wave[64]) return false;
    for (int u = 1; u <= 64; ++u)
        if (wave[64 + u] != wave[64 - u]) return false;
    for (int i = 0; i < 256; ++i)
        if (wave[i] < 0 || wave[i] > 255 || (i > 0 && i < 128 && wave[128 + i] != 255 - wave[i])) return false;
    return true;
}

// wave[63 - m], m = 0..63.
struct MirroredWave {
    uint8_t entry[64];
    explicit MirroredWave(const int32_t* wave) {
        for (int m = 0; m < 64; ++m) entry[m] = static_cast<uint8_t>(wave[63 - m]);
    }
};

struct Rgb2Consts {
    ByteTable<V, 4> wave;  // wave[63 - m]
    V countsEven;          // N of blue and red
    V countOdd;            // 256 N of green, 0 for the fourth byte
    V countOddLow;         // N of green, 0 for the fourth byte
    V blend;               // |mB|
    explicit Rgb2Consts(const FoldsJob& job)
        : wave(MirroredWave(job.wave).entry),
          countsEven(perPixel16(static_cast<int16_t>(job.folds[0]), static_cast<int16_t>(job.folds[2]))),
          countOdd(perPixel16(static_cast<int16_t>(job.folds[1] << 8), 0)),
          countOddLow(perPixel16(static_cast<int16_t>(job.folds[1]), 0)),
          blend(V::splat16(static_cast<uint16_t>(job.mB < 0 ? -job.mB : job.mB))) {}
};

// The weights of the groups of eight key pixels, each channel's in its byte.
template <Fold F>
struct Rgb2Lookup {
    static constexpr bool kImagesFirst = true;
    const Rgb2Consts& c;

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
        // u = |(i mod 128) - 64|; wave[i mod 128] = wave[64 - u], looked up by m = u - 1 (0 for
        // u = 0: wave[63] = wave[64]) in wave[63 - m]; for 129 <= i it is 255 minus that. m is
        // below 64, so it serves as the shuffle's index as it is.
        V mirrored[kGroups];
        for (size_t g = 0; g < kGroups; ++g)
            mirrored[g] = subsU8(abs8(sub8(waveIndex[g] & V::splat8(127), V::splat8(64))), V::splat8(1));
        for (size_t g = 0; g < kGroups; ++g) weight[g] = c.wave.template lookup<4>(mirrored[g], mirrored[g]);
        for (size_t g = 0; g < kGroups; ++g) weight[g] = weight[g] ^ cmpgt8(waveIndex[g] ^ V::splat8(0x80), zero);
    }
};

}  // namespace

void foldsRgb1Avx2(const FoldsJob& job) {
    const Rgb1Table table{Rgb1Weights(job)};
    withForm(job.m1, [&](auto scale) {
        constexpr Scale S = decltype(scale)::value;
        auto run = [&](auto lookup) { job.bpp == 4 ? foldLoop<4, S>(job, lookup) : foldLoop<3, S>(job, lookup); };
        table.oneBlock ? run(Rgb1Lookup<true>{table}) : run(Rgb1Lookup<false>{table});
    });
}

void foldsRgb2Avx2(const FoldsJob& job) {
    if (!job.wave || !rgb2WaveFits(job.wave)) return foldsRgb2Scalar(job);
    const Rgb2Consts c(job);
    withForm(job.m1, [&](auto scale) {
        withForm(job.mB, [&](auto fold) {
            const Rgb2Lookup<decltype(fold)::value> lookup{c};
            job.bpp == 4 ? foldLoop<4, decltype(scale)::value>(job, lookup) : foldLoop<3, decltype(scale)::value>(job, lookup);
        });
    });
}

}  // namespace vek
