// AVX2 form of the luma key, 32 pixels per step, for 4-byte and 3-byte
// pixels. Gives the same bytes as lumaKeyScalar.
//
// A step holds its pixels as four vectors of eight 32-bit lanes (blue, green,
// red, fourth byte). The 32 lumas are packed into one byte vector and looked
// up in the 192-entry weight table with byte shuffles (twelve 16-entry parts,
// picked by the luma's high nibble), which is faster here than a gather. Each
// weight is then spread over its pixel's three colour bytes with 0 in the
// fourth, so one 16-bit multiply mixes all bytes at once and the fourth byte
// (alpha) comes back as it was. The mix uses
//   d + floor((t - d) w / 256) = (256 d + (t - d) w) >> 8,
// whose numerator lies in 0..65280, so it is exact in unsigned 16-bit lanes
// even though (t - d) w wraps there.
#include <immintrin.h>

#include <cstring>

#include "framework/pixels_avx2.h"
#include "luma_key.h"

namespace vek {

namespace {

constexpr size_t kStep = 32;  // pixels per step

// The weight table as twelve 16-byte parts, each in both 128-bit lanes.
struct WeightLookup {
    __m256i part[12];
    explicit WeightLookup(const uint8_t* weights) {
        for (int c = 0; c < 12; ++c)
            part[c] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 16 * c)));
    }
    // The weight of each of 32 lumas (0..191). Every part is looked up by the
    // low nibble; the high nibble (0..11) then picks among the twelve results
    // bit by bit. A byte blend tests bit 7 of its mask, so shifting the lumas
    // left by 3 - j puts bit j of the high nibble there (the 16-bit shift
    // keeps each byte's own bits in its bit 7).
    __m256i operator()(__m256i luma) const {
        const __m256i lo = _mm256_and_si256(luma, _mm256_set1_epi8(0x0F));
        const __m256i bit0 = _mm256_slli_epi16(luma, 3), bit1 = _mm256_slli_epi16(luma, 2), bit2 = _mm256_slli_epi16(luma, 1);
        auto pair = [&](int c) {  // parts c, c + 1 by bit 0
            return _mm256_blendv_epi8(_mm256_shuffle_epi8(part[c], lo), _mm256_shuffle_epi8(part[c + 1], lo), bit0);
        };
        auto quad = [&](int c) { return _mm256_blendv_epi8(pair(c), pair(c + 2), bit1); };  // parts c .. c + 3
        const __m256i first8 = _mm256_blendv_epi8(quad(0), quad(4), bit2);
        return _mm256_blendv_epi8(first8, quad(8), luma);  // bit 3: parts 8 .. 11
    }
};

// blue + green + red >> 2 of 32 pixels, one byte each: byte i of lane h is
// pixel i % 4 + 4 h of vector i / 4.
inline __m256i luma32(const __m256i k[4]) {
    const __m256i pairs = _mm256_set1_epi32(0x00010101), ones = _mm256_set1_epi16(1);
    __m256i sum[4];
    for (int j = 0; j < 4; ++j) sum[j] = _mm256_madd_epi16(_mm256_maddubs_epi16(k[j], pairs), ones);
    const __m256i s01 = _mm256_srli_epi16(_mm256_packus_epi32(sum[0], sum[1]), 2);
    const __m256i s23 = _mm256_srli_epi16(_mm256_packus_epi32(sum[2], sum[3]), 2);
    return _mm256_packus_epi16(s01, s23);
}

// Bytes d moved toward s (or 255 - s) by the weights w. w holds a pixel's
// weight in both 16-bit halves of its 32-bit lane, so that it applies as is
// to the even bytes (blue, red) and, with its upper half cleared, to the odd
// bytes (green, and the fourth byte with weight 0). Even and odd bytes are
// taken apart by masks and shifts, keeping the shuffle units free.
template <bool Inverse>
inline __m256i mix(__m256i d, __m256i s, __m256i w) {
    const __m256i t = Inverse ? _mm256_xor_si256(s, _mm256_set1_epi8(-1)) : s;
    const __m256i low = _mm256_set1_epi16(0x00FF), high = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i wEven = w, wOdd = _mm256_and_si256(w, _mm256_set1_epi32(0x0000FFFF));
    const __m256i dEven = _mm256_and_si256(d, low), tEven = _mm256_and_si256(t, low);
    const __m256i dOdd = _mm256_srli_epi16(d, 8), tOdd = _mm256_srli_epi16(t, 8);
    // 256 d + (t - d) w, the result in the high byte of each 16-bit lane.
    const __m256i rEven = _mm256_add_epi16(_mm256_slli_epi16(d, 8), _mm256_mullo_epi16(_mm256_sub_epi16(tEven, dEven), wEven));
    const __m256i rOdd = _mm256_add_epi16(_mm256_and_si256(d, high), _mm256_mullo_epi16(_mm256_sub_epi16(tOdd, dOdd), wOdd));
    return _mm256_blendv_epi8(_mm256_srli_epi16(rEven, 8), rOdd, high);
}

// Eight pixels of 4 or 3 bytes in 32-bit lanes.
struct Pixels4 {
    static constexpr size_t kBytes = 4;
    static __m256i load(const uint8_t* p) { return avx2::load4(p); }
    static void store(uint8_t* p, __m256i v) { avx2::store4(p, v); }
};

struct Pixels3 {
    static constexpr size_t kBytes = 3;
    static __m256i load(const uint8_t* p) { return avx2::load3(p); }
    static void store(uint8_t* p, __m256i v) { avx2::store3(p, v); }
};

// The weights of the 32 pixels at k.
template <class Px>
inline __m256i weightsOf(const uint8_t* k, const WeightLookup& lookup) {
    constexpr size_t b = 8 * Px::kBytes;  // bytes of eight pixels
    __m256i vk[4];
    for (int j = 0; j < 4; ++j) vk[j] = Px::load(k + j * b);
    return lookup(luma32(vk));
}

// Mixes the 32 pixels at d toward those at s by the weights w. d and s may be
// the same buffer: vector j is read and written at the same bytes of both, so
// reading it just before its store is enough.
template <class Px, bool Inverse>
inline void mixStep(uint8_t* d, const uint8_t* s, __m256i w) {
    constexpr size_t b = 8 * Px::kBytes;
    for (int j = 0; j < 4; ++j) {
        const char o = static_cast<char>(4 * j);
        const char p = static_cast<char>(o + 1), q = static_cast<char>(o + 2), r = static_cast<char>(o + 3);
        // The weight into bytes 0 and 2 of its pixel's lane (see mix).
        const __m256i spread = _mm256_setr_epi8(o, -1, o, -1, p, -1, p, -1, q, -1, q, -1, r, -1, r, -1,  //
                                                o, -1, o, -1, p, -1, p, -1, q, -1, q, -1, r, -1, r, -1);
        const __m256i vs = Px::load(s + j * b), vd = Px::load(d + j * b);
        Px::store(d + j * b, mix<Inverse>(vd, vs, _mm256_shuffle_epi8(w, spread)));
    }
}

template <class Px, bool Inverse>
void loop(const LumaKeyJob& job, const WeightLookup& lookup) {
    constexpr size_t b = kStep * Px::kBytes;
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    const size_t steps = job.pixels / kStep, rest = job.pixels % kStep;
    if (steps > 0) {
        // The weights of each step are found one step ahead, so that the
        // lookup overlaps the previous step's mix. The key may be image 1, but
        // a step's store never reaches the keys of the steps after it, and
        // each step's keys are all read before its own store.
        __m256i w = weightsOf<Px>(k, lookup);
        for (size_t i = 1; i < steps; ++i, d += b, s += b, k += b) {
            const __m256i next = weightsOf<Px>(k + b, lookup);
            mixStep<Px, Inverse>(d, s, w);
            w = next;
        }
        mixStep<Px, Inverse>(d, s, w);
        d += b, s += b, k += b;
    }
    if (rest == 0) return;
    // The last pixels go through local copies, so nothing past the frame is
    // touched; all three are copied before the result is written back.
    uint8_t td[b] = {}, ts[b] = {}, tk[b] = {};
    const size_t bytes = rest * Px::kBytes;
    std::memcpy(tk, k, bytes);
    std::memcpy(ts, s, bytes);
    std::memcpy(td, d, bytes);
    mixStep<Px, Inverse>(td, ts, weightsOf<Px>(tk, lookup));
    std::memcpy(d, td, bytes);
}

}  // namespace

void lumaKeyAvx2(const LumaKeyJob& job) {
    if (job.pixels == 0) return;
    const WeightLookup lookup(job.weights);
    if (job.bpp == 4)
        job.inverse ? loop<Pixels4, true>(job, lookup) : loop<Pixels4, false>(job, lookup);
    else
        job.inverse ? loop<Pixels3, true>(job, lookup) : loop<Pixels3, false>(job, lookup);
}

}  // namespace vek
