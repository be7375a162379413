// The vector form of the garbage matte's combine, a template over the vector
// type; the SSE2 unit (garbage_matte.cpp) and the AVX2 unit each instantiate
// it. The limits are laid out as the pixels, so a 4-byte run is
// max(min(pixel, lo), hi) byte by byte. 3-byte runs take the scalar form.
#pragma once

#include "framework/simd_vec.h"
#include "garbage_matte.h"

namespace vek {
namespace {

template <class V>
void garbageVector(const GarbageJob& job) {
    if (job.bpp != 4) {
        garbageScalar(job);
        return;
    }
    const auto* lo = reinterpret_cast<const uint8_t*>(job.lo);
    const auto* hi = reinterpret_cast<const uint8_t*>(job.hi);
    runSteps<V::kBytes>(job.pixels, lo, hi, job.count * 4, [](uint8_t* d, const uint8_t* l, const uint8_t* h) {
        store(d, maxU8(minU8(V::load(d), V::load(l)), V::load(h)));
    });
}

}  // namespace
}  // namespace vek
