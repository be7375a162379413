// SPDX-License-Identifier: MIT
// The pixel loop of the blend-mode keys, a template over the key function:
// the plain scalar form and the vector form (a template over the vector type
// too). A key is a struct with
//   static int scalar(int partner, int image3);          // 0..255 each
//   template <class V> static V vec(V partner, V image3);
//   static constexpr bool kOnBytes;
// where vec works on whole byte vectors when kOnBytes is set, and otherwise on
// 16-bit lanes that each hold one byte value (0..255 in, 0..255 out). A key
// may also have
//   static constexpr bool kOnDwords;  template <class V> static V vecDwords(V, V);
// which works on 32-bit lanes that each hold one byte value and gives zero
// upper halves: 4-byte pixels then skip the key of their alpha bytes.
#pragma once

#include <cstring>

#include "blend_mode.h"
#include "framework/pixel_ops.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {

// One loop for each of (d = 255 or not) x (inverse or not), so that the
// per-pixel code tests neither; the pairing and the pixel size are tested in
// the loop.
template <class Key, bool Full, bool Inverse>
void blendModeLoop(const BlendModeJob& job) {
    uint8_t* p1 = job.image1;
    const uint8_t* p2 = job.image2;
    const uint8_t* p3 = job.image3;
    const uint32_t bpp = job.bpp;
    const int blend = job.blend;
    for (size_t i = 0; i < job.pixels; ++i, p1 += bpp, p2 += bpp, p3 += bpp) {
        for (int ch = 2; ch >= 0; --ch) {
            // All three source bytes are read before image 1's byte is
            // written, so the images may share buffers.
            const int i1 = p1[ch];
            const int t = Inverse ? 255 - p2[ch] : p2[ch];
            const int k = Key::scalar(job.pairWithImage1 ? i1 : t, p3[ch]);
            const int a = Full ? k : (k * blend) >> 8;
            p1[ch] = mixToward(i1, t, a);
        }
    }
}

template <class Key>
void blendModeScalar(const BlendModeJob& job) {
    if (job.blend == 255)
        job.inverse ? blendModeLoop<Key, true, true>(job) : blendModeLoop<Key, true, false>(job);
    else
        job.inverse ? blendModeLoop<Key, false, true>(job) : blendModeLoop<Key, false, false>(job);
}

template <class Key>
constexpr bool hasDwordForm() {
    if constexpr (requires { Key::kOnDwords; })
        return Key::kOnDwords;
    else
        return false;
}

// The vector form works on the frame as a stream of bytes, one vector per
// step; every byte is a colour byte except the fourth of a 4-byte pixel,
// whose key is cleared so that it comes back as it was.
template <class V, class Key, uint32_t Bpp, bool Full, bool Inverse, bool PairWithImage1>
class BlendModeKernel {
public:
    explicit BlendModeKernel(int blend) : blend_(V::splat16(static_cast<uint16_t>(blend))) {}

    void run(uint8_t* image1, const uint8_t* image2, const uint8_t* image3, size_t bytes) const {
        runSteps<V::kBytes>(image1, image2, image3, bytes, [this](uint8_t* p1, const uint8_t* p2, const uint8_t* p3) { step(p1, p2, p3); });
    }

private:
    void step(uint8_t* p1, const uint8_t* p2, const uint8_t* p3) const {
        const V i1 = V::load(p1), i2 = V::load(p2), i3 = V::load(p3);
        const V t = Inverse ? ~i2 : i2;
        const V p = PairWithImage1 ? i1 : t;
        const V low = V::splat16(0x00FF);
        V kEven, kOdd;
        if constexpr (Key::kOnBytes) {
            const V key = Key::vec(p, i3);
            kEven = key & low;
            kOdd = srli16<8>(key);
        } else if constexpr (Bpp == 4 && hasDwordForm<Key>()) {
            // The odd bytes of a 4-byte pixel are green and alpha: green alone
            // in the lower half of each 32-bit lane.
            const V green = V::splat32(0x000000FF);
            kEven = Key::vec(p & low, i3 & low);
            kOdd = Key::vecDwords(srli16<8>(p) & green, srli16<8>(i3) & green);
        } else {
            kEven = Key::vec(p & low, i3 & low);
            kOdd = Key::vec(srli16<8>(p), srli16<8>(i3));
        }
        // The odd bytes of a 4-byte pixel are green and alpha.
        if constexpr (Bpp == 4 && !hasDwordForm<Key>()) kOdd = kOdd & V::splat32(0x0000FFFF);
        if constexpr (!Full) {
            kEven = srli16<8>(mullo16(kEven, blend_));
            kOdd = srli16<8>(mullo16(kOdd, blend_));
        }
        store(p1, mixWords(i1, t, kEven, kOdd));
    }

    V blend_;
};

template <class V, class Key, uint32_t Bpp, bool Full, bool Inverse>
void blendModeVectorPairing(const BlendModeJob& job) {
    const size_t bytes = job.pixels * Bpp;
    if (job.pairWithImage1)
        BlendModeKernel<V, Key, Bpp, Full, Inverse, true>(job.blend).run(job.image1, job.image2, job.image3, bytes);
    else
        BlendModeKernel<V, Key, Bpp, Full, Inverse, false>(job.blend).run(job.image1, job.image2, job.image3, bytes);
}

template <class V, class Key, uint32_t Bpp>
void blendModeVectorBpp(const BlendModeJob& job) {
    if (job.blend == 255)
        job.inverse ? blendModeVectorPairing<V, Key, Bpp, true, true>(job) : blendModeVectorPairing<V, Key, Bpp, true, false>(job);
    else
        job.inverse ? blendModeVectorPairing<V, Key, Bpp, false, true>(job) : blendModeVectorPairing<V, Key, Bpp, false, false>(job);
}

template <class V, class Key>
void blendModeVector(const BlendModeJob& job) {
    if (job.bpp == 4)
        blendModeVectorBpp<V, Key, 4>(job);
    else
        blendModeVectorBpp<V, Key, 3>(job);
}

}  // namespace
}  // namespace vek
