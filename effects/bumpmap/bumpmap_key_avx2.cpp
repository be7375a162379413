// SPDX-License-Identifier: MIT
// AVX2 form of the bump map, sixteen pixels per step, for 4-byte and 3-byte
// pixels. Gives the same bytes as the scalar form.
//
// While a block processes a row it also sums the row below (still as it was
// at the start of the call) into one of two scratch rows, and uses those
// sums at once as the lower neighbours; so image 1 is read from memory once,
// and the sums never leave the cache. A row goes in chunks of 256 pixels:
// first the edge weights of the chunk into a small buffer, then the mix, so
// that the square roots of the weights do not wait in line with the mix.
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
//
// A row with a width that is a multiple of 16 runs entirely in full steps;
// other widths end in a partial step through local copies (runSteps). The
// weights of a partial step sit in its first n Bpp bytes, which the copy
// takes along: bytes 0..7 for pixels 0..7 and 16.. for pixels 8..n-1.
#include "bumpmap_key.h"
#include "framework/simd_vec.h"

namespace vek {

namespace {

using V = V256;

constexpr uint32_t kChunk = 256;  // pixels whose weights are made at a time

// Colour sums of sixteen pixels as 16-bit lanes in pixel order. The pixels
// are loaded as 0..3 with 8..11 and as 4..7 with 12..15 (low and high half),
// so that the pack puts the sums in order without crossing the halves; 3-byte
// pixels 4..7 and 12..15 are loaded from four bytes before them (as load3
// does), so that no load reaches past the sixteen pixels.
template <uint32_t Bpp>
inline V sums16(const uint8_t* p) {
    V a, b;
    if constexpr (Bpp == 4) {
        a = V::loadHalves(p, p + 32);
        b = V::loadHalves(p + 16, p + 48);
    } else {
        a = shuffleBytes(V::loadHalves(p, p + 24), V::halves(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
        b = shuffleBytes(V::loadHalves(p + 8, p + 32), V::halves(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1));
    }
    return packUs32(colourSum(a), colourSum(b));
}

template <uint32_t Bpp>
void sumsLoop(const uint8_t* p, uint16_t* sums, size_t pixels) {
    const size_t steps = pixels / 16;
    for (size_t i = 0; i < steps; ++i, p += 16 * Bpp, sums += 16) store(sums, sums16<Bpp>(p));
    bumpSumsScalar(p, sums, pixels - steps * 16, Bpp);
}

struct Consts {
    V dmin;       // 16-bit lanes
    V ramp;       // the weights of e = 0..15, in both 128-bit halves
    V spread[2];  // weight bytes to the even and odd bytes' 16-bit lanes, see mix8
};

Consts makeConsts(const BumpMapJob& job) {
    uint8_t ramp[16];
    for (int e = 0; e < 16; ++e) ramp[e] = static_cast<uint8_t>(edgeWeight(job.dmin + e, job.dmin, job.dmax, job.rampSlope));
    Consts k;
    k.dmin = V::splat16(static_cast<uint16_t>(job.dmin));
    k.ramp = V::broadcast16(ramp);
    // From the weights of eight pixels in bytes 0..7 of both halves, for the
    // pixels 0..3 (low half) and 4..7 (high half) of loadPixels' lanes:
    // spread[0] the weight in the 16-bit lanes of bytes 0 and 2 (blue, red),
    // spread[1] in the lane of byte 1 (green) and 0 in that of byte 3.
    for (int j = 0; j < 2; ++j) {
        uint8_t pattern[32];
        for (int i = 0; i < 32; ++i) {
            const int pixel = 4 * (i / 16) + (i % 16) / 4, byte = i % 4;
            const bool take = byte == 0 || (j == 0 && byte == 2);
            pattern[i] = take ? static_cast<uint8_t>(pixel) : uint8_t(0x80);
        }
        k.spread[j] = V::load(pattern);
    }
    return k;
}

// Edge weights of sixteen pixels from their sums and their right and lower
// neighbours' sums (16-bit lanes, pixel order), as bytes: pixels 0..7 in
// bytes 0..7 of the low half and pixels 8..15 in bytes 0..7 of the high half.
inline V weightBytes(V here, V right, V below, const Consts& k) {
    // The signed differences: only their squares are used.
    const V dx = sub16(right, here);
    const V dy = sub16(below, here);
    // dx^2 + dy^2 in 32-bit lanes: pixels 0..3 and 8..11 (lo), 4..7 and 12..15 (hi).
    const V lo = unpackLo16(dx, dy), hi = unpackHi16(dx, dy);
    const V distLo = sqrtTrunc32(madd16(lo, lo)), distHi = sqrtTrunc32(madd16(hi, hi));
    // Back in pixel order; e <= 0 saturates to 0, e >= 255 to 255.
    const V e = sub16(packs32(distLo, distHi), k.dmin);
    const V eBytes = packUs16(e, e);
    // e < 16 takes 0x70..0x7F, which the shuffle reads as e; e >= 16 sets the
    // top bit, for which the shuffle gives 0 and the maximum keeps e. Below
    // 16 the maximum keeps the looked-up weight, which is never below e
    // (e itself from dmax on, at least 16 e on the ramp, as rampSlope >= 4096).
    const V index = addsU8(eBytes, V::splat8(0x70));
    return maxU8(shuffleBytes(k.ramp, index), eBytes);
}

// Eight pixels of d moved toward the inverse of s by the weights of
// weightBytes' half `w` (bytes 0..7 for the eight pixels). The fourth byte's
// weight is 0. s may be d: both are loaded before the store.
template <uint32_t Bpp>
inline void mix8(uint8_t* d, const uint8_t* s, const uint8_t* w, const Consts& k) {
    const V weights = V::broadcast16(w);
    const V image2 = loadPixels<Bpp, V>(s), image1 = loadPixels<Bpp, V>(d);
    storePixels<Bpp>(d, mixWords(image1, ~image2, shuffleBytes(weights, k.spread[0]), shuffleBytes(weights, k.spread[1])));
}

// The weights of sixteen pixels into w (32 bytes). Summing: the lower
// neighbours' sums are made from the pixels at `lower` and stored at
// `below`; else they are read from there.
template <uint32_t Bpp, bool Summing>
inline void weights16(uint8_t* w, const uint16_t* here, uint16_t* below, const uint8_t* lower, const Consts& k) {
    V b;
    if constexpr (Summing) {
        b = sums16<Bpp>(lower);
        store(below, b);
    } else {
        b = V::load(below);
    }
    store(w, weightBytes(V::load(here), V::load(here + 1), b, k));
}

template <uint32_t Bpp>
inline void mix16px(uint8_t* d, const uint8_t* s, const uint8_t* w, const Consts& k) {
    mix8<Bpp>(d, s, w, k);
    mix8<Bpp>(d + 8 * Bpp, s + 8 * Bpp, w + 16, k);
}

// Asks for the cache line kPrefetchAhead bytes past p, which may lie past
// the frame (a prefetch never faults). Image 2 and the row below, which come
// from memory, are requested this far ahead of their use (bench/README.md,
// "Design choices measured").
constexpr uintptr_t kPrefetchAhead = 2048;
inline void prefetchAhead(const uint8_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + kPrefetchAhead), _MM_HINT_T0);
}

// Row y. Summing: row y + 1 (in the frame and not yet written) is summed into
// `below`; else `below` holds the sums of the row below.
template <uint32_t Bpp, bool Summing>
void row(const BumpMapJob& job, uint32_t y, const uint16_t* here, uint16_t* below, const Consts& k) {
    const uint32_t width = job.width;
    const size_t rowBytes = size_t(width) * Bpp;
    uint8_t* d = job.image1 + y * rowBytes;
    const uint8_t* s = job.image2 + y * rowBytes;
    const uint8_t* lower = d + rowBytes;  // row y + 1 when Summing
    // The 32 weight bytes of each 16 pixels at the pixels' own stride, so
    // that runSteps walks the weights and the pixels together.
    constexpr size_t kStepBytes = 16 * Bpp;
    alignas(32) uint8_t w[kChunk * Bpp];
    for (uint32_t x0 = 0;; x0 += kChunk) {
        const uint32_t xEnd = width - x0 > kChunk ? x0 + kChunk : width;
        // Steps whose right neighbours lie in the row; then, at the row's end,
        // the last 1..16 pixels with column 0 as the last one's right
        // neighbour, the sums through a local copy, and when fewer than 16
        // pixels are left the lower row and its sums too, so that nothing past
        // the row is touched.
        uint32_t x = x0;
        uint8_t* wx = w;
        for (; x + 16 <= xEnd && x + 16 < width; x += 16, wx += kStepBytes)
            weights16<Bpp, Summing>(wx, here + x, below + x, Summing ? lower + x * Bpp : nullptr, k);
        const uint32_t n = xEnd - x;
        if (n == 16) {
            alignas(32) uint16_t th[17];
            std::memcpy(th, here + x, 16 * sizeof(uint16_t));
            th[16] = here[0];
            weights16<Bpp, Summing>(wx, th, below + x, Summing ? lower + x * Bpp : nullptr, k);
        } else if (n > 0) {
            alignas(32) uint8_t tl[16 * Bpp] = {};
            alignas(32) uint16_t th[17] = {}, tb[16] = {};
            std::memcpy(th, here + x, n * sizeof(uint16_t));
            th[n] = here[0];
            if constexpr (Summing) std::memcpy(tl, lower + x * Bpp, n * Bpp);
            else std::memcpy(tb, below + x, n * sizeof(uint16_t));
            weights16<Bpp, Summing>(wx, th, tb, tl, k);
            if constexpr (Summing) std::memcpy(below + x, tb, n * sizeof(uint16_t));
        }
        runSteps<kStepBytes>(d + x0 * Bpp, s + x0 * Bpp, w, size_t(xEnd - x0) * Bpp,
                             [&](uint8_t* d1, const uint8_t* s1, const uint8_t* w1) {
                                 prefetchAhead(s1);
                                 if constexpr (Summing) prefetchAhead(d1 + rowBytes);
                                 mix16px<Bpp>(d1, s1, w1, k);
                             });
        if (xEnd == width) break;
    }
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
