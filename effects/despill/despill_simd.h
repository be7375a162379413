// SPDX-License-Identifier: MIT
// The vector form of the despill, a template over the vector type; the SSE2
// unit and the AVX2 and AVX-512 units each instantiate it.
//
// 4-byte pixels, one vector at a time: blue, green and red each go into the
// low 16 bits of their pixel's 32-bit lane, where the 16-bit arithmetic of
// the scalar form runs unchanged (the high halves stay 0 throughout), and
// are put back together with the pixel's own alpha. 3-byte runs take the
// scalar form.
#pragma once

#include "despill.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {

template <class V, int S, DespillLimit Limit, bool PartialOnly, bool Restore>
class DespillKernel {
public:
    explicit DespillKernel(const DespillJob& job)
        : amount_(V::splat16(static_cast<uint16_t>(job.amount))),
          lift_(V::splat16(static_cast<uint16_t>(kDespillLumaWeight[S] * job.restore))) {}

    void run(uint8_t* d, size_t bytes) const {
        runSteps<V::kBytes>(d, d, d, bytes, [this](uint8_t* d1, const uint8_t*, const uint8_t*) { step(d1); });
    }

private:
    void step(uint8_t* d) const {
        const V p = V::load(d);
        const V byte = V::splat32(0xFF), alphaByte = V::splat32(0xFF000000u), max = V::splat16(255);
        V c[3] = {p & byte, srli32<8>(p) & byte, srli32<16>(p) & byte};
        constexpr int U = S == 0 ? 1 : 0, W = S == 2 ? 1 : 2;
        V limit;
        if constexpr (Limit == DespillLimit::Average)
            limit = srli16<1>(add16(c[U], c[W]));
        else if constexpr (Limit == DespillLimit::Maximum)
            limit = maxI16(c[U], c[W]);
        else
            limit = minI16(c[U], c[W]);
        const V removed = divRound255Words(mullo16(subsU16(c[S], limit), amount_));
        V out;
        if constexpr (Restore) {
            const V lift = mulhiU16(removed, lift_);
            c[S] = minI16(add16(sub16(c[S], removed), lift), max);
            c[U] = minI16(add16(c[U], lift), max);
            c[W] = minI16(add16(c[W], lift), max);
            out = c[0] | slli32<8>(c[1]) | slli32<16>(c[2]) | (p & alphaByte);
        } else {
            // Without the lift only the screen channel changes, and it only falls.
            out = (p & ~V::splat32(0xFFu << (8 * S))) | slli32<8 * S>(sub16(c[S], removed));
        }
        if constexpr (PartialOnly) {
            const V opaque = srai32<31>(cmpeq8(p | ~alphaByte, ~V::zero()));
            out = (p & opaque) | (out & ~opaque);
        }
        store(d, out);
    }

    V amount_, lift_;
};

template <class V, int S, DespillLimit Limit, bool Restore>
void despillVectorScope(const DespillJob& job) {
    if (job.partialOnly)
        DespillKernel<V, S, Limit, true, Restore>(job).run(job.pixels, job.count * 4);
    else
        DespillKernel<V, S, Limit, false, Restore>(job).run(job.pixels, job.count * 4);
}

template <class V, int S, DespillLimit Limit>
void despillVectorRestore(const DespillJob& job) {
    if (job.restore > 0)
        despillVectorScope<V, S, Limit, true>(job);
    else
        despillVectorScope<V, S, Limit, false>(job);
}

template <class V, int S>
void despillVectorLimit(const DespillJob& job) {
    switch (job.limit) {
        case DespillLimit::Average: despillVectorRestore<V, S, DespillLimit::Average>(job); break;
        case DespillLimit::Maximum: despillVectorRestore<V, S, DespillLimit::Maximum>(job); break;
        default: despillVectorRestore<V, S, DespillLimit::Minimum>(job); break;
    }
}

template <class V>
void despillVector(const DespillJob& job) {
    if (job.bpp != 4) {
        despillScalar(job);
        return;
    }
    switch (job.channel) {
        case 0: despillVectorLimit<V, 0>(job); break;
        case 1: despillVectorLimit<V, 1>(job); break;
        default: despillVectorLimit<V, 2>(job); break;
    }
}

}  // namespace
}  // namespace vek
