// SPDX-License-Identifier: MIT
// Garbage matte: up to four rectangles or ellipses, each with a soft border,
// force the frame's alpha: "Inside" shapes opaque, "Outside" shapes
// transparent everywhere beyond them, "Hole" shapes transparent within them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Each shape has seven rows, in this order; shape n's rows start at
// n * kGarbageFieldCount.
enum GarbageField : uint32_t {
    kGarbageEllipse, kGarbageMode, kGarbageX, kGarbageY, kGarbageWidth, kGarbageHeight, kGarbageSoft, kGarbageFieldCount
};
inline constexpr uint32_t kGarbageShapeCount = 4;
// Parameter indices: plugins/VekGarbage1.cpp has one row for each.
enum GarbageParam : uint32_t { kGarbageParamCount = kGarbageShapeCount * kGarbageFieldCount };

constexpr uint32_t garbageParam(uint32_t shape, GarbageField field) { return shape * kGarbageFieldCount + field; }

// "Mode" of a shape, in quarters.
enum class GarbageMode : uint8_t { Off, Inside, Outside, Hole };
inline constexpr float kGarbageModeBounds[3] = {0.25f, 0.5f, 0.75f};
inline constexpr const char* kGarbageModeNames[4] = {"Off", "Inside", "Outside", "Hole"};
inline constexpr ParamChoices kGarbageModeChoices{kGarbageModeNames, kGarbageModeBounds, 4};

// The soft border: 0..32 pixels.
inline constexpr int kGarbageMaxSoft = 32;

extern const EffectDesc kGarbageEffect;

// One shape in pixels: the box of columns left .. left + width - 1 and rows
// top .. top + height - 1 (the ellipse is the one inscribed in it), and its
// coverage at each distance: coverage[t] for a pixel that the shape grown by
// t pixels on every side takes in and the shape grown by t - 1 does not.
struct GarbageShape {
    GarbageMode mode;
    bool ellipse;
    int64_t left, top, width, height;
    int soft;  // 0..32; beyond the shape grown by `soft` the coverage is 0
    uint8_t coverage[kGarbageMaxSoft + 1];
};

struct GarbageSettings {
    GarbageShape shapes[kGarbageShapeCount];
    bool anyOn;       // some shape is not Off
    bool anyOutside;  // some shape is Outside: alpha starts from 0 beyond all of them
};

GarbageSettings garbageSettings(const float* params, uint32_t frameWidth, uint32_t frameHeight);

// Columns [x0, x1) of row y that the shape grown by t pixels takes in (empty
// when x0 >= x1).
struct GarbageSpan {
    int64_t x0, x1;
};
GarbageSpan garbageSpan(const GarbageShape& s, int64_t y, int t);

// One run of pixels of a row over which every shape's coverage is the same:
// a 4-byte pixel's alpha becomes max(min(alpha, lo), hi); a 3-byte pixel's
// colours are scaled by the matte max(lo, hi), c * m / 255 rounded.
struct GarbageJob {
    uint8_t* pixels;
    size_t count;
    uint32_t bpp;  // 3 or 4
    int lo;        // the highest alpha the Outside shapes and the holes leave, 0..255
    int hi;        // the alpha the Inside shapes force, 0..255
};

void garbageScalar(const GarbageJob& job);
VEK_X86_FAST_PATH void garbageSse2(const GarbageJob& job);
VEK_X86_FAST_PATH void garbageAvx2(const GarbageJob& job);
VEK_X86_FAST_PATH void garbageAvx512(const GarbageJob& job);
extern const Kernels<void(const GarbageJob&)> kGarbageKernels;

// A run of 4-byte pixels with limits of their own: every byte becomes
// max(min(byte, lo), hi) with the bytes of `lo` and `hi` at the same offset
// (lo 0xFF and hi 0 in the colour bytes, so only alpha changes).
struct GarbageLimitsJob {
    uint8_t* pixels;
    const uint8_t* lo;
    const uint8_t* hi;
    size_t bytes;
};

void garbageLimitsScalar(const GarbageLimitsJob& job);
VEK_X86_FAST_PATH void garbageLimitsSse2(const GarbageLimitsJob& job);
VEK_X86_FAST_PATH void garbageLimitsAvx2(const GarbageLimitsJob& job);
VEK_X86_FAST_PATH void garbageLimitsAvx512(const GarbageLimitsJob& job);
extern const Kernels<void(const GarbageLimitsJob&)> kGarbageLimitsKernels;

// Rows [first, end) of a frame through the shapes, with the forms of `level`:
// each row is cut where any shape's coverage changes, and each run between
// cuts gets its limits; a row of 4-byte pixels with many cuts (soft borders)
// gets a limit per pixel instead over the columns the shapes reach.
void garbageRows(const GarbageSettings& s, uint8_t* frame, uint32_t width, uint32_t first, uint32_t end, uint32_t bpp,
                 SimdLevel level);

}  // namespace vek
