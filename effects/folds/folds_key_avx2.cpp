// AVX2 form of the fold keys, for 4-byte and 3-byte pixels; the last pixels
// (fewer than eight) go through the scalar form. Gives the same bytes as
// foldsRgb1Scalar / foldsRgb2Scalar.
//
// Weights without gathers, by byte shuffles:
// - RGB1: the weight depends on s = colour sum / 2 (0..382) alone, so each
//   job first folds the index rule into one byte table by s, kept as three
//   blocks of 128 entries in the cascade form below. A step of 32 pixels packs
//   s mod 128 of every pixel into one byte vector, looks it up in all three
//   blocks and picks each byte's block by bits 7 and 8 of s; when the table
//   repeats every 128 entries, in the first block alone.
// - RGB2: F[j] = wave[(j N) mod 256], so the weight of every key byte is
//   worked out in place, in pixel order: the fold index j, then the wave index
//   (j N) mod 256 as the low byte of a 16-bit product with its channel's N,
//   then the wave by its symmetries wave[64 + u] = wave[64 - u] (u <= 64),
//   wave[128 + i] = 255 - wave[i] (1 <= i < 128) and wave[63] = wave[64], so
//   that 64 entries (four byte shuffles) serve all 256.
//   A job whose wave lacks them goes through the scalar form.
//
// Cascade form of a byte table T of 16 n entries: parts P_c[l] = T[16 c + l]
// XOR T[16 (c - 1) + l] (P_0 = T[0..15]). Shuffling part c by i - 16 c gives
// P_c[i mod 16] while c <= i / 16 and 0 after (a byte shuffle gives 0 where
// bit 7 of the index is set, which i - 16 c has once it is negative), so the
// XOR of the parts' results is T[i]; no blends.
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
#include "framework/pixels_avx2.h"

namespace vek {

namespace {

using namespace avx2;

inline __m256i bytes16(int16_t v) { return _mm256_set1_epi16(v); }
inline __m256i pair(int16_t even, int16_t odd) {
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(even) | uint32_t(static_cast<uint16_t>(odd)) << 16));
}

// Per-job constants of the scaled channel.
struct ScaleConsts {
    __m256i m1;      // |m1| in every lane
    __m256i m1Odd;   // |m1| for green, the fourth byte's own multiplier in the high lane of each pixel
    __m256i negOdd;  // m1 < 0: 65280 for green, 0 for the fourth byte
    explicit ScaleConsts(int m1v) {
        const int16_t a = static_cast<int16_t>(m1v < 0 ? -m1v : m1v);
        m1 = bytes16(a);
        // m1 >= 0: (A * 256) & 0xFF00 = 256 A. m1 < 0: (0 - A * 65280) & 0xFF00 = 256 A.
        m1Odd = m1v >= 0 ? pair(a, 256) : pair(a, -256);
        negOdd = pair(-256, 0);
    }
};

// Eight pixels of image 1 moved toward image 2, G groups of eight at once
// (written side by side, so that the groups' independent work overlaps); w
// holds each colour byte's weight in its byte (the fourth byte's is ignored).
template <Scale S, int G>
__attribute__((always_inline)) inline void foldMix(const __m256i d[G], const __m256i s[G], const __m256i w[G], const ScaleConsts& c, __m256i r[G]) {
    const __m256i low = bytes16(0x00FF), high = bytes16(static_cast<int16_t>(0xFF00));
    const __m256i zero = _mm256_setzero_si256();
    // v of bytes 0 and 2 in the low byte of each lane; 256 v of bytes 1 and 3.
    __m256i even[G], odd256[G];
    for (int g = 0; g < G; ++g) {
        if constexpr (S == Scale::Identity || S == Scale::Invert) {
            __m256i v = d[g];
            if constexpr (S == Scale::Invert)
                v = _mm256_andnot_si256(_mm256_cmpeq_epi8(d[g], zero), _mm256_xor_si256(d[g], _mm256_set1_epi32(0x00FFFFFF)));
            even[g] = _mm256_and_si256(v, low);
            odd256[g] = _mm256_and_si256(v, high);
        } else if constexpr (S == Scale::Positive) {
            even[g] = _mm256_mulhi_epu16(_mm256_slli_epi16(d[g], 8), c.m1);
            odd256[g] = _mm256_and_si256(_mm256_mullo_epi16(_mm256_srli_epi16(d[g], 8), c.m1Odd), high);
        } else {
            const __m256i pe = _mm256_mullo_epi16(_mm256_and_si256(d[g], low), c.m1);
            const __m256i po = _mm256_mullo_epi16(_mm256_srli_epi16(d[g], 8), c.m1Odd);
            even[g] = _mm256_andnot_si256(_mm256_cmpeq_epi16(pe, zero), _mm256_srli_epi16(_mm256_sub_epi16(bytes16(-256), pe), 8));
            odd256[g] = _mm256_andnot_si256(_mm256_cmpeq_epi16(po, zero), _mm256_and_si256(_mm256_sub_epi16(c.negOdd, po), high));
        }
    }
    __m256i te[G], to[G], ne[G], no[G];
    for (int g = 0; g < G; ++g) {
        te[g] = _mm256_and_si256(w[g], low);
        to[g] = _mm256_and_si256(w[g], _mm256_set1_epi32(0x0000FF00));
    }
    for (int g = 0; g < G; ++g)
        ne[g] = _mm256_add_epi16(_mm256_mullo_epi16(even[g], _mm256_sub_epi16(bytes16(256), te[g])),
                                 _mm256_mullo_epi16(_mm256_and_si256(s[g], low), te[g]));
    for (int g = 0; g < G; ++g)
        no[g] = _mm256_sub_epi16(_mm256_add_epi16(odd256[g], _mm256_mulhi_epu16(_mm256_and_si256(s[g], high), to[g])),
                                 _mm256_mulhi_epu16(odd256[g], to[g]));
    for (int g = 0; g < G; ++g) r[g] = _mm256_blendv_epi8(_mm256_srli_epi16(ne[g], 8), no[g], high);
}

// Parts of a byte table in the cascade form, each in both 128-bit lanes.
void cascadeParts(const uint8_t* table, int parts, __m256i* out) {
    for (int c = 0; c < parts; ++c) {
        alignas(16) uint8_t p[16];
        for (int l = 0; l < 16; ++l) p[l] = table[16 * c + l] ^ (c > 0 ? table[16 * (c - 1) + l] : 0);
        out[c] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
    }
}

// ---- RGB1 ----

struct Rgb1Table {
    __m256i part[3][8];  // the weight by s, blocks of s 0..127, 128..255, 256..383
    bool oneBlock;       // whether the weight depends on s mod 128 alone
    explicit Rgb1Table(const FoldsJob& job) {
        uint8_t bySum[384];
        for (int s = 0; s < 384; ++s) bySum[s] = static_cast<uint8_t>(job.fold[0][foldIndex(s < 383 ? s : 0, job.mB, kWave1Size)]);
        oneBlock = true;
        for (int s = 128; s < 383; ++s) oneBlock = oneBlock && bySum[s] == bySum[s - 128];
        for (int q = 0; q < 3; ++q) cascadeParts(bySum + 128 * q, 8, part[q]);
    }
};

// The weights of 32 pixels given as four vectors of eight: each pixel's
// weight in its three colour bytes, the same layout back. The 16-bit sums
// are packed lane by lane, so byte 4 j + i of each 128-bit lane belongs to
// pixel i of that lane's half of vector j. Blocks: 3, or 1 when the weight
// depends on s mod 128 alone (for "Multiply Blend" 1.0, every fold count
// that 3 divides).
template <int Blocks>
__attribute__((always_inline)) inline void rgb1Weights(const __m256i k[4], const Rgb1Table& t, __m256i w[4]) {
    __m256i sum[4];
    for (int j = 0; j < 4; ++j)
        sum[j] = _mm256_madd_epi16(_mm256_maddubs_epi16(k[j], _mm256_set1_epi32(0x00010101)), bytes16(1));
    const __m256i s01 = _mm256_packus_epi32(sum[0], sum[1]), s23 = _mm256_packus_epi32(sum[2], sum[3]);
    const __m256i m127 = bytes16(127);
    const __m256i low = _mm256_packus_epi16(_mm256_and_si256(_mm256_srli_epi16(s01, 1), m127),
                                            _mm256_and_si256(_mm256_srli_epi16(s23, 1), m127));
    __m256i r[Blocks];
    for (int q = 0; q < Blocks; ++q) r[q] = _mm256_shuffle_epi8(t.part[q][0], low);
    for (int c = 1; c < 8; ++c) {
        const __m256i index = _mm256_sub_epi8(low, _mm256_set1_epi8(static_cast<char>(16 * c)));
        for (int q = 0; q < Blocks; ++q) r[q] = _mm256_xor_si256(r[q], _mm256_shuffle_epi8(t.part[q][c], index));
    }
    __m256i byS = r[0];
    if constexpr (Blocks == 3) {
        // s / 2: bit 7 is bit 8 of s, bit 6 is bit 7 of s.
        const __m256i high = _mm256_packus_epi16(_mm256_srli_epi16(s01, 2), _mm256_srli_epi16(s23, 2));
        byS = _mm256_blendv_epi8(_mm256_blendv_epi8(r[0], r[1], _mm256_add_epi8(high, high)), r[2], high);
    }
    for (int j = 0; j < 4; ++j) {
        const char b = static_cast<char>(4 * j);
        const __m256i spread = _mm256_setr_epi8(b, b, b, -1, b + 1, b + 1, b + 1, -1, b + 2, b + 2, b + 2, -1, b + 3, b + 3, b + 3, -1,  //
                                                b, b, b, -1, b + 1, b + 1, b + 1, -1, b + 2, b + 2, b + 2, -1, b + 3, b + 3, b + 3, -1);
        w[j] = _mm256_shuffle_epi8(byS, spread);
    }
}

template <uint32_t Bpp, int Blocks, Scale S>
void rgb1Loop(const FoldsJob& job, const Rgb1Table& t) {
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    const ScaleConsts c(job.m1);
    size_t i = 0;
    for (; i + 32 <= job.pixels; i += 32, d += 32 * Bpp, s += 32 * Bpp, k += 32 * Bpp) {
        // Every group of eight pixels loads its bytes of all three images
        // before its store, so shared buffers give the same result.
        __m256i vk[4], vs[4], vd[4], w[4], r[4];
        for (int j = 0; j < 4; ++j) vk[j] = loadPixels<Bpp>(k + j * 8 * Bpp);
        rgb1Weights<Blocks>(vk, t, w);
        for (int j = 0; j < 4; ++j) {
            vs[j] = loadPixels<Bpp>(s + j * 8 * Bpp);
            vd[j] = loadPixels<Bpp>(d + j * 8 * Bpp);
        }
        foldMix<S, 4>(vd, vs, w, c, r);
        for (int j = 0; j < 4; ++j) storePixels<Bpp>(d + j * 8 * Bpp, r[j]);
    }
    for (; i + 8 <= job.pixels; i += 8, d += 8 * Bpp, s += 8 * Bpp, k += 8 * Bpp) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i vk[4] = {loadPixels<Bpp>(k), zero, zero, zero};
        __m256i w[4], r[1];
        rgb1Weights<Blocks>(vk, t, w);
        const __m256i vs[1] = {loadPixels<Bpp>(s)}, vd[1] = {loadPixels<Bpp>(d)};
        foldMix<S, 1>(vd, vs, w, c, r);
        storePixels<Bpp>(d, r[0]);
    }
    if (i < job.pixels) foldsRgb1Scalar(subJob(job, i, job.pixels - i));
}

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

struct Rgb2Consts {
    __m256i part[4];  // wave[63 - m], m = 0..63, in the cascade form
    __m256i nEven;    // N of blue and red
    __m256i nOdd;     // 256 N of green, 0 for the fourth byte
    __m256i nOddLow;  // N of green, 0 for the fourth byte
    __m256i mB;       // |mB|
    explicit Rgb2Consts(const FoldsJob& job) {
        uint8_t q[64];
        for (int m = 0; m < 64; ++m) q[m] = static_cast<uint8_t>(job.wave[63 - m]);
        cascadeParts(q, 4, part);
        nEven = pair(static_cast<int16_t>(job.folds[0]), static_cast<int16_t>(job.folds[2]));
        nOdd = pair(static_cast<int16_t>(job.folds[1] << 8), 0);
        nOddLow = pair(static_cast<int16_t>(job.folds[1]), 0);
        mB = bytes16(static_cast<int16_t>(job.mB < 0 ? -job.mB : job.mB));
    }
};

// The weights of G groups of eight key pixels, each channel's in its byte.
template <Fold F, int G>
__attribute__((always_inline)) inline void rgb2Weights(const __m256i k[G], const Rgb2Consts& c, __m256i w[G]) {
    const __m256i low = bytes16(0x00FF), high = bytes16(static_cast<int16_t>(0xFF00));
    const __m256i zero = _mm256_setzero_si256();
    // i = (j N) mod 256 per byte: the low byte of j N for the low byte of each
    // lane, the high byte of (256 j) N for the high byte.
    __m256i i[G];
    for (int g = 0; g < G; ++g) {
        if constexpr (F == Fold::Identity || F == Fold::Invert) {
            __m256i j = k[g];
            if constexpr (F == Fold::Invert)
                j = _mm256_andnot_si256(_mm256_cmpeq_epi8(k[g], zero), _mm256_xor_si256(k[g], _mm256_set1_epi8(-1)));
            i[g] = _mm256_or_si256(_mm256_and_si256(_mm256_mullo_epi16(j, c.nEven), low),
                                   _mm256_mullo_epi16(_mm256_and_si256(j, high), c.nOddLow));
        } else if constexpr (F == Fold::Positive) {
            const __m256i je = _mm256_mulhi_epu16(_mm256_slli_epi16(k[g], 8), c.mB);
            const __m256i jo = _mm256_mulhi_epu16(_mm256_and_si256(k[g], high), c.mB);
            i[g] = _mm256_or_si256(_mm256_and_si256(_mm256_mullo_epi16(je, c.nEven), low), _mm256_mullo_epi16(jo, c.nOdd));
        } else {
            // j = (65280 - K |mB|) >> 8, and 0 for K = 0 (then i = 0 as well).
            const __m256i pe = _mm256_mullo_epi16(_mm256_and_si256(k[g], low), c.mB);
            const __m256i po = _mm256_mullo_epi16(_mm256_srli_epi16(k[g], 8), c.mB);
            const __m256i je = _mm256_srli_epi16(_mm256_sub_epi16(bytes16(-256), pe), 8);
            const __m256i jo = _mm256_srli_epi16(_mm256_sub_epi16(bytes16(-256), po), 8);
            i[g] = _mm256_or_si256(_mm256_and_si256(_mm256_mullo_epi16(je, c.nEven), low), _mm256_mullo_epi16(jo, c.nOdd));
            i[g] = _mm256_andnot_si256(_mm256_cmpeq_epi8(k[g], zero), i[g]);
        }
    }
    // u = |(i mod 128) - 64|; wave[i mod 128] = wave[64 - u], looked up by m = u - 1 (0 for
    // u = 0: wave[63] = wave[64]) in wave[63 - m]; for 129 <= i it is 255 minus that.
    __m256i m[G];
    for (int g = 0; g < G; ++g)
        m[g] = _mm256_subs_epu8(_mm256_abs_epi8(_mm256_sub_epi8(_mm256_and_si256(i[g], _mm256_set1_epi8(127)), _mm256_set1_epi8(64))),
                                _mm256_set1_epi8(1));
    for (int g = 0; g < G; ++g) w[g] = _mm256_shuffle_epi8(c.part[0], m[g]);
    for (int p = 1; p < 4; ++p)
        for (int g = 0; g < G; ++g)
            w[g] = _mm256_xor_si256(w[g], _mm256_shuffle_epi8(c.part[p], _mm256_sub_epi8(m[g], _mm256_set1_epi8(static_cast<char>(16 * p)))));
    for (int g = 0; g < G; ++g)
        w[g] = _mm256_xor_si256(w[g], _mm256_cmpgt_epi8(_mm256_xor_si256(i[g], _mm256_set1_epi8(static_cast<char>(0x80))), zero));
}

// G groups of eight pixels from d, s and k on.
template <uint32_t Bpp, Fold F, Scale S, int G>
__attribute__((always_inline)) inline void rgb2Step(uint8_t* d, const uint8_t* s, const uint8_t* k, const Rgb2Consts& c, const ScaleConsts& sc) {
    // Every group loads its bytes of all three images before its store, so
    // shared buffers give the same result.
    __m256i vk[G], vs[G], vd[G], w[G], r[G];
    for (int g = 0; g < G; ++g) {
        vk[g] = loadPixels<Bpp>(k + g * 8 * Bpp);
        vs[g] = loadPixels<Bpp>(s + g * 8 * Bpp);
        vd[g] = loadPixels<Bpp>(d + g * 8 * Bpp);
    }
    rgb2Weights<F, G>(vk, c, w);
    foldMix<S, G>(vd, vs, w, sc, r);
    for (int g = 0; g < G; ++g) storePixels<Bpp>(d + g * 8 * Bpp, r[g]);
}

template <uint32_t Bpp, Fold F, Scale S>
void rgb2Loop(const FoldsJob& job) {
    constexpr int G = 4;  // groups of eight pixels per step
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    const ScaleConsts sc(job.m1);
    const Rgb2Consts c(job);
    size_t i = 0;
    for (; i + 8 * G <= job.pixels; i += 8 * G, d += 8 * G * Bpp, s += 8 * G * Bpp, k += 8 * G * Bpp)
        rgb2Step<Bpp, F, S, G>(d, s, k, c, sc);
    for (; i + 8 <= job.pixels; i += 8, d += 8 * Bpp, s += 8 * Bpp, k += 8 * Bpp) rgb2Step<Bpp, F, S, 1>(d, s, k, c, sc);
    if (i < job.pixels) foldsRgb2Scalar(subJob(job, i, job.pixels - i));
}

}  // namespace

void foldsRgb1Avx2(const FoldsJob& job) {
    if (job.pixels < 8) return foldsRgb1Scalar(job);
    const Rgb1Table t(job);
    withForm(job.m1, [&](auto scale) {
        if (job.bpp == 4)
            t.oneBlock ? rgb1Loop<4, 1, scale>(job, t) : rgb1Loop<4, 3, scale>(job, t);
        else
            t.oneBlock ? rgb1Loop<3, 1, scale>(job, t) : rgb1Loop<3, 3, scale>(job, t);
    });
}

void foldsRgb2Avx2(const FoldsJob& job) {
    if (job.pixels < 8 || !job.wave || !rgb2WaveFits(job.wave)) return foldsRgb2Scalar(job);
    withForm(job.m1, [&](auto scale) {
        withForm(job.mB, [&](auto fold) { job.bpp == 4 ? rgb2Loop<4, fold, scale>(job) : rgb2Loop<3, fold, scale>(job); });
    });
}

}  // namespace vek
