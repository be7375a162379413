// SPDX-License-Identifier: MIT
// Luma RGB key: the luma key channel by channel. Each of blue, green and red
// has its own level; where the key image's byte of a channel lies near that
// channel's level, image 1's byte of the channel takes on image 2's (or its
// inverse), fading out over the soft edge shared by the three channels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices; plugins/VekKeyLumaRGB1.cpp has one row for each.
enum LumaRgbKeyParam : uint32_t {
    kLumaRgbSmoothMin, kLumaRgbSmoothMax, kLumaRgbRedVal, kLumaRgbGreenVal, kLumaRgbBlueVal, kLumaRgbSwitchInputs,
    kLumaRgbInverse, kLumaRgbParamCount
};

extern const EffectDesc kLumaRgbKeyEffect;

// The per-frame values of the parameters. Index 0 of `level` is blue (byte 0),
// 1 green, 2 red.
struct LumaRgbSettings {
    int level[3];
    int lo, hi;
    bool inverse;
    bool switched;
};

LumaRgbSettings lumaRgbSettings(const float* params);

// The weight of every key byte value, per channel: 256 entries each.
void lumaRgbWeights(const LumaRgbSettings& s, uint8_t weights[3][256]);

// A run of pixels of the luma RGB key (whole rows: rows have no gaps).
// `weights` serves the scalar form; the fast paths work the same weights out
// from the levels, lo and hi.
struct LumaRgbKeyJob {
    uint8_t* image1;
    const uint8_t* image2;
    const uint8_t* key;
    size_t pixels;
    uint32_t bpp;  // 3 or 4
    bool inverse;
    const uint8_t (*weights)[256];
    const LumaRgbSettings* settings;
};

void lumaRgbKeyScalar(const LumaRgbKeyJob& job);
VEK_X86_FAST_PATH void lumaRgbKeySse2(const LumaRgbKeyJob& job);
VEK_X86_FAST_PATH void lumaRgbKeyAvx2(const LumaRgbKeyJob& job);
VEK_X86_FAST_PATH void lumaRgbKeyAvx512(const LumaRgbKeyJob& job);
VEK_NEON_FAST_PATH void lumaRgbKeyNeon(const LumaRgbKeyJob& job);
extern const Kernels<void(const LumaRgbKeyJob&)> kLumaRgbKeyKernels;

}  // namespace vek
