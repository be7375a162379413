// SPDX-License-Identifier: MIT
// The vector forms of the garbage matte's runs, templates over the vector
// type; the SSE2, AVX2 and AVX-512 units each instantiate them. A run has one
// pair of limits: 4-byte pixels are max(min(pixel, lo), hi)
// byte by byte with lo = 0xFF colour bytes and the limit's alpha, hi = 0
// colour bytes and the forced alpha; 3-byte pixels are scaled by the one
// matte value in 16-bit lanes. Where soft borders lie, the limits are per
// pixel, as words like the pixels.
#pragma once

#include <algorithm>
#include <utility>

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

// Pixels with limits of their own, as bytes like theirs: every byte becomes
// max(min(byte, lo), hi) at the same offset.
template <class V>
void garbageLimitsVector(uint8_t* pixels, const uint8_t* lo, const uint8_t* hi, size_t bytes) {
    const auto step = [&](int64_t i) __attribute__((always_inline)) {
        store(pixels + i, maxU8(minU8(V::load(pixels + i), V::load(lo + i)), V::load(hi + i)));
    };
    if (bytes >= V::kBytes) {
        overlappingSteps(int64_t(bytes), int64_t(V::kBytes), step);
        return;
    }
    runSteps<V::kBytes>(pixels, lo, hi, bytes, [](uint8_t* p, const uint8_t* l, const uint8_t* h) __attribute__((always_inline)) {
        store(p, maxU8(minU8(V::load(p), V::load(l)), V::load(h)));
    });
}

// Writes each ring's words into the planes over columns [c0, c1) (entry 0 at
// c0): a whole vector at a time from the ring's first column on, the next
// ring writing over what passed its end. The planes hold a vector past c1.
template <class V, class Words>
inline void paintRings(const GarbageRamp& r, int64_t c0, int64_t c1, uint32_t* a, uint32_t* b, const Words& words) {
    constexpr int64_t kLanes = V::kBytes / 4;
    int i = 0;
    while (r.edge[i + 1] <= c0) ++i;
    for (; i < r.rings && r.edge[i] < c1; ++i) {
        const int64_t end = std::min<int64_t>(r.edge[i + 1], c1) - c0;
        const auto [wa, wb] = words(r.value[i]);
        const V va = V::splat32(wa), vb = V::splat32(wb);
        for (int64_t x = std::max<int64_t>(r.edge[i], c0) - c0; x < end; x += kLanes) {
            store(reinterpret_cast<uint8_t*>(a + x), va);
            if (b) store(reinterpret_cast<uint8_t*>(b + x), vb);
        }
    }
}

// Words like the pixels (0x00FFFFFF with the alpha limit on top) for the
// limits per pixel; the forced alpha is on top of a zero word.
inline uint32_t garbageLoWord(int v) { return uint32_t(v) << 24 | 0x00FFFFFFu; }

// Limits per pixel where borders lie, a chunk of columns at a time on the
// stack. One border makes both limits of each of its rings from what the
// shapes of one coverage give; several make what is kept, what the holes
// leave and the forced alpha apart, each border writing its rings into a
// plane of its own that is then folded into its mode's.
template <class V>
void garbageRampVector(const GarbageRampJob& job) {
    constexpr int64_t kLanes = V::kBytes / 4;
    alignas(64) uint32_t lo[kGarbageRampColumns + kLanes], hi[kGarbageRampColumns + kLanes];
    alignas(64) uint32_t holes[kGarbageRampColumns + kLanes], mine[kGarbageRampColumns + kLanes];
    const int keep = job.keep, hole = job.hole, opaque = job.opaque;
    for (int64_t c0 = job.x0; c0 < job.x1; c0 += kGarbageRampColumns) {
        const int64_t c1 = std::min(job.x1, c0 + kGarbageRampColumns), n = c1 - c0;
        auto* plo = reinterpret_cast<uint8_t*>(lo);
        auto* phi = reinterpret_cast<uint8_t*>(hi);
        if (job.count == 1) {
            const GarbageRamp& r = job.ramps[0];
            paintRings<V>(r, c0, c1, lo, hi, [&](int v) {
                int k = keep, h = hole, o = opaque;
                if (r.mode == GarbageMode::Outside) k = std::max(k, v);
                if (r.mode == GarbageMode::Hole) h = std::max(h, v);
                if (r.mode == GarbageMode::Inside) o = std::max(o, v);
                return std::pair<uint32_t, uint32_t>(garbageLoWord(std::min(k, 255 - h)), uint32_t(o) << 24);
            });
        } else {
            auto* pholes = reinterpret_cast<uint8_t*>(holes);
            auto* pmine = reinterpret_cast<const uint8_t*>(mine);
            const V k0 = V::splat32(garbageLoWord(keep)), h0 = V::splat32(garbageLoWord(255 - hole)),
                    o0 = V::splat32(uint32_t(opaque) << 24);
            for (int64_t x = 0; x < n; x += kLanes) {
                store(plo + 4 * x, k0);
                store(pholes + 4 * x, h0);
                store(phi + 4 * x, o0);
            }
            for (uint32_t j = 0; j < job.count; ++j) {
                const GarbageRamp& r = job.ramps[j];
                paintRings<V>(r, c0, c1, mine, nullptr, [&](int v) {
                    const uint32_t w = r.mode == GarbageMode::Inside ? uint32_t(v) << 24
                                       : r.mode == GarbageMode::Hole ? garbageLoWord(255 - v)
                                                                     : garbageLoWord(v);
                    return std::pair<uint32_t, uint32_t>(w, 0);
                });
                // The entries past n that the folds below read, at no effect.
                store(reinterpret_cast<uint8_t*>(mine + n),
                      V::splat32(r.mode == GarbageMode::Inside ? 0 : r.mode == GarbageMode::Hole ? 0xFFFFFFFFu : 0x00FFFFFFu));
                uint8_t* plane = r.mode == GarbageMode::Inside ? phi : r.mode == GarbageMode::Hole ? pholes : plo;
                const bool lower = r.mode == GarbageMode::Hole;
                for (int64_t x = 0; x < n; x += kLanes) {
                    const V p = V::load(plane + 4 * x), m = V::load(pmine + 4 * x);
                    store(plane + 4 * x, lower ? minU8(p, m) : maxU8(p, m));
                }
            }
            for (int64_t x = 0; x < n; x += kLanes) store(plo + 4 * x, minU8(V::load(plo + 4 * x), V::load(pholes + 4 * x)));
        }
        garbageLimitsVector<V>(job.row + size_t(c0) * 4, plo, phi, size_t(n) * 4);
    }
}

}  // namespace
}  // namespace vek
