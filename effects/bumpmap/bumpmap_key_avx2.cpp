// AVX2 form of the bump map, eight pixels per step, for 4-byte and 3-byte
// pixels. Gives the same bytes as the scalar form.
//
// A step covers pixels x..x+7 of a row while their right neighbours x+1..x+8
// lie in the same row, and the last eight pixels of a row whose width is a
// multiple of 8 (with column 0 as the last one's neighbour); the rest of a
// row goes through the scalar form.
//
// The distance is taken as trunc(sqrt(n)) in single precision instead of a
// distTable lookup: n = dx^2 + dy^2 <= 1170450 is exact as a float, and an
// integer n lies at least 1/(2 * 1082) below the next whole root, far more
// than half a float step there, so the rounded root never reaches the next
// integer and the truncation equals the table's trunc(sqrt(n)) in double.
#include <cstring>

#include "bumpmap_key.h"
#include "framework/pixels_avx2.h"

namespace vek {

namespace {

using namespace avx2;

template <uint32_t Bpp>
void sumsLoop(const uint8_t* p, uint16_t* sums, size_t pixels) {
    const size_t steps = pixels / 16;
    for (size_t i = 0; i < steps; ++i, p += 16 * Bpp, sums += 16) {
        const __m256i a = colourSum(loadPixels<Bpp>(p));
        const __m256i b = colourSum(loadPixels<Bpp>(p + 8 * Bpp));
        // packus interleaves the two 128-bit halves; the permute restores pixel order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums), packed);
    }
    bumpSumsScalar(p, sums, pixels - steps * 16, Bpp);
}

inline __m256i load8x16(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

struct Ramp {
    __m256i dmin, dmax, q;
};

// Edge weights of eight pixels from their sums and their neighbours' sums.
inline __m256i weights(__m256i here, __m256i right, __m256i below, const Ramp& r) {
    const __m256i dx = _mm256_abs_epi32(_mm256_sub_epi32(right, here));
    const __m256i dy = _mm256_abs_epi32(_mm256_sub_epi32(below, here));
    const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(dx, dx), _mm256_mullo_epi32(dy, dy));
    const __m256i dist = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n)));
    const __m256i e = _mm256_sub_epi32(dist, r.dmin);
    // e < dmax: the ramp floor(e q / 256), else e. Any e <= 0 ends at 0.
    const __m256i ramp = _mm256_srai_epi32(_mm256_mullo_epi32(e, r.q), 8);
    const __m256i w = _mm256_blendv_epi8(e, ramp, _mm256_cmpgt_epi32(r.dmax, e));
    return _mm256_min_epi32(_mm256_max_epi32(w, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

template <uint32_t Bpp>
void rowsLoop(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) {
    const Ramp r{_mm256_set1_epi32(job.dmin), _mm256_set1_epi32(job.dmax), _mm256_set1_epi32(job.q)};
    const __m256i ones = _mm256_set1_epi8(-1);
    for (uint32_t y = firstRow; y < endRow; ++y) {
        const size_t row = size_t(y) * job.width;
        const uint16_t* here = job.sums + row;
        const uint16_t* below = job.sums + (y + 1 == job.height ? 0 : row + job.width);
        uint8_t* d = job.image1 + row * Bpp;
        const uint8_t* s = job.image2 + row * Bpp;
        auto step = [&](uint32_t x, __m256i right) {
            const __m256i w = spreadWeight(weights(load8x16(here + x), right, load8x16(below + x), r));
            // Image 2 may be image 1: both are loaded before the store.
            const __m256i vs = loadPixels<Bpp>(s + size_t(x) * Bpp);
            const __m256i vd = loadPixels<Bpp>(d + size_t(x) * Bpp);
            const __m256i t = _mm256_xor_si256(vs, ones);  // 255 - B; the fourth byte's weight is 0
            storePixels<Bpp>(d + size_t(x) * Bpp, pack16(mix16(lo16(vd), lo16(t), lo16(w)), mix16(hi16(vd), hi16(t), hi16(w))));
        };
        uint32_t x = 0;
        for (; x + 8 < job.width; x += 8) step(x, load8x16(here + x + 1));
        if (x + 8 == job.width) {
            // The last eight pixels of a row whose width is a multiple of 8:
            // the last one's right neighbour is column 0.
            alignas(16) uint16_t right[8];
            std::memcpy(right, here + x + 1, 7 * sizeof(uint16_t));
            right[7] = here[0];
            step(x, load8x16(right));
            x += 8;
        }
        bumpPixelsScalar(job, y, x, job.width);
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
