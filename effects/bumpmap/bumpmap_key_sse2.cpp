// SPDX-License-Identifier: MIT
// SSE2 form of the bump map's rows, for processors without AVX2. The edge
// weights of up to 64 pixels at a time are worked out one by one, with the
// distance as a single-precision square root instead of a distTable lookup
// (the same integer root, see bumpmap_key_avx2.cpp; the table's 3 MiB are read
// at random otherwise), into one weight byte per colour byte and 0 for the
// fourth byte; the mix toward the inverse of image 2 then runs on 16 bytes at
// a time. Gives the same bytes as the scalar form.
#include <emmintrin.h>

#include <cstdlib>

#include "bumpmap_key.h"
#include "framework/simd_vec.h"

namespace vek {

namespace {

constexpr uint32_t kChunk = 64;  // pixels whose weights are made at a time

inline int distance(int dx, int dy) {
    const __m128 n = _mm_cvtsi32_ss(_mm_setzero_ps(), dx * dx + dy * dy);
    return _mm_cvttss_si32(_mm_sqrt_ss(n));
}

// d moved toward 255 - s by the weights w, `bytes` bytes. d and s may be the
// same buffer: each 16 bytes of both are loaded before they are stored.
void mixRun(uint8_t* d, const uint8_t* s, const uint8_t* w, size_t bytes) {
    runSteps<V128::kBytes>(d, s, w, bytes, [](uint8_t* d1, const uint8_t* s1, const uint8_t* w1) {
        store(d1, mixBytes(V128::load(d1), ~V128::load(s1), V128::load(w1)));
    });
}

template <uint32_t Bpp>
void rowsLoop(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) {
    uint8_t w[kChunk * Bpp];
    for (uint32_t y = firstRow; y < endRow; ++y) {
        const size_t row = size_t(y) * job.width;
        // The row below, while it is still as it was at the start of the call.
        if (y + 1 < endRow) bumpSumsScalar(job.image1 + (row + job.width) * Bpp, job.sums + row + job.width, job.width, Bpp);
        const uint16_t* here = job.sums + row;
        const uint16_t* below = job.sums + (y + 1 == job.height ? 0 : row + job.width);
        for (uint32_t x0 = 0; x0 < job.width; x0 += kChunk) {
            const uint32_t n = job.width - x0 < kChunk ? job.width - x0 : kChunk;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t x = x0 + i;
                const int sum = here[x];
                const int dx = std::abs(here[x + 1 == job.width ? 0 : x + 1] - sum);
                const int dy = std::abs(below[x] - sum);
                const auto weight = static_cast<uint8_t>(edgeWeight(distance(dx, dy), job.dmin, job.dmax, job.rampSlope));
                uint8_t* p = w + i * Bpp;
                p[0] = p[1] = p[2] = weight;
                if constexpr (Bpp == 4) p[3] = 0;  // the fourth byte stays as it was
            }
            const size_t offset = (row + x0) * Bpp;
            mixRun(job.image1 + offset, job.image2 + offset, w, size_t(n) * Bpp);
        }
    }
}

}  // namespace

void bumpRowsSse2(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) {
    job.bpp == 4 ? rowsLoop<4>(job, firstRow, endRow) : rowsLoop<3>(job, firstRow, endRow);
}

// The distance table four entries at a time, the same single-precision roots
// as the scalar form.
static_assert(kDistRowLength % 4 == 0);

void fillDistTableSse2(int32_t* table) {
    for (int dy = 0; dy < kDistRows; ++dy) {
        int32_t* row = table + dy * kDistRowLength;
        const __m128i dy2 = _mm_set1_epi32(dy * dy);
        for (int dx = 0; dx < kDistRowLength; dx += 4) {
            // dx^2 for four columns, without a 32-bit multiply (SSE2 lacks it).
            const int a = dx * dx, b = (dx + 1) * (dx + 1), c = (dx + 2) * (dx + 2), d = (dx + 3) * (dx + 3);
            const __m128i n = _mm_add_epi32(_mm_setr_epi32(a, b, c, d), dy2);
            const __m128i r = _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(n)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + dx), r);
        }
    }
}

}  // namespace vek
