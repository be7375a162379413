// SPDX-License-Identifier: MIT
// Luma key: image 1 takes on image 2's colour (or its inverse) where the key
// image's brightness lies near a level, fading out over a soft edge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices; plugins/VekKeyLuma1.cpp has one row for each.
enum LumaKeyParam : uint32_t { kLumaSmoothMin, kLumaSmoothMax, kLumaBrightness, kLumaSwitchInputs, kLumaInverse, kLumaParamCount };

extern const EffectDesc kLumaKeyEffect;

// Soft-edge weight of a key distance x: 255 below lo, 0 above hi, and
// 255 - floor(256 (x - lo) / span) in between (span = hi - lo + 1).
inline int softEdgeWeight(int x, int lo, int hi) {
    if (x < lo) return 255;
    if (x > hi) return 0;
    return 255 - (256 * (x - lo)) / (hi - lo + 1);
}

// One frame of the luma key, as a single run of pixels (rows have no gaps).
struct LumaKeyJob {
    uint8_t* image1;
    const uint8_t* image2;
    const uint8_t* key;
    size_t pixels;
    uint32_t bpp;              // 3 or 4
    bool inverse;
    const uint8_t* weights;    // 192 entries: the weight of each key luma
};

// Fills the 192-entry weight table for the given parameter values.
void lumaKeyWeights(const float* params, uint8_t weights[192]);

void lumaKeyScalar(const LumaKeyJob& job);
VEK_X86_FAST_PATH void lumaKeySse2(const LumaKeyJob& job);
VEK_X86_FAST_PATH void lumaKeyAvx2(const LumaKeyJob& job);
VEK_X86_FAST_PATH void lumaKeyAvx512(const LumaKeyJob& job);
extern const Kernels<void(const LumaKeyJob&)> kLumaKeyKernels;

}  // namespace vek
