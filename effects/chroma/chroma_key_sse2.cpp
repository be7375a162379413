// SSE2 form of the chroma keys, eight pixels (two groups of four 4-byte
// pixels) per step. Gives the same bytes as chromaKeyScalar.
//
// The key indices are found in 32-bit lanes, as in the AVX2 form. SSE2 has no
// byte shuffle to look the ramp up with, so the eight entries are read one by
// one from the table; the weights and the mix are vector work again.
#include <cstring>

#include "chroma_key.h"
#include "framework/simd_vec.h"

namespace vek {

namespace {

inline __m128i channel(__m128i v, int c) { return _mm_and_si128(_mm_srli_epi32(v, 8 * c), _mm_set1_epi32(0xFF)); }

// Channel dominance: key index 2X - Y - Z where X beats both others (else
// entry 0, whose weight is then replaced by the alpha as it is).
template <int C>
struct Dominance {
    static constexpr bool kMasked = true;
    __m128i index(__m128i v, __m128i& dominant) const {
        constexpr int y = C == 0 ? 1 : 0, z = C == 2 ? 1 : 2;
        const __m128i cx = channel(v, C), cy = channel(v, y), cz = channel(v, z);
        dominant = _mm_and_si128(_mm_cmpgt_epi32(cx, cy), _mm_cmpgt_epi32(cx, cz));
        const __m128i idx = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(cx, cx), cy), cz);
        return _mm_and_si128(idx, dominant);
    }
};

// Distance to the key colour: 512 - trunc(sqrt(n)) with n the sum of the
// squared doubled channel differences, limited to 0..511.
struct Distance {
    static constexpr bool kMasked = false;
    __m128i key;  // blue, green, red, 0 in every lane
    explicit Distance(int bgr) : key(_mm_set1_epi32(bgr)) {}

    __m128i index(__m128i v, __m128i&) const {
        const __m128i diff = _mm_or_si128(_mm_subs_epu8(v, key), _mm_subs_epu8(key, v));
        const __m128i blueRed = _mm_and_si128(diff, _mm_set1_epi32(0x00FF00FF));
        const __m128i green = channel(diff, 1);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(blueRed, blueRed), _mm_madd_epi16(green, green));
        __m128i d = _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(_mm_slli_epi32(sum, 2))));
        d = _mm_sub_epi32(d, _mm_cmpeq_epi32(d, _mm_setzero_si128()));  // d 0 gives 511, as d 1 would
        const __m128i idx = _mm_sub_epi32(_mm_set1_epi32(512), d);
        return _mm_andnot_si128(_mm_srai_epi32(idx, 31), idx);
    }
};

// Four pixels' weights: alpha * ramp[index] / 256 rounded down, or the alpha
// itself where the rule does not key the pixel.
template <class Rule>
inline __m128i weights(__m128i v, const Rule& rule, const int32_t* ramp) {
    __m128i dominant;
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), rule.index(v, dominant));
    const __m128i entry = _mm_set_epi32(ramp[index[3]], ramp[index[2]], ramp[index[1]], ramp[index[0]]);
    const __m128i alpha = _mm_srli_epi32(v, 24);
    // Both factors are below 256, so the 16-bit product is the whole product.
    const __m128i w = _mm_srli_epi32(_mm_mullo_epi16(alpha, entry), 8);
    if (!Rule::kMasked) return w;
    return _mm_or_si128(_mm_and_si128(dominant, w), _mm_andnot_si128(dominant, alpha));
}

// Four pixels of output: the keyed colours with the weight as alpha, and with
// two inputs the background moved toward that pixel by the weight.
template <bool OneInput>
inline __m128i keyGroup(__m128i k, __m128i o, __m128i w) {
    const __m128i keyedWithWeight = _mm_or_si128(_mm_and_si128(k, _mm_set1_epi32(0x00FFFFFF)), _mm_slli_epi32(w, 24));
    if (OneInput) return keyedWithWeight;
    const V128 w2{_mm_or_si128(w, _mm_slli_epi32(w, 16))};  // the weight of every byte of the pixel
    return mixWords(V128{o}, V128{keyedWithWeight}, w2, w2).v;
}

template <bool OneInput, class Rule>
inline void step(const uint8_t* k, const uint8_t* o, uint8_t* out, const Rule& rule, const int32_t* ramp) {
    // Everything is loaded before the first store: the output may be an input.
    __m128i vk[2], vo[2] = {}, result[2];
    for (int g = 0; g < 2; ++g) {
        vk[g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 16 * g));
        if (!OneInput) vo[g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 16 * g));
    }
    for (int g = 0; g < 2; ++g) result[g] = keyGroup<OneInput>(vk[g], vo[g], weights(vk[g], rule, ramp));
    for (int g = 0; g < 2; ++g) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * g), result[g]);
}

template <bool OneInput, class Rule>
void loop(const ChromaJob& job, const Rule& rule) {
    const uint8_t* k = job.keyed;
    const uint8_t* o = job.background;
    uint8_t* out = job.output;
    size_t n = job.pixels;
    for (; n >= 8; n -= 8, k += 32, o += 32, out += 32) step<OneInput>(k, o, out, rule, job.ramp);
    if (n == 0) return;
    // The last pixels go through local copies, so nothing past the frame is touched.
    alignas(16) uint8_t tk[32] = {}, to[32] = {}, tout[32];
    const size_t bytes = n * 4;
    std::memcpy(tk, k, bytes);
    if (!OneInput) std::memcpy(to, o, bytes);
    step<OneInput>(tk, to, tout, rule, job.ramp);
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

void chromaKeySse2(const ChromaJob& job) {
    if (job.pixels == 0) return;
    withRule<Dominance, Distance>(job, [&](const auto& rule) { run(job, rule); });
}

}  // namespace vek
