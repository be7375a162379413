// AVX2 building blocks for the effects' fast paths: eight pixels as eight
// 32-bit lanes (blue, green, red, fourth byte), loaded from and stored to
// 3- or 4-byte pixels without touching a byte outside the eight pixels, and
// the byte mix in 16-bit lanes. Include from *_avx2.cpp files only.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace vek::avx2 {

// Eight 4-byte pixels.
inline __m256i load4(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store4(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Eight 3-byte pixels (24 bytes) into lanes with a zero fourth byte. The high
// half is loaded from byte 8, so exactly bytes 0..23 are read.
inline __m256i load3(const uint8_t* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(v, spread);
}

// Eight lanes back into 24 bytes; writes bytes 0..23 only.
inline void store3(uint8_t* p, __m256i v) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
}

template <uint32_t Bpp>
inline __m256i loadPixels(const uint8_t* p) {
    if constexpr (Bpp == 4) return load4(p);
    else return load3(p);
}

template <uint32_t Bpp>
inline void storePixels(uint8_t* p, __m256i v) {
    if constexpr (Bpp == 4) store4(p, v);
    else store3(p, v);
}

// Blue + green + red of each pixel, as 32-bit lanes.
inline __m256i colourSum(__m256i px) {
    const __m256i sum16 = _mm256_maddubs_epi16(px, _mm256_set1_epi32(0x00010101));
    return _mm256_madd_epi16(sum16, _mm256_set1_epi16(1));
}

// A weight 0..255 in the low byte of each lane, copied into the three colour
// bytes; the fourth byte gets 0.
inline __m256i spreadWeight(__m256i w) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,  //
                                            0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
    return _mm256_shuffle_epi8(w, spread);
}

// d + floor((t - d) w / 256) in 16-bit lanes holding bytes, as
// (256 d + (t - d) w) >> 8: the numerator lies in 0..65280, so it is exact in
// unsigned 16-bit lanes even though (t - d) w wraps there.
inline __m256i mix16(__m256i d, __m256i t, __m256i w) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(d, 8), _mm256_mullo_epi16(_mm256_sub_epi16(t, d), w)), 8);
}

// Bytes into 16-bit lanes (low and high halves of each 128-bit lane) and back.
inline __m256i lo16(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline __m256i hi16(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
inline __m256i pack16(__m256i lo, __m256i hi) { return _mm256_packus_epi16(lo, hi); }

}  // namespace vek::avx2
