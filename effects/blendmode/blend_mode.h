// SPDX-License-Identifier: MIT
// Blend-mode keys: image 1 moves toward the colour of image 2 (or its
// inverse) by a key that a blend-mode function makes of image 3 and either
// image 1 or the target colour, scaled by the blend level. One frame routine
// serves the four keys; only the key function differs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices, the same in the four keys: "Blend", "Inverse", "Switch
// Inputs" (or "Switch 1 2") and the pairing; each plug-in unit has one row for each.
enum BlendModeParam : uint32_t { kBlendModeBlend, kBlendModeInverse, kBlendModeSwitchInputs, kBlendModePairing, kBlendModeParamCount };

// The pairing's two choices: below 0.5 image 3 is paired with image 1, from
// 0.5 on with the target colour.
inline constexpr float kBlendModePairingBound = 0.5f;
inline constexpr const char* kBlendModePairingNames[] = {"Image 1", "Target colour"};
inline constexpr ParamChoices kBlendModePairingChoices{kBlendModePairingNames, &kBlendModePairingBound, 2};

extern const EffectDesc kStampKeyEffect;
extern const EffectDesc kDifferenceKeyEffect;
extern const EffectDesc kXorKeyEffect;
extern const EffectDesc kInverseColourBurnKeyEffect;

// A run of pixels (whole rows: rows have no gaps) with the frame's values.
struct BlendModeJob {
    uint8_t* image1;
    const uint8_t* image2;
    const uint8_t* image3;
    size_t pixels;
    uint32_t bpp;         // 3 or 4
    int blend;            // d, 1..255
    bool inverse;         // target 255 - image 2
    bool pairWithImage1;  // the key pairs image 3 with image 1, else with the target
};

// The forms of one key's pixel loop: the plain scalar form and the fast paths.
using BlendModeKernels = Kernels<void(const BlendModeJob&)>;

extern const BlendModeKernels kStampKernels;
extern const BlendModeKernels kDifferenceKernels;
extern const BlendModeKernels kXorKernels;
extern const BlendModeKernels kInverseColourBurnKernels;

// The vector loops (blend_mode_sse2.cpp, _avx2.cpp, _avx512.cpp, _neon.cpp).
VEK_X86_FAST_PATH void stampKeySse2(const BlendModeJob& job);
VEK_X86_FAST_PATH void differenceKeySse2(const BlendModeJob& job);
VEK_X86_FAST_PATH void xorKeySse2(const BlendModeJob& job);
VEK_X86_FAST_PATH void inverseColourBurnKeySse2(const BlendModeJob& job);
VEK_X86_FAST_PATH void stampKeyAvx2(const BlendModeJob& job);
VEK_X86_FAST_PATH void stampKeyAvx512(const BlendModeJob& job);
VEK_X86_FAST_PATH void differenceKeyAvx2(const BlendModeJob& job);
VEK_X86_FAST_PATH void differenceKeyAvx512(const BlendModeJob& job);
VEK_X86_FAST_PATH void xorKeyAvx2(const BlendModeJob& job);
VEK_X86_FAST_PATH void inverseColourBurnKeyAvx2(const BlendModeJob& job);
VEK_X86_FAST_PATH void inverseColourBurnKeyAvx512(const BlendModeJob& job);
VEK_NEON_FAST_PATH void stampKeyNeon(const BlendModeJob& job);
VEK_NEON_FAST_PATH void differenceKeyNeon(const BlendModeJob& job);
VEK_NEON_FAST_PATH void xorKeyNeon(const BlendModeJob& job);
VEK_NEON_FAST_PATH void inverseColourBurnKeyNeon(const BlendModeJob& job);

// The frame routine shared by the four effects.
void blendModeFrame(const BlendModeKernels& kernels, const FrameArgs& frame);

}  // namespace vek
