// AVX2 form of the chroma keys, eight 4-byte pixels per step. Gives the same
// bytes as chromaKeyScalar.
//
// Each step holds eight pixels as eight 32-bit lanes (blue, green, red,
// alpha). The key weight of every lane comes from a gather into the ramp
// table. The two-input mix moves the background toward the keyed pixel with
// its alpha byte replaced by the weight, which is the alpha rule, using
//   d + floor((t - d) w / 256) = (256 d + (t - d) w) >> 8,
// whose numerator lies in 0..65280 and so is exact in unsigned 16-bit lanes
// even though (t - d) w wraps there.
#include <immintrin.h>

#include <cstring>

#include "chroma_key.h"

namespace vek {

namespace {

inline __m256i byteOf(__m256i v, int shift) { return _mm256_and_si256(_mm256_srli_epi32(v, shift), _mm256_set1_epi32(0xFF)); }

// floor(alpha * ramp[index] / 256) per lane; both factors are below 256, so
// the product fits the low 16-bit half of each lane.
inline __m256i rampWeight(__m256i alpha, __m256i index, const int32_t* ramp) {
    const __m256i entry = _mm256_i32gather_epi32(reinterpret_cast<const int*>(ramp), index, 4);
    return _mm256_srli_epi32(_mm256_mullo_epi16(alpha, entry), 8);
}

// Channel dominance: key index 2X - Y - Z where X beats both others, else the
// pixel's alpha as it is.
template <int C>
struct Dominance {
    const int32_t* ramp;

    __m256i weights(__m256i v) const {
        const __m256i ch[3] = {byteOf(v, 0), byteOf(v, 8), byteOf(v, 16)};
        const __m256i x = ch[C], y = ch[C == 0 ? 1 : 0], z = ch[C == 2 ? 1 : 2];
        const __m256i alpha = _mm256_srli_epi32(v, 24);
        const __m256i dominant = _mm256_and_si256(_mm256_cmpgt_epi32(x, y), _mm256_cmpgt_epi32(x, z));
        // Lanes that are not dominant look up entry 0 and are then replaced.
        const __m256i index = _mm256_and_si256(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(x, x), y), z), dominant);
        return _mm256_blendv_epi8(alpha, rampWeight(alpha, index, ramp), dominant);
    }
};

// Distance to the key colour: key index 512 - trunc(sqrt(n)) in 0..511, with
// n the sum of the squared doubled channel differences (below 800,000).
struct Distance {
    const int32_t* ramp;
    __m256i key;  // blue, green, red, 0 in every lane

    __m256i weights(__m256i v) const {
        const __m256i colour = _mm256_and_si256(v, _mm256_set1_epi32(0x00FFFFFF));
        const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(colour, key), _mm256_subs_epu8(key, colour));
        // Blue and red as the two 16-bit halves of a lane, green alone.
        const __m256i blueRed = _mm256_and_si256(diff, _mm256_set1_epi32(0x00FF00FF));
        const __m256i green = byteOf(diff, 8);
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(blueRed, blueRed), _mm256_madd_epi16(green, green));
        const __m256i n = _mm256_slli_epi32(sum, 2);
        // Truncated float root, exact here as in exactIsqrt.
        const __m256i d = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n)));
        const __m256i index = _mm256_max_epi32(_mm256_min_epi32(_mm256_sub_epi32(_mm256_set1_epi32(512), d), _mm256_set1_epi32(511)),
                                               _mm256_setzero_si256());
        return rampWeight(_mm256_srli_epi32(v, 24), index, ramp);
    }
};

template <bool OneInput, class Rule>
inline void step(const uint8_t* k, const uint8_t* o, uint8_t* out, const Rule& rule) {
    // Everything is loaded before the store: the output may be an input.
    const __m256i vk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k));
    const __m256i w = rule.weights(vk);
    const __m256i t = _mm256_or_si256(_mm256_and_si256(vk, _mm256_set1_epi32(0x00FFFFFF)), _mm256_slli_epi32(w, 24));
    if (OneInput) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), t);
        return;
    }
    const __m256i vo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o));
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,  //
                                            0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i w4 = _mm256_shuffle_epi8(w, spread);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dLo = _mm256_unpacklo_epi8(vo, zero), dHi = _mm256_unpackhi_epi8(vo, zero);
    const __m256i tLo = _mm256_unpacklo_epi8(t, zero), tHi = _mm256_unpackhi_epi8(t, zero);
    const __m256i wLo = _mm256_unpacklo_epi8(w4, zero), wHi = _mm256_unpackhi_epi8(w4, zero);
    // 256 d is d unpacked into the high byte.
    const __m256i rLo = _mm256_add_epi16(_mm256_unpacklo_epi8(zero, vo), _mm256_mullo_epi16(_mm256_sub_epi16(tLo, dLo), wLo));
    const __m256i rHi = _mm256_add_epi16(_mm256_unpackhi_epi8(zero, vo), _mm256_mullo_epi16(_mm256_sub_epi16(tHi, dHi), wHi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(_mm256_srli_epi16(rLo, 8), _mm256_srli_epi16(rHi, 8)));
}

template <bool OneInput, class Rule>
void loop(const ChromaJob& job, const Rule& rule) {
    const uint8_t* k = job.keyed;
    const uint8_t* o = job.background;
    uint8_t* out = job.output;
    size_t n = job.pixels;
    for (; n >= 8; n -= 8, k += 32, o += 32, out += 32) step<OneInput>(k, o, out, rule);
    if (n == 0) return;
    // The last pixels go through local copies, so nothing past the frame is touched.
    alignas(32) uint8_t tk[32] = {}, to[32] = {}, tout[32];
    const size_t bytes = n * 4;
    std::memcpy(tk, k, bytes);
    if (!OneInput) std::memcpy(to, o, bytes);
    step<OneInput>(tk, to, tout, rule);
    std::memcpy(out, tout, bytes);
}

template <class Rule>
void run(const ChromaJob& job, const Rule& rule) {
    if (job.keyed == job.background)
        loop<true>(job, rule);
    else
        loop<false>(job, rule);
}

}  // namespace

void chromaKeyAvx2(const ChromaJob& job) {
    if (job.pixels == 0) return;
    if (job.rule == ChromaRule::Dominance) {
        switch (job.keyChannel) {
            case 0: run(job, Dominance<0>{job.ramp}); break;
            case 1: run(job, Dominance<1>{job.ramp}); break;
            default: run(job, Dominance<2>{job.ramp}); break;
        }
        return;
    }
    const int key = job.keyBlue | (job.keyGreen << 8) | (job.keyRed << 16);
    run(job, Distance{job.ramp, _mm256_set1_epi32(key)});
}

}  // namespace vek
