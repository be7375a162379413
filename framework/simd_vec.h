// Integer byte vectors for the fast paths, so that a kernel is written once as
// a template over the vector type: V128 (SSE2, every x86-64 processor) and
// V256 (AVX2, only in translation units compiled with -mavx2). Also an exact
// division of 16-bit lanes by a per-frame constant, with its scalar form.
//
// Everything with vector code has internal linkage: the same template compiled
// with and without -mavx2 must never be merged into one copy by the linker.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vek {

// floor(n / d) for every 16-bit n, d fixed in 1..65535, without a division:
// t = (n m) >> 16, q = (t + ((n - t) >> shift1)) >> shift2 (the round-up
// method with l = ceil(log2 d) and m = floor(2^16 (2^l - d) / d) + 1).
struct WordDivisor {
    uint16_t multiplier;
    int shift1;
    int shift2;

    explicit WordDivisor(uint32_t d) {
        int l = 0;
        while ((uint32_t(1) << l) < d) ++l;
        multiplier = static_cast<uint16_t>(((uint64_t(1) << 16) * ((uint64_t(1) << l) - d)) / d + 1);
        shift1 = l > 0 ? 1 : 0;
        shift2 = l > 0 ? l - 1 : 0;
    }
    uint16_t divide(uint16_t n) const {
        const uint32_t t = (uint32_t(n) * multiplier) >> 16;
        return static_cast<uint16_t>((t + ((n - t) >> shift1)) >> shift2);
    }
};

namespace {

// The x86 types exist where the compiler targets x86; the templates below
// them are only instantiated for a type that exists.
#if defined(__SSE2__)
struct V128 {
    static constexpr size_t kBytes = 16;
    __m128i v;

    static V128 load(const uint8_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
    static V128 splat8(uint8_t x) { return {_mm_set1_epi8(static_cast<char>(x))}; }
    static V128 splat16(uint16_t x) { return {_mm_set1_epi16(static_cast<short>(x))}; }
    static V128 splat32(uint32_t x) { return {_mm_set1_epi32(static_cast<int>(x))}; }
    static V128 zero() { return {_mm_setzero_si128()}; }
};

inline void store(uint8_t* p, V128 a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }
inline V128 operator&(V128 a, V128 b) { return {_mm_and_si128(a.v, b.v)}; }
inline V128 operator|(V128 a, V128 b) { return {_mm_or_si128(a.v, b.v)}; }
inline V128 operator^(V128 a, V128 b) { return {_mm_xor_si128(a.v, b.v)}; }
inline V128 operator~(V128 a) { return {_mm_xor_si128(a.v, _mm_set1_epi32(-1))}; }
inline V128 add16(V128 a, V128 b) { return {_mm_add_epi16(a.v, b.v)}; }
inline V128 sub16(V128 a, V128 b) { return {_mm_sub_epi16(a.v, b.v)}; }
inline V128 mullo16(V128 a, V128 b) { return {_mm_mullo_epi16(a.v, b.v)}; }
inline V128 mulhiU16(V128 a, V128 b) { return {_mm_mulhi_epu16(a.v, b.v)}; }
inline V128 maxI16(V128 a, V128 b) { return {_mm_max_epi16(a.v, b.v)}; }
inline V128 minI16(V128 a, V128 b) { return {_mm_min_epi16(a.v, b.v)}; }
template <int N> inline V128 slli16(V128 a) { return {_mm_slli_epi16(a.v, N)}; }
template <int N> inline V128 srli16(V128 a) { return {_mm_srli_epi16(a.v, N)}; }
inline V128 srl16(V128 a, __m128i count) { return {_mm_srl_epi16(a.v, count)}; }
inline V128 subsU8(V128 a, V128 b) { return {_mm_subs_epu8(a.v, b.v)}; }
inline V128 subsU16(V128 a, V128 b) { return {_mm_subs_epu16(a.v, b.v)}; }
inline V128 minU8(V128 a, V128 b) { return {_mm_min_epu8(a.v, b.v)}; }
inline V128 maxU8(V128 a, V128 b) { return {_mm_max_epu8(a.v, b.v)}; }
inline V128 cmpeq8(V128 a, V128 b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
template <int N> inline V128 srai32(V128 a) { return {_mm_srai_epi32(a.v, N)}; }

// floor(n / d) of unsigned 16-bit lanes n by lanes d (1..65535), saturated to
// 32767. Exact: both are integers below 2^24, so the rounded float quotient
// never reaches the next integer above a non-integral n / d.
inline V128 divideWords(V128 n, V128 d) {
    const __m128i z = _mm_setzero_si128();
    const __m128 nLo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(n.v, z)), nHi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(n.v, z));
    const __m128 dLo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(d.v, z)), dHi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(d.v, z));
    return {_mm_packs_epi32(_mm_cvttps_epi32(_mm_div_ps(nLo, dLo)), _mm_cvttps_epi32(_mm_div_ps(nHi, dHi)))};
}

// floor(n / d) of 32-bit lanes, n in 0..2^24 - 1 and d in 1..2^24 - 1: exact,
// as in divideWords.
inline V128 divideDwords(V128 n, V128 d) {
    return {_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n.v), _mm_cvtepi32_ps(d.v)))};
}

// Interleaving, packing and 32-bit shifts (the alpha-plane effects and the
// composite). Within each 128-bit lane, as their AVX2 counterparts.
inline V128 unpackLo8(V128 a, V128 b) { return {_mm_unpacklo_epi8(a.v, b.v)}; }
inline V128 unpackHi8(V128 a, V128 b) { return {_mm_unpackhi_epi8(a.v, b.v)}; }
inline V128 unpackLo16(V128 a, V128 b) { return {_mm_unpacklo_epi16(a.v, b.v)}; }
inline V128 unpackHi16(V128 a, V128 b) { return {_mm_unpackhi_epi16(a.v, b.v)}; }
inline V128 unpackLo32(V128 a, V128 b) { return {_mm_unpacklo_epi32(a.v, b.v)}; }
inline V128 unpackHi32(V128 a, V128 b) { return {_mm_unpackhi_epi32(a.v, b.v)}; }
inline V128 unpackLo64(V128 a, V128 b) { return {_mm_unpacklo_epi64(a.v, b.v)}; }
inline V128 unpackHi64(V128 a, V128 b) { return {_mm_unpackhi_epi64(a.v, b.v)}; }
// Signed 16-bit lanes to unsigned bytes with saturation: a's, then b's.
inline V128 packUs16(V128 a, V128 b) { return {_mm_packus_epi16(a.v, b.v)}; }
// Signed 32-bit lanes to signed 16-bit lanes with saturation: a's, then b's.
inline V128 packs32(V128 a, V128 b) { return {_mm_packs_epi32(a.v, b.v)}; }
template <int N> inline V128 slli32(V128 a) { return {_mm_slli_epi32(a.v, N)}; }
template <int N> inline V128 srli32(V128 a) { return {_mm_srli_epi32(a.v, N)}; }
// Every 16-bit lane of a group of four takes the group's fourth lane.
inline V128 spreadLane3(V128 a) { return {_mm_shufflehi_epi16(_mm_shufflelo_epi16(a.v, 0xFF), 0xFF)}; }

#ifdef __AVX2__
struct V256 {
    static constexpr size_t kBytes = 32;
    __m256i v;

    static V256 load(const uint8_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
    static V256 splat8(uint8_t x) { return {_mm256_set1_epi8(static_cast<char>(x))}; }
    static V256 splat16(uint16_t x) { return {_mm256_set1_epi16(static_cast<short>(x))}; }
    static V256 splat32(uint32_t x) { return {_mm256_set1_epi32(static_cast<int>(x))}; }
    static V256 zero() { return {_mm256_setzero_si256()}; }
};

inline void store(uint8_t* p, V256 a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v); }
inline V256 operator&(V256 a, V256 b) { return {_mm256_and_si256(a.v, b.v)}; }
inline V256 operator|(V256 a, V256 b) { return {_mm256_or_si256(a.v, b.v)}; }
inline V256 operator^(V256 a, V256 b) { return {_mm256_xor_si256(a.v, b.v)}; }
inline V256 operator~(V256 a) { return {_mm256_xor_si256(a.v, _mm256_set1_epi32(-1))}; }
inline V256 add16(V256 a, V256 b) { return {_mm256_add_epi16(a.v, b.v)}; }
inline V256 sub16(V256 a, V256 b) { return {_mm256_sub_epi16(a.v, b.v)}; }
inline V256 mullo16(V256 a, V256 b) { return {_mm256_mullo_epi16(a.v, b.v)}; }
inline V256 mulhiU16(V256 a, V256 b) { return {_mm256_mulhi_epu16(a.v, b.v)}; }
inline V256 maxI16(V256 a, V256 b) { return {_mm256_max_epi16(a.v, b.v)}; }
inline V256 minI16(V256 a, V256 b) { return {_mm256_min_epi16(a.v, b.v)}; }
template <int N> inline V256 slli16(V256 a) { return {_mm256_slli_epi16(a.v, N)}; }
template <int N> inline V256 srli16(V256 a) { return {_mm256_srli_epi16(a.v, N)}; }
inline V256 srl16(V256 a, __m128i count) { return {_mm256_srl_epi16(a.v, count)}; }
inline V256 subsU8(V256 a, V256 b) { return {_mm256_subs_epu8(a.v, b.v)}; }
inline V256 subsU16(V256 a, V256 b) { return {_mm256_subs_epu16(a.v, b.v)}; }
inline V256 minU8(V256 a, V256 b) { return {_mm256_min_epu8(a.v, b.v)}; }
inline V256 maxU8(V256 a, V256 b) { return {_mm256_max_epu8(a.v, b.v)}; }
inline V256 cmpeq8(V256 a, V256 b) { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
template <int N> inline V256 srai32(V256 a) { return {_mm256_srai_epi32(a.v, N)}; }

// As divideWords of V128; the unpacks and the pack work within 128-bit lanes
// alike, so every quotient returns to its own lane.
inline V256 divideWords(V256 n, V256 d) {
    const __m256i z = _mm256_setzero_si256();
    const __m256 nLo = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(n.v, z)), nHi = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(n.v, z));
    const __m256 dLo = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(d.v, z)), dHi = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(d.v, z));
    return {_mm256_packs_epi32(_mm256_cvttps_epi32(_mm256_div_ps(nLo, dLo)), _mm256_cvttps_epi32(_mm256_div_ps(nHi, dHi)))};
}

inline V256 divideDwords(V256 n, V256 d) {
    return {_mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n.v), _mm256_cvtepi32_ps(d.v)))};
}

inline V256 unpackLo8(V256 a, V256 b) { return {_mm256_unpacklo_epi8(a.v, b.v)}; }
inline V256 unpackHi8(V256 a, V256 b) { return {_mm256_unpackhi_epi8(a.v, b.v)}; }
inline V256 packUs16(V256 a, V256 b) { return {_mm256_packus_epi16(a.v, b.v)}; }
template <int N> inline V256 slli32(V256 a) { return {_mm256_slli_epi32(a.v, N)}; }
template <int N> inline V256 srli32(V256 a) { return {_mm256_srli_epi32(a.v, N)}; }
inline V256 spreadLane3(V256 a) { return {_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a.v, 0xFF), 0xFF)}; }
#endif  // __AVX2__

// One weight byte per 4-byte pixel, spread over the pixel's four bytes:
// V::kBytes / 4 bytes from w.
inline V128 spreadPixelBytes(V128, const uint8_t* w) {
    int32_t four;
    std::memcpy(&four, w, 4);
    const __m128i x = _mm_cvtsi32_si128(four);
    const __m128i pairs = _mm_unpacklo_epi8(x, x);
    return {_mm_unpacklo_epi16(pairs, pairs)};
}
#ifdef __AVX2__
inline V256 spreadPixelBytes(V256, const uint8_t* w) {
    int64_t eight;
    std::memcpy(&eight, w, 8);
    const __m256i lanes = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
    return {_mm256_mullo_epi32(lanes, _mm256_set1_epi32(0x01010101))};
}
#endif  // __AVX2__
#endif  // __SSE2__

// A vector of the repeating byte pattern p[0..period-1], starting at phase
// `phase` of the pattern.
template <class V>
inline V patternVector(const uint8_t* p, size_t period, size_t phase) {
    uint8_t bytes[V::kBytes];
    for (size_t i = 0; i < V::kBytes; ++i) bytes[i] = p[(phase + i) % period];
    return V::load(bytes);
}

#if defined(__SSE2__)
// WordDivisor on every 16-bit lane.
template <class V>
struct WordDivisorLanes {
    V multiplier;
    __m128i shift1, shift2;
    explicit WordDivisorLanes(const WordDivisor& d)
        : multiplier(V::splat16(d.multiplier)), shift1(_mm_cvtsi32_si128(d.shift1)), shift2(_mm_cvtsi32_si128(d.shift2)) {}
    V divide(V n) const {
        const V t = mulhiU16(n, multiplier);
        return srl16(add16(t, srl16(sub16(n, t), shift1)), shift2);
    }
};
#endif

// Bytes d moved toward t, d + floor((t - d) a / 256) per byte, with the
// weights of the even bytes in the 16-bit lanes of aEven and those of the odd
// bytes in aOdd (0..255 each). Computed as (256 d + (t - d) a) >> 8, whose
// numerator lies in 0..65280, so it is exact in unsigned 16-bit lanes even
// though (t - d) a wraps there.
template <class V>
inline V mixWords(V d, V t, V aEven, V aOdd) {
    const V low = V::splat16(0x00FF), high = V::splat16(0xFF00);
    const V rEven = add16(slli16<8>(d), mullo16(sub16(t & low, d & low), aEven));
    const V rOdd = add16(d & high, mullo16(sub16(srli16<8>(t), srli16<8>(d)), aOdd));
    return srli16<8>(rEven) | (rOdd & high);
}

// As mixWords with one weight byte per byte of d.
template <class V>
inline V mixBytes(V d, V t, V w) {
    return mixWords(d, t, w & V::splat16(0x00FF), srli16<8>(w));
}

// round(t / 255) of every unsigned 16-bit lane t in 0..65152 (any x * a or
// x * a + y * (255 - a) of bytes), as
// divRound255 of framework/pixel_ops.h: ((t + 128) + ((t + 128) >> 8)) >> 8.
template <class V>
inline V divRound255Words(V t) {
    const V u = add16(t, V::splat16(128));
    return srli16<8>(add16(u, srli16<8>(u)));
}

// Runs step(d, s, k) over `bytes` bytes of image 1, image 2 and the key in
// steps of StepBytes. The last bytes go through local copies, so nothing past
// the frame is touched; all three are copied before the result is written back.
template <size_t StepBytes, class Step>
inline void runSteps(uint8_t* d, const uint8_t* s, const uint8_t* k, size_t bytes, const Step& step) {
    for (; bytes >= StepBytes; bytes -= StepBytes, d += StepBytes, s += StepBytes, k += StepBytes) step(d, s, k);
    if (bytes == 0) return;
    uint8_t td[StepBytes] = {}, ts[StepBytes] = {}, tk[StepBytes] = {};
    std::memcpy(tk, k, bytes);
    std::memcpy(ts, s, bytes);
    std::memcpy(td, d, bytes);
    step(td, ts, tk);
    std::memcpy(d, td, bytes);
}

}  // namespace
}  // namespace vek
