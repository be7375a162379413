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
    uint8_t inward[kGarbageMaxSoft + 1];  // coverage[soft - i]: a left border's rings in column order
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
VEK_NEON_FAST_PATH void garbageNeon(const GarbageJob& job);
extern const Kernels<void(const GarbageJob&)> kGarbageKernels;

// One soft border on a row: ring i covers columns [edge[i], edge[i + 1]) at
// coverage value[i]; the edges do not decrease. `cover`, when not null,
// holds the coverage of each column from edge[0] on, made beforehand, and a
// vector's worth of bytes that may be read past edge[rings].
struct GarbageRamp {
    const int32_t* edge;
    const uint8_t* value;
    int rings;
    GarbageMode mode;
    const uint8_t* cover;
};

// Columns [x0, x1) of a row of 4-byte pixels that one to four borders cover
// wholly: per pixel, the shapes of one coverage there give keep, hole and
// opaque, each border adds its ring's coverage by its mode, and the alpha
// becomes max(min(alpha, keep, 255 - hole), opaque).
struct GarbageRampJob {
    uint8_t* row;  // the row's first pixel
    int64_t x0, x1;
    int keep, hole, opaque;
    const GarbageRamp* ramps;
    uint32_t count;  // 1..kGarbageShapeCount
};

void garbageRampScalar(const GarbageRampJob& job);
VEK_X86_FAST_PATH void garbageRampSse2(const GarbageRampJob& job);
VEK_X86_FAST_PATH void garbageRampAvx2(const GarbageRampJob& job);
VEK_X86_FAST_PATH void garbageRampAvx512(const GarbageRampJob& job);
VEK_NEON_FAST_PATH void garbageRampNeon(const GarbageRampJob& job);
extern const Kernels<void(const GarbageRampJob&)> kGarbageRampKernels;

// Columns a ramp job gives limits per pixel at a time, on the stack.
inline constexpr int64_t kGarbageRampColumns = 1024;

// A shape on row y of a frame `width` pixels wide, as 32-bit words: word 0 is
// the smallest growth t whose shape takes the row in (-1 when none does);
// then, for t from that one to soft, word 1 + soft - t is the first column of
// the shape grown by t and word 2 + soft + t the column past its last, both
// clipped to 0..width (frames are narrower than 2^31 pixels). From word
// kGarbageRecordCover on, a border on either side (left, then right) that
// spans at most kGarbageCoverBytes columns has its coverage a byte a column.
inline constexpr int64_t kGarbageCoverBytes = 64;
inline constexpr uint32_t kGarbageRecordCover = 2 * (kGarbageMaxSoft + 1) + 1;
inline constexpr uint32_t kGarbageRecordWords = kGarbageRecordCover + 2 * kGarbageCoverBytes / 4;
void garbageShapeRow(const GarbageShape& s, int64_t y, int64_t width, int32_t* record);

// Every shape's records of every row, kept by an instance so that a frame
// with the shapes of the frame before needs none worked out. `stale` marks
// the shapes whose records this frame makes (garbageTablePrepare, before the
// rows); garbageTableMade notes them as made, after the rows.
struct GarbageTable {
    // Each row's kGarbageShapeCount records of kGarbageRecordWords, row after
    // row, and 64 bytes past the last that a border's coverage may be read into.
    int32_t* records;
    uint32_t width, height;
    uint32_t stale;
    bool made[kGarbageShapeCount];
    GarbageShape madeFor[kGarbageShapeCount];  // the shape each one's records hold
    int32_t* record(uint32_t shape, uint32_t y) const {
        return records + (size_t(y) * kGarbageShapeCount + shape) * kGarbageRecordWords;
    }
};
// The largest table an instance obtains; taller frames work every row out.
inline constexpr uint64_t kGarbageTableMaxBytes = uint64_t(64) << 20;
void garbageTablePrepare(GarbageTable& table, const GarbageSettings& s);
void garbageTableMade(GarbageTable& table, const GarbageSettings& s);

// Rows [first, end) of a frame through the shapes, with the forms of `level`:
// each row is cut where a shape's border or its inner part starts or ends;
// a run covered by no border gets the limits of the coverages there, one
// covered by borders gets limits per pixel. The shapes' records come from
// `table` (making the stale ones' as it goes), or without one are worked out
// row by row.
void garbageRows(const GarbageSettings& s, GarbageTable* table, uint8_t* frame, uint32_t width, uint32_t first,
                 uint32_t end, uint32_t bpp, SimdLevel level);

}  // namespace vek
