// SPDX-License-Identifier: MIT
// The vector form of the despill, a template over the vector type; the SSE2
// unit and the AVX2 and AVX-512 units each instantiate it.
//
// 4-byte pixels, a vector at a time, on bytes: the two other channels are
// shifted within each pixel's 32-bit lane onto the screen channel's byte,
// where the limit and the excess over it are byte operations. Only the excess
// times the amount needs 16 bits: it is taken into the low half of the lane,
// divided by 255 there, and the amount removed (and the lift of the luminance
// restore) go back onto the bytes with a subtraction and a saturating
// addition, which is the scalar form's min(255, ...). 3-byte pixels are
// loaded into the same lanes with a zero fourth byte; a type without such
// loads leaves them to the scalar form.
#pragma once

#include "despill.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {

// Byte c of each 32-bit lane moved to byte S (the other bytes are of no use).
template <int S, int C, class V>
inline V toByte(V p) {
    if constexpr (S > C) return slli32<8 * (S - C)>(p);
    else return srli32<8 * (C - S)>(p);
}

template <class V, uint32_t Bpp, int S, DespillLimit Limit, bool PartialOnly, bool Restore>
class DespillKernel {
public:
    explicit DespillKernel(const DespillJob& job)
        : amount_(V::splat16(static_cast<uint16_t>(job.amount))),
          lift_(V::splat16(static_cast<uint16_t>(kDespillLumaWeight[S] * job.restore))) {
        // Byte shuffles that take byte S of each pixel alone into its low
        // byte, and the low byte into the three colour bytes.
        uint8_t take[16], spread[16];
        for (int i = 0; i < 16; ++i) {
            take[i] = i % 4 == 0 ? uint8_t(i + S) : 0x80;
            spread[i] = i % 4 == 3 ? 0x80 : uint8_t(i - i % 4);
        }
        take_ = patternVector<V>(take, 16, 0);
        spread_ = patternVector<V>(spread, 16, 0);
    }

    void run(uint8_t* d, size_t bytes) const {
        runSteps<V::kBytes / 4 * Bpp>(d, d, d, bytes, [this](uint8_t* d1, const uint8_t*, const uint8_t*) __attribute__((always_inline)) { step(d1); });
    }

private:
    __attribute__((always_inline)) void step(uint8_t* d) const {
        constexpr int U = S == 0 ? 1 : 0, W = S == 2 ? 1 : 2;
        const V p = loadPixels<Bpp, V>(d);
        const V u = toByte<S, U>(p), w = toByte<S, W>(p);
        V limit;
        if constexpr (Limit == DespillLimit::Average)
            limit = add8(u & w, srli16<1>(u ^ w) & V::splat8(0x7F));  // floor((u + w) / 2) without overflow
        else if constexpr (Limit == DespillLimit::Maximum)
            limit = maxU8(u, w);
        else
            limit = minU8(u, w);
        V excess;
        if constexpr (hasByteShuffle<V>)
            excess = shuffleBytes(subsU8(p, limit), take_);
        else
            excess = srli32<8 * S>(subsU8(p, limit)) & V::splat32(0xFF);
        if constexpr (PartialOnly)  // opaque pixels (alpha 255, the lane's top byte -1 as a signed number) lose nothing
            excess = andNot(cmpeq32(srai32<24>(p), ~V::zero()), excess);
        const V removed = divRound255Words(mullo16(excess, amount_));  // at most the excess, so s - removed >= 0
        V out = sub8(p, slli32<8 * S>(removed));
        if constexpr (Restore) {
            const V lift = mulhiU16(removed, lift_);  // below 256
            if constexpr (hasByteShuffle<V>)
                out = addsU8(out, shuffleBytes(lift, spread_));
            else
                out = addsU8(out, lift | slli32<8>(lift) | slli32<16>(lift));
        }
        storePixels<Bpp>(d, out);
    }

    V amount_, lift_, take_, spread_;
};

template <class V, uint32_t Bpp, int S, DespillLimit Limit, bool Restore>
void despillVectorScope(const DespillJob& job) {
    // 3-byte pixels are opaque, and the scope has nothing to leave out there.
    if (Bpp == 4 && job.partialOnly)
        DespillKernel<V, Bpp, S, Limit, Bpp == 4, Restore>(job).run(job.pixels, job.count * Bpp);
    else
        DespillKernel<V, Bpp, S, Limit, false, Restore>(job).run(job.pixels, job.count * Bpp);
}

template <class V, uint32_t Bpp, int S, DespillLimit Limit>
void despillVectorRestore(const DespillJob& job) {
    if (job.restore > 0)
        despillVectorScope<V, Bpp, S, Limit, true>(job);
    else
        despillVectorScope<V, Bpp, S, Limit, false>(job);
}

template <class V, uint32_t Bpp, int S>
void despillVectorLimit(const DespillJob& job) {
    switch (job.limit) {
        case DespillLimit::Average: despillVectorRestore<V, Bpp, S, DespillLimit::Average>(job); break;
        case DespillLimit::Maximum: despillVectorRestore<V, Bpp, S, DespillLimit::Maximum>(job); break;
        default: despillVectorRestore<V, Bpp, S, DespillLimit::Minimum>(job); break;
    }
}

template <class V, uint32_t Bpp>
void despillVectorBpp(const DespillJob& job) {
    switch (job.channel) {
        case 0: despillVectorLimit<V, Bpp, 0>(job); break;
        case 1: despillVectorLimit<V, Bpp, 1>(job); break;
        default: despillVectorLimit<V, Bpp, 2>(job); break;
    }
}

template <class V>
void despillVector(const DespillJob& job) {
    if (job.bpp == 4)
        despillVectorBpp<V, 4>(job);
    else if constexpr (hasPixels3<V>)
        despillVectorBpp<V, 3>(job);
    else
        despillScalar(job);  // no 3-byte pixel loads on this type
}

}  // namespace
}  // namespace vek
