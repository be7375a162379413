// SPDX-License-Identifier: MIT
// Bump-map key: image 1 is keyed by its own relief. The brightness
// differences of each pixel to its right and lower neighbours (wrapping at the
// frame's edges) give a distance, the distance ramp gives an edge weight, and
// the weight moves image 1 toward the inverse of image 2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices; plugins/VekKeyBumpMap1.cpp has one row for each.
enum BumpMapParam : uint32_t { kBumpMapDistMin, kBumpMapDistMax, kBumpMapSwitchInputs, kBumpMapParamCount };

extern const EffectDesc kBumpMapEffect;

// distTable: 766 rows (dy) of 1024 entries (dx), trunc(sqrt(dx^2 + dy^2)).
constexpr int kDistRows = 766;
constexpr int kDistRowLength = 1024;

// Per-instance state: the distance table and a buffer for the colour sums of
// image 1 as it is at the start of a frame call, one per pixel of the
// instance's frame size.
struct BumpMapState {
    int32_t* distTable;
    uint16_t* sums;
    size_t pixels;
};

// Builds the state for a frame size; null when it cannot be obtained
// (including a frame whose sums would not fit the address space).
BumpMapState* createBumpMapState(uint32_t width, uint32_t height);
void destroyBumpMapState(BumpMapState* state);

// trunc(sqrt(dx^2 + dy^2)) for every dy < kDistRows, dx < kDistRowLength.
// The scalar form works in integers; the vector forms take single-precision
// roots a vector at a time, which give the same integers: n = dx^2 + dy^2 is below
// 2^24, so it converts exactly, and a correctly rounded square root of an
// integer never reaches the next integer up (the nearest case, m^2 - 1, lies
// about 1/(2m) below m, far more than half a float step at m < 1100).
void fillDistTable(int32_t* table);
void fillDistTableScalar(int32_t* table);
VEK_X86_FAST_PATH void fillDistTableSse2(int32_t* table);
VEK_X86_FAST_PATH void fillDistTableAvx2(int32_t* table);
VEK_X86_FAST_PATH void fillDistTableAvx512(int32_t* table);
extern const Kernels<void(int32_t*)> kFillDistTableKernels;

// The distance ramp: e = dist - dmin; 0 for e <= 0, floor(e rampSlope / 256)
// for e < dmax, e itself from dmax on; at most 255. rampSlope is 65536 / dmax
// (65536 for dmax 0): the ramp's rise per unit of e, in 256ths.
inline int edgeWeight(int dist, int dmin, int dmax, int rampSlope) {
    const int e = dist - dmin;
    int w;
    if (e <= 0) w = 0;
    else if (e < dmax) w = (e * rampSlope) >> 8;
    else w = e;
    return w > 255 ? 255 : w;
}

// One frame of the bump map. `sums` has room for the colour sums of image 1
// for the whole frame; a job processes a block of rows firstRow..endRow-1.
struct BumpMapJob {
    uint8_t* image1;
    const uint8_t* image2;  // may be image 1
    uint16_t* sums;
    const int32_t* distTable;
    uint32_t width;
    uint32_t height;
    uint32_t bpp;  // 3 or 4
    int dmin;
    int dmax;
    int rampSlope;  // 65536 / dmax, see edgeWeight
};

// Colour sums of `pixels` pixels of `image` into `sums`.
void bumpSumsScalar(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp);
VEK_X86_FAST_PATH void bumpSumsSse2(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp);
VEK_X86_FAST_PATH void bumpSumsAvx2(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp);
VEK_X86_FAST_PATH void bumpSumsAvx512(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp);
extern const Kernels<void(const uint8_t*, uint16_t*, size_t, uint32_t)> kBumpSumsKernels;

// The pixels of the block of rows firstRow..endRow-1. On entry the sums rows
// firstRow and endRow (row 0 when endRow is the height) must hold the sums of
// image 1 as it was at the start of the call; the rows in between are summed
// from image 1 on the way, each before the row above it is written, and the
// sums rows firstRow+1..endRow-1 serve as scratch for that (the vector forms
// keep them in rows firstRow+1 and firstRow+2 in turn, so that they stay in
// the cache). No other sums row is read or written, so blocks of one frame may
// run at the same time once every block's first row is summed.
void bumpRowsScalar(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow);
VEK_X86_FAST_PATH void bumpRowsSse2(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow);
VEK_X86_FAST_PATH void bumpRowsAvx2(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow);
VEK_X86_FAST_PATH void bumpRowsAvx512(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow);
extern const Kernels<void(const BumpMapJob&, uint32_t, uint32_t)> kBumpRowsKernels;

}  // namespace vek
