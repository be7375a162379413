// SPDX-License-Identifier: MIT
// Matte views: a keyed frame shown as it is, premultiplied, as its matte in
// grey (a key signal for key-and-fill), as a three-level diagnostic of its
// alpha (transparent, partial, opaque), or laid over a checkerboard or a
// colour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices; plugins/VekMatteView1.cpp has one row for each.
enum MatteViewParam : uint32_t {
    kMatteViewCheckerSize, kMatteViewMode, kMatteViewDiagColours, kMatteViewBackRed, kMatteViewBackGreen,
    kMatteViewBackBlue, kMatteViewParamCount
};

// "Mode": six views, told apart at k/6 (a value equal to a bound selects the
// view above it).
enum class MatteViewMode : uint8_t { Unchanged, Premultiplied, Matte, Diagnostic, OverChecker, OverColour };
inline constexpr float kMatteViewModeBounds[5] = {1.0f / 6.0f, 2.0f / 6.0f, 3.0f / 6.0f, 4.0f / 6.0f, 5.0f / 6.0f};
inline constexpr const char* kMatteViewModeNames[6] = {"Unchanged", "Premultiplied", "Matte",
                                                       "Diagnostic", "Over Checker", "Over Colour"};
inline constexpr ParamChoices kMatteViewModeChoices{kMatteViewModeNames, kMatteViewModeBounds, 6};

// The checkerboard's two greys: the top-left square is the light one.
inline constexpr int kCheckerLight = 153, kCheckerDark = 102;
// The checker squares are 1..64 pixels.
inline constexpr float kCheckerFull = 64.0f;

// The diagnostic's colours (blue, green, red) of alpha 0, 1..254 and 255:
// greys, or black, red and white.
inline constexpr uint8_t kDiagnosticGreys[3][3] = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
inline constexpr uint8_t kDiagnosticColours[3][3] = {{0, 0, 0}, {0, 0, 255}, {255, 255, 255}};

extern const EffectDesc kMatteViewEffect;

struct MatteViewSettings {
    MatteViewMode mode;
    uint32_t checkerSize;  // 1..64
    bool diagColours;
    uint8_t back[3];       // blue, green, red
};

MatteViewSettings matteViewSettings(const float* params);

// Rows of one frame, viewed in place. The over views lay every pixel over the
// background row of its row: `background[(y / checkerSize) & 1]` for the
// checkerboard (two rows that trade squares), `background[0]` for a colour;
// each is `width` pixels of `bpp` bytes.
struct MatteViewJob {
    uint8_t* pixels;        // the first row of the run
    uint32_t width;
    uint32_t firstRow;      // the frame row of `pixels`
    uint32_t rows;
    uint32_t bpp;           // 3 or 4
    MatteViewMode mode;
    uint32_t checkerSize;
    const uint8_t* diagnostic;     // 3 x 3 bytes: the colours of alpha 0, partial, 255
    const uint8_t* background[2];  // the over views' background rows
};

// Fills the over views' background rows (2 x width x bpp bytes).
void matteViewBackground(const MatteViewSettings& s, uint32_t width, uint32_t bpp, uint8_t* rows[2]);

void matteViewScalar(const MatteViewJob& job);
VEK_X86_FAST_PATH void matteViewSse2(const MatteViewJob& job);
VEK_X86_FAST_PATH void matteViewAvx2(const MatteViewJob& job);
VEK_X86_FAST_PATH void matteViewAvx512(const MatteViewJob& job);
extern const Kernels<void(const MatteViewJob&)> kMatteViewKernels;

}  // namespace vek
