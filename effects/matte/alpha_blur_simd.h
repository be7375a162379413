// The vector form of a box pass down columns, a template over the vector
// type; the SSE2 and AVX2 translation units each instantiate it. The running
// sums of the even and of the odd bytes of a vector sit in the 16-bit lanes of
// two vectors (at most 255 * 65 + 32, so they never wrap), and the rounded
// mean is the exact division of WordDivisorLanes. Columns beyond the last
// whole vector go through the scalar form.
#pragma once

#include <algorithm>

#include "alpha_blur.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {

template <class V>
void boxColumnsVector(const BoxColumnsJob& j) {
    constexpr uint32_t kStep = V::kBytes;
    constexpr uint32_t kChunk = 256;
    const uint32_t vecEnd = j.x0 + (j.x1 - j.x0) / kStep * kStep;
    const WordDivisorLanes<V> div{WordDivisor(uint32_t(2 * j.r + 1))};
    const V low = V::splat16(0x00FF), half = V::splat16(uint16_t(j.r)), edge = V::splat16(uint16_t(j.r + 1));
    const uint32_t last = j.rows - 1, r = uint32_t(j.r);
    for (uint32_t cx = j.x0; cx < vecEnd; cx += kChunk) {
        const uint32_t n = std::min(kChunk, vecEnd - cx) / kStep;
        const uint8_t* in = j.in + cx;
        uint8_t* out = j.out + cx;
        V even[kChunk / kStep], odd[kChunk / kStep];
        for (uint32_t k = 0; k < n; ++k) {
            const V v = V::load(in + k * kStep);
            even[k] = mullo16(v & low, edge);
            odd[k] = mullo16(srli16<8>(v), edge);
        }
        for (uint32_t i = 1; i <= r; ++i) {
            const uint8_t* row = in + std::min(i, last) * j.stride;
            for (uint32_t k = 0; k < n; ++k) {
                const V v = V::load(row + k * kStep);
                even[k] = add16(even[k], v & low);
                odd[k] = add16(odd[k], srli16<8>(v));
            }
        }
        for (uint32_t y = 0; y <= last; ++y) {
            uint8_t* o = out + y * j.stride;
            const uint8_t* enter = in + std::min(y + r + 1, last) * j.stride;
            const uint8_t* leave = in + (y >= r ? y - r : 0) * j.stride;
            for (uint32_t k = 0; k < n; ++k) {
                const V qe = div.divide(add16(even[k], half)), qo = div.divide(add16(odd[k], half));
                store(o + k * kStep, qe | slli16<8>(qo));
                const V e = V::load(enter + k * kStep), l = V::load(leave + k * kStep);
                even[k] = sub16(add16(even[k], e & low), l & low);
                odd[k] = sub16(add16(odd[k], srli16<8>(e)), srli16<8>(l));
            }
        }
    }
    if (vecEnd < j.x1) {
        BoxColumnsJob rest = j;
        rest.x0 = vecEnd;
        boxColumnsScalar(rest);
    }
}


// Several box passes down columns in one sweep. Each column chunk goes down
// the rows once: pass j keeps its running sums in registers and its output
// rows in a ring of kRing rows on the stack, from which pass j + 1 reads, so
// that the plane is read once and written once whatever the number of
// passes. Pass j makes its row y only after pass j - 1 has made row
// y + r + 1 (clamped), which keeps at most 2r + 2 rows of a ring in use.
// Columns beyond the last whole vector go through the scalar passes.
constexpr uint32_t kFusedRing = 2 * kFusedMaxRadius + 2;

template <class V>
struct FusedBoxColumns {
    static constexpr uint32_t kStep = V::kBytes, kChunk = 256, kVecs = kChunk / kStep;
    const FusedBoxJob& job;
    uint32_t last;
    uint32_t cx;
    uint32_t n;  // vectors in this chunk
    const int* radii;
    WordDivisorLanes<V> div[kMaxFusedPasses];
    uint32_t produced[kMaxFusedPasses];
    V even[kMaxFusedPasses][kVecs], odd[kMaxFusedPasses][kVecs];
    alignas(32) uint8_t ring[kMaxFusedPasses - 1][kFusedRing * kChunk];

    const uint8_t* source(int j, uint32_t i) const {
        return j == 0 ? job.in + i * job.stride + cx : ring[j - 1] + (i % kFusedRing) * kChunk;
    }
    uint8_t* target(int j, uint32_t i) {
        return j == job.count - 1 ? job.out + i * job.stride + cx : ring[j] + (i % kFusedRing) * kChunk;
    }

    // Makes rows of pass j until row t is made.
    void ensure(int j, uint32_t t) {
        const uint32_t r = uint32_t(radii[j]);
        while (produced[j] <= t) {
            const uint32_t y = produced[j];
            if (j > 0) ensure(j - 1, std::min(y + r + 1, last));
            make(j, y, r);
            ++produced[j];
        }
    }

    void make(int j, uint32_t y, uint32_t r) {
        const V low = V::splat16(0x00FF);
        V* e = even[j];
        V* o = odd[j];
        if (y == 0) {
            // Rows -r..r about row 0, the ones above the frame clamped to row 0.
            const V edge = V::splat16(uint16_t(r + 1));
            const uint8_t* row0 = source(j, 0);
            for (uint32_t k = 0; k < n; ++k) {
                const V v = V::load(row0 + k * kStep);
                e[k] = mullo16(v & low, edge);
                o[k] = mullo16(srli16<8>(v), edge);
            }
            for (uint32_t i = 1; i <= r; ++i) {
                const uint8_t* row = source(j, std::min(i, last));
                for (uint32_t k = 0; k < n; ++k) {
                    const V v = V::load(row + k * kStep);
                    e[k] = add16(e[k], v & low);
                    o[k] = add16(o[k], srli16<8>(v));
                }
            }
        }
        const WordDivisorLanes<V>& d = div[j];
        const V half = V::splat16(uint16_t(r));
        uint8_t* out = target(j, y);
        const uint8_t* enter = source(j, std::min(y + r + 1, last));
        const uint8_t* leave = source(j, y >= r ? y - r : 0);
        for (uint32_t k = 0; k < n; ++k) {
            const V qe = d.divide(add16(e[k], half)), qo = d.divide(add16(o[k], half));
            store(out + k * kStep, qe | slli16<8>(qo));
            const V a = V::load(enter + k * kStep), l = V::load(leave + k * kStep);
            e[k] = sub16(add16(e[k], a & low), l & low);
            o[k] = sub16(add16(o[k], srli16<8>(a)), srli16<8>(l));
        }
    }
};

template <class V>
void boxColumnsFusedVector(const FusedBoxJob& j) {
    using F = FusedBoxColumns<V>;
    const uint32_t vecEnd = j.x0 + (j.x1 - j.x0) / F::kStep * F::kStep;
    auto divisor = [&](int i) { return WordDivisorLanes<V>{WordDivisor(uint32_t(2 * j.radii[std::min(i, j.count - 1)] + 1))}; };
    static_assert(kMaxFusedPasses == 4);
    F f{j, j.rows - 1, 0, 0, j.radii, {divisor(0), divisor(1), divisor(2), divisor(3)}, {}, {}, {}, {}};
    for (uint32_t cx = j.x0; cx < vecEnd; cx += F::kChunk) {
        f.cx = cx;
        f.n = std::min(F::kChunk, vecEnd - cx) / F::kStep;
        for (uint32_t& p : f.produced) p = 0;
        f.ensure(j.count - 1, f.last);
    }
    if (vecEnd < j.x1) {
        FusedBoxJob rest = j;
        rest.x0 = vecEnd;
        boxColumnsFusedScalar(rest);
    }
}

}  // namespace
}  // namespace vek
