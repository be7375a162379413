// SPDX-License-Identifier: MIT
// The vector forms of the garbage matte's runs, templates over the vector
// type; the SSE2, AVX2 and AVX-512 units each instantiate them. A run has one
// pair of limits: 4-byte pixels are max(min(pixel, lo), hi)
// byte by byte with lo = 0xFF colour bytes and the limit's alpha, hi = 0
// colour bytes and the forced alpha; 3-byte pixels are scaled by the one
// matte value in 16-bit lanes. A run with limits per pixel has them as
// bytes like its pixels'.
#pragma once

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

template <class V>
void garbageLimitsVector(const GarbageLimitsJob& job) {
    runSteps<V::kBytes>(job.pixels, job.lo, job.hi, job.bytes,
                        [](uint8_t* p, const uint8_t* lo, const uint8_t* hi) __attribute__((always_inline)) {
                            store(p, maxU8(minU8(V::load(p), V::load(lo)), V::load(hi)));
                        });
}

}  // namespace
}  // namespace vek
