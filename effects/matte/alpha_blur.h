// SPDX-License-Identifier: MIT
// The alpha stream and the separable running-sum blur in it, shared by the
// matte finisher and the composite's light wrap.
//
// A blur of radius R is three box passes down the columns and then three
// along the rows, with radii R / 3, (R + 1) / 3 and (R + 2) / 3 (integer
// division; they add up to R, and a pass of radius 0 is skipped). One box
// pass of radius r >= 1 gives
//     out[y] = (in[y - r] + ... + in[y + r] + r) / (2r + 1)
// (integer division: the mean rounded half up), where a row index beyond the
// frame is clamped to its first or last row (and likewise for columns).
// Every pass keeps a running sum, so its cost per pixel does not depend on r.
//
// A frame goes through once, top to bottom, in bands of kStreamBand rows: each
// row's alpha is taken from the pixels once (the effect's prepare), the
// vertical stages follow it a few rows behind through rings of rows, and each
// finished band of the last vertical stage is transposed, given the passes
// along its rows (down the columns of the transposed band, so that every step
// works on a run of adjacent bytes), transposed back and handed to the
// effect's finish while its pixels are still in the cache. A team splits the
// rows; a member takes the rows beyond its own block that its stages reach
// from copies its neighbours made before any pixel changed, so any team gives
// the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/simd.h"

namespace vek {

constexpr int kMaxBlurRadius = 32;

// The box radii of a blur of radius `radius` (0..kMaxBlurRadius) in order,
// without the zero ones; returns how many there are (0..3).
int blurRadii(int radius, int radii[3]);

// One box pass of radius r >= 1 down columns x0..x1 - 1, for `count` output
// rows. in[i] is the input row i - r rows from the first output row (for i up
// to count + 2r: the rows are clamped and found by the caller), out[i] output
// row i; no output row is an input row. With `sums` (room for x1 + 64
// words) the running sums are left there at the end, and with `resume` taken
// from there instead of from in[0 .. 2r]: a pass can go on in the next call.
// With `ahead`, the fast forms ask for a line of each of its runs per output
// row.
//
// Lines of memory that later loops will read, up to two runs of them, asked
// for a line of each run at a time from within other work (into the level 2
// cache), so that their loads from memory overlap that work instead of
// waiting for it.
struct LinesAhead {
    const uint8_t* at[2] = {};
    const uint8_t* end[2] = {};

    void touchNext() {
        for (int i = 0; i < 2; ++i)
            if (at[i] < end[i]) {
                __builtin_prefetch(at[i], 0, 2);
                at[i] += 64;
            }
    }
};

struct BoxColumnsJob {
    const uint8_t* const* in;
    uint8_t* const* out;
    uint32_t count;
    uint32_t x0, x1;
    int r;
    uint16_t* sums;
    bool resume;
    LinesAhead* ahead = nullptr;
};
void boxColumnsScalar(const BoxColumnsJob& job);
VEK_X86_FAST_PATH void boxColumnsSse2(const BoxColumnsJob& job);
VEK_X86_FAST_PATH void boxColumnsAvx2(const BoxColumnsJob& job);
VEK_X86_FAST_PATH void boxColumnsAvx512(const BoxColumnsJob& job);
VEK_NEON_FAST_PATH void boxColumnsNeon(const BoxColumnsJob& job);
extern const Kernels<void(const BoxColumnsJob&)> kBoxColumnsKernels;

// o[i] = min(a[i], b[i]) (shrink) or max for i < n: the step of the matte
// finisher's choke along rows and down columns. o may be a, and b may start
// after o (o[i] then takes b[i] as it was before the call). It is called a
// few times per row of a frame on a row's bytes, so it takes its arguments
// in registers rather than as a job in memory.
void matteMinMaxScalar(uint8_t* o, const uint8_t* a, const uint8_t* b, uint32_t n, bool shrink);
VEK_X86_FAST_PATH void matteMinMaxSse2(uint8_t* o, const uint8_t* a, const uint8_t* b, uint32_t n, bool shrink);
VEK_X86_FAST_PATH void matteMinMaxAvx2(uint8_t* o, const uint8_t* a, const uint8_t* b, uint32_t n, bool shrink);
VEK_X86_FAST_PATH void matteMinMaxAvx512(uint8_t* o, const uint8_t* a, const uint8_t* b, uint32_t n, bool shrink);
VEK_NEON_FAST_PATH void matteMinMaxNeon(uint8_t* o, const uint8_t* a, const uint8_t* b, uint32_t n, bool shrink);
extern const Kernels<void(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, bool)> kMatteMinMaxKernels;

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
VEK_NEON_FAST_PATH void transposeNeon(const TransposeJob& job);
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
VEK_NEON_FAST_PATH void alphaOutNeon(const AlphaOutJob& job);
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
VEK_NEON_FAST_PATH void alphaInNeon(const AlphaInJob& job);
extern const Kernels<void(const AlphaInJob&)> kAlphaInKernels;

// A vertical stage: a box pass of radius r, or the minimum (Min) or maximum
// (Max) of each byte's 2r + 1 neighbours down its column (rows beyond the
// frame clamped, which leaves the extreme as it is). 1 <= r <= kMaxStageRadius.
enum class AlphaStageKind : uint8_t { Box, Min, Max };
struct AlphaStage {
    AlphaStageKind kind;
    int r;
};

constexpr uint32_t kStreamBand = 64;
constexpr int kMaxVerticalStages = 5;
constexpr int kMaxHorizontalPasses = 4;
constexpr int kMaxStageRadius = 16;

// The scratch of a stream for frames of width x height, obtained at
// instantiate: a plane for the rows a team's members hand each other, and
// per member its rings, band buffers and running sums.
struct AlphaStream {
    uint32_t width = 0, height = 0;
    int stages = 0;        // the most vertical stages a frame may have
    size_t memberBytes = 0;
    uint8_t* shared = nullptr;   // width x height, rows handed over
    uint8_t* scratch = nullptr;  // kMaxTeam x memberBytes
};

// False (and nothing held) when the memory cannot be had. `stages` is the
// most vertical stages any frame will ask for (1..kMaxVerticalStages).
bool allocAlphaStream(AlphaStream& stream, uint32_t width, uint32_t height, int stages);
void freeAlphaStream(AlphaStream& stream);

// The effect's side of a stream:
//   prepare(ctx, y, row, spare)     writes the `width` alpha bytes of row y to
//                                   `row`, and may use `spare` (width bytes);
//   finish(ctx, y0, y1, rows, prepared)
//                                   takes rows y0..y1 - 1 of the result, row y
//                                   at rows + (y - y0) * width, and with
//                                   keepPrepared the rows prepare wrote for
//                                   them, row y at prepared[y - y0] (else null);
//   source, sourceRowBytes          the frame that prepare reads, row y at
//                                   source + y * sourceRowBytes (or null): the
//                                   rows it will read for the next band are
//                                   asked for while a band is worked on;
//   finishSource, ..RowBytes        the same for a frame that finish reads: the
//                                   band's own rows.
struct AlphaStreamOps {
    void (*prepare)(void* ctx, uint32_t y, uint8_t* row, uint8_t* spare);
    void (*finish)(void* ctx, uint32_t y0, uint32_t y1, const uint8_t* rows, const uint8_t* const* prepared);
    void* ctx;
    bool keepPrepared = false;
    const uint8_t* source = nullptr;
    size_t sourceRowBytes = 0;
    const uint8_t* finishSource = nullptr;
    size_t finishSourceRowBytes = 0;
};

// A frame through the vertical stages (count of them, each r <= kMaxStageRadius;
// at least one) and then the box passes of radii `across` (acrossCount of
// them, 0..kMaxHorizontalPasses) along the rows.
void runAlphaStream(AlphaStream& stream, const AlphaStage* stages, int count, const int* across, int acrossCount,
                    const AlphaStreamOps& ops);

}  // namespace vek
