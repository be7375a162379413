// SPDX-License-Identifier: MIT
// Alpha planes and the separable running-sum blur on them, shared by the
// matte finisher and the composite's light wrap.
//
// An alpha plane is width x height bytes, one per pixel. A blur of radius R is
// three box passes down the columns and then three along the rows, with radii
// R / 3, (R + 1) / 3 and (R + 2) / 3 (integer division; they add up to R, and
// a pass of radius 0 is skipped). One box pass of radius r >= 1 gives
//     out[y] = (in[y - r] + ... + in[y + r] + r) / (2r + 1)
// (integer division: the mean rounded half up), where a row index beyond the
// frame is clamped to its first or last row (and likewise for columns).
// Every pass keeps a running sum, so its cost per pixel does not depend on r.
//
// The passes along the rows run on the transposed plane, so that both
// directions sweep down columns and every step works on a run of adjacent
// bytes. A frame is worked on in three stages, each split over a team: rows
// (the effect fills the plane), column strips (vertical passes, then the
// transpose), and row strips (horizontal passes on the transposed plane, the
// transpose back, and the effect's finish). Each stage reads only what the
// previous stage finished, so any team gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/simd.h"

namespace vek {

constexpr int kMaxBlurRadius = 32;

// Three scratch planes of width x height bytes, obtained at instantiate.
struct AlphaPlanes {
    uint8_t* plane[3];
    uint32_t width;
    uint32_t height;
};

// False (and nothing held) when the memory cannot be had.
bool allocAlphaPlanes(AlphaPlanes& planes, uint32_t width, uint32_t height);
void freeAlphaPlanes(AlphaPlanes& planes);

// The box radii of a blur of radius `radius` (0..kMaxBlurRadius) in order,
// without the zero ones; returns how many there are (0..3).
int blurRadii(int radius, int radii[3]);

// One box pass down columns x0..x1 - 1 of a plane of `rows` rows, `stride`
// bytes apart; `in` and `out` are different planes. r >= 1.
struct BoxColumnsJob {
    const uint8_t* in;
    uint8_t* out;
    size_t stride;
    uint32_t rows;
    uint32_t x0, x1;
    int r;
};
void boxColumnsScalar(const BoxColumnsJob& job);
VEK_X86_FAST_PATH void boxColumnsSse2(const BoxColumnsJob& job);
VEK_X86_FAST_PATH void boxColumnsAvx2(const BoxColumnsJob& job);
VEK_X86_FAST_PATH void boxColumnsAvx512(const BoxColumnsJob& job);
extern const Kernels<void(const BoxColumnsJob&)> kBoxColumnsKernels;

// dst[c * dstStride + y] = src[y * srcStride + c] for y < rows and c0 <= c < c1.
struct TransposeJob {
    const uint8_t* src;
    size_t srcStride;
    uint32_t rows;
    uint32_t c0, c1;
    uint8_t* dst;
    size_t dstStride;
};
void transposeScalar(const TransposeJob& job);
VEK_X86_FAST_PATH void transposeSse2(const TransposeJob& job);
VEK_X86_FAST_PATH void transposeAvx2(const TransposeJob& job);
VEK_X86_FAST_PATH void transposeAvx512(const TransposeJob& job);
extern const Kernels<void(const TransposeJob&)> kTransposeKernels;

// Rows y0..y1 - 1 of columns c0..c1 - 1 of a transpose, one byte at a time:
// the scalar form, and the fast forms' edges.
void transposeRange(const uint8_t* src, size_t srcStride, uint32_t y0, uint32_t y1, uint32_t c0, uint32_t c1,
                    uint8_t* dst, size_t dstStride);

// The alpha bytes (byte 3) of n 4-byte pixels into n bytes.
struct AlphaOutJob {
    const uint8_t* pixels;
    uint8_t* alpha;
    size_t n;
};
void alphaOutScalar(const AlphaOutJob& job);
VEK_X86_FAST_PATH void alphaOutSse2(const AlphaOutJob& job);
VEK_X86_FAST_PATH void alphaOutAvx2(const AlphaOutJob& job);
VEK_X86_FAST_PATH void alphaOutAvx512(const AlphaOutJob& job);
extern const Kernels<void(const AlphaOutJob&)> kAlphaOutKernels;

// n bytes back into the alpha bytes of n 4-byte pixels as alpha ^ flip, the
// colour bytes kept.
struct AlphaInJob {
    const uint8_t* alpha;
    uint8_t* pixels;
    size_t n;
    uint8_t flip;
};
void alphaInScalar(const AlphaInJob& job);
VEK_X86_FAST_PATH void alphaInSse2(const AlphaInJob& job);
VEK_X86_FAST_PATH void alphaInAvx2(const AlphaInJob& job);
VEK_X86_FAST_PATH void alphaInAvx512(const AlphaInJob& job);
extern const Kernels<void(const AlphaInJob&)> kAlphaInKernels;

// A frame through the three stages:
//   prepare(y0, y1, plane, spare)    fills rows y0..y1 - 1 of `plane` (stride width), and
//                                    may use the same rows of `spare` on the way;
//   columnOp(x0, x1, in, out)        when hasColumnOp, a vertical operation from in to out
//                                    on columns x0..x1 - 1 before the box passes (it may
//                                    use those columns of `in` as scratch);
//   finish(y0, y1, plane)            reads rows y0..y1 - 1 of the finished plane.
// The box passes are those of `radii` (count of them), each down the columns
// and then each along the rows.
void alphaPlaneStages(AlphaPlanes& planes, const int* radii, int count,
                      void (*prepare)(void* ctx, uint32_t y0, uint32_t y1, uint8_t* plane, uint8_t* spare),
                      void (*columnOp)(void* ctx, uint32_t x0, uint32_t x1, uint8_t* in, uint8_t* out),
                      void (*finish)(void* ctx, uint32_t y0, uint32_t y1, const uint8_t* plane), void* ctx);

}  // namespace vek
