// SPDX-License-Identifier: MIT
// The vector form of the luma RGB key, a template over the vector type; the
// vector units (SSE2, AVX2, AVX-512, NEON) each instantiate it for their own type.
//
// The frame is worked on as a stream of bytes. Every byte gets its weight from
// its own key byte: x = |key - level of its channel|, then 255 below lo, 0
// above hi, and 255 - floor(256 (x - lo) / span) in between, the division done
// exactly by a multiply and shifts for the frame's span. The fourth byte of a
// 4-byte pixel gets weight 0, which leaves it as it was. A step is one vector
// for 4-byte pixels and three for 3-byte pixels, whose channel pattern repeats
// every three vectors.
#pragma once

#include <cstring>

#include "framework/simd_vec.h"
#include "luma_rgb_key.h"

namespace vek {
namespace {

template <class V, uint32_t Bpp, bool Inverse>
class LumaRgbKernel {
public:
    static constexpr size_t kVectors = Bpp == 3 ? 3 : 1;
    static constexpr size_t kStepBytes = kVectors * V::kBytes;

    explicit LumaRgbKernel(const LumaRgbSettings& s)
        : lo_(V::splat8(static_cast<uint8_t>(s.lo))),
          hi_(V::splat8(static_cast<uint8_t>(s.hi))),
          span_(WordDivisor(static_cast<uint32_t>(s.hi - s.lo + 1))) {
        const uint8_t levels[4] = {uint8_t(s.level[0]), uint8_t(s.level[1]), uint8_t(s.level[2]), 0};
        const uint8_t colour[4] = {0xFF, 0xFF, 0xFF, 0};
        for (size_t j = 0; j < kVectors; ++j) {
            level_[j] = patternVector<V>(levels, Bpp, j * V::kBytes);
            colour_[j] = patternVector<V>(colour, Bpp, j * V::kBytes);
        }
    }

    void run(uint8_t* d, const uint8_t* s, const uint8_t* k, size_t bytes) const {
        runSteps<kStepBytes>(d, s, k, bytes, [this](uint8_t* d1, const uint8_t* s1, const uint8_t* k1) { step(d1, s1, k1); });
    }

private:
    V weights(V key, size_t j) const {
        const V x = subsU8(key, level_[j]) | subsU8(level_[j], key);
        const V atMostHi = cmpeq8(minU8(x, hi_), x);
        // Below lo, y is 0 and the weight comes out as 255 by itself.
        const V y = subsU8(x, lo_);
        // 256 y in the 16-bit lanes of the even and of the odd bytes.
        const V qEven = span_.divide(slli16<8>(y));
        const V qOdd = span_.divide(y & V::splat16(0xFF00));
        const V q = (qEven & V::splat16(0x00FF)) | slli16<8>(qOdd);
        return ~q & atMostHi & colour_[j];
    }

    void step(uint8_t* d, const uint8_t* s, const uint8_t* k) const {
        for (size_t j = 0; j < kVectors; ++j) {
            const size_t o = j * V::kBytes;
            const V vk = V::load(k + o), vs = V::load(s + o), vd = V::load(d + o);
            const V t = Inverse ? ~vs : vs;
            store(d + o, mixBytes(vd, t, weights(vk, j)));
        }
    }

    V level_[kVectors];
    V colour_[kVectors];
    V lo_, hi_;
    WordDivisorLanes<V> span_;
};

template <class V>
void lumaRgbKeyVector(const LumaRgbKeyJob& job) {
    const size_t bytes = job.pixels * job.bpp;
    const LumaRgbSettings& s = *job.settings;
    if (job.bpp == 4) {
        if (job.inverse)
            LumaRgbKernel<V, 4, true>(s).run(job.image1, job.image2, job.key, bytes);
        else
            LumaRgbKernel<V, 4, false>(s).run(job.image1, job.image2, job.key, bytes);
    } else {
        if (job.inverse)
            LumaRgbKernel<V, 3, true>(s).run(job.image1, job.image2, job.key, bytes);
        else
            LumaRgbKernel<V, 3, false>(s).run(job.image1, job.image2, job.key, bytes);
    }
}

}  // namespace
}  // namespace vek
