// SPDX-License-Identifier: MIT
// The vector form of the bump map (its rows, the colour sums and the distance
// table), a template over the vector type; the SSE2, AVX2 and AVX-512 units
// each instantiate it for their own type. Gives the same bytes as the scalar
// form.
//
// A step is V::kBytes / 2 pixels: one vector of their 16-bit colour sums, two
// vectors of pixels as 32-bit lanes. While a block processes a row it also
// sums the row below (still as it was at the start of the call) into one of
// two scratch rows, and uses those sums at once as the lower neighbours; so
// image 1 is read from memory once, and the sums never leave the cache. A row
// goes in chunks of 256 pixels: first the edge weights of the chunk into a
// small buffer, then the mix, so that the square roots of the weights do not
// wait in line with the mix.
//
// The distance is taken as trunc(sqrt(n)) in single precision instead of a
// distTable lookup (whose 3 MiB would be read at random): n = dx^2 + dy^2 <=
// 1170450 is exact as a float, and an integer n lies at least 1/(2 * 1082)
// below the next whole root, far more than half a float step there, so the
// rounded root never reaches the next integer and the truncation equals the
// table's trunc(sqrt(n)).
//
// The ramp works on e = dist - dmin. With byte shuffles, e is saturated to a
// byte: from e = 16 on (dmax is at most 16) the weight is e itself, limited to
// 255, which the saturation gives; below 16 a byte shuffle looks the weight up
// in the sixteen weights of e = 0..15. Without them it is worked out in 16-bit
// lanes: (e rampSlope) >> 8 below dmax (the product stays below 2^16 there),
// e from dmax on.
//
// A row with a width that is a multiple of the step runs entirely in full
// steps; other widths end in a partial step through local copies (runSteps).
// The weight of pixel p of a step sits at byte 16 (p / 8) + p % 8 (the bytes
// of each 128-bit lane's eight pixels), which lies within the step's first
// (p + 1) Bpp bytes, so the copy of a partial step takes its weights along.
#pragma once

#include <cstring>

#include "bumpmap_key.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {

// Colour sums of V::kBytes / 2 pixels as 16-bit lanes in pixel order.
template <class V, uint32_t Bpp>
inline V bumpSums(const uint8_t* p) {
    return colourSumWords<Bpp>(V{}, p);
}

template <class V, uint32_t Bpp>
void bumpSumsLoop(const uint8_t* p, uint16_t* sums, size_t pixels) {
    constexpr size_t kStep = V::kBytes / 2;
    const size_t steps = pixels / kStep;
    for (size_t i = 0; i < steps; ++i, p += kStep * Bpp, sums += kStep) store(sums, bumpSums<V, Bpp>(p));
    bumpSumsScalar(p, sums, pixels - steps * kStep, Bpp);
}

template <class V>
void bumpSumsVector(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp) {
    bpp == 4 ? bumpSumsLoop<V, 4>(image, sums, pixels) : bumpSumsLoop<V, 3>(image, sums, pixels);
}

// The distance table a vector of entries at a time, the roots as above.
template <class V>
void fillDistTableVector(int32_t* table) {
    constexpr int kLanes = V::kBytes / 4;
    static_assert(kDistRowLength % kLanes == 0);
    alignas(64) int32_t squares[kDistRowLength];
    for (int32_t dx = 0; dx < kDistRowLength; ++dx) squares[dx] = dx * dx;
    for (int32_t dy = 0; dy < kDistRows; ++dy) {
        uint8_t* row = reinterpret_cast<uint8_t*>(table + dy * kDistRowLength);
        const V dy2 = V::splat32(static_cast<uint32_t>(dy * dy));
        for (int dx = 0; dx < kDistRowLength; dx += kLanes)
            store(row + 4 * dx, sqrtTrunc32(add32(V::load(reinterpret_cast<const uint8_t*>(squares + dx)), dy2)));
    }
}

// Image 2 and the row below, which come from memory, are asked for this far
// ahead of their use (bench/README.md, "Design choices measured").
constexpr uintptr_t kBumpPrefetchAhead = 2048;

template <class V, uint32_t Bpp>
class BumpKernel {
public:
    static constexpr uint32_t kStep = V::kBytes / 2;   // pixels per step
    static constexpr size_t kLanes = V::kBytes / 4;    // pixels per vector of pixels
    static constexpr size_t kStepBytes = kStep * Bpp;  // the step's pixel bytes, and its weights' stride
    static constexpr uint32_t kChunk = 256;            // pixels whose weights are made at a time
    // Vectors of pixels whose weights share the eight weight bytes of a
    // 128-bit lane: two for 16-byte vectors, else one.
    static constexpr size_t kSpreadVectors = kLanes < 8 ? 8 / kLanes : 1;

    explicit BumpKernel(const BumpMapJob& job) : job_(job) {
        dmin_ = V::splat16(static_cast<uint16_t>(job.dmin));
        if constexpr (hasByteShuffle<V>) {
            uint8_t ramp[16];
            for (int e = 0; e < 16; ++e) ramp[e] = static_cast<uint8_t>(edgeWeight(job.dmin + e, job.dmin, job.dmax, job.rampSlope));
            ramp_ = V::broadcast16(ramp);
        } else {
            ramp_ = V::splat16(static_cast<uint16_t>(job.rampSlope));  // 65536 (dmax 1, no ramp) wraps to 0, only times e = 0
            dmax_ = V::splat16(static_cast<uint16_t>(job.dmax));
        }
        if constexpr (hasByteLookup128<V>) {
            // Pixel i of vector m at byte 32 m + 16 (i / 8) + i % 8, in bytes 0 and 2 of its lane.
            for (int m = 0; m < 2; ++m) {
                uint8_t pattern[V::kBytes];
                for (size_t b = 0; b < V::kBytes; ++b) {
                    const size_t i = b / 4;
                    pattern[b] = static_cast<uint8_t>(32 * m + 16 * (i / 8) + i % 8);
                }
                spread_[m] = V::load(pattern);
            }
        } else if constexpr (hasByteShuffle<V>) {
            // From the weights of eight pixels in bytes 0..7 of every 128-bit
            // lane (broadcast16), which hold kSpreadVectors vectors of pixels:
            // vector r of them takes pixels r kLanes + i / 4 for its bytes i;
            // spread_[2 r] the weight in the 16-bit lanes of bytes 0 and 2 (blue,
            // red), spread_[2 r + 1] in the lane of byte 1 (green) and 0 in that
            // of byte 3.
            for (size_t r = 0; r < kSpreadVectors; ++r)
                for (int j = 0; j < 2; ++j) {
                    uint8_t pattern[V::kBytes];
                    for (size_t i = 0; i < V::kBytes; ++i) {
                        const size_t pixel = r * kLanes + i / 4, byte = i % 4;
                        const bool take = byte == 0 || (j == 0 && byte == 2);
                        pattern[i] = take ? static_cast<uint8_t>(pixel) : uint8_t(0x80);
                    }
                    spread_[2 * r + j] = V::load(pattern);
                }
        }
    }

    void rows(uint32_t firstRow, uint32_t endRow) const {
        const size_t width = job_.width;
        const uint16_t* here = job_.sums + firstRow * width;
        for (uint32_t y = firstRow; y < endRow; ++y) {
            if (y + 1 < endRow) {
                // Rows firstRow+1, firstRow+3, ... into scratch row firstRow+1, the others into firstRow+2.
                uint16_t* next = job_.sums + (firstRow + 1 + ((y - firstRow) & 1)) * width;
                row<true>(y, here, next);
                here = next;
            } else {
                row<false>(y, here, job_.sums + (y + 1 == job_.height ? 0 : (y + 1) * width));
            }
        }
    }

private:
    // Edge weights of a step's pixels from their sums and their right and
    // lower neighbours' sums (16-bit lanes, pixel order), as bytes: the eight
    // pixels of each 128-bit lane in its bytes 0..7.
    __attribute__((always_inline)) V weightBytes(V here, V right, V below) const {
        // The signed differences: only their squares are used.
        const V dx = sub16(right, here);
        const V dy = sub16(below, here);
        // dx^2 + dy^2 in 32-bit lanes, the lower and upper four pixels of each 128-bit lane.
        const V lo = unpackLo16(dx, dy), hi = unpackHi16(dx, dy);
        const V e = sub16(packs32(sqrtTrunc32(madd16(lo, lo)), sqrtTrunc32(madd16(hi, hi))), dmin_);
        if constexpr (hasByteShuffle<V>) {
            // e <= 0 saturates to 0, e >= 255 to 255. e < 16 takes 0x70..0x7F,
            // which the shuffle reads as e; e >= 16 sets the top bit, for which
            // the shuffle gives 0 and the maximum keeps e. Below 16 the maximum
            // keeps the looked-up weight, which is never below e (e itself from
            // dmax on, at least 16 e on the ramp, as rampSlope >= 4096).
            const V eBytes = packUs16(e, e);
            return maxU8(shuffleBytes(ramp_, addsU8(eBytes, V::splat8(0x70))), eBytes);
        } else {
            const V positive = maxI16(e, V::zero());
            const V onRamp = cmpgt16(dmax_, positive);
            const V w = (srli16<8>(mullo16(positive, ramp_)) & onRamp) | andNot(onRamp, positive);
            return packUs16(w, w);
        }
    }

    // The weights of vector m (0 or 1) of a step, from the step's weight
    // bytes w: in both 16-bit halves of each pixel's lane for the even bytes,
    // in the lower half only for the odd bytes (the fourth byte's weight is 0).
    struct Spread {
        V even, odd;
    };
    __attribute__((always_inline)) Spread spread(const uint8_t* w, int m) const {
        if constexpr (hasByteLookup128<V>) {
            const V even = lookup64(V::load(w), spread_[m]) & V::splat32(0x00FF00FF);
            return {even, even & V::splat32(0x000000FF)};
        } else if constexpr (hasByteShuffle<V>) {
            const V weights = V::broadcast16(w + 16 * (m / kSpreadVectors));
            const V* pattern = spread_ + 2 * (m % kSpreadVectors);
            return {shuffleBytes(weights, pattern[0]), shuffleBytes(weights, pattern[1])};
        } else {
            const V pairs = unpackLo8(V::load(w), V::zero());  // pixel weights as 16-bit lanes
            const V even = m == 0 ? unpackLo16(pairs, pairs) : unpackHi16(pairs, pairs);
            return {even, even & V::splat32(0x0000FFFF)};
        }
    }

    // The pixels of a step moved toward the inverse of s by its weights w.
    // s may be d: each vector of both is loaded before its store.
    __attribute__((always_inline)) void mix(uint8_t* d, const uint8_t* s, const uint8_t* w) const {
        for (int m = 0; m < 2; ++m) {
            const Spread a = spread(w, m);
            const V image2 = loadPixels<Bpp, V>(s + m * kLanes * Bpp), image1 = loadPixels<Bpp, V>(d + m * kLanes * Bpp);
            storePixels<Bpp>(d + m * kLanes * Bpp, mixWords(image1, ~image2, a.even, a.odd));
        }
    }

    // The weights of a step into w. Summing: the lower neighbours' sums are
    // made from the pixels at `lower` and stored at `below`; else they are
    // read from there.
    template <bool Summing>
    __attribute__((always_inline)) void weights(uint8_t* w, const uint16_t* here, uint16_t* below, const uint8_t* lower) const {
        V b;
        if constexpr (Summing) {
            b = bumpSums<V, Bpp>(lower);
            store(below, b);
        } else {
            b = V::load(below);
        }
        store(w, weightBytes(V::load(here), V::load(here + 1), b));
    }

    // Row y. Summing: row y + 1 (in the frame and not yet written) is summed
    // into `below`; else `below` holds the sums of the row below.
    template <bool Summing>
    void row(uint32_t y, const uint16_t* here, uint16_t* below) const {
        const uint32_t width = job_.width;
        const size_t rowBytes = size_t(width) * Bpp;
        uint8_t* d = job_.image1 + y * rowBytes;
        const uint8_t* s = job_.image2 + y * rowBytes;
        const uint8_t* lower = d + rowBytes;  // row y + 1 when Summing
        alignas(64) uint8_t w[kChunk * Bpp];
        for (uint32_t x0 = 0;; x0 += kChunk) {
            const uint32_t xEnd = width - x0 > kChunk ? x0 + kChunk : width;
            // Steps whose right neighbours lie in the row; then, at the row's
            // end, the last 1..kStep pixels with column 0 as the last one's
            // right neighbour, the sums through a local copy, and when fewer
            // than kStep pixels are left the lower row and its sums too, so
            // that nothing past the row is touched.
            uint32_t x = x0;
            uint8_t* wx = w;
            for (; x + kStep <= xEnd && x + kStep < width; x += kStep, wx += kStepBytes)
                weights<Summing>(wx, here + x, below + x, Summing ? lower + x * Bpp : nullptr);
            const uint32_t n = xEnd - x;
            if (n == kStep) {
                alignas(64) uint16_t th[kStep + 1];
                std::memcpy(th, here + x, kStep * sizeof(uint16_t));
                th[kStep] = here[0];
                weights<Summing>(wx, th, below + x, Summing ? lower + x * Bpp : nullptr);
            } else if (n > 0) {
                alignas(64) uint8_t tl[kStepBytes] = {};
                alignas(64) uint16_t th[kStep + 1] = {}, tb[kStep] = {};
                std::memcpy(th, here + x, n * sizeof(uint16_t));
                th[n] = here[0];
                if constexpr (Summing) std::memcpy(tl, lower + x * Bpp, n * Bpp);
                else std::memcpy(tb, below + x, n * sizeof(uint16_t));
                weights<Summing>(wx, th, tb, tl);
                if constexpr (Summing) std::memcpy(below + x, tb, n * sizeof(uint16_t));
            }
            runSteps<kStepBytes>(d + x0 * Bpp, s + x0 * Bpp, w, size_t(xEnd - x0) * Bpp,
                                 [&](uint8_t* d1, const uint8_t* s1, const uint8_t* w1) {
                                     // Every cache line of the step's bytes (64 a line).
                                     for (size_t o = 0; o < kStepBytes; o += 64) {
                                         prefetchAhead(s1 + o, kBumpPrefetchAhead);
                                         if constexpr (Summing) prefetchAhead(d1 + rowBytes + o, kBumpPrefetchAhead);
                                     }
                                     mix(d1, s1, w1);
                                 });
            if (xEnd == width) break;
        }
    }

    const BumpMapJob& job_;
    V dmin_;
    V ramp_;     // the weights of e = 0..15 in every 128-bit lane; without byte shuffles the ramp's slope
    V dmax_;     // without byte shuffles
    V spread_[4];
};

template <class V>
void bumpRowsVector(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) {
    if (job.bpp == 4)
        BumpKernel<V, 4>(job).rows(firstRow, endRow);
    else
        BumpKernel<V, 3>(job).rows(firstRow, endRow);
}

}  // namespace
}  // namespace vek
