// AVX2 form of the bump map, sixteen pixels per step, for 4-byte and 3-byte
// pixels. Gives the same bytes as the scalar form.
//
// While a block processes a row it also sums the row below (still as it was
// at the start of the call) into one of two scratch rows, and uses those
// sums at once as the lower neighbours; so image 1 is read from memory once,
// and the sums never leave the cache.
//
// The distance is taken as trunc(sqrt(n)) in single precision instead of a
// distTable lookup: n = dx^2 + dy^2 <= 1170450 is exact as a float, and an
// integer n lies at least 1/(2 * 1082) below the next whole root, far more
// than half a float step there, so the rounded root never reaches the next
// integer and the truncation equals the table's trunc(sqrt(n)) in double.
//
// The ramp works on e = dist - dmin saturated to a byte: from e = 16 on (dmax
// is at most 16) the weight is e itself, limited to 255, which the
// saturation gives; below 16 a byte shuffle looks the weight up in the
// sixteen weights of e = 0..15.
#include <cstring>

#include "bumpmap_key.h"
#include "framework/pixels_avx2.h"

namespace vek {

namespace {

using namespace avx2;

// Colour sums of sixteen pixels as 16-bit lanes in pixel order.
template <uint32_t Bpp>
inline __m256i sums16(const uint8_t* p) {
    const __m256i a = colourSum(loadPixels<Bpp>(p));
    const __m256i b = colourSum(loadPixels<Bpp>(p + 8 * Bpp));
    // packus interleaves the two 128-bit halves; the permute restores pixel order.
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

inline __m256i load16(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store16(uint16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

template <uint32_t Bpp>
void sumsLoop(const uint8_t* p, uint16_t* sums, size_t pixels) {
    const size_t steps = pixels / 16;
    for (size_t i = 0; i < steps; ++i, p += 16 * Bpp, sums += 16) store16(sums, sums16<Bpp>(p));
    bumpSumsScalar(p, sums, pixels - steps * 16, Bpp);
}

struct Consts {
    __m256i dmin;       // 16-bit lanes
    __m256i ramp;       // the weights of e = 0..15, in both 128-bit halves
    __m256i spread[4];  // weight bytes to 16-bit colour lanes, see weightBytes
};

Consts makeConsts(const BumpMapJob& job) {
    alignas(16) uint8_t ramp[16];
    for (int e = 0; e < 16; ++e) ramp[e] = static_cast<uint8_t>(edgeWeight(job.dmin + e, job.dmin, job.dmax, job.q));
    Consts k;
    k.dmin = _mm256_set1_epi16(static_cast<short>(job.dmin));
    k.ramp = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(ramp)));
    // spread[j] gives the 16-bit lanes lo16 (j even) or hi16 (j odd) of the
    // eight pixels 8 (j / 2) .. 8 (j / 2) + 7: two pixels per 128-bit half,
    // the weight in each colour lane and 0 in the fourth.
    for (int j = 0; j < 4; ++j) {
        alignas(32) int8_t pattern[32];
        for (int half = 0; half < 2; ++half)
            for (int i = 0; i < 16; ++i) {
                const int pixel = 8 * (j / 2) + 4 * half + 2 * (j % 2) + i / 8;
                const bool colourLow = i % 2 == 0 && i % 8 < 6;
                pattern[16 * half + i] = colourLow ? static_cast<int8_t>(pixel) : int8_t(-1);
            }
        k.spread[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(pattern));
    }
    return k;
}

// Edge weights of sixteen pixels from their sums and their right and lower
// neighbours' sums (16-bit lanes, pixel order), as bytes: pixels 0..7 in
// bytes 0..7 and pixels 8..15 in bytes 8..15 of both 128-bit halves.
inline __m256i weightBytes(__m256i here, __m256i right, __m256i below, const Consts& k) {
    const __m256i dx = _mm256_abs_epi16(_mm256_sub_epi16(right, here));
    const __m256i dy = _mm256_abs_epi16(_mm256_sub_epi16(below, here));
    // dx^2 + dy^2 in 32-bit lanes: pixels 0..3 and 8..11 (lo), 4..7 and 12..15 (hi).
    const __m256i lo = _mm256_unpacklo_epi16(dx, dy), hi = _mm256_unpackhi_epi16(dx, dy);
    const __m256i distLo = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(lo, lo))));
    const __m256i distHi = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(hi, hi))));
    // Back in pixel order; e <= 0 saturates to 0, e >= 255 to 255.
    const __m256i e = _mm256_sub_epi16(_mm256_packs_epi32(distLo, distHi), k.dmin);
    const __m256i eb = _mm256_packus_epi16(e, e);
    // e < 16 takes 0x70..0x7F, which the shuffle reads as e; e >= 16 sets the
    // top bit, which makes the blend keep e.
    const __m256i index = _mm256_adds_epu8(eb, _mm256_set1_epi8(0x70));
    const __m256i w = _mm256_blendv_epi8(_mm256_shuffle_epi8(k.ramp, index), eb, index);
    return _mm256_permute4x64_epi64(w, 0x88);
}

// Eight pixels of d moved toward the inverse of s by the 16-bit weights.
// s may be d: both are loaded before the store.
template <uint32_t Bpp>
inline void mix8(uint8_t* d, const uint8_t* s, __m256i wLo, __m256i wHi) {
    const __m256i t = _mm256_xor_si256(loadPixels<Bpp>(s), _mm256_set1_epi8(-1));  // 255 - B
    const __m256i vd = loadPixels<Bpp>(d);
    storePixels<Bpp>(d, pack16(mix16(lo16(vd), lo16(t), wLo), mix16(hi16(vd), hi16(t), wHi)));
}

// Sixteen pixels. Summing: the lower neighbours' sums are made from the
// pixels at `lower` and stored at `below`; else they are read from there.
template <uint32_t Bpp, bool Summing>
inline void step(uint8_t* d, const uint8_t* s, const uint16_t* here, const uint16_t* right, uint16_t* below,
                 const uint8_t* lower, const Consts& k) {
    __m256i b;
    if constexpr (Summing) {
        b = sums16<Bpp>(lower);
        store16(below, b);
    } else {
        b = load16(below);
    }
    const __m256i w = weightBytes(load16(here), load16(right), b, k);
    mix8<Bpp>(d, s, _mm256_shuffle_epi8(w, k.spread[0]), _mm256_shuffle_epi8(w, k.spread[1]));
    mix8<Bpp>(d + 8 * Bpp, s + 8 * Bpp, _mm256_shuffle_epi8(w, k.spread[2]), _mm256_shuffle_epi8(w, k.spread[3]));
}

// Row y. Summing: row y + 1 (in the frame and not yet written) is summed into
// `below`; else `below` holds the sums of the row below.
template <uint32_t Bpp, bool Summing>
void row(const BumpMapJob& job, uint32_t y, const uint16_t* here, uint16_t* below, const Consts& k) {
    const uint32_t width = job.width;
    uint8_t* d = job.image1 + size_t(y) * width * Bpp;
    const uint8_t* s = job.image2 + size_t(y) * width * Bpp;
    const uint8_t* lower = Summing ? d + size_t(width) * Bpp : d;
    uint32_t x = 0;
    for (; x + 16 < width; x += 16)
        step<Bpp, Summing>(d + x * Bpp, s + x * Bpp, here + x, here + x + 1, below + x, lower + (Summing ? x * Bpp : 0), k);
    // The last 1..16 pixels through local copies, with column 0 as the last
    // one's right neighbour, so that nothing past the row is touched.
    const uint32_t n = width - x;
    alignas(32) uint8_t td[16 * Bpp] = {}, ts[16 * Bpp] = {}, tl[16 * Bpp] = {};
    alignas(32) uint16_t th[17] = {}, tb[16] = {};
    std::memcpy(td, d + x * Bpp, n * Bpp);
    std::memcpy(ts, s + x * Bpp, n * Bpp);
    std::memcpy(th, here + x, n * sizeof(uint16_t));
    th[n] = here[0];
    if constexpr (Summing) std::memcpy(tl, lower + x * Bpp, n * Bpp);
    else std::memcpy(tb, below + x, n * sizeof(uint16_t));
    step<Bpp, Summing>(td, ts, th, th + 1, tb, tl, k);
    std::memcpy(d + x * Bpp, td, n * Bpp);
    if constexpr (Summing) std::memcpy(below + x, tb, n * sizeof(uint16_t));
}

template <uint32_t Bpp>
void rowsLoop(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) {
    const Consts k = makeConsts(job);
    const size_t width = job.width;
    const uint16_t* here = job.sums + firstRow * width;
    for (uint32_t y = firstRow; y < endRow; ++y) {
        if (y + 1 < endRow) {
            // Rows firstRow+1, firstRow+3, ... into scratch row firstRow+1, the others into firstRow+2.
            uint16_t* next = job.sums + (firstRow + 1 + ((y - firstRow) & 1)) * width;
            row<Bpp, true>(job, y, here, next, k);
            here = next;
        } else {
            row<Bpp, false>(job, y, here, job.sums + (y + 1 == job.height ? 0 : (y + 1) * width), k);
        }
    }
}

}  // namespace

void bumpSumsAvx2(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp) {
    bpp == 4 ? sumsLoop<4>(image, sums, pixels) : sumsLoop<3>(image, sums, pixels);
}

void bumpRowsAvx2(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) {
    job.bpp == 4 ? rowsLoop<4>(job, firstRow, endRow) : rowsLoop<3>(job, firstRow, endRow);
}

}  // namespace vek
