// SPDX-License-Identifier: MIT
// SSE2 form of the luma key, for processors without AVX2. Gives the same bytes
// as lumaKeyScalar.
//
// 4-byte pixels, four per step: the mix is the AVX2 form's on 128-bit vectors:
// a pixel's weight sits in both 16-bit halves of its 32-bit lane (blue and red
// take it as is, green and the fourth byte, with weight 0, take its lower
// half). SSE2 has no table lookup, so the four weights of a step are read
// from the table one by one.
//
// 3-byte pixels, sixteen per step (three vectors): SSE2 has no byte shuffle to
// gather a pixel's channels, so the weights are found pixel by pixel and laid
// out three bytes each, and the three vectors are mixed byte by byte.
#include <cstring>

#include "framework/simd_vec.h"
#include "luma_key.h"

namespace vek {

namespace {

// Each weight w as w | w << 16.
struct PairedWeights {
    alignas(16) int32_t w[192];
    explicit PairedWeights(const uint8_t* weights) {
        for (int i = 0; i < 192; ++i) w[i] = static_cast<int32_t>(weights[i] * 0x10001u);
    }
};

template <bool Inverse>
inline void step(uint8_t* d, const uint8_t* s, const uint8_t* k, const int32_t* table) {
    // Everything is read before the store: d may be s or k.
    const V128 key = V128::load(k), image2 = V128::load(s), image1 = V128::load(d);
    const V128 weight = lookup32(table, srli32<2>(colourSum(key)));
    store(d, mixWords(image1, Inverse ? ~image2 : image2, weight, weight & V128::splat32(0x0000FFFF)));
}

template <bool Inverse>
void loop4(const LumaKeyJob& job, const int32_t* table) {
    runSteps<16>(job.image1, job.image2, job.key, job.pixels * 4,
                 [&](uint8_t* d, const uint8_t* s, const uint8_t* k) { step<Inverse>(d, s, k, table); });
}

// Sixteen 3-byte pixels. All weights come from the key before the first store:
// image 1 may be the key.
template <bool Inverse>
inline void step3(uint8_t* d, const uint8_t* s, const uint8_t* k, const uint8_t* weights) {
    alignas(16) uint8_t w[48 + 1];  // the last pixel's 4-byte store reaches one past
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = k + 3 * i;
        const uint32_t three = weights[(p[0] + p[1] + p[2]) >> 2] * 0x010101u;
        std::memcpy(w + 3 * i, &three, 4);
    }
    for (int j = 0; j < 3; ++j) {
        const V128 vd = V128::load(d + 16 * j), vs = V128::load(s + 16 * j), vw = V128::load(w + 16 * j);
        store(d + 16 * j, mixBytes(vd, Inverse ? ~vs : vs, vw));
    }
}

template <bool Inverse>
void loop3(const LumaKeyJob& job) {
    runSteps<48>(job.image1, job.image2, job.key, job.pixels * 3,
                 [&](uint8_t* d, const uint8_t* s, const uint8_t* k) { step3<Inverse>(d, s, k, job.weights); });
}

}  // namespace

void lumaKeySse2(const LumaKeyJob& job) {
    if (job.pixels == 0) return;
    if (job.bpp != 4) {
        job.inverse ? loop3<true>(job) : loop3<false>(job);
        return;
    }
    const PairedWeights table(job.weights);
    job.inverse ? loop4<true>(job, table.w) : loop4<false>(job, table.w);
}

}  // namespace vek
