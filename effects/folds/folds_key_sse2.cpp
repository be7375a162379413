// SPDX-License-Identifier: MIT
// SSE2 form of the fold keys, for processors without AVX2. The weights of up
// to 64 pixels at a time are looked up one by one into a byte per colour byte
// (0 for the fourth byte: SSE2 has no gather and no byte shuffle); the scaled
// channel and the mix then run on 16 bytes at a time, with the arithmetic of
// the AVX2 form (see folds_key_avx2.cpp), and the fourth bytes of 4-byte
// pixels are put back as they were. Gives the same bytes as the scalar forms.
#include "folds_key.h"
#include "framework/simd_vec.h"

namespace vek {

namespace {

using V = V128;

constexpr size_t kChunk = 64;  // pixels whose weights are looked up at a time

// v and 256 v of one half (lo or hi) of 16 bytes of image 1; `scaledBytes`
// is image 1 scaled bytewise (the identity and the inversion).
template <Scale S, bool Hi>
inline void scaleHalf(V image1, V scaledBytes, V multiplier, V& v, V& v256) {
    const V zero = V::zero();
    if constexpr (S == Scale::Identity || S == Scale::Invert) {
        v = Hi ? unpackHi8(scaledBytes, zero) : unpackLo8(scaledBytes, zero);
        v256 = Hi ? unpackHi8(zero, scaledBytes) : unpackLo8(zero, scaledBytes);
    } else if constexpr (S == Scale::Positive) {
        v = mulhiU16(Hi ? unpackHi8(zero, image1) : unpackLo8(zero, image1), multiplier);
        v256 = slli16<8>(v);
    } else {
        const V product = mullo16(Hi ? unpackHi8(image1, zero) : unpackLo8(image1, zero), multiplier);
        v = andNot(cmpeq16(product, zero), srli16<8>(sub16(V::splat16(0xFF00), product)));
        v256 = slli16<8>(v);
    }
}

template <Scale S>
inline V foldMix(V image1, V image2, V weight, V multiplier) {
    const V zero = V::zero();
    V scaledBytes = image1;
    if constexpr (S == Scale::Invert) scaledBytes = andNot(cmpeq8(image1, zero), ~image1);
    V vLo, v256Lo, vHi, v256Hi;
    scaleHalf<S, false>(image1, scaledBytes, multiplier, vLo, v256Lo);
    scaleHalf<S, true>(image1, scaledBytes, multiplier, vHi, v256Hi);
    const V mixedLo = add16(v256Lo, mullo16(sub16(unpackLo8(image2, zero), vLo), unpackLo8(weight, zero)));
    const V mixedHi = add16(v256Hi, mullo16(sub16(unpackHi8(image2, zero), vHi), unpackHi8(weight, zero)));
    return packUs16(srli16<8>(mixedLo), srli16<8>(mixedHi));
}

// 16 bytes of image 1 from those of image 2 and their weights; the fourth
// bytes of 4-byte pixels (a 16-byte step starts at a pixel) stay as they were.
template <uint32_t Bpp, Scale S>
inline V step(V image1, V image2, V weight, V multiplier) {
    const V result = foldMix<S>(image1, image2, weight, multiplier);
    if constexpr (Bpp == 4) {
        const V alpha = V::splat32(0xFF000000u);
        return andNot(alpha, result) | (alpha & image1);
    }
    return result;
}

// The weights of `n` pixels at k, one per colour byte, 0 in the fourth byte.
template <uint32_t Bpp, bool Rgb2>
inline void weights(const FoldsJob& job, const uint8_t* k, size_t n, uint8_t* w) {
    for (size_t i = 0; i < n; ++i, k += Bpp, w += Bpp) {
        if constexpr (Rgb2) {
            for (int ch = 0; ch < 3; ++ch) w[ch] = static_cast<uint8_t>(job.fold[ch][foldIndex(k[ch], job.mB, 255)]);
        } else {
            w[0] = w[1] = w[2] = static_cast<uint8_t>(job.fold[0][foldIndex((k[0] + k[1] + k[2]) >> 1, job.mB, kWave1Size)]);
        }
        if constexpr (Bpp == 4) w[3] = 0;
    }
}

template <uint32_t Bpp, bool Rgb2, Scale S>
void loop(const FoldsJob& job) {
    const V multiplier = V::splat16(static_cast<uint16_t>(job.m1 < 0 ? -job.m1 : job.m1));
    uint8_t w[kChunk * Bpp];
    for (size_t first = 0; first < job.pixels; first += kChunk) {
        const size_t n = job.pixels - first < kChunk ? job.pixels - first : kChunk;
        const size_t offset = first * Bpp;
        // The chunk's keys are all read before its first store: the key may be image 1.
        weights<Bpp, Rgb2>(job, job.key + offset, n, w);
        // Image 2 may be image 1: each 16 bytes of both are loaded before they are stored.
        runSteps<V::kBytes>(job.image1 + offset, job.image2 + offset, w, n * Bpp, [&](uint8_t* d, const uint8_t* s, const uint8_t* weight) {
            store(d, step<Bpp, S>(V::load(d), V::load(s), V::load(weight), multiplier));
        });
    }
}

template <bool Rgb2>
void run(const FoldsJob& job) {
    withForm(job.m1, [&](auto scale) {
        constexpr Scale S = decltype(scale)::value;
        job.bpp == 4 ? loop<4, Rgb2, S>(job) : loop<3, Rgb2, S>(job);
    });
}

}  // namespace

void foldsRgb1Sse2(const FoldsJob& job) { run<false>(job); }
void foldsRgb2Sse2(const FoldsJob& job) { run<true>(job); }

}  // namespace vek
