// SPDX-License-Identifier: MIT
// The vector forms of the matte finisher's steps, templates over the vector
// type that the per-target units instantiate: the minimum / maximum step and
// the levels table.
#pragma once

#include "framework/simd_vec.h"
#include "matte_finish.h"

namespace vek {
namespace {

template <class V>
void minMaxVector(const MinMaxJob& j) {
    uint32_t x = 0;
    if (j.shrink)
        for (; x + V::kBytes <= j.n; x += V::kBytes) store(j.o + x, minU8(V::load(j.o + x), V::load(j.s + x)));
    else
        for (; x + V::kBytes <= j.n; x += V::kBytes) store(j.o + x, maxU8(V::load(j.o + x), V::load(j.s + x)));
    matteMinMaxScalar({j.o + x, j.s + x, j.n - x, j.shrink});
}

// Every byte of a vector is looked up; for pixels only the alpha bytes of the
// result are kept. The end of the run goes through runSteps' local copies.
template <class V>
void levelsVector(const LevelsJob& j) {
    const ByteTable256<V> table(j.table);
    uint8_t* b = j.bytes;
    if (j.alphaOnly) {
        const V alpha = V::splat32(0xFF000000);
        runSteps<V::kBytes>(b, b, b, j.n, [&](uint8_t* d, const uint8_t*, const uint8_t*) {
            const V v = V::load(d);
            store(d, selectBytes(alpha, table.lookup(v), v));
        });
    } else {
        runSteps<V::kBytes>(b, b, b, j.n, [&](uint8_t* d, const uint8_t*, const uint8_t*) { store(d, table.lookup(V::load(d))); });
    }
}

}  // namespace
}  // namespace vek
