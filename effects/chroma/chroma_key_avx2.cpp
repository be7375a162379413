// AVX2 form of the chroma keys, 32 pixels (four groups of eight 4-byte pixels)
// per step. Gives the same bytes as chromaKeyScalar.
//
// Key indices are found per group in 32-bit lanes, then packed to bytes for
// the ramp lookup: a byte shuffle reads 16 entries at once, so the 512-entry
// table is looked up as 32 chunks of 16, by the high five bits of the index,
// with the low four choosing the entry. Chunks that hold only 255 (before the
// ramp) or only 0 (after it) need no shuffle: the common ramps cover a few
// chunks. An eight-lane gather per eight pixels measured more than twice as
// slow as this.
//
// The two-input mix moves the background toward the keyed pixel with its
// alpha byte replaced by the weight, which is the alpha rule, using
//   d + floor((t - d) w / 256) = (256 d + (t - d) w) >> 8,
// whose numerator lies in 0..65280 and so is exact in unsigned 16-bit lanes
// even though (t - d) w wraps there.
#include <immintrin.h>

#include <cstring>

#include "chroma_key.h"

namespace vek {

namespace {

constexpr int kChunks = kRampSize / 16;

// The ramp as bytes, with the chunks of 16 entries that need a lookup: those
// before `firstChunk` hold only 255, those after `lastChunk` only 0. The
// chunks looked up are a window of 2^windowBits chunks from `firstChunk`; the
// entries past the table that such a window may reach read as 0.
struct RampBytes {
    alignas(16) uint8_t entry[2 * kRampSize] = {};
    int firstChunk;
    int lastChunk;
    int windowBits;  // the window covers firstChunk .. lastChunk

    explicit RampBytes(const int32_t* ramp) {
        for (int i = 0; i < kRampSize; ++i) entry[i] = static_cast<uint8_t>(ramp[i]);
        auto all = [&](int chunk, uint8_t v) {
            for (int i = 0; i < 16; ++i)
                if (entry[16 * chunk + i] != v) return false;
            return true;
        };
        firstChunk = 0;
        while (firstChunk < kChunks && all(firstChunk, 255)) ++firstChunk;
        lastChunk = kChunks - 1;
        while (lastChunk >= 0 && all(lastChunk, 0)) --lastChunk;
        windowBits = 0;
        while (firstChunk + (1 << windowBits) <= lastChunk) ++windowBits;
    }
};

// Entries of 2^L chunks from `chunks`, chosen by the low L bits of each byte
// of `rel` (the chunk number within the window): one shuffle per chunk, then a
// tree of blends, each level taking its bit as the blend's top bit. A 16-bit
// shift moves bit j of every byte into that byte's top bit, since the numbers
// are below 32.
template <int L>
inline __m256i chunkTree(const uint8_t* chunks, __m256i rel, __m256i lo) {
    if constexpr (L == 0) {
        return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(chunks))), lo);
    } else {
        constexpr int half = 1 << (L - 1);
        const __m256i a = chunkTree<L - 1>(chunks, rel, lo);
        const __m256i b = chunkTree<L - 1>(chunks + 16 * half, rel, lo);
        return _mm256_blendv_epi8(a, b, _mm256_slli_epi16(rel, 7 - (L - 1)));
    }
}

// The entries of 32 indices given as their high five bits (the chunk) and
// low four bits per byte.
template <int L>
inline __m256i rampLookup(const RampBytes& ramp, __m256i hi, __m256i lo) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(ramp.firstChunk));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(ramp.lastChunk));
    const __m256i r = chunkTree<L>(ramp.entry + 16 * ramp.firstChunk, _mm256_subs_epu8(hi, first), lo);
    // 255 before the window's first chunk, 0 after the last one needed.
    return _mm256_andnot_si256(_mm256_cmpgt_epi8(hi, last), _mm256_or_si256(r, _mm256_cmpgt_epi8(first, hi)));
}

// Channel dominance: key index 2X - Y - Z where X beats both others; the
// weight of the other pixels is their alpha as it is.
template <int C>
struct Dominance {
    static constexpr bool kMasked = true;
    static constexpr char y = C == 0 ? 1 : 0, z = C == 2 ? 1 : 2;
    alignas(32) static constexpr char kOrder[32] = {C,      y,      C,      z,      C + 4,  y + 4,  C + 4,  z + 4,
                                                    C + 8,  y + 8,  C + 8,  z + 8,  C + 12, y + 12, C + 12, z + 12,
                                                    C,      y,      C,      z,      C + 4,  y + 4,  C + 4,  z + 4,
                                                    C + 8,  y + 8,  C + 8,  z + 8,  C + 12, y + 12, C + 12, z + 12};

    // Index per lane; `dominant` is all ones where the rule keys the pixel.
    __m256i index(__m256i v, __m256i& dominant) const {
        // Each pixel as X, Y, X, Z; one multiply-add of byte pairs gives
        // X - Y and X - Z as the two 16-bit halves of its lane.
        const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(kOrder));
        const __m256i diffs = _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, order), _mm256_set1_epi16(static_cast<short>(0xFF01)));
        dominant = _mm256_cmpeq_epi32(_mm256_cmpgt_epi16(diffs, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
        // Lanes that are not dominant look up entry 0 and are then replaced.
        return _mm256_and_si256(_mm256_madd_epi16(diffs, _mm256_set1_epi16(1)), dominant);
    }
};

// Distance to the key colour: key index 512 - trunc(sqrt(n)), with n the sum
// of the squared doubled channel differences (below 800,000). Below 0 it is
// left for the 16-bit pack to saturate to 0.
struct Distance {
    static constexpr bool kMasked = false;
    __m256i key;  // blue, green, red, 0 in every lane
    explicit Distance(int bgr) : key(_mm256_set1_epi32(bgr)) {}

    __m256i index(__m256i v, __m256i&) const {
        const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(v, key), _mm256_subs_epu8(key, v));
        // Blue and red as the two 16-bit halves of a lane, green alone; the
        // alpha byte drops out.
        const __m256i blueRed = _mm256_and_si256(diff, _mm256_set1_epi32(0x00FF00FF));
        const __m256i green = _mm256_and_si256(_mm256_srli_epi32(diff, 8), _mm256_set1_epi32(0xFF));
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(blueRed, blueRed), _mm256_madd_epi16(green, green));
        const __m256i n = _mm256_slli_epi32(sum, 2);
        // Truncated float root, exact here as in exactIsqrt; d 0 gives 511, as d 1 would.
        const __m256i d = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n)));
        return _mm256_sub_epi32(_mm256_set1_epi32(512), _mm256_max_epi32(d, _mm256_set1_epi32(1)));
    }
};

// Eight pixels of output with two inputs: the background o moved toward the
// keyed pixel k with its alpha replaced by the weight. `w2` holds each pixel's
// weight in both 16-bit halves of its lane, which suits the even bytes (blue,
// red) and the odd bytes (green, alpha) alike; the two are taken apart by
// masks and shifts, each 16-bit lane computing 256 d + (t - d) w.
inline __m256i mixTwo(__m256i k, __m256i o, __m256i w2) {
    const __m256i low = _mm256_set1_epi16(0x00FF), high = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i dEven = _mm256_and_si256(o, low), tEven = _mm256_and_si256(k, low);
    // Odd bytes: green, and the weight itself as the target of alpha.
    const __m256i dOdd = _mm256_srli_epi16(o, 8), tOdd = _mm256_blend_epi16(_mm256_srli_epi16(k, 8), w2, 0xAA);
    const __m256i rEven = _mm256_add_epi16(_mm256_slli_epi16(o, 8), _mm256_mullo_epi16(_mm256_sub_epi16(tEven, dEven), w2));
    const __m256i rOdd = _mm256_add_epi16(_mm256_and_si256(o, high), _mm256_mullo_epi16(_mm256_sub_epi16(tOdd, dOdd), w2));
    return _mm256_blendv_epi8(_mm256_srli_epi16(rEven, 8), rOdd, high);
}

// The weights of 32 pixels as 16-bit lanes, in two vectors. The packs below
// interleave the four groups within each 128-bit half; the unpacks in mix()
// that bring the weights back undo exactly that, so no lane crossing is needed.
template <int L, class Rule>
__attribute__((always_inline)) inline void weights(const uint8_t* k, const Rule& rule, const RampBytes& ramp, __m256i& w01, __m256i& w23) {
    __m256i index[4], dominant[4], alpha[4];
    for (int g = 0; g < 4; ++g) {
        const __m256i vk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k + 32 * g));
        index[g] = rule.index(vk, dominant[g]);
        alpha[g] = _mm256_srli_epi32(vk, 24);
    }
    const __m256i index01 = _mm256_packus_epi32(index[0], index[1]), index23 = _mm256_packus_epi32(index[2], index[3]);
    const __m256i low4 = _mm256_set1_epi16(15);
    const __m256i hi = _mm256_packus_epi16(_mm256_srli_epi16(index01, 4), _mm256_srli_epi16(index23, 4));
    const __m256i lo = _mm256_packus_epi16(_mm256_and_si256(index01, low4), _mm256_and_si256(index23, low4));
    const __m256i entry = rampLookup<L>(ramp, hi, lo);

    // floor(alpha * entry / 256) in 16-bit lanes: both factors are below 256.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha01 = _mm256_packus_epi32(alpha[0], alpha[1]), alpha23 = _mm256_packus_epi32(alpha[2], alpha[3]);
    w01 = _mm256_srli_epi16(_mm256_mullo_epi16(alpha01, _mm256_unpacklo_epi8(entry, zero)), 8);
    w23 = _mm256_srli_epi16(_mm256_mullo_epi16(alpha23, _mm256_unpackhi_epi8(entry, zero)), 8);
    if (Rule::kMasked) {
        w01 = _mm256_blendv_epi8(alpha01, w01, _mm256_packs_epi32(dominant[0], dominant[1]));
        w23 = _mm256_blendv_epi8(alpha23, w23, _mm256_packs_epi32(dominant[2], dominant[3]));
    }
}

// The output of 32 pixels from their weights.
template <bool OneInput>
__attribute__((always_inline)) inline void mix(const uint8_t* k, const uint8_t* o, uint8_t* out, __m256i w01, __m256i w23) {
    // Everything is loaded before the first store: the output may be an input.
    __m256i vk[4], vo[4], result[4];
    for (int g = 0; g < 4; ++g) {
        vk[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k + 32 * g));
        if (!OneInput) vo[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + 32 * g));
    }
    const __m256i zero = _mm256_setzero_si256();
    if (OneInput) {
        // The keyed colours with the weight as alpha: the weight moved to the
        // top byte of its pixel's lane.
        const __m256i w01s = _mm256_slli_epi16(w01, 8), w23s = _mm256_slli_epi16(w23, 8);
        const __m256i top[4] = {_mm256_unpacklo_epi16(zero, w01s), _mm256_unpackhi_epi16(zero, w01s), _mm256_unpacklo_epi16(zero, w23s),
                                _mm256_unpackhi_epi16(zero, w23s)};
        const __m256i alphaByte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        for (int g = 0; g < 4; ++g) result[g] = _mm256_blendv_epi8(vk[g], top[g], alphaByte);
    } else {
        const __m256i w2[4] = {_mm256_unpacklo_epi16(w01, w01), _mm256_unpackhi_epi16(w01, w01), _mm256_unpacklo_epi16(w23, w23),
                               _mm256_unpackhi_epi16(w23, w23)};
        for (int g = 0; g < 4; ++g) result[g] = mixTwo(vk[g], vo[g], w2[g]);
    }
    for (int g = 0; g < 4; ++g) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * g), result[g]);
}

// 32 pixels.
template <bool OneInput, int L, class Rule>
__attribute__((always_inline)) inline void step(const uint8_t* k, const uint8_t* o, uint8_t* out, const Rule& rule, const RampBytes& ramp) {
    __m256i w01, w23;
    weights<L>(k, rule, ramp, w01, w23);
    mix<OneInput>(k, o, out, w01, w23);
}

// 64 pixels: the weights of both halves before either mix. The two chains of
// square roots, lookups and multiplies then overlap; one step after the other
// keeps a single long chain in flight, and measured 5 to 15 % slower (1080p,
// cold and hot). Three or four halves at a time gained nothing more. The mix
// reads the keyed pixels again, from L1.
template <bool OneInput, int L, class Rule>
__attribute__((always_inline)) inline void doubleStep(const uint8_t* k, const uint8_t* o, uint8_t* out, const Rule& rule, const RampBytes& ramp) {
    __m256i w[4];
    weights<L>(k, rule, ramp, w[0], w[1]);
    weights<L>(k + 128, rule, ramp, w[2], w[3]);
    mix<OneInput>(k, o, out, w[0], w[1]);
    mix<OneInput>(k + 128, o + 128, out + 128, w[2], w[3]);
}

template <bool OneInput, int L, class Rule>
void loop(const ChromaJob& job, const Rule& rule, const RampBytes& ramp) {
    const uint8_t* k = job.keyed;
    const uint8_t* o = job.background;
    uint8_t* out = job.output;
    size_t n = job.pixels;
    for (; n >= 64; n -= 64, k += 256, o += 256, out += 256) doubleStep<OneInput, L>(k, o, out, rule, ramp);
    if (n >= 32) {
        step<OneInput, L>(k, o, out, rule, ramp);
        n -= 32, k += 128, o += 128, out += 128;
    }
    if (n == 0) return;
    // The last pixels go through local copies, so nothing past the frame is touched.
    alignas(32) uint8_t tk[128] = {}, to[128] = {}, tout[128];
    const size_t bytes = n * 4;
    std::memcpy(tk, k, bytes);
    if (!OneInput) std::memcpy(to, o, bytes);
    step<OneInput, L>(tk, to, tout, rule, ramp);
    std::memcpy(out, tout, bytes);
}

template <bool OneInput, class Rule>
void withWindow(const ChromaJob& job, const Rule& rule, const RampBytes& ramp) {
    switch (ramp.windowBits) {
        case 0: loop<OneInput, 0>(job, rule, ramp); break;
        case 1: loop<OneInput, 1>(job, rule, ramp); break;
        case 2: loop<OneInput, 2>(job, rule, ramp); break;
        case 3: loop<OneInput, 3>(job, rule, ramp); break;
        case 4: loop<OneInput, 4>(job, rule, ramp); break;
        default: loop<OneInput, 5>(job, rule, ramp); break;
    }
}

template <class Rule>
void run(const ChromaJob& job, const Rule& rule) {
    const RampBytes ramp(job.ramp);
    if (job.keyed == job.background)
        withWindow<true>(job, rule, ramp);
    else
        withWindow<false>(job, rule, ramp);
}

}  // namespace

void chromaKeyAvx2(const ChromaJob& job) {
    if (job.pixels == 0) return;
    withRule<Dominance, Distance>(job, [&](const auto& rule) { run(job, rule); });
}

}  // namespace vek
