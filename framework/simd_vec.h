// SPDX-License-Identifier: MIT
// The vector vocabulary of the fast paths: integer byte vectors, so that a
// kernel is written once as a template over the vector type, V128 (SSE2,
// every x86-64 processor), V256 (AVX2, only in translation units compiled
// with -mavx2) and V512 (AVX-512 BW/VL/VBMI, only in units compiled for it); and what the effects share on them: loads and stores of 3- and
// 4-byte pixels, the colour sum, the byte mix, byte-table lookups, the end of
// a row through local copies, and an exact division of 16-bit lanes by a
// per-frame constant, with its scalar form.
//
// Everything with vector code has internal linkage: the same template compiled
// with and without -mavx2 (or the AVX-512 flags) must never be merged into one copy by the linker.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// floor(n / d) for 16-bit n up to a bound N, as one high multiply and a
// shift: q = (n m) >> (16 + shift) with m = ceil(2^(16 + shift) / d), the
// smallest shift for which m fits 16 bits and (m d - 2^(16 + shift)) N stays
// below 2^(16 + shift), which makes it exact for every n <= N. valid is false
// when no shift does (never for d <= 128 and N <= 256 d).
struct WordReciprocal {
    uint16_t multiplier = 0;
    int shift = 0;
    bool valid = false;

    WordReciprocal(uint32_t d, uint32_t bound) {
        for (int s = 0; s < 16 && !valid; ++s) {
            const uint64_t k = uint64_t(1) << (16 + s), m = (k + d - 1) / d;
            if (m > 0xFFFF || (m * d - k) * bound >= k) continue;
            multiplier = static_cast<uint16_t>(m);
            shift = s;
            valid = true;
        }
    }
    uint16_t divide(uint16_t n) const { return static_cast<uint16_t>(((uint32_t(n) * multiplier) >> 16) >> shift); }
};

namespace {

// ---- The vector types ---------------------------------------------------
//
// Each type wraps one register and gives the same operations under the same
// names, so that a kernel written over V compiles for every type; a new width
// (another instruction set) is one more type with these operations. A few
// operations exist only where the instruction set has them in one
// instruction (byte shuffles and byte selects: V256 and V512, not SSE2's
// V128; 64- and 128-entry byte lookups: V512 with VBMI); a kernel that needs
// them chooses its step by hasByteShuffle / hasByteLookup128 (at the end), or
// by `if constexpr (requires ...)` on the operations the step uses.

// The x86 types exist where the compiler targets x86; the templates below
// them are only instantiated for a type that exists.
#if defined(__SSE2__)
struct V128 {
    static constexpr size_t kBytes = 16;
    __m128i v;

    static V128 load(const uint8_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
    static V128 load(const uint16_t* p) { return load(reinterpret_cast<const uint8_t*>(p)); }
    static V128 splat8(uint8_t x) { return {_mm_set1_epi8(static_cast<char>(x))}; }
    static V128 splat16(uint16_t x) { return {_mm_set1_epi16(static_cast<short>(x))}; }
    static V128 splat32(uint32_t x) { return {_mm_set1_epi32(static_cast<int>(x))}; }
    static V128 zero() { return {_mm_setzero_si128()}; }
    // Four 3-byte pixels (12 bytes) into 32-bit lanes with a zero fourth byte;
    // reads bytes 0..11 only. SSE2 has no byte shuffle: each 64-bit half
    // takes two pixels (bytes 0..7, and bytes 6..11 moved down), and the
    // second pixel of a half is shifted up by one byte.
    static V128 load3(const uint8_t* p) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_srli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4)), 2);
        const __m128i c = _mm_unpacklo_epi64(a, b);
        return {_mm_or_si128(_mm_and_si128(c, _mm_set1_epi64x(0xFFFFFF)),
                             _mm_and_si128(_mm_slli_epi64(c, 8), _mm_set1_epi64x(0x00FFFFFF00000000ll)))};
    }
};

inline void store(uint8_t* p, V128 a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }
inline void store(uint16_t* p, V128 a) { store(reinterpret_cast<uint8_t*>(p), a); }
inline V128 operator&(V128 a, V128 b) { return {_mm_and_si128(a.v, b.v)}; }
inline V128 operator|(V128 a, V128 b) { return {_mm_or_si128(a.v, b.v)}; }
inline V128 operator^(V128 a, V128 b) { return {_mm_xor_si128(a.v, b.v)}; }
inline V128 operator~(V128 a) { return {_mm_xor_si128(a.v, _mm_set1_epi32(-1))}; }
inline V128 andNot(V128 a, V128 b) { return {_mm_andnot_si128(a.v, b.v)}; }  // ~a & b
inline V128 add8(V128 a, V128 b) { return {_mm_add_epi8(a.v, b.v)}; }
inline V128 sub8(V128 a, V128 b) { return {_mm_sub_epi8(a.v, b.v)}; }
inline V128 add16(V128 a, V128 b) { return {_mm_add_epi16(a.v, b.v)}; }
inline V128 sub16(V128 a, V128 b) { return {_mm_sub_epi16(a.v, b.v)}; }
inline V128 add32(V128 a, V128 b) { return {_mm_add_epi32(a.v, b.v)}; }
inline V128 sub32(V128 a, V128 b) { return {_mm_sub_epi32(a.v, b.v)}; }
inline V128 mullo16(V128 a, V128 b) { return {_mm_mullo_epi16(a.v, b.v)}; }
inline V128 mulhiU16(V128 a, V128 b) { return {_mm_mulhi_epu16(a.v, b.v)}; }
inline V128 madd16(V128 a, V128 b) { return {_mm_madd_epi16(a.v, b.v)}; }  // pairs of signed 16-bit products summed into 32 bits
inline V128 maxI16(V128 a, V128 b) { return {_mm_max_epi16(a.v, b.v)}; }
inline V128 minI16(V128 a, V128 b) { return {_mm_min_epi16(a.v, b.v)}; }
template <int N> inline V128 slli16(V128 a) { return {_mm_slli_epi16(a.v, N)}; }
template <int N> inline V128 srli16(V128 a) { return {_mm_srli_epi16(a.v, N)}; }
template <int N> inline V128 slli32(V128 a) { return {_mm_slli_epi32(a.v, N)}; }
template <int N> inline V128 srli32(V128 a) { return {_mm_srli_epi32(a.v, N)}; }
template <int N> inline V128 srai32(V128 a) { return {_mm_srai_epi32(a.v, N)}; }
inline V128 srl16(V128 a, __m128i count) { return {_mm_srl_epi16(a.v, count)}; }
inline V128 addsU8(V128 a, V128 b) { return {_mm_adds_epu8(a.v, b.v)}; }
inline V128 subsU8(V128 a, V128 b) { return {_mm_subs_epu8(a.v, b.v)}; }
inline V128 subsU16(V128 a, V128 b) { return {_mm_subs_epu16(a.v, b.v)}; }
inline V128 minU8(V128 a, V128 b) { return {_mm_min_epu8(a.v, b.v)}; }
inline V128 maxU8(V128 a, V128 b) { return {_mm_max_epu8(a.v, b.v)}; }
inline V128 cmpeq8(V128 a, V128 b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
inline V128 cmpeq16(V128 a, V128 b) { return {_mm_cmpeq_epi16(a.v, b.v)}; }
inline V128 cmpeq32(V128 a, V128 b) { return {_mm_cmpeq_epi32(a.v, b.v)}; }
inline V128 cmpgt8(V128 a, V128 b) { return {_mm_cmpgt_epi8(a.v, b.v)}; }  // signed
inline V128 cmpgt16(V128 a, V128 b) { return {_mm_cmpgt_epi16(a.v, b.v)}; }
inline V128 cmpgt32(V128 a, V128 b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
inline V128 packUs16(V128 a, V128 b) { return {_mm_packus_epi16(a.v, b.v)}; }  // signed 16 to unsigned 8 bits, saturated
inline V128 packs32(V128 a, V128 b) { return {_mm_packs_epi32(a.v, b.v)}; }    // signed 32 to signed 16 bits, saturated
inline V128 unpackLo8(V128 a, V128 b) { return {_mm_unpacklo_epi8(a.v, b.v)}; }
inline V128 unpackHi8(V128 a, V128 b) { return {_mm_unpackhi_epi8(a.v, b.v)}; }
inline V128 unpackLo16(V128 a, V128 b) { return {_mm_unpacklo_epi16(a.v, b.v)}; }
inline V128 unpackHi16(V128 a, V128 b) { return {_mm_unpackhi_epi16(a.v, b.v)}; }
inline V128 unpackLo32(V128 a, V128 b) { return {_mm_unpacklo_epi32(a.v, b.v)}; }
inline V128 unpackHi32(V128 a, V128 b) { return {_mm_unpackhi_epi32(a.v, b.v)}; }
inline V128 unpackLo64(V128 a, V128 b) { return {_mm_unpacklo_epi64(a.v, b.v)}; }
inline V128 unpackHi64(V128 a, V128 b) { return {_mm_unpackhi_epi64(a.v, b.v)}; }
// Every 16-bit lane of a group of four takes the group's fourth lane.
inline V128 spreadLane3(V128 a) { return {_mm_shufflehi_epi16(_mm_shufflelo_epi16(a.v, 0xFF), 0xFF)}; }
// trunc(sqrt(n)) of 32-bit lanes n below 2^24, in single precision: n converts
// exactly, and the rounded root of an integer never reaches the next integer up.
inline V128 sqrtTrunc32(V128 n) { return {_mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(n.v)))}; }

// Per bit: `ifSet` where `mask` is set, else `ifClear`. For masks whose
// bytes are all ones or all zeros (comparison results) it is the same on
// every type, however the type does it.
inline V128 selectLanes(V128 mask, V128 ifSet, V128 ifClear) { return (mask & ifSet) | andNot(mask, ifClear); }

// Four lanes back into 12 bytes, the fourth bytes dropped; writes bytes 0..11 only.
inline void store3(uint8_t* p, V128 a) {
    // Per 64-bit half: its two pixels in bytes 0..5; then the high half's to bytes 6..11.
    const __m128i y = _mm_or_si128(_mm_and_si128(a.v, _mm_set1_epi64x(0xFFFFFF)),
                                   _mm_and_si128(_mm_srli_epi64(a.v, 8), _mm_set1_epi64x(0xFFFFFF000000ll)));
    const __m128i z = _mm_or_si128(_mm_move_epi64(y), _mm_slli_si128(_mm_srli_si128(y, 8), 6));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), z);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(z, 8));
    std::memcpy(p + 8, &last, 4);
}

// Signed 32-bit lanes of a, then of b, to 16 bits (saturated), in lane order.
inline V128 narrow32(V128 a, V128 b) { return packs32(a, b); }

// Each pixel's blue + green + red as its 32-bit lane (4-byte pixels).
inline V128 colourSum(V128 px) {
    return add32(madd16(px & V128::splat16(0x00FF), V128::splat16(1)), srli32<8>(px) & V128::splat32(0xFF));
}

// table[index] of every 32-bit lane, one lane at a time (indices below 65536).
inline V128 lookup32(const int32_t* table, V128 index) {
    return {_mm_setr_epi32(table[_mm_cvtsi128_si32(index.v)], table[_mm_extract_epi16(index.v, 2)],
                           table[_mm_extract_epi16(index.v, 4)], table[_mm_extract_epi16(index.v, 6)])};
}

// Bytes of `low` (high bytes zero) with the high bytes of `high` put in.
inline V128 withHighBytes(V128 low, V128 high) { return low | (high & V128::splat16(0xFF00)); }

// Of kBytes / 16 vectors, each seen as a row of 128-bit parts, the transpose:
// part q of vector p becomes part p of vector q (nothing for one part).
inline void transposeParts(V128 (&)[1]) {}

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

#ifdef __AVX2__
struct V256 {
    static constexpr size_t kBytes = 32;
    __m256i v;

    static V256 load(const uint8_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
    static V256 load(const uint16_t* p) { return load(reinterpret_cast<const uint8_t*>(p)); }
    // The 16 bytes at `low` into the low 128-bit half, those at `high` into the high half.
    static V256 loadHalves(const uint8_t* low, const uint8_t* high) {
        return {_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high), reinterpret_cast<const __m128i*>(low))};
    }
    // The 16 bytes at p into both 128-bit halves.
    static V256 broadcast16(const uint8_t* p) {
        return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))};
    }
    static V256 splat8(uint8_t x) { return {_mm256_set1_epi8(static_cast<char>(x))}; }
    static V256 splat16(uint16_t x) { return {_mm256_set1_epi16(static_cast<short>(x))}; }
    static V256 splat32(uint32_t x) { return {_mm256_set1_epi32(static_cast<int>(x))}; }
    static V256 zero() { return {_mm256_setzero_si256()}; }
    // Eight 3-byte pixels (24 bytes) into 32-bit lanes with a zero fourth byte.
    // The high half is loaded from byte 8, so exactly bytes 0..23 are read.
    static V256 load3(const uint8_t* p) {
        return {_mm256_shuffle_epi8(loadHalves(p, p + 8).v, _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                                                              4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1))};
    }
    // The same 16 bytes in both 128-bit halves (byte shuffles and their index patterns work within a half).
    template <class... B>
    static V256 halves(B... b) {
        static_assert(sizeof...(B) == 16);
        return {_mm256_setr_epi8(static_cast<char>(b)..., static_cast<char>(b)...)};
    }
    // The same 16 bytes in every 128-bit lane, under the name every type with byte shuffles has.
    template <class... B>
    static V256 everyLane(B... b) { return halves(b...); }
};

inline void store(uint8_t* p, V256 a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v); }
inline void store(uint16_t* p, V256 a) { store(reinterpret_cast<uint8_t*>(p), a); }
inline V256 operator&(V256 a, V256 b) { return {_mm256_and_si256(a.v, b.v)}; }
inline V256 operator|(V256 a, V256 b) { return {_mm256_or_si256(a.v, b.v)}; }
inline V256 operator^(V256 a, V256 b) { return {_mm256_xor_si256(a.v, b.v)}; }
inline V256 operator~(V256 a) { return {_mm256_xor_si256(a.v, _mm256_set1_epi32(-1))}; }
inline V256 andNot(V256 a, V256 b) { return {_mm256_andnot_si256(a.v, b.v)}; }
inline V256 add8(V256 a, V256 b) { return {_mm256_add_epi8(a.v, b.v)}; }
inline V256 sub8(V256 a, V256 b) { return {_mm256_sub_epi8(a.v, b.v)}; }
inline V256 add16(V256 a, V256 b) { return {_mm256_add_epi16(a.v, b.v)}; }
inline V256 sub16(V256 a, V256 b) { return {_mm256_sub_epi16(a.v, b.v)}; }
inline V256 add32(V256 a, V256 b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline V256 sub32(V256 a, V256 b) { return {_mm256_sub_epi32(a.v, b.v)}; }
inline V256 mullo16(V256 a, V256 b) { return {_mm256_mullo_epi16(a.v, b.v)}; }
inline V256 mulhiU16(V256 a, V256 b) { return {_mm256_mulhi_epu16(a.v, b.v)}; }
inline V256 madd16(V256 a, V256 b) { return {_mm256_madd_epi16(a.v, b.v)}; }
// Unsigned bytes of a by signed bytes of b, adjacent products summed into 16 bits (saturated).
inline V256 maddubs(V256 a, V256 b) { return {_mm256_maddubs_epi16(a.v, b.v)}; }
inline V256 maxI16(V256 a, V256 b) { return {_mm256_max_epi16(a.v, b.v)}; }
inline V256 minI16(V256 a, V256 b) { return {_mm256_min_epi16(a.v, b.v)}; }
inline V256 maxI32(V256 a, V256 b) { return {_mm256_max_epi32(a.v, b.v)}; }
template <int N> inline V256 slli16(V256 a) { return {_mm256_slli_epi16(a.v, N)}; }
template <int N> inline V256 srli16(V256 a) { return {_mm256_srli_epi16(a.v, N)}; }
template <int N> inline V256 slli32(V256 a) { return {_mm256_slli_epi32(a.v, N)}; }
template <int N> inline V256 srli32(V256 a) { return {_mm256_srli_epi32(a.v, N)}; }
template <int N> inline V256 srai32(V256 a) { return {_mm256_srai_epi32(a.v, N)}; }
inline V256 srl16(V256 a, __m128i count) { return {_mm256_srl_epi16(a.v, count)}; }
inline V256 addsU8(V256 a, V256 b) { return {_mm256_adds_epu8(a.v, b.v)}; }
inline V256 subsU8(V256 a, V256 b) { return {_mm256_subs_epu8(a.v, b.v)}; }
inline V256 subsU16(V256 a, V256 b) { return {_mm256_subs_epu16(a.v, b.v)}; }
inline V256 minU8(V256 a, V256 b) { return {_mm256_min_epu8(a.v, b.v)}; }
inline V256 maxU8(V256 a, V256 b) { return {_mm256_max_epu8(a.v, b.v)}; }
inline V256 abs8(V256 a) { return {_mm256_abs_epi8(a.v)}; }
inline V256 cmpeq8(V256 a, V256 b) { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
inline V256 cmpeq16(V256 a, V256 b) { return {_mm256_cmpeq_epi16(a.v, b.v)}; }
inline V256 cmpeq32(V256 a, V256 b) { return {_mm256_cmpeq_epi32(a.v, b.v)}; }
inline V256 cmpgt8(V256 a, V256 b) { return {_mm256_cmpgt_epi8(a.v, b.v)}; }
inline V256 cmpgt16(V256 a, V256 b) { return {_mm256_cmpgt_epi16(a.v, b.v)}; }
inline V256 cmpgt32(V256 a, V256 b) { return {_mm256_cmpgt_epi32(a.v, b.v)}; }
inline V256 packUs16(V256 a, V256 b) { return {_mm256_packus_epi16(a.v, b.v)}; }  // within each 128-bit half
inline V256 packs32(V256 a, V256 b) { return {_mm256_packs_epi32(a.v, b.v)}; }
inline V256 packUs32(V256 a, V256 b) { return {_mm256_packus_epi32(a.v, b.v)}; }  // signed 32 to unsigned 16 bits, saturated
inline V256 unpackLo8(V256 a, V256 b) { return {_mm256_unpacklo_epi8(a.v, b.v)}; }
inline V256 unpackHi8(V256 a, V256 b) { return {_mm256_unpackhi_epi8(a.v, b.v)}; }
inline V256 unpackLo16(V256 a, V256 b) { return {_mm256_unpacklo_epi16(a.v, b.v)}; }
inline V256 unpackHi16(V256 a, V256 b) { return {_mm256_unpackhi_epi16(a.v, b.v)}; }
inline V256 spreadLane3(V256 a) { return {_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a.v, 0xFF), 0xFF)}; }
inline V256 sqrtTrunc32(V256 n) { return {_mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n.v)))}; }
// Byte i of each 128-bit half from byte index[i] & 15 of that half of `table`, or 0 where bit 7 of index[i] is set.
inline V256 shuffleBytes(V256 table, V256 index) { return {_mm256_shuffle_epi8(table.v, index.v)}; }
// Per byte: `ifSet` where bit 7 of `mask` is set, else `ifClear`.
inline V256 selectBytes(V256 mask, V256 ifSet, V256 ifClear) { return {_mm256_blendv_epi8(ifClear.v, ifSet.v, mask.v)}; }
// Per 16-bit lane of each half: b where bit i of Mask is set, else a.
template <int Mask> inline V256 blend16(V256 a, V256 b) { return {_mm256_blend_epi16(a.v, b.v, Mask)}; }
// As selectLanes of V128, from bit 7 of each mask byte.
inline V256 selectLanes(V256 mask, V256 ifSet, V256 ifClear) { return selectBytes(mask, ifSet, ifClear); }
// The eight 32-bit lanes in the order given.
inline V256 permute32(V256 a, V256 order) { return {_mm256_permutevar8x32_epi32(a.v, order.v)}; }

inline V256 colourSum(V256 px) { return madd16(maddubs(px, V256::splat32(0x00010101)), V256::splat16(1)); }

inline V256 withHighBytes(V256 low, V256 high) { return selectBytes(V256::splat16(0xFF00), high, low); }

inline void transposeParts(V256 (&v)[2]) {
    const __m256i a = _mm256_permute2x128_si256(v[0].v, v[1].v, 0x20), b = _mm256_permute2x128_si256(v[0].v, v[1].v, 0x31);
    v[0].v = a;
    v[1].v = b;
}

// Eight lanes back into 24 bytes; writes bytes 0..23 only.
inline void store3(uint8_t* p, V256 a) {
    const V256 pack = V256::halves(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const V256 packed = permute32(shuffleBytes(a, pack), V256{_mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7)});
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed.v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed.v, 1));
}

inline V256 narrow32(V256 a, V256 b) { return {_mm256_permute4x64_epi64(_mm256_packs_epi32(a.v, b.v), 0xD8)}; }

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
#endif  // __AVX2__

#if defined(__AVX512BW__) && defined(__AVX512VL__)
// The full-width conversions (and the 32-bit shifts, maximum and square
// root, andNot, the broadcasts, byte permutes, lane moves and shuffles of
// 128-bit parts below) through their zero-masked forms with every lane set:
// the same instructions, without g++ 12's false warning about the undefined
// pass-through operand of the plain intrinsics.
inline __m512i cvttps512(__m512 a) { return _mm512_maskz_cvttps_epi32(0xFFFF, a); }
inline __m512 cvtps512(__m512i a) { return _mm512_maskz_cvtepi32_ps(0xFFFF, a); }

// 64-byte vectors (AVX-512 F and BW), only in units compiled with
// -mavx512bw -mavx512vl (and -mavx512vbmi). Comparisons give byte masks
// like the narrower types, turned from the opmask back into a vector, so a
// kernel needs no second form for them.
struct V512 {
    static constexpr size_t kBytes = 64;
    __m512i v;

    static V512 load(const uint8_t* p) { return {_mm512_loadu_si512(p)}; }
    static V512 load(const uint16_t* p) { return load(reinterpret_cast<const uint8_t*>(p)); }
    static V512 splat8(uint8_t x) { return {_mm512_set1_epi8(static_cast<char>(x))}; }
    static V512 splat16(uint16_t x) { return {_mm512_set1_epi16(static_cast<short>(x))}; }
    static V512 splat32(uint32_t x) { return {_mm512_set1_epi32(static_cast<int>(x))}; }
    static V512 zero() { return {_mm512_setzero_si512()}; }
    // The 16 bytes at p into every 128-bit lane.
    static V512 broadcast16(const uint8_t* p) {
        return {_mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))};
    }
    // The same 16 bytes in every 128-bit lane (byte shuffles work within a lane).
    template <class... B>
    static V512 everyLane(B... b) {
        static_assert(sizeof...(B) == 16);
        return {_mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(static_cast<char>(b)...))};
    }
#ifdef __AVX512VBMI__
    // Sixteen 3-byte pixels (48 bytes) into 32-bit lanes with a zero fourth
    // byte: a 32- and a 16-byte load (exactly bytes 0..47), then one byte
    // permute. Byte-masked loads and stores read and write exactly these bytes
    // too, but made the 3-byte forms four times slower on the machine of
    // bench/README.md.
    static V512 load3(const uint8_t* p) {
        alignas(64) static constexpr uint8_t kIndex[64] = {
            0,  1,  2,  0, 3,  4,  5,  0, 6,  7,  8,  0, 9,  10, 11, 0, 12, 13, 14, 0, 15, 16, 17, 0,
            18, 19, 20, 0, 21, 22, 23, 0, 24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0, 33, 34, 35, 0,
            36, 37, 38, 0, 39, 40, 41, 0, 42, 43, 44, 0, 45, 46, 47, 0};
        const __m512i x = _mm512_maskz_inserti32x4(0xFFF, _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
                                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 2);
        return {_mm512_maskz_permutexvar_epi8(0x7777777777777777ull, _mm512_load_si512(kIndex), x)};
    }
#endif
};

inline void store(uint8_t* p, V512 a) { _mm512_storeu_si512(p, a.v); }
inline void store(uint16_t* p, V512 a) { store(reinterpret_cast<uint8_t*>(p), a); }
inline V512 operator&(V512 a, V512 b) { return {_mm512_and_si512(a.v, b.v)}; }
inline V512 operator|(V512 a, V512 b) { return {_mm512_or_si512(a.v, b.v)}; }
inline V512 operator^(V512 a, V512 b) { return {_mm512_xor_si512(a.v, b.v)}; }
inline V512 operator~(V512 a) { return {_mm512_ternarylogic_epi32(a.v, a.v, a.v, 0x55)}; }
inline V512 andNot(V512 a, V512 b) { return {_mm512_maskz_andnot_epi32(0xFFFF, a.v, b.v)}; }
inline V512 add8(V512 a, V512 b) { return {_mm512_add_epi8(a.v, b.v)}; }
inline V512 sub8(V512 a, V512 b) { return {_mm512_sub_epi8(a.v, b.v)}; }
inline V512 add16(V512 a, V512 b) { return {_mm512_add_epi16(a.v, b.v)}; }
inline V512 sub16(V512 a, V512 b) { return {_mm512_sub_epi16(a.v, b.v)}; }
inline V512 add32(V512 a, V512 b) { return {_mm512_add_epi32(a.v, b.v)}; }
inline V512 sub32(V512 a, V512 b) { return {_mm512_sub_epi32(a.v, b.v)}; }
inline V512 mullo16(V512 a, V512 b) { return {_mm512_mullo_epi16(a.v, b.v)}; }
inline V512 mulhiU16(V512 a, V512 b) { return {_mm512_mulhi_epu16(a.v, b.v)}; }
inline V512 madd16(V512 a, V512 b) { return {_mm512_madd_epi16(a.v, b.v)}; }
inline V512 maddubs(V512 a, V512 b) { return {_mm512_maddubs_epi16(a.v, b.v)}; }
inline V512 maxI16(V512 a, V512 b) { return {_mm512_max_epi16(a.v, b.v)}; }
inline V512 minI16(V512 a, V512 b) { return {_mm512_min_epi16(a.v, b.v)}; }
inline V512 maxI32(V512 a, V512 b) { return {_mm512_maskz_max_epi32(0xFFFF, a.v, b.v)}; }
template <int N> inline V512 slli16(V512 a) { return {_mm512_slli_epi16(a.v, N)}; }
template <int N> inline V512 srli16(V512 a) { return {_mm512_srli_epi16(a.v, N)}; }
template <int N> inline V512 slli32(V512 a) { return {_mm512_maskz_slli_epi32(0xFFFF, a.v, N)}; }
template <int N> inline V512 srli32(V512 a) { return {_mm512_maskz_srli_epi32(0xFFFF, a.v, N)}; }
template <int N> inline V512 srai32(V512 a) { return {_mm512_maskz_srai_epi32(0xFFFF, a.v, N)}; }
inline V512 srl16(V512 a, __m128i count) { return {_mm512_srl_epi16(a.v, count)}; }
inline V512 addsU8(V512 a, V512 b) { return {_mm512_adds_epu8(a.v, b.v)}; }
inline V512 subsU8(V512 a, V512 b) { return {_mm512_subs_epu8(a.v, b.v)}; }
inline V512 subsU16(V512 a, V512 b) { return {_mm512_subs_epu16(a.v, b.v)}; }
inline V512 minU8(V512 a, V512 b) { return {_mm512_min_epu8(a.v, b.v)}; }
inline V512 maxU8(V512 a, V512 b) { return {_mm512_max_epu8(a.v, b.v)}; }
inline V512 abs8(V512 a) { return {_mm512_abs_epi8(a.v)}; }
inline V512 cmpeq8(V512 a, V512 b) { return {_mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a.v, b.v))}; }
inline V512 cmpeq16(V512 a, V512 b) { return {_mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a.v, b.v))}; }
// The 32-bit masks through a zero-masked broadcast (AVX-512 F): vpmovm2d
// would need AVX-512 DQ, which the level does not require.
inline __m512i lanesOf32(__mmask16 m) { return _mm512_maskz_set1_epi32(m, -1); }
inline V512 cmpeq32(V512 a, V512 b) { return {lanesOf32(_mm512_cmpeq_epi32_mask(a.v, b.v))}; }
inline V512 cmpgt8(V512 a, V512 b) { return {_mm512_movm_epi8(_mm512_cmpgt_epi8_mask(a.v, b.v))}; }
inline V512 cmpgt16(V512 a, V512 b) { return {_mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a.v, b.v))}; }
inline V512 cmpgt32(V512 a, V512 b) { return {lanesOf32(_mm512_cmpgt_epi32_mask(a.v, b.v))}; }
inline V512 packUs16(V512 a, V512 b) { return {_mm512_packus_epi16(a.v, b.v)}; }  // within each 128-bit quarter
inline V512 packs32(V512 a, V512 b) { return {_mm512_packs_epi32(a.v, b.v)}; }
inline V512 packUs32(V512 a, V512 b) { return {_mm512_packus_epi32(a.v, b.v)}; }
inline V512 unpackLo8(V512 a, V512 b) { return {_mm512_unpacklo_epi8(a.v, b.v)}; }
inline V512 unpackHi8(V512 a, V512 b) { return {_mm512_unpackhi_epi8(a.v, b.v)}; }
inline V512 unpackLo16(V512 a, V512 b) { return {_mm512_unpacklo_epi16(a.v, b.v)}; }
inline V512 unpackHi16(V512 a, V512 b) { return {_mm512_unpackhi_epi16(a.v, b.v)}; }
inline V512 sqrtTrunc32(V512 n) { return {cvttps512(_mm512_maskz_sqrt_ps(0xFFFF, cvtps512(n.v)))}; }
inline V512 narrow32(V512 a, V512 b) {
    return {_mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packs_epi32(a.v, b.v))};
}
// Per byte: `ifSet` where bit 7 of `mask` is set, else `ifClear`.
inline V512 selectBytes(V512 mask, V512 ifSet, V512 ifClear) {
    return {_mm512_mask_blend_epi8(_mm512_movepi8_mask(mask.v), ifClear.v, ifSet.v)};
}

// Byte i of each 128-bit quarter from byte index[i] & 15 of that quarter of
// `table`, or 0 where bit 7 of index[i] is set.
inline V512 shuffleBytes(V512 table, V512 index) { return {_mm512_shuffle_epi8(table.v, index.v)}; }
// Per 16-bit lane of each 128-bit quarter: b where bit i of Mask is set, else a.
template <int Mask> inline V512 blend16(V512 a, V512 b) {
    constexpr __mmask32 m = (Mask & 0xFFu) * 0x01010101u;
    return {_mm512_mask_blend_epi16(m, a.v, b.v)};
}
// Per bit: `ifSet` where `mask` is set, else `ifClear` (one vpternlogd).
inline V512 selectLanes(V512 mask, V512 ifSet, V512 ifClear) {
    return {_mm512_ternarylogic_epi32(mask.v, ifSet.v, ifClear.v, 0xCA)};
}

inline V512 colourSum(V512 px) { return madd16(maddubs(px, V512::splat32(0x00010101)), V512::splat16(1)); }

// One opmask blend: the odd bytes from `high`.
inline V512 withHighBytes(V512 low, V512 high) { return {_mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, low.v, high.v)}; }

inline V512 spreadLane3(V512 a) { return {_mm512_shufflehi_epi16(_mm512_shufflelo_epi16(a.v, 0xFF), 0xFF)}; }
// The sixteen 32-bit lanes in the order given.
inline V512 permute32(V512 a, V512 order) { return {_mm512_maskz_permutexvar_epi32(0xFFFF, order.v, a.v)}; }

inline void transposeParts(V512 (&v)[4]) {
    const __m512i t0 = _mm512_maskz_shuffle_i64x2(0xFF, v[0].v, v[1].v, 0x44), t1 = _mm512_maskz_shuffle_i64x2(0xFF, v[0].v, v[1].v, 0xEE);
    const __m512i t2 = _mm512_maskz_shuffle_i64x2(0xFF, v[2].v, v[3].v, 0x44), t3 = _mm512_maskz_shuffle_i64x2(0xFF, v[2].v, v[3].v, 0xEE);
    v[0].v = _mm512_maskz_shuffle_i64x2(0xFF, t0, t2, 0x88);
    v[1].v = _mm512_maskz_shuffle_i64x2(0xFF, t0, t2, 0xDD);
    v[2].v = _mm512_maskz_shuffle_i64x2(0xFF, t1, t3, 0x88);
    v[3].v = _mm512_maskz_shuffle_i64x2(0xFF, t1, t3, 0xDD);
}

#ifdef __AVX512VBMI__

// Byte i from byte index[i] & 63 of `table` (vpermb): a 64-entry byte table
// in one instruction.
inline V512 lookup64(V512 table, V512 index) { return {_mm512_maskz_permutexvar_epi8(~0ull, index.v, table.v)}; }
// Byte i from byte index[i] & 127 of the 128 bytes `low` then `high` (vpermi2b).
inline V512 lookup128(V512 low, V512 high, V512 index) { return {_mm512_permutex2var_epi8(low.v, index.v, high.v)}; }
// Byte i from entry index[i] of a 256-entry table held as four 64-byte parts:
// two 128-entry lookups, the index's bit 7 picking between them.
inline V512 lookup256(const V512 (&part)[4], V512 index) {
    return selectBytes(index, lookup128(part[2], part[3], index), lookup128(part[0], part[1], index));
}

// Sixteen lanes back into 48 bytes, the fourth bytes dropped; a 32- and a
// 16-byte store write bytes 0..47 only.
inline void store3(uint8_t* p, V512 a) {
    alignas(64) static constexpr uint8_t kIndex[64] = {
        0,  1,  2,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30,
        32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57, 58, 60, 61, 62};
    const __m512i packed = _mm512_maskz_permutexvar_epi8(~0ull, _mm512_load_si512(kIndex), a.v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_maskz_extracti64x4_epi64(0xF, packed, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm512_maskz_extracti32x4_epi32(0xF, packed, 2));
}
#endif

// As divideWords of V128; the unpacks and the pack work within 128-bit lanes
// alike, so every quotient returns to its own lane.
inline V512 divideWords(V512 n, V512 d) {
    const __m512i z = _mm512_setzero_si512();
    const __m512 nLo = cvtps512(_mm512_unpacklo_epi16(n.v, z)), nHi = cvtps512(_mm512_unpackhi_epi16(n.v, z));
    const __m512 dLo = cvtps512(_mm512_unpacklo_epi16(d.v, z)), dHi = cvtps512(_mm512_unpackhi_epi16(d.v, z));
    return {_mm512_packs_epi32(cvttps512(_mm512_div_ps(nLo, dLo)), cvttps512(_mm512_div_ps(nHi, dHi)))};
}

inline V512 divideDwords(V512 n, V512 d) {
    return {cvttps512(_mm512_div_ps(cvtps512(n.v), cvtps512(d.v)))};
}
#endif  // __AVX512BW__ && __AVX512VL__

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
#if defined(__AVX512BW__) && defined(__AVX512VL__)
inline V512 spreadPixelBytes(V512, const uint8_t* w) {
    const __m512i lanes = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    return {_mm512_maskz_mullo_epi32(0xFFFF, lanes, _mm512_set1_epi32(0x01010101))};
}
#endif
#endif  // __SSE2__

// ---- Built on the operations of every type --------------------------------

// Pixels of Bpp bytes (3 or 4) as 32-bit lanes, kBytes / 4 of them, the
// fourth byte zero for 3-byte pixels; the store writes the pixels' bytes only.
// 3-byte pixels need a type with load3 / store3.
template <uint32_t Bpp, class V>
inline V loadPixels(const uint8_t* p) {
    if constexpr (Bpp == 4) return V::load(p);
    else return V::load3(p);
}

template <uint32_t Bpp, class V>
inline void storePixels(uint8_t* p, V a) {
    if constexpr (Bpp == 4) store(p, a);
    else store3(p, a);
}

#if defined(__SSE2__)
// Blue + green + red of V::kBytes / 2 pixels of Bpp bytes (3 or 4) as 16-bit
// lanes in pixel order; reads exactly their bytes.
template <uint32_t Bpp>
inline V128 colourSumWords(V128, const uint8_t* p) {
    return packs32(colourSum(loadPixels<Bpp, V128>(p)), colourSum(loadPixels<Bpp, V128>(p + 4 * Bpp)));
}
#ifdef __AVX2__
// Pixels 0..3 with 8..11 and 4..7 with 12..15 (low and high half), so that
// the pack within the halves puts the sums in order; 3-byte pixels 4..7 and
// 12..15 are loaded from four bytes before them (as load3 does), so that no
// load reaches past the sixteen pixels.
template <uint32_t Bpp>
inline V256 colourSumWords(V256, const uint8_t* p) {
    V256 a, b;
    if constexpr (Bpp == 4) {
        a = V256::loadHalves(p, p + 32);
        b = V256::loadHalves(p + 16, p + 48);
    } else {
        a = shuffleBytes(V256::loadHalves(p, p + 24), V256::halves(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
        b = shuffleBytes(V256::loadHalves(p + 8, p + 32), V256::halves(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1));
    }
    return packs32(colourSum(a), colourSum(b));
}
#endif  // __AVX2__
#if defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__AVX512VBMI__)
// Four 128-bit loads a vector would cost more than one lane permute.
template <uint32_t Bpp>
inline V512 colourSumWords(V512, const uint8_t* p) {
    return narrow32(colourSum(loadPixels<Bpp, V512>(p)), colourSum(loadPixels<Bpp, V512>(p + 16 * Bpp)));
}
#endif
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

#if defined(__SSE2__)
// WordReciprocal on every 16-bit lane.
template <class V>
struct WordReciprocalLanes {
    V multiplier;
    __m128i shift;
    explicit WordReciprocalLanes(const WordReciprocal& r) : multiplier(V::splat16(r.multiplier)), shift(_mm_cvtsi32_si128(r.shift)) {}
    V divide(V n) const { return srl16(mulhiU16(n, multiplier), shift); }
};
#endif

// The byte mix: bytes d moved toward t, d + floor((t - d) a / 256) per byte
// (a in 0..255), in the 16-bit lanes of the even bytes and of the odd bytes,
// as (256 d + (t - d) a) >> 8. Its numerator lies in 0..65280, so it is exact
// in unsigned 16-bit lanes even though (t - d) a wraps there. tEven holds the
// targets of the even bytes in the low byte of each 16-bit lane, tOdd those
// of the odd bytes; aEven and aOdd the weights.
template <class V>
inline V mixSplit(V d, V tEven, V tOdd, V aEven, V aOdd) {
    const V low = V::splat16(0x00FF), high = V::splat16(0xFF00);
    const V rEven = add16(slli16<8>(d), mullo16(sub16(tEven, d & low), aEven));
    const V rOdd = add16(d & high, mullo16(sub16(tOdd, srli16<8>(d)), aOdd));
    return withHighBytes(srli16<8>(rEven), rOdd);
}

// The byte mix toward the bytes of t.
template <class V>
inline V mixWords(V d, V t, V aEven, V aOdd) {
    return mixSplit(d, t & V::splat16(0x00FF), srli16<8>(t), aEven, aOdd);
}

// As mixWords with one weight byte per byte of d.
template <class V>
inline V mixBytes(V d, V t, V w) {
    return mixWords(d, t, w & V::splat16(0x00FF), srli16<8>(w));
}

// A byte table of 16 Parts entries looked up a vector of indices at a time
// with byte shuffles (types with shuffleBytes / selectBytes). Each part of 16
// entries is looked up by the index's low four bits; the chunk number (index /
// 16) then picks among the results bit by bit, its highest bit first, each
// bit moved to the top of its byte by a 16-bit shift (which keeps every
// byte's own bits in its top bit) for a byte select. Chunk numbers past the
// table read entries of some part; callers keep them below Parts.
template <class V, size_t Parts>
struct ByteTable {
    alignas(16) uint8_t entry[16 * Parts];

    // From 16 Parts bytes.
    explicit ByteTable(const uint8_t* table) { std::memcpy(entry, table, sizeof entry); }

    // Entry 16 c + l of every byte, for tables of up to 256 entries: c is the
    // chunk number held from bit ChunkBit on in the byte of `chunk`, l the low
    // four bits of the byte of `low`, whose bit 7 must be clear. For an index
    // byte i: lookup<4>(i, i & 15), or lookup<4>(i, i) when i is below 128.
    // Only parts From .. From + N - 1 are looked up (c counts from From).
    template <int ChunkBit = 0, size_t N = Parts, size_t From = 0>
    __attribute__((always_inline)) V lookup(V chunk, V low) const {
        static_assert(From + N <= Parts && N >= 1);
        return tree<ChunkBit, N>(entry + 16 * From, chunk, low);
    }

    // The same from a chunk number relative to part `first` (chosen per job);
    // 2^Bits parts from `first` are looked up. Every call reads the parts
    // anew: a step that makes two such lookups would otherwise keep the parts
    // of the first for the second, more than the registers hold.
    template <int Bits>
    __attribute__((always_inline)) V lookupFrom(size_t first, V chunk, V low) const {
        return window<Bits>(partsAnew() + 16 * first, chunk, low);
    }

private:
    static constexpr int topBit(size_t n) { return n <= 1 ? 0 : 1 + topBit(n / 2); }

    // The entries through a pointer the compiler cannot follow, so that no
    // load of one call is shared with another.
    const uint8_t* partsAnew() const {
        const uint8_t* p = entry;
        asm volatile("" : "+r"(p));
        return p;
    }

    template <int ChunkBit, size_t N>
    __attribute__((always_inline)) static V tree(const uint8_t* p, V chunk, V low) {
        if constexpr (N == 1) {
            return shuffleBytes(V::broadcast16(p), low);
        } else {
            constexpr int bit = topBit(N - 1);  // the highest bit of the chunk number
            constexpr size_t half = size_t(1) << bit;
            const V below = tree<ChunkBit, half>(p, chunk, low);
            const V above = tree<ChunkBit, N - half>(p + 16 * half, chunk, low);
            return selectBytes(slli16<7 - ChunkBit - bit>(chunk), above, below);
        }
    }

    template <int Bits>
    __attribute__((always_inline)) static V window(const uint8_t* p, V chunk, V low) {
        if constexpr (Bits == 0) {
            return shuffleBytes(V::broadcast16(p), low);
        } else {
            const V below = window<Bits - 1>(p, chunk, low);
            const V above = window<Bits - 1>(p + (size_t(16) << (Bits - 1)), chunk, low);
            return selectBytes(slli16<8 - Bits>(chunk), above, below);
        }
    }
};

// A 256-entry byte table looked up a vector of byte indices at a time: four
// 64-byte parts with VBMI's two-table permutes where the type has them, else
// the shuffle-and-select tree of ByteTable.
template <class V>
struct ByteTable256 {
    static constexpr bool kPermutes = requires(V v) { lookup128(v, v, v); };
    explicit ByteTable256(const uint8_t* table) : tree(table) {
        if constexpr (kPermutes)
            for (int i = 0; i < 4; ++i) part[i] = V::load(table + 64 * i);
    }
    __attribute__((always_inline)) V lookup(V index) const {
        if constexpr (kPermutes) return lookup256(part, index);
        else return tree.template lookup<4>(index, index & V::splat8(15));
    }

private:
    struct None {
        explicit None(const uint8_t*) {}
    };
    V part[kPermutes ? 4 : 1];
    std::conditional_t<kPermutes, None, ByteTable<V, 16>> tree;
};

// round(t / 255) of every unsigned 16-bit lane t in 0..65407 (any x * a or
// x * a + y * (255 - a) of bytes), as divRound255 of framework/pixel_ops.h,
// ((t + 128) + ((t + 128) >> 8)) >> 8, in one high product: with
// u = t + 128 < 65536, (u + floor(u / 256)) / 256 and (u + u / 256) / 256 =
// u 257 / 65536 have the same floor, as an integer plus less than 1 crosses
// no multiple of 256.
template <class V>
inline V divRound255Words(V t) {
    return mulhiU16(add16(t, V::splat16(128)), V::splat16(257));
}

// Runs step(d, s, k) over `bytes` bytes of image 1, image 2 and the key in
// steps of StepBytes. The last bytes go through local copies, so nothing past
// the frame is touched; all three are copied before the result is written back.
// The step is called in two places; a large step is best declared
// always_inline, so that the compiler does not keep it out of line.
template <size_t StepBytes, class Step>
inline void runSteps(uint8_t* d, const uint8_t* s, const uint8_t* k, size_t bytes, const Step& step) {
    for (; bytes >= StepBytes; bytes -= StepBytes, d += StepBytes, s += StepBytes, k += StepBytes) step(d, s, k);
    if (bytes == 0) return;
    alignas(64) uint8_t td[StepBytes] = {}, ts[StepBytes] = {}, tk[StepBytes] = {};
    std::memcpy(tk, k, bytes);
    std::memcpy(ts, s, bytes);
    std::memcpy(td, d, bytes);
    step(td, ts, tk);
    std::memcpy(d, td, bytes);
}

// As runSteps for a step in two parts: first(k) makes what the step needs from
// the key (its weights), then(d, s, made) writes the result. The weights of
// each step are made one step ahead, so that making them overlaps the previous
// step's writing; that is safe when a step's writes reach no key byte of a
// later step (the same offsets in every buffer) and a step reads its keys
// before it writes.
template <size_t StepBytes, class First, class Then>
inline void runStepsAhead(uint8_t* d, const uint8_t* s, const uint8_t* k, size_t bytes, const First& first, const Then& then) {
    if (bytes >= StepBytes) {
        auto made = first(k);
        for (; bytes >= 2 * StepBytes; bytes -= StepBytes, d += StepBytes, s += StepBytes, k += StepBytes) {
            const auto next = first(k + StepBytes);
            then(d, s, made);
            made = next;
        }
        then(d, s, made);
        bytes -= StepBytes, d += StepBytes, s += StepBytes, k += StepBytes;
    }
    if (bytes == 0) return;
    alignas(64) uint8_t td[StepBytes] = {}, ts[StepBytes] = {}, tk[StepBytes] = {};
    std::memcpy(tk, k, bytes);
    std::memcpy(ts, s, bytes);
    std::memcpy(td, d, bytes);
    then(td, ts, first(tk));
    std::memcpy(d, td, bytes);
}

// Asks for the cache line `ahead` bytes past p, which may lie past the frame
// (a prefetch never faults; the address is worked out as an integer).
inline void prefetchAhead(const void* p, uintptr_t ahead) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + ahead), 0, 3);
}

// What a vector type offers beyond the operations every type has, for
// kernels that choose a step by it: byte shuffles within 128-bit lanes
// (shuffleBytes, selectBytes, broadcast16, everyLane), and byte lookups in
// 64- and 128-entry tables (lookup64, lookup128).
template <class V>
inline constexpr bool hasByteShuffle = requires(V a) { shuffleBytes(a, a); };
template <class V>
inline constexpr bool hasByteLookup128 = requires(V a) { lookup128(a, a, a); };
// Whether a type loads and stores 3-byte pixels (loadPixels<3>, storePixels<3>).
template <class V>
inline constexpr bool hasPixels3 = requires(const uint8_t* p, uint8_t* q, V v) {
    V::load3(p);
    store3(q, v);
};

}  // namespace
}  // namespace vek
