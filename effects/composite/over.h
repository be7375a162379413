// SPDX-License-Identifier: MIT
// Composite: image 1 with its straight alpha over image 2 (or over a colour
// when there is one input), the result's alpha by a choice of combine, and an
// optional light wrap, where the background bleeds into the foreground's edge
// band. The band comes from image 1's alpha blurred as in alpha_blur.h.
#pragma once

#include <cstdint>

#include "effects/matte/alpha_blur.h"
#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices; plugins/VekOver1.cpp has one row for each.
enum OverParam : uint32_t {
    kOverAlphaMode, kOverWrapWidth, kOverWrapAmount, kOverBackRed, kOverBackGreen, kOverBackBlue, kOverParamCount
};

// The result's alpha: the background's, the foreground's, their product, or
// the union a + b (255 - a) / 255.
enum class OverAlpha : uint8_t { Background, Foreground, Multiply, Over };

inline constexpr const char* kOverAlphaNames[] = {"Background", "Foreground", "Multiply", "Over"};
inline constexpr float kOverAlphaBounds[] = {0.25f, 0.5f, 0.75f};
inline constexpr ParamChoices kOverAlphaChoices{kOverAlphaNames, kOverAlphaBounds, 4};

extern const EffectDesc kOverEffect;

struct OverSettings {
    OverAlpha alpha;
    int wrapWidth;   // 0..32 pixels
    int wrapAmount;  // 0..255
    uint8_t colour[3];  // blue, green, red: the background of a one-input frame
};

OverSettings overSettings(const float* params);

// One row of 4-byte pixels: fg (image 1, written in place) over bg, or over
// the settings' colour when bg is null. `band` is the row of the blurred
// alpha, or null for no wrap; `alpha` the alpha bytes of fg's pixels when the
// caller has them at hand (the wrap reads them), or null.
struct OverRowJob {
    uint8_t* fg;
    const uint8_t* bg;
    const uint8_t* band;
    uint32_t width;
    const OverSettings* settings;
    const uint8_t* alpha = nullptr;
};
void overRowScalar(const OverRowJob& job);
VEK_X86_FAST_PATH void overRowSse2(const OverRowJob& job);
VEK_X86_FAST_PATH void overRowAvx2(const OverRowJob& job);
VEK_X86_FAST_PATH void overRowAvx512(const OverRowJob& job);
VEK_NEON_FAST_PATH void overRowNeon(const OverRowJob& job);
extern const Kernels<void(const OverRowJob&)> kOverRowKernels;

}  // namespace vek
