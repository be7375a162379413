// SSE2 form of the fold keys, for processors without AVX2. The weights of up
// to 64 pixels at a time are looked up one by one into a byte per colour byte
// (0 for the fourth byte: SSE2 has no gather and no byte shuffle); the scaled
// channel and the mix then run on 16 bytes at a time, with the arithmetic of
// the AVX2 form (see folds_key_avx2.cpp), and the fourth bytes of 4-byte
// pixels are put back as they were. Gives the same bytes as the scalar forms.
#include <emmintrin.h>

#include <cstring>

#include "folds_key.h"

namespace vek {

namespace {

constexpr size_t kChunk = 64;  // pixels whose weights are looked up at a time

inline __m128i lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// v and 256 v of one half (lo or hi) of 16 bytes of image 1.
template <Scale S, bool Hi>
inline void scaleHalf(__m128i d, __m128i vBytes, __m128i m1abs, __m128i& v, __m128i& v256) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (S == Scale::Identity || S == Scale::Invert) {
        v = Hi ? _mm_unpackhi_epi8(vBytes, zero) : _mm_unpacklo_epi8(vBytes, zero);
        v256 = Hi ? _mm_unpackhi_epi8(zero, vBytes) : _mm_unpacklo_epi8(zero, vBytes);
    } else if constexpr (S == Scale::Positive) {
        v = _mm_mulhi_epu16(Hi ? _mm_unpackhi_epi8(zero, d) : _mm_unpacklo_epi8(zero, d), m1abs);
        v256 = _mm_slli_epi16(v, 8);
    } else {
        const __m128i p = _mm_mullo_epi16(Hi ? hi16(d) : lo16(d), m1abs);
        v = _mm_andnot_si128(_mm_cmpeq_epi16(p, zero), _mm_srli_epi16(_mm_sub_epi16(_mm_set1_epi16(-256), p), 8));
        v256 = _mm_slli_epi16(v, 8);
    }
}

template <Scale S>
inline __m128i foldMix(__m128i d, __m128i s, __m128i w, __m128i m1abs) {
    __m128i vBytes = d;
    if constexpr (S == Scale::Invert)
        vBytes = _mm_andnot_si128(_mm_cmpeq_epi8(d, _mm_setzero_si128()), _mm_xor_si128(d, _mm_set1_epi8(-1)));
    __m128i vLo, v256Lo, vHi, v256Hi;
    scaleHalf<S, false>(d, vBytes, m1abs, vLo, v256Lo);
    scaleHalf<S, true>(d, vBytes, m1abs, vHi, v256Hi);
    const __m128i rLo = _mm_add_epi16(v256Lo, _mm_mullo_epi16(_mm_sub_epi16(lo16(s), vLo), lo16(w)));
    const __m128i rHi = _mm_add_epi16(v256Hi, _mm_mullo_epi16(_mm_sub_epi16(hi16(s), vHi), hi16(w)));
    return _mm_packus_epi16(_mm_srli_epi16(rLo, 8), _mm_srli_epi16(rHi, 8));
}

// 16 bytes of image 1 from those of image 2 and their weights; the fourth
// bytes of 4-byte pixels (a 16-byte step starts at a pixel) stay as they were.
template <uint32_t Bpp, Scale S>
inline __m128i step(__m128i d, __m128i s, __m128i w, __m128i m1abs) {
    const __m128i r = foldMix<S>(d, s, w, m1abs);
    if constexpr (Bpp == 4) {
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        return _mm_or_si128(_mm_andnot_si128(alpha, r), _mm_and_si128(alpha, d));
    }
    return r;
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
    const __m128i m1abs = _mm_set1_epi16(static_cast<int16_t>(job.m1 < 0 ? -job.m1 : job.m1));
    uint8_t w[kChunk * Bpp];
    for (size_t first = 0; first < job.pixels; first += kChunk) {
        const size_t n = job.pixels - first < kChunk ? job.pixels - first : kChunk;
        const size_t offset = first * Bpp;
        uint8_t* d = job.image1 + offset;
        const uint8_t* s = job.image2 + offset;
        // The chunk's keys are all read before its first store: the key may be image 1.
        weights<Bpp, Rgb2>(job, job.key + offset, n, w);
        size_t bytes = n * Bpp, i = 0;
        // Image 2 may be image 1: each 16 bytes of both are loaded before they are stored.
        for (; i + 16 <= bytes; i += 16) {
            const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i vw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), step<Bpp, S>(vd, vs, vw, m1abs));
        }
        if (i == bytes) continue;
        // The last bytes through local copies, so nothing past the frame is touched.
        const size_t rest = bytes - i;
        alignas(16) uint8_t td[16] = {}, ts[16] = {}, tw[16] = {};
        std::memcpy(ts, s + i, rest);
        std::memcpy(td, d + i, rest);
        std::memcpy(tw, w + i, rest);
        const __m128i r = step<Bpp, S>(_mm_load_si128(reinterpret_cast<const __m128i*>(td)),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(ts)),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(tw)), m1abs);
        _mm_store_si128(reinterpret_cast<__m128i*>(td), r);
        std::memcpy(d + i, td, rest);
    }
}

template <bool Rgb2>
void run(const FoldsJob& job) {
    withForm(job.m1, [&](auto scale) { job.bpp == 4 ? loop<4, Rgb2, scale>(job) : loop<3, Rgb2, scale>(job); });
}

}  // namespace

void foldsRgb1Sse2(const FoldsJob& job) { run<false>(job); }
void foldsRgb2Sse2(const FoldsJob& job) { run<true>(job); }

}  // namespace vek
