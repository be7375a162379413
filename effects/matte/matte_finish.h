// SPDX-License-Identifier: MIT
// Matte finisher: works on the alpha byte alone, in a fixed order: levels
// (clip black, clip white, gamma through a 256-entry table), choke or grow
// (a minimum or maximum over a square, optionally softened), feather (the
// running-sum blur of alpha_blur.h), invert. Colour bytes are never changed.
#pragma once

#include <cstdint>

#include "alpha_blur.h"
#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices; plugins/VekMatte1.cpp has one row for each.
enum MatteParam : uint32_t {
    kMatteClipBlack, kMatteClipWhite, kMatteGamma, kMatteChoke, kMatteSoftChoke, kMatteFeather, kMatteInvert,
    kMatteParamCount
};

extern const EffectDesc kMatteFinishEffect;

constexpr int kMaxChoke = 16;

struct MatteSettings {
    int black;      // 0..255
    int white;      // 0..255
    int gammaStep;  // 0..200; 100 is gamma 1
    int choke;      // -16..16: positive shrinks the matte, negative grows it
    bool soft;
    int feather;    // 0..32
    bool invert;
};

MatteSettings matteSettings(const float* params);

// The levels table: alpha v becomes table[v].
void matteLevelsTable(int black, int white, int gammaStep, uint8_t table[256]);

// The minimum (shrink) or maximum of each byte's run of 2r + 1 neighbours along
// a row of `width` bytes, those beyond the ends left out (which is the same as
// clamping them to the ends); in != out.
void matteMinMaxRow(const uint8_t* in, uint8_t* out, uint32_t width, int r, bool shrink);

// bytes[i] = table[bytes[i]] for i < n, or only for the alpha bytes (3, 7,
// ...) of 4-byte pixels when alphaOnly (n a multiple of 4). No SSE2 form:
// the lookup needs byte shuffles.
struct LevelsJob {
    uint8_t* bytes;
    size_t n;
    const uint8_t* table;
    bool alphaOnly;
};
void matteLevelsScalar(const LevelsJob& job);
VEK_X86_FAST_PATH void matteLevelsAvx2(const LevelsJob& job);
VEK_X86_FAST_PATH void matteLevelsAvx512(const LevelsJob& job);
extern const Kernels<void(const LevelsJob&)> kMatteLevelsKernels;

}  // namespace vek
