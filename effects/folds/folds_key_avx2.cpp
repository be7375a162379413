// AVX2 form of the fold keys, eight pixels per step, for 4-byte and 3-byte
// pixels; the last pixels (fewer than eight) go through the scalar form.
// Gives the same bytes as foldsRgb1Scalar / foldsRgb2Scalar.
//
// The fold index is computed in 32-bit lanes and the fold table is read with a
// gather (one per pixel for RGB1, one per channel for RGB2). The scaled
// channel and the mix run in 16-bit lanes holding bytes:
//   m1 >= 0: v = (A m1) >> 8, with A m1 <= 65280;
//   m1 <  0: v = 255 - ceil(A |m1| / 256) = 255 - ((A |m1| + 255) >> 8),
//            except v = 0 where A |m1| = 0.
#include "folds_key.h"
#include "framework/pixels_avx2.h"

namespace vek {

namespace {

using namespace avx2;

template <bool NegativeM1>
inline __m256i scale16(__m256i a, __m256i m1abs) {
    const __m256i p = _mm256_mullo_epi16(a, m1abs);
    if constexpr (!NegativeM1) {
        return _mm256_srli_epi16(p, 8);
    } else {
        const __m256i up = _mm256_srli_epi16(_mm256_add_epi16(p, _mm256_set1_epi16(255)), 8);
        const __m256i v = _mm256_sub_epi16(_mm256_set1_epi16(255), up);
        return _mm256_andnot_si256(_mm256_cmpeq_epi16(p, _mm256_setzero_si256()), v);
    }
}

// fold index per lane: (key mB) >> 8, plus `wrap` where negative.
inline __m256i foldIndex8(__m256i key, __m256i mB, __m256i wrap) {
    const __m256i j = _mm256_srai_epi32(_mm256_mullo_epi32(key, mB), 8);
    return _mm256_add_epi32(j, _mm256_and_si256(_mm256_srai_epi32(j, 31), wrap));
}

struct Consts {
    __m256i mB, m1abs, wrap;
    const int32_t* fold[3];
};

// The weights of eight pixels, one in each colour byte, 0 in the fourth byte.
template <bool Rgb2>
inline __m256i weights(__m256i k, const Consts& c) {
    if constexpr (!Rgb2) {
        const __m256i s = _mm256_srli_epi32(colourSum(k), 1);
        return spreadWeight(_mm256_i32gather_epi32(c.fold[0], foldIndex8(s, c.mB, c.wrap), 4));
    } else {
        const __m256i byteMask = _mm256_set1_epi32(0xFF);
        __m256i w = _mm256_setzero_si256();
        for (int ch = 0; ch < 3; ++ch) {
            const __m256i kc = _mm256_and_si256(_mm256_srli_epi32(k, 8 * ch), byteMask);
            const __m256i t = _mm256_i32gather_epi32(c.fold[ch], foldIndex8(kc, c.mB, c.wrap), 4);
            w = _mm256_or_si256(w, _mm256_slli_epi32(t, 8 * ch));
        }
        return w;
    }
}

template <uint32_t Bpp, bool Rgb2, bool NegativeM1>
void loop(const FoldsJob& job, const Consts& c) {
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    const size_t steps = job.pixels / 8;
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (size_t i = 0; i < steps; ++i, d += 8 * Bpp, s += 8 * Bpp, k += 8 * Bpp) {
        // Everything of the step is loaded before the store: image 1 may be the key or image 2.
        const __m256i vk = loadPixels<Bpp>(k);
        const __m256i vs = loadPixels<Bpp>(s);
        const __m256i vd = loadPixels<Bpp>(d);
        const __m256i w = weights<Rgb2>(vk, c);
        const __m256i rLo = mix16(scale16<NegativeM1>(lo16(vd), c.m1abs), lo16(vs), lo16(w));
        const __m256i rHi = mix16(scale16<NegativeM1>(hi16(vd), c.m1abs), hi16(vs), hi16(w));
        __m256i r = pack16(rLo, rHi);
        if constexpr (Bpp == 4) r = _mm256_blendv_epi8(r, vd, alpha);  // alpha stays as it was
        storePixels<Bpp>(d, r);
    }
    const size_t done = steps * 8;
    if (done < job.pixels) {
        const FoldsJob rest = subJob(job, done, job.pixels - done);
        Rgb2 ? foldsRgb2Scalar(rest) : foldsRgb1Scalar(rest);
    }
}

template <bool Rgb2>
void run(const FoldsJob& job) {
    Consts c;
    c.mB = _mm256_set1_epi32(job.mB);
    c.m1abs = _mm256_set1_epi16(static_cast<int16_t>(job.m1 < 0 ? -job.m1 : job.m1));
    c.wrap = _mm256_set1_epi32(Rgb2 ? 255 : kWave1Size);
    for (int ch = 0; ch < 3; ++ch) c.fold[ch] = job.fold[ch];
    const bool negative = job.m1 < 0;
    if (job.bpp == 4)
        negative ? loop<4, Rgb2, true>(job, c) : loop<4, Rgb2, false>(job, c);
    else
        negative ? loop<3, Rgb2, true>(job, c) : loop<3, Rgb2, false>(job, c);
}

}  // namespace

void foldsRgb1Avx2(const FoldsJob& job) { run<false>(job); }
void foldsRgb2Avx2(const FoldsJob& job) { run<true>(job); }

}  // namespace vek
