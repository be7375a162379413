#include "bumpmap_key.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

namespace {

enum { kDistMin, kDistMax, kSwitchInputs };

void* create(const VideoInfoStruct& video) { return createBumpMapState(video.frameWidth, video.frameHeight); }
void destroy(void* state) { destroyBumpMapState(static_cast<BumpMapState*>(state)); }

template <uint32_t Bpp>
void sumsLoop(const uint8_t* p, uint16_t* sums, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += Bpp) sums[i] = static_cast<uint16_t>(p[0] + p[1] + p[2]);
}

template <uint32_t Bpp>
void pixelsLoop(const BumpMapJob& job, uint32_t y, uint32_t x0, uint32_t x1) {
    const size_t row = size_t(y) * job.width;
    const uint16_t* here = job.sums + row;
    const uint16_t* below = job.sums + (y + 1 == job.height ? 0 : row + job.width);
    uint8_t* d = job.image1 + (row + x0) * Bpp;
    const uint8_t* s = job.image2 + (row + x0) * Bpp;
    for (uint32_t x = x0; x < x1; ++x, d += Bpp, s += Bpp) {
        const int sum = here[x];
        const int dx = std::abs(here[x + 1 == job.width ? 0 : x + 1] - sum);
        const int dy = std::abs(below[x] - sum);
        const int w = edgeWeight(job.distTable[dy * kDistRowLength + dx], job.dmin, job.dmax, job.q);
        for (int ch = 2; ch >= 0; --ch) d[ch] = mixToward(d[ch], 255 - s[ch], w);
    }
}

void process(void* state, const FrameArgs& f) {
    auto& st = *static_cast<BumpMapState*>(state);
    const ImageRoles roles = chooseRoles(f, f.params[kSwitchInputs] > 0.5f, /*keyFollowsSwitch=*/true);
    if (f.width == 0 || f.height == 0) return;
    const int dmax = paramToInt(f.params[kDistMax], 16.0f);
    const BumpMapJob job{roles.image1, roles.image2, st.sums, st.distTable, f.width, f.height, effectBpp(f.bytesPerPixel),
                         paramToInt(f.params[kDistMin], 16.0f), dmax, dmax >= 1 ? 65536 / dmax : 65536};
    const SimdLevel level = simdLevel();
    // First the sums of image 1 as it is now, then the pixels: a pixel's
    // neighbours below a row block, in row 0 and in column 0 are read from the
    // sums while other threads (or this one) already write image 1.
    parallelRows(f.height, [&](uint32_t first, uint32_t end) {
        const size_t offset = size_t(first) * f.width;
        bumpSumsRun(job.image1 + offset * job.bpp, st.sums + offset, size_t(end - first) * f.width, job.bpp, level);
    });
    parallelRows(f.height, [&](uint32_t first, uint32_t end) { bumpRowsRun(job, first, end, level); });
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

void fillDistTable(int32_t* table) {
    for (int dy = 0; dy < kDistRows; ++dy)
        for (int dx = 0; dx < kDistRowLength; ++dx)
            table[dy * kDistRowLength + dx] = static_cast<int32_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

void bumpSumsScalar(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp) {
    bpp == 4 ? sumsLoop<4>(image, sums, pixels) : sumsLoop<3>(image, sums, pixels);
}

void bumpSumsRun(const uint8_t* image, uint16_t* sums, size_t pixels, uint32_t bpp, SimdLevel level) {
    level == SimdLevel::Avx2 ? bumpSumsAvx2(image, sums, pixels, bpp) : bumpSumsScalar(image, sums, pixels, bpp);
}

void bumpPixelsScalar(const BumpMapJob& job, uint32_t y, uint32_t x0, uint32_t x1) {
    job.bpp == 4 ? pixelsLoop<4>(job, y, x0, x1) : pixelsLoop<3>(job, y, x0, x1);
}

void bumpRowsScalar(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow) {
    for (uint32_t y = firstRow; y < endRow; ++y) bumpPixelsScalar(job, y, 0, job.width);
}

void bumpRowsRun(const BumpMapJob& job, uint32_t firstRow, uint32_t endRow, SimdLevel level) {
    level == SimdLevel::Avx2 ? bumpRowsAvx2(job, firstRow, endRow) : bumpRowsScalar(job, firstRow, endRow);
}

const EffectDesc kBumpMapEffect = {2, VEK_RESULT_IMAGE_1, kSwitchInputs, create, destroy, process};

}  // namespace vek
