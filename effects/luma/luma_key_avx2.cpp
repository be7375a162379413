// SPDX-License-Identifier: MIT
// AVX2 form of the luma key, 32 pixels per step, for 4-byte and 3-byte
// pixels. Gives the same bytes as lumaKeyScalar.
//
// A step holds its pixels as four vectors of eight 32-bit lanes (blue, green,
// red, fourth byte). The 32 lumas are packed into one byte vector and looked
// up in the 192-entry weight table as twelve 16-entry parts (ByteTable). Each
// weight is then spread over its pixel's lane with 0 for the fourth byte, so
// that one byte mix moves all bytes at once and the fourth byte (alpha) comes
// back as it was.
#include "framework/simd_vec.h"
#include "luma_key.h"

namespace vek {

namespace {

using V = V256;
using WeightTable = ByteTable<V, 12>;

constexpr size_t kStep = 32;  // pixels per step

// blue + green + red >> 2 of 32 pixels, one byte each: byte i of half h is
// pixel i % 4 + 4 h of vector i / 4.
inline V luma32(const V key[4]) {
    const V sums01 = srli16<2>(packUs32(colourSum(key[0]), colourSum(key[1])));
    const V sums23 = srli16<2>(packUs32(colourSum(key[2]), colourSum(key[3])));
    return packUs16(sums01, sums23);
}

// The weights of the 32 pixels at k, in luma32's order.
template <uint32_t Bpp>
inline V weightsOf(const uint8_t* k, const WeightTable& table) {
    V key[4];
    for (int j = 0; j < 4; ++j) key[j] = loadPixels<Bpp, V>(k + j * 8 * Bpp);
    const V luma = luma32(key);
    return table.lookup<4>(luma, luma & V::splat8(0x0F));
}

// Mixes the 32 pixels at d toward those at s (or their inverse) by the weights
// w. d and s may be the same buffer: vector j is read and written at the same
// bytes of both, so reading it just before its store is enough.
template <uint32_t Bpp, bool Inverse>
inline void mixStep(uint8_t* d, const uint8_t* s, V w) {
    for (int j = 0; j < 4; ++j) {
        const int o = 4 * j, p = o + 1, q = o + 2, r = o + 3;
        // A pixel's weight in both 16-bit halves of its lane: as it is for the
        // even bytes (blue, red), the upper half cleared for the odd bytes
        // (green, and the fourth byte with weight 0).
        const V weight = shuffleBytes(w, V::halves(o, -1, o, -1, p, -1, p, -1, q, -1, q, -1, r, -1, r, -1));
        const V image2 = loadPixels<Bpp, V>(s + j * 8 * Bpp), image1 = loadPixels<Bpp, V>(d + j * 8 * Bpp);
        storePixels<Bpp>(d + j * 8 * Bpp, mixWords(image1, Inverse ? ~image2 : image2, weight, weight & V::splat32(0x0000FFFF)));
    }
}

template <uint32_t Bpp, bool Inverse>
void loop(const LumaKeyJob& job, const WeightTable& table) {
    // The key may be image 1, but a step's store never reaches the keys of the
    // steps after it, and each step's keys are all read before its own store.
    runStepsAhead<kStep * Bpp>(
        job.image1, job.image2, job.key, job.pixels * Bpp, [&](const uint8_t* k) { return weightsOf<Bpp>(k, table); },
        [](uint8_t* d, const uint8_t* s, V w) { mixStep<Bpp, Inverse>(d, s, w); });
}

}  // namespace

void lumaKeyAvx2(const LumaKeyJob& job) {
    if (job.pixels == 0) return;
    const WeightTable table(job.weights);
    if (job.bpp == 4)
        job.inverse ? loop<4, true>(job, table) : loop<4, false>(job, table);
    else
        job.inverse ? loop<3, true>(job, table) : loop<3, false>(job, table);
}

}  // namespace vek
