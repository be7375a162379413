// AVX2 form of the luma key, eight pixels per step, for 4-byte and 3-byte
// pixels. Gives the same bytes as lumaKeyScalar.
//
// Each step works on eight pixels held as eight 32-bit lanes (blue, green,
// red, fourth byte). The weight of a pixel comes from a gather into a table
// whose entries already hold the weight in the three colour bytes and 0 in
// the fourth, so one 16-bit multiply mixes all bytes at once and the fourth
// byte (alpha) comes back as it was. The mix uses
//   d + floor((t - d) w / 256) = (256 d + (t - d) w) >> 8,
// whose numerator lies in 0..65280, so it is exact in unsigned 16-bit lanes
// even though (t - d) w wraps there.
#include <immintrin.h>

#include <cstring>

#include "luma_key.h"

namespace vek {

namespace {

// The weight of every key luma, spread over the three colour bytes.
struct SpreadWeights {
    alignas(32) int32_t w[192];
    explicit SpreadWeights(const uint8_t* weights) {
        for (int i = 0; i < 192; ++i) w[i] = static_cast<int32_t>(weights[i] * 0x010101u);
    }
};

// The mixed bytes of eight 4-byte pixels: d toward s (or 255 - s), by the
// weight of k's luma.
template <bool Inverse>
inline __m256i mixBlock(__m256i d, __m256i s, __m256i k, const int32_t* table) {
    // blue + green + red per pixel: byte pairs into 16 bits, then 16-bit pairs into 32 bits.
    const __m256i sum16 = _mm256_maddubs_epi16(k, _mm256_set1_epi32(0x00010101));
    const __m256i sum = _mm256_madd_epi16(sum16, _mm256_set1_epi16(1));
    const __m256i w = _mm256_i32gather_epi32(table, _mm256_srli_epi32(sum, 2), 4);
    // The fourth byte of t is never used: its weight is 0.
    const __m256i t = Inverse ? _mm256_xor_si256(s, _mm256_set1_epi8(-1)) : s;

    const __m256i zero = _mm256_setzero_si256();
    const __m256i dLo = _mm256_unpacklo_epi8(d, zero), dHi = _mm256_unpackhi_epi8(d, zero);
    const __m256i tLo = _mm256_unpacklo_epi8(t, zero), tHi = _mm256_unpackhi_epi8(t, zero);
    const __m256i wLo = _mm256_unpacklo_epi8(w, zero), wHi = _mm256_unpackhi_epi8(w, zero);
    // 256 d is d unpacked into the high byte.
    const __m256i rLo = _mm256_add_epi16(_mm256_unpacklo_epi8(zero, d), _mm256_mullo_epi16(_mm256_sub_epi16(tLo, dLo), wLo));
    const __m256i rHi = _mm256_add_epi16(_mm256_unpackhi_epi8(zero, d), _mm256_mullo_epi16(_mm256_sub_epi16(tHi, dHi), wHi));
    return _mm256_packus_epi16(_mm256_srli_epi16(rLo, 8), _mm256_srli_epi16(rHi, 8));
}

// ---- 4-byte pixels --------------------------------------------------------

template <bool Inverse>
inline void step4(uint8_t* d, const uint8_t* s, const uint8_t* k, const int32_t* table) {
    // Everything of the step is loaded before the store: d may be s or k.
    const __m256i vk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k));
    const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), mixBlock<Inverse>(vd, vs, vk, table));
}

template <bool Inverse>
void loop4(const LumaKeyJob& job, const int32_t* table) {
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    size_t n = job.pixels;
    for (; n >= 8; n -= 8, d += 32, s += 32, k += 32) step4<Inverse>(d, s, k, table);
    if (n == 0) return;
    // The last pixels go through local copies, so nothing past the frame is touched.
    alignas(32) uint8_t td[32] = {}, ts[32] = {}, tk[32] = {};
    const size_t bytes = n * 4;
    std::memcpy(tk, k, bytes);
    std::memcpy(ts, s, bytes);
    std::memcpy(td, d, bytes);
    step4<Inverse>(td, ts, tk, table);
    std::memcpy(d, td, bytes);
}

// ---- 3-byte pixels --------------------------------------------------------

// 24 bytes (eight 3-byte pixels) into eight 32-bit lanes with a zero fourth
// byte. The high half is loaded from byte 8, so bytes 0..23 are read exactly.
inline __m256i load3(const uint8_t* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(v, spread);
}

// Eight 32-bit lanes back into 24 bytes; writes bytes 0..23 only.
inline void store3(uint8_t* p, __m256i v) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
}

template <bool Inverse>
inline void step3(uint8_t* d, const uint8_t* s, const uint8_t* k, const int32_t* table) {
    const __m256i vk = load3(k);
    const __m256i vs = load3(s);
    const __m256i vd = load3(d);
    store3(d, mixBlock<Inverse>(vd, vs, vk, table));
}

template <bool Inverse>
void loop3(const LumaKeyJob& job, const int32_t* table) {
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    size_t n = job.pixels;
    for (; n >= 8; n -= 8, d += 24, s += 24, k += 24) step3<Inverse>(d, s, k, table);
    if (n == 0) return;
    uint8_t td[24] = {}, ts[24] = {}, tk[24] = {};
    const size_t bytes = n * 3;
    std::memcpy(tk, k, bytes);
    std::memcpy(ts, s, bytes);
    std::memcpy(td, d, bytes);
    step3<Inverse>(td, ts, tk, table);
    std::memcpy(d, td, bytes);
}

}  // namespace

void lumaKeyAvx2(const LumaKeyJob& job) {
    if (job.pixels == 0) return;
    const SpreadWeights table(job.weights);
    if (job.bpp == 4)
        job.inverse ? loop4<true>(job, table.w) : loop4<false>(job, table.w);
    else
        job.inverse ? loop3<true>(job, table.w) : loop3<false>(job, table.w);
}

}  // namespace vek
