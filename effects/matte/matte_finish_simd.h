// SPDX-License-Identifier: MIT
// The vector forms of the matte finisher's steps, templates over the vector
// type that the per-target units instantiate: the levels table.
#pragma once

#include "alpha_blur_simd.h"
#include "framework/simd_vec.h"
#include "matte_finish.h"

namespace vek {
namespace {

// Bytes are looked up a vector at a time, the end of the run through
// runSteps' local copies; the alpha bytes of pixels are gathered from four
// vectors into one, looked up and spread back, the last pixels one by one.
template <class V>
void levelsVector(const LevelsJob& job) {
    const LevelsJob j = job;  // stores through its byte pointers cannot change a local copy
    const ByteTable256<V> table(j.table);
    uint8_t* b = j.bytes;
    if (j.alphaOnly) {
        const AlphaLanes<V> lanes;
        size_t i = 0;
        for (; i + 4 * V::kBytes <= j.n; i += 4 * V::kBytes) lanes.scatter(table.lookup(lanes.gather(b + i)), b + i);
        matteLevelsScalar({b + i, j.n - i, j.table, true});
    } else {
        runSteps<V::kBytes>(b, b, b, j.n, [&](uint8_t* d, const uint8_t*, const uint8_t*) { store(d, table.lookup(V::load(d))); });
    }
}

}  // namespace
}  // namespace vek
