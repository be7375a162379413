// SPDX-License-Identifier: MIT
// Spill suppression: the screen's dominant channel of every pixel is pulled
// down toward a limit made of the other two channels, by an amount, with an
// optional lift of all three channels that gives back the brightness taken
// away. The screen colour is set by three parameters or found from the frame
// (its most frequent blue, green and red, as chroma key 3 finds its key).
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices; plugins/VekDespill1.cpp has one row for each.
enum DespillParam : uint32_t {
    kDespillScreenAuto, kDespillScreenRed, kDespillScreenGreen, kDespillScreenBlue, kDespillLimit, kDespillAmount,
    kDespillLumaRestore, kDespillScope, kDespillParamCount
};

// "Limit": the screen channel is held to the average (below 1/3), the
// maximum (from 1/3) or the minimum (from 2/3) of the other two channels.
enum class DespillLimit : uint8_t { Average, Maximum, Minimum };
inline constexpr float kDespillLimitBounds[2] = {1.0f / 3.0f, 2.0f / 3.0f};
inline constexpr const char* kDespillLimitNames[3] = {"Average", "Maximum", "Minimum"};
inline constexpr ParamChoices kDespillLimitChoices{kDespillLimitNames, kDespillLimitBounds, 3};

// "Scope": every pixel (below 0.5), or only pixels whose alpha is below 255.
inline constexpr float kDespillScopeBound = 0.5f;
inline constexpr const char* kDespillScopeNames[2] = {"Everywhere", "Alpha Below 255"};
inline constexpr ParamChoices kDespillScopeChoices{kDespillScopeNames, &kDespillScopeBound, 2};

// Each channel's share of the brightness in 256ths (blue, green, red): what
// the luminance restore gives back of the amount taken from the screen channel.
inline constexpr int kDespillLumaWeight[3] = {19, 183, 54};

// The found screen colour is counted in rows 0, 8, 16, ...: a screen fills
// many rows, and counting every row would cost more than the despill itself.
inline constexpr uint32_t kDespillSampleRows = 8;

extern const EffectDesc kDespillEffect;

// The per-frame values of the parameters.
struct DespillSettings {
    bool screenAuto;
    int screen[3];  // the set screen colour: blue, green, red, 0..255
    DespillLimit limit;
    int amount;   // 0..255
    int restore;  // 0..256
    bool partialOnly;
};

DespillSettings despillSettings(const float* params);

// The screen channel of a screen colour (blue, green, red): its largest
// channel; on ties green before blue before red.
int despillScreenChannel(const int screen[3]);

// A run of pixels (whole rows: rows have no gaps), despilled in place.
struct DespillJob {
    uint8_t* pixels;
    size_t count;
    uint32_t bpp;      // 3 or 4
    int channel;       // the screen channel: 0 blue, 1 green, 2 red
    DespillLimit limit;
    int amount;        // 0..255
    int restore;       // 0..256
    bool partialOnly;  // only pixels with alpha below 255 (4-byte pixels)
};

void despillScalar(const DespillJob& job);
VEK_X86_FAST_PATH void despillSse2(const DespillJob& job);
VEK_X86_FAST_PATH void despillAvx2(const DespillJob& job);
VEK_X86_FAST_PATH void despillAvx512(const DespillJob& job);
extern const Kernels<void(const DespillJob&)> kDespillKernels;

}  // namespace vek
