// AVX2 form of the fold keys, eight pixels per step, for 4-byte and 3-byte
// pixels; the last pixels (fewer than eight) go through the scalar form.
// Gives the same bytes as foldsRgb1Scalar / foldsRgb2Scalar.
//
// Weights: the fold index depends on the key value alone, so each job first
// folds the index rule into its tables: RGB1 one 32-bit entry per colour sum
// (0..765), the weight in the three colour bytes; RGB2 one table per channel
// (0..255), the weight already in its channel's byte. A step then reads the
// weights with one gather (RGB1) or three (RGB2). RGB2 takes 32 pixels at a
// time where it can: their key bytes are sorted into one vector per channel
// and looked up in that channel's byte table by byte shuffles, which is about
// three times as fast here as the three gathers, and the weights are put back
// in pixel order.
//
// Scaled channel and mix, in 16-bit lanes holding bytes:
//   m1 =  256: v = A;  m1 = -256: v = 255 - A, or 0 for A = 0 (both bytewise);
//   m1 >= 0:   v = (256 A * m1) >> 16, a high-half product;
//   m1 <  0:   v = 255 - ceil(A |m1| / 256) = (65280 - A |m1|) >> 8, or 0 where A |m1| = 0;
//   new A = (256 v + (B - v) t) >> 8, whose numerator lies in 0..65280, so it
//   is exact in unsigned 16-bit lanes even though (B - v) t wraps there.
#include "folds_key.h"
#include "framework/pixels_avx2.h"

namespace vek {

namespace {

using namespace avx2;

enum class Scale { Identity, Invert, Positive, Negative };

// A 256-entry byte table as sixteen 16-byte parts, each in both 128-bit
// lanes. Every part is looked up by the low nibble of the index; the high
// nibble then picks among the sixteen results bit by bit. A byte blend tests
// bit 7 of its mask, so shifting the 16-bit lanes left by 3 - j puts bit 4 + j
// of each byte there.
struct ByteTable {
    __m256i part[16];
    void build(const uint8_t* t) {
        for (int c = 0; c < 16; ++c)
            part[c] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * c)));
    }
    __m256i operator()(__m256i index) const {
        const __m256i lo = _mm256_and_si256(index, _mm256_set1_epi8(0x0F));
        const __m256i bit4 = _mm256_slli_epi16(index, 3), bit5 = _mm256_slli_epi16(index, 2), bit6 = _mm256_slli_epi16(index, 1);
        __m256i r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm256_blendv_epi8(_mm256_shuffle_epi8(part[2 * i], lo), _mm256_shuffle_epi8(part[2 * i + 1], lo), bit4);
        for (int i = 0; i < 4; ++i) r[i] = _mm256_blendv_epi8(r[2 * i], r[2 * i + 1], bit5);
        for (int i = 0; i < 2; ++i) r[i] = _mm256_blendv_epi8(r[2 * i], r[2 * i + 1], bit6);
        return _mm256_blendv_epi8(r[0], r[1], index);
    }
};

struct Tables {
    alignas(32) int32_t sum[766];      // RGB1: weight x 0x010101 by colour sum
    alignas(32) int32_t chan[3][256];  // RGB2: weight << 8 ch by channel value
    ByteTable bytes[3];                // RGB2: the weights by channel value, one byte each
};

void buildTables(const FoldsJob& job, bool rgb2, Tables& t) {
    if (!rgb2) {
        for (int s = 0; s < 766; ++s) t.sum[s] = job.fold[0][foldIndex(s >> 1, job.mB, kWave1Size)] * 0x010101;
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            alignas(32) uint8_t w[256];
            for (int k = 0; k < 256; ++k) {
                w[k] = static_cast<uint8_t>(job.fold[ch][foldIndex(k, job.mB, 255)]);
                t.chan[ch][k] = w[k] << (8 * ch);
            }
            t.bytes[ch].build(w);
        }
    }
}

// The weights of 32 pixels, given as four vectors of eight pixel lanes (blue,
// green, red, fourth byte): the same layout back, each channel's weight in its
// byte and 0 in the fourth. Within each 128-bit lane a byte shuffle groups
// the four pixels' blues, greens, reds and fourth bytes into 32-bit lanes
// (a 4 x 4 transpose, its own inverse); 32- and 64-bit unpacks then gather each
// channel of all 32 pixels into one vector, and the same steps backwards
// return the looked-up weights to their pixels.
inline void weights32(const __m256i k[4], const Tables& t, __m256i w[4]) {
    const __m256i transpose = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                               0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m256i v[4];
    for (int j = 0; j < 4; ++j) v[j] = _mm256_shuffle_epi8(k[j], transpose);
    const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
    const __m256i blue = t.bytes[0](_mm256_unpacklo_epi64(t0, t2));
    const __m256i green = t.bytes[1](_mm256_unpackhi_epi64(t0, t2));
    const __m256i red = t.bytes[2](_mm256_unpacklo_epi64(t1, t3));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i u[4] = {_mm256_unpacklo_epi64(blue, green), _mm256_unpacklo_epi64(red, zero),
                          _mm256_unpackhi_epi64(blue, green), _mm256_unpackhi_epi64(red, zero)};
    for (int p = 0; p < 2; ++p) {
        const __m256i br = _mm256_unpacklo_epi32(u[2 * p], u[2 * p + 1]), gx = _mm256_unpackhi_epi32(u[2 * p], u[2 * p + 1]);
        w[2 * p] = _mm256_shuffle_epi8(_mm256_unpacklo_epi32(br, gx), transpose);
        w[2 * p + 1] = _mm256_shuffle_epi8(_mm256_unpackhi_epi32(br, gx), transpose);
    }
}

// The weights of eight pixels, one in each colour byte, 0 in the fourth byte.
template <bool Rgb2>
inline __m256i weights(__m256i k, const Tables& t) {
    if constexpr (!Rgb2) {
        return _mm256_i32gather_epi32(t.sum, colourSum(k), 4);
    } else {
        const __m256i byteMask = _mm256_set1_epi32(0xFF);
        const __m256i w0 = _mm256_i32gather_epi32(t.chan[0], _mm256_and_si256(k, byteMask), 4);
        const __m256i w1 = _mm256_i32gather_epi32(t.chan[1], _mm256_and_si256(_mm256_srli_epi32(k, 8), byteMask), 4);
        const __m256i w2 = _mm256_i32gather_epi32(t.chan[2], _mm256_and_si256(_mm256_srli_epi32(k, 16), byteMask), 4);
        return _mm256_or_si256(_mm256_or_si256(w0, w1), w2);
    }
}

// v and 256 v of one half (lo or hi) of 32 bytes of image 1.
struct Scaled {
    __m256i v, v256;
};

template <Scale S, bool Hi>
inline Scaled scaleHalf(__m256i d, __m256i vBytes, __m256i m1abs) {
    const __m256i zero = _mm256_setzero_si256();
    if constexpr (S == Scale::Identity || S == Scale::Invert) {
        return Hi ? Scaled{_mm256_unpackhi_epi8(vBytes, zero), _mm256_unpackhi_epi8(zero, vBytes)}
                  : Scaled{_mm256_unpacklo_epi8(vBytes, zero), _mm256_unpacklo_epi8(zero, vBytes)};
    } else if constexpr (S == Scale::Positive) {
        const __m256i a256 = Hi ? _mm256_unpackhi_epi8(zero, d) : _mm256_unpacklo_epi8(zero, d);
        const __m256i v = _mm256_mulhi_epu16(a256, m1abs);
        return {v, _mm256_slli_epi16(v, 8)};
    } else {
        const __m256i p = _mm256_mullo_epi16(Hi ? hi16(d) : lo16(d), m1abs);
        const __m256i v = _mm256_andnot_si256(_mm256_cmpeq_epi16(p, zero),
                                              _mm256_srli_epi16(_mm256_sub_epi16(_mm256_set1_epi16(-256), p), 8));
        return {v, _mm256_slli_epi16(v, 8)};
    }
}

template <Scale S>
inline __m256i foldMix(__m256i d, __m256i s, __m256i w, __m256i m1abs) {
    __m256i vBytes = d;
    if constexpr (S == Scale::Invert)
        vBytes = _mm256_andnot_si256(_mm256_cmpeq_epi8(d, _mm256_setzero_si256()), _mm256_xor_si256(d, _mm256_set1_epi8(-1)));
    const Scaled lo = scaleHalf<S, false>(d, vBytes, m1abs);
    const Scaled hi = scaleHalf<S, true>(d, vBytes, m1abs);
    const __m256i rLo = _mm256_add_epi16(lo.v256, _mm256_mullo_epi16(_mm256_sub_epi16(lo16(s), lo.v), lo16(w)));
    const __m256i rHi = _mm256_add_epi16(hi.v256, _mm256_mullo_epi16(_mm256_sub_epi16(hi16(s), hi.v), hi16(w)));
    return pack16(_mm256_srli_epi16(rLo, 8), _mm256_srli_epi16(rHi, 8));
}

template <uint32_t Bpp, bool Rgb2, Scale S>
void loop(const FoldsJob& job, const Tables& t) {
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    const size_t steps = job.pixels / 8;
    const __m256i m1abs = _mm256_set1_epi16(static_cast<int16_t>(job.m1 < 0 ? -job.m1 : job.m1));
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    if constexpr (Rgb2) {
        for (; i + 4 <= steps; i += 4, d += 32 * Bpp, s += 32 * Bpp, k += 32 * Bpp) {
            // All 32 key pixels are loaded before the first store; each group
            // of eight loads its image 1 and image 2 bytes before its store.
            __m256i vk[4], w[4];
            for (int j = 0; j < 4; ++j) vk[j] = loadPixels<Bpp>(k + j * 8 * Bpp);
            weights32(vk, t, w);
            for (int j = 0; j < 4; ++j) {
                const __m256i vs = loadPixels<Bpp>(s + j * 8 * Bpp);
                const __m256i vd = loadPixels<Bpp>(d + j * 8 * Bpp);
                __m256i r = foldMix<S>(vd, vs, w[j], m1abs);
                if constexpr (Bpp == 4) r = _mm256_blendv_epi8(r, vd, alpha);
                storePixels<Bpp>(d + j * 8 * Bpp, r);
            }
        }
    }
    for (; i < steps; ++i, d += 8 * Bpp, s += 8 * Bpp, k += 8 * Bpp) {
        // Everything of the step is loaded before the store: image 1 may be the key or image 2.
        const __m256i vk = loadPixels<Bpp>(k);
        const __m256i vs = loadPixels<Bpp>(s);
        const __m256i vd = loadPixels<Bpp>(d);
        __m256i r = foldMix<S>(vd, vs, weights<Rgb2>(vk, t), m1abs);
        if constexpr (Bpp == 4) r = _mm256_blendv_epi8(r, vd, alpha);  // alpha stays as it was
        storePixels<Bpp>(d, r);
    }
    const size_t done = steps * 8;
    if (done < job.pixels) {
        const FoldsJob rest = subJob(job, done, job.pixels - done);
        Rgb2 ? foldsRgb2Scalar(rest) : foldsRgb1Scalar(rest);
    }
}

template <uint32_t Bpp, bool Rgb2>
void byScale(const FoldsJob& job, const Tables& t) {
    if (job.m1 == 256) loop<Bpp, Rgb2, Scale::Identity>(job, t);
    else if (job.m1 == -256) loop<Bpp, Rgb2, Scale::Invert>(job, t);
    else if (job.m1 >= 0) loop<Bpp, Rgb2, Scale::Positive>(job, t);
    else loop<Bpp, Rgb2, Scale::Negative>(job, t);
}

template <bool Rgb2>
void run(const FoldsJob& job) {
    if (job.pixels < 8) {
        Rgb2 ? foldsRgb2Scalar(job) : foldsRgb1Scalar(job);
        return;
    }
    Tables t;
    buildTables(job, Rgb2, t);
    job.bpp == 4 ? byScale<4, Rgb2>(job, t) : byScale<3, Rgb2>(job, t);
}

}  // namespace

void foldsRgb1Avx2(const FoldsJob& job) { run<false>(job); }
void foldsRgb2Avx2(const FoldsJob& job) { run<true>(job); }

}  // namespace vek
