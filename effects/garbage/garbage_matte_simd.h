// SPDX-License-Identifier: MIT
// The vector forms of the garbage matte's runs, templates over the vector
// type; the SSE2, AVX2 and AVX-512 units each instantiate them. A run has one
// pair of limits: 4-byte pixels are max(min(pixel, lo), hi)
// byte by byte with lo = 0xFF colour bytes and the limit's alpha, hi = 0
// colour bytes and the forced alpha; 3-byte pixels are scaled by the one
// matte value in 16-bit lanes. Where soft borders lie, the limits are per
// pixel, from a byte of coverage per pixel and border.
#pragma once

#include <algorithm>
#include <cstring>

#include "framework/simd_vec.h"
#include "garbage_matte.h"

namespace vek {
namespace {

template <class V>
void garbageVector(const GarbageJob& job) {
    const size_t bytes = job.count * job.bpp;
    uint8_t* d = job.pixels;
    if (job.bpp == 4) {
        const V lo = V::splat32(0x00FFFFFFu | uint32_t(job.lo) << 24), hi = V::splat32(uint32_t(job.hi) << 24);
        runSteps<V::kBytes>(d, d, d, bytes, [lo, hi](uint8_t* p, const uint8_t*, const uint8_t*) __attribute__((always_inline)) {
            store(p, maxU8(minU8(V::load(p), lo), hi));
        });
        return;
    }
    const V m = V::splat16(static_cast<uint16_t>(job.lo > job.hi ? job.lo : job.hi)), low = V::splat16(0x00FF);
    runSteps<V::kBytes>(d, d, d, bytes, [m, low](uint8_t* p, const uint8_t*, const uint8_t*) __attribute__((always_inline)) {
        const V x = V::load(p);
        const V even = divRound255Words(mullo16(x & low, m)), odd = divRound255Words(mullo16(srli16<8>(x), m));
        store(p, even | slli16<8>(odd));
    });
}

// Calls step(i) at i = 0, lanes, 2 lanes, ... over n entries of vectors of
// `lanes`, the last step ending at n and overlapping the one before: for
// steps that give the same whatever they are done twice over (minimum and
// maximum with fixed limits). n is at least `lanes`.
template <class Step>
inline void overlappingSteps(int64_t n, int64_t lanes, const Step& step) {
    int64_t i = 0;
    for (; i + lanes <= n; i += lanes) step(i);
    if (i < n) step(n - lanes);
}

// Writes a border's coverage, a byte per column, over columns [c0, c1)
// (entry 0 at c0): each ring from its first column on, 8 bytes or whole
// vectors at a time, the next ring writing over what passed its end. `cover`
// holds a vector past c1.
template <class V>
inline void paintRings(const GarbageRamp& r, int64_t c0, int64_t c1, uint8_t* cover) {
    const int32_t* edge = r.edge;
    const uint8_t* value = r.value;
    const int rings = r.rings;
    int i = 0;
    while (edge[i + 1] <= c0) ++i;
    for (; i < rings && edge[i] < c1; ++i) {
        const int64_t end = std::min<int64_t>(edge[i + 1], c1) - c0;
        const int64_t start = std::max<int64_t>(edge[i], c0) - c0;
        if (end - start <= 8) {
            // Most rings are a pixel or two wide: one 8-byte store, which
            // crosses a cache line less often than a vector.
            const uint64_t eight = uint64_t(value[i]) * 0x0101010101010101ull;
            std::memcpy(cover + start, &eight, 8);
        } else {
            const V v = V::splat8(value[i]);
            for (int64_t x = start; x < end; x += int64_t(V::kBytes)) store(cover + x, v);
        }
    }
}

// Limits per pixel where borders lie, a chunk of columns at a time: each
// border's coverage is a row of bytes, made beforehand or painted on the
// stack, and each vector of pixels takes what is kept, what the holes take
// and the forced alpha from those bytes and from what the shapes of one
// coverage give.
template <class V>
void garbageRampVector(const GarbageRampJob& job) {
    constexpr int64_t kLanes = V::kBytes / 4;
    alignas(64) uint8_t cover[kGarbageShapeCount][kGarbageRampColumns + V::kBytes];
    const V keep = V::splat8(uint8_t(job.keep)), hole = V::splat8(uint8_t(job.hole)),
            opaque = V::splat8(uint8_t(job.opaque));
    const V colours = V::splat32(0x00FFFFFFu), alpha = V::splat32(0xFF000000u), ones = V::splat8(0xFF);
    for (int64_t c0 = job.x0; c0 < job.x1; c0 += kGarbageRampColumns) {
        const int64_t c1 = std::min(job.x1, c0 + kGarbageRampColumns), n = c1 - c0;
        const uint8_t* coverage[kGarbageShapeCount];
        for (uint32_t j = 0; j < job.count; ++j) {
            const GarbageRamp& r = job.ramps[j];
            if (r.cover) {
                coverage[j] = r.cover + (c0 - r.edge[0]);
            } else {
                paintRings<V>(r, c0, c1, cover[j]);
                coverage[j] = cover[j];
            }
        }
        // kLanes pixels at p, from column i of the chunk on.
        const auto step = [&](uint8_t* p, int64_t i) __attribute__((always_inline)) {
            V k = keep, h = hole, o = opaque;
            for (uint32_t j = 0; j < job.count; ++j) {
                const V c = spreadPixelBytes(V{}, coverage[j] + i);
                switch (job.ramps[j].mode) {
                    case GarbageMode::Inside: o = maxU8(o, c); break;
                    case GarbageMode::Outside: k = maxU8(k, c); break;
                    case GarbageMode::Hole: h = maxU8(h, c); break;
                    case GarbageMode::Off: break;
                }
            }
            const V lo = maxU8(minU8(k, h ^ ones), colours), hi = o & alpha;
            store(p, maxU8(minU8(V::load(p), lo), hi));
        };
        uint8_t* row = job.row + size_t(c0) * 4;
        if (n >= kLanes) {
            overlappingSteps(n, kLanes, [&](int64_t i) __attribute__((always_inline)) { step(row + 4 * i, i); });
        } else {
            // Fewer pixels than a vector: through a copy, of which only the
            // first n pixels go back (what the coverage bytes past n hold
            // reaches no others).
            alignas(64) uint8_t t[V::kBytes] = {};
            std::memcpy(t, row, size_t(n) * 4);
            step(t, 0);
            std::memcpy(row, t, size_t(n) * 4);
        }
    }
}

}  // namespace
}  // namespace vek
