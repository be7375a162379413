// SPDX-License-Identifier: MIT
// The vector form of the matte views, a template over the vector type; the
// SSE2 unit and the AVX2 and AVX-512 units each instantiate it.
//
// 4-byte pixels are worked on a vector at a time in 16-bit lanes: the even
// bytes (blue, red) and the odd bytes (green, alpha) apart, each pixel's alpha
// copied into both 16-bit lanes of its 32-bit lane (one byte shuffle where the
// type has it). 3-byte pixels are opaque: premultiplying or laying them over
// anything leaves them as they are, and the matte and the diagnostic are one
// colour, filled in.
#pragma once

#include <cstring>

#include "framework/simd_vec.h"
#include "matte_view.h"

namespace vek {
namespace {

template <class V, MatteViewMode Mode>
class MatteViewKernel {
public:
    explicit MatteViewKernel(const uint8_t* diagnostic) {
        uint8_t level[3][4];
        for (int l = 0; l < 3; ++l) {
            std::memcpy(level[l], diagnostic + 3 * l, 3);
            level[l][3] = 255;
        }
        transparent_ = patternVector<V>(level[0], 4, 0);
        partial_ = patternVector<V>(level[1], 4, 0);
        opaque_ = patternVector<V>(level[2], 4, 0);
        // Byte 3 of each pixel into both 16-bit lanes, the high bytes zero.
        const uint8_t spread[16] = {3, 0x80, 3, 0x80, 7, 0x80, 7, 0x80, 11, 0x80, 11, 0x80, 15, 0x80, 15, 0x80};
        spreadAlpha_ = patternVector<V>(spread, 16, 0);
    }

    // One run of whole pixels of a row; `bg` is its background row.
    void run(uint8_t* d, const uint8_t* bg, size_t bytes) const {
        runSteps<V::kBytes>(d, bg, bg, bytes, [this](uint8_t* d1, const uint8_t* b1, const uint8_t*) __attribute__((always_inline)) { step(d1, b1); });
    }

private:
    // Each pixel's alpha in both 16-bit lanes of its 32-bit lane.
    __attribute__((always_inline)) V alphaLanes(V p) const {
        if constexpr (hasByteShuffle<V>) {
            return shuffleBytes(p, spreadAlpha_);
        } else {
            const V aHigh = srli16<8>(p) & V::splat32(0xFFFF0000u);
            return aHigh | srli32<16>(aHigh);
        }
    }

    __attribute__((always_inline)) void step(uint8_t* d, const uint8_t* b) const {
        const V p = V::load(d);
        const V alphaByte = V::splat32(0xFF000000u), low = V::splat16(0x00FF);
        if constexpr (Mode == MatteViewMode::Matte) {
            if constexpr (hasByteShuffle<V>) {
                const V a = alphaLanes(p);  // alpha in bytes 0 and 2
                store(d, a | slli16<8>(a) | alphaByte);
            } else {
                const V a = srli32<24>(p);
                store(d, a | slli32<8>(a) | slli32<16>(a) | alphaByte);
            }
        } else if constexpr (Mode == MatteViewMode::Diagnostic) {
            const V zero = srai32<31>(cmpeq8(p & alphaByte, V::zero()));  // alpha 0
            const V full = srai32<31>(cmpeq8(p | ~alphaByte, ~V::zero()));  // alpha 255
            store(d, (transparent_ & zero) | (opaque_ & full) | (partial_ & ~(zero | full)));
        } else {
            const V a = alphaLanes(p), odd = srli16<8>(p);  // odd: green, alpha
            if constexpr (Mode == MatteViewMode::Premultiplied) {
                // The alpha lane is multiplied by 255, which gives it back unchanged.
                const V even = divRound255Words(mullo16(p & low, a));
                const V oddOut = divRound255Words(mullo16(odd, a | V::splat32(0x00FF0000u)));
                store(d, even | slli16<8>(oddOut));
            } else {
                const V bg = V::load(b), na = sub16(V::splat16(255), a);
                const V even = divRound255Words(add16(mullo16(p & low, a), mullo16(bg & low, na)));
                const V oddOut = divRound255Words(add16(mullo16(odd, a), mullo16(srli16<8>(bg), na)));
                store(d, even | slli16<8>(oddOut) | alphaByte);
            }
        }
    }

    V transparent_, partial_, opaque_, spreadAlpha_;
};

template <class V, MatteViewMode Mode>
void matteViewRows(const MatteViewJob& job) {
    const MatteViewKernel<V, Mode> kernel(job.diagnostic);
    const size_t rowBytes = size_t(job.width) * 4;
    if constexpr (Mode == MatteViewMode::OverChecker) {
        for (uint32_t r = 0; r < job.rows; ++r)
            kernel.run(job.pixels + r * rowBytes, job.background[((job.firstRow + r) / job.checkerSize) & 1], rowBytes);
    } else if constexpr (Mode == MatteViewMode::OverColour) {
        for (uint32_t r = 0; r < job.rows; ++r) kernel.run(job.pixels + r * rowBytes, job.background[0], rowBytes);
    } else {
        // Without a background the rows are one run; the kernel reads the frame in its place.
        kernel.run(job.pixels, job.pixels, rowBytes * job.rows);
    }
}

// 3-byte pixels: every pixel of the matte and the diagnostic takes the view's
// one colour; the other views leave opaque pixels as they are.
inline void matteViewOpaque(const MatteViewJob& job) {
    const uint8_t white[3] = {255, 255, 255};
    const uint8_t* colour = job.mode == MatteViewMode::Matte ? white
                            : job.mode == MatteViewMode::Diagnostic ? job.diagnostic + 6
                                                                    : nullptr;
    if (!colour) return;
    uint8_t* p = job.pixels;
    const size_t pixels = size_t(job.width) * job.rows;
    if (colour[0] == colour[1] && colour[1] == colour[2]) {
        std::memset(p, colour[0], pixels * 3);
        return;
    }
    for (size_t i = 0; i < pixels; ++i, p += 3) std::memcpy(p, colour, 3);
}

template <class V>
void matteViewVector(const MatteViewJob& job) {
    if (job.bpp != 4) {
        matteViewOpaque(job);
        return;
    }
    switch (job.mode) {
        case MatteViewMode::Unchanged: break;
        case MatteViewMode::Premultiplied: matteViewRows<V, MatteViewMode::Premultiplied>(job); break;
        case MatteViewMode::Matte: matteViewRows<V, MatteViewMode::Matte>(job); break;
        case MatteViewMode::Diagnostic: matteViewRows<V, MatteViewMode::Diagnostic>(job); break;
        case MatteViewMode::OverChecker: matteViewRows<V, MatteViewMode::OverChecker>(job); break;
        case MatteViewMode::OverColour: matteViewRows<V, MatteViewMode::OverColour>(job); break;
    }
}

}  // namespace
}  // namespace vek
