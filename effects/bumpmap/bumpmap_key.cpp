// SPDX-License-Identifier: MIT
#include "bumpmap_key.h"

#include <cstdint>
#include <cstdlib>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

namespace {


void* create(const VideoInfoStruct& video) { return createBumpMapState(video.frameWidth, video.frameHeight); }
void destroy(void* state) { destroyBumpMapState(static_cast<BumpMapState*>(state)); }

template <uint32_t Bpp>
void sumsLoop(const uint8_t* p, uint16_t* sums, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += Bpp) sums[i] = static_cast<uint16_t>(p[0] + p[1] + p[2]);
}

template <uint32_t Bpp>
void rowsLoop(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) {
    for (uint32_t y = firstRow; y < endRow; ++y) {
        const size_t row = size_t(y) * job.width;
        // The row below, while it is still as it was at the start of the call.
        if (y + 1 < endRow) sumsLoop<Bpp>(job.image1 + (row + job.width) * Bpp, job.sums + row + job.width, job.width);
        const uint16_t* here = job.sums + row;
        const uint16_t* below = job.sums + (y + 1 == job.height ? 0 : row + job.width);
        uint8_t* d = job.image1 + row * Bpp;
        const uint8_t* s = job.image2 + row * Bpp;
        for (uint32_t x = 0; x < job.width; ++x, d += Bpp, s += Bpp) {
            const int sum = here[x];
            const int dx = std::abs(here[x + 1 == job.width ? 0 : x + 1] - sum);
            const int dy = std::abs(below[x] - sum);
            const int w = edgeWeight(job.distTable[dy * kDistRowLength + dx], job.dmin, job.dmax, job.rampSlope);
            for (int ch = 2; ch >= 0; --ch) d[ch] = mixToward(d[ch], 255 - s[ch], w);
        }
    }
}

void process(void* state, const FrameArgs& f) {
    auto& st = *static_cast<BumpMapState*>(state);
    const ImageRoles roles = chooseRoles(f, f.params[kBumpMapSwitchInputs] > 0.5f, /*keyFollowsSwitch=*/true);
    if (f.width == 0 || f.height == 0) return;
    const int dmax = paramToInt(f.params[kBumpMapDistMax], 16.0f);
    const BumpMapJob job{roles.image1, roles.image2, st.sums, st.distTable, f.width, f.height, effectBpp(f.bytesPerPixel),
                         paramToInt(f.params[kBumpMapDistMin], 16.0f), dmax, dmax >= 1 ? 65536 / dmax : 65536};
    const auto sumsKernel = kBumpSumsKernels.chosen();
    const auto rowsKernel = kBumpRowsKernels.chosen();
    // Each block first sums its own first row, which the block above reads
    // as the lower neighbours of its last row (and block 0's row 0 is the
    // wrap-around for the last row of the frame); once every block has done
    // so, no row that another block reads is still to be summed, and each
    // block sums the rest of its rows on the way.
    parallelRows(f.width, f.height, [&](uint32_t first, uint32_t end) {
        if (first < end)
            sumsKernel(job.image1 + size_t(first) * f.width * job.bpp, st.sums + size_t(first) * f.width, f.width, job.bpp);
        rowTeamBarrier();
        rowsKernel(job, first, end);
    });
}

}  // namespace

BumpMapState* createBumpMapState(uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels > SIZE_MAX / sizeof(uint16_t)) return nullptr;
    auto* st = static_cast<BumpMapState*>(std::malloc(sizeof(BumpMapState)));
    if (!st) return nullptr;
    st->pixels = static_cast<size_t>(pixels);
    st->distTable = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * kDistRows * kDistRowLength));
    st->sums = pixels ? static_cast<uint16_t*>(std::malloc(st->pixels * sizeof(uint16_t))) : nullptr;
    if (!st->distTable || (pixels && !st->sums)) {
        destroyBumpMapState(st);
        return nullptr;
    }
    fillDistTable(st->distTable);
    return st;
}

void destroyBumpMapState(BumpMapState* st) {
    if (!st) return;
    std::free(st->distTable);
    std::free(st->sums);
    std::free(st);
}

// Along a row n = dx^2 + dy^2 only grows, and so does its root: r starts at
// dy and steps up while (r + 1)^2 still fits, all in integers.
void fillDistTableScalar(int32_t* table) {
    for (int32_t dy = 0; dy < kDistRows; ++dy) {
        int32_t* row = table + dy * kDistRowLength;
        int32_t r = dy;
        for (int32_t dx = 0; dx < kDistRowLength; ++dx) {
            const int32_t n = dx * dx + dy * dy;
            while ((r + 1) * (r + 1) <= n) ++r;
            row[dx] = r;
        }
    }
}

const Kernels<void(int32_t*)> kFillDistTableKernels = {fillDistTableScalar, fillDistTableSse2, fillDistTableAvx2, fillDistTableAvx512};

void fillDistTable(int32_t* table) { kFillDistTableKernels.run(table); }

void bumpSumsScalar(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp) {
    bpp == 4 ? sumsLoop<4>(image, sums, pixels) : sumsLoop<3>(image, sums, pixels);
}

const Kernels<void(const uint8_t*, uint16_t*, size_t, uint32_t)> kBumpSumsKernels = {bumpSumsScalar, bumpSumsSse2, bumpSumsAvx2, bumpSumsAvx512};

void bumpRowsScalar(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) {
    job.bpp == 4 ? rowsLoop<4>(job, firstRow, endRow) : rowsLoop<3>(job, firstRow, endRow);
}

const Kernels<void(const BumpMapJob&, uint32_t, uint32_t)> kBumpRowsKernels = {bumpRowsScalar, bumpRowsSse2, bumpRowsAvx2, bumpRowsAvx512};

const EffectDesc kBumpMapEffect = {2, VEK_RESULT_IMAGE_1, kBumpMapSwitchInputs, create, destroy, process};

}  // namespace vek
