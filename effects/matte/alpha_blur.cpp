// SPDX-License-Identifier: MIT
#include "alpha_blur.h"

#include <algorithm>
#include <cstdlib>

#include "framework/parallel_rows.h"
#include "framework/simd_vec.h"

namespace vek {

bool allocAlphaPlanes(AlphaPlanes& planes, uint32_t width, uint32_t height) {
    planes = AlphaPlanes{};
    const uint64_t bytes = uint64_t(width) * height;
    if (bytes > SIZE_MAX) return false;
    for (uint8_t*& p : planes.plane) {
        p = static_cast<uint8_t*>(std::malloc(bytes ? static_cast<size_t>(bytes) : 1));
        if (!p) {
            freeAlphaPlanes(planes);
            return false;
        }
    }
    planes.width = width;
    planes.height = height;
    return true;
}

void freeAlphaPlanes(AlphaPlanes& planes) {
    for (uint8_t*& p : planes.plane) {
        std::free(p);
        p = nullptr;
    }
}

int blurRadii(int radius, int radii[3]) {
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        const int r = (radius + k) / 3;
        if (r > 0) radii[n++] = r;
    }
    return n;
}

// Columns are swept in chunks whose running sums stay on the stack.
constexpr uint32_t kBoxChunk = 512;

void boxColumnsScalar(const BoxColumnsJob& job) {
    const BoxColumnsJob j = job;  // stores through its byte pointers cannot change a local copy
    const uint32_t n = uint32_t(2 * j.r + 1);
    const WordDivisor div(n);
    const uint32_t last = j.rows - 1;
    for (uint32_t cx = j.x0; cx < j.x1; cx += kBoxChunk) {
        const uint32_t w = std::min(kBoxChunk, j.x1 - cx);
        const uint8_t* in = j.in + cx;
        uint8_t* out = j.out + cx;
        // Rows -r..r about row 0, the ones above the frame clamped to row 0.
        uint16_t sum[kBoxChunk];
        for (uint32_t x = 0; x < w; ++x) sum[x] = uint16_t((j.r + 1) * in[x]);
        for (uint32_t i = 1; i <= uint32_t(j.r); ++i) {
            const uint8_t* row = in + std::min(i, last) * j.stride;
            for (uint32_t x = 0; x < w; ++x) sum[x] = uint16_t(sum[x] + row[x]);
        }
        for (uint32_t y = 0; y <= last; ++y) {
            uint8_t* o = out + y * j.stride;
            for (uint32_t x = 0; x < w; ++x) o[x] = uint8_t(div.divide(uint16_t(sum[x] + j.r)));
            const uint8_t* enter = in + std::min(y + uint32_t(j.r) + 1, last) * j.stride;
            const uint8_t* leave = in + (y >= uint32_t(j.r) ? y - uint32_t(j.r) : 0) * j.stride;
            for (uint32_t x = 0; x < w; ++x) sum[x] = uint16_t(sum[x] + enter[x] - leave[x]);
        }
    }
}

const Kernels<void(const BoxColumnsJob&)> kBoxColumnsKernels = {boxColumnsScalar, boxColumnsSse2, boxColumnsAvx2,
                                                                  boxColumnsAvx512};

void transposeRange(const uint8_t* src, size_t srcStride, uint32_t y0, uint32_t y1, uint32_t c0, uint32_t c1,
                    uint8_t* dst, size_t dstStride) {
    for (uint32_t c = c0; c < c1; ++c) {
        uint8_t* d = dst + c * dstStride;
        for (uint32_t y = y0; y < y1; ++y) d[y] = src[y * srcStride + c];
    }
}

void transposeScalar(const TransposeJob& job) {
    const TransposeJob j = job;
    // In tiles, so that the strided side of the copy stays within a few cache lines.
    constexpr uint32_t kTile = 32;
    for (uint32_t x0 = j.c0; x0 < j.c1; x0 += kTile)
        for (uint32_t y0 = 0; y0 < j.rows; y0 += kTile)
            transposeRange(j.src, j.srcStride, y0, std::min(j.rows, y0 + kTile), x0, std::min(j.c1, x0 + kTile), j.dst,
                           j.dstStride);
}

const Kernels<void(const TransposeJob&)> kTransposeKernels = {transposeScalar, transposeSse2, transposeAvx2,
                                                              transposeAvx512};

void alphaOutScalar(const AlphaOutJob& job) {
    const AlphaOutJob j = job;
    for (size_t i = 0; i < j.n; ++i) j.alpha[i] = j.pixels[4 * i + 3];
}

void alphaInScalar(const AlphaInJob& job) {
    const AlphaInJob j = job;
    for (size_t i = 0; i < j.n; ++i) j.pixels[4 * i + 3] = j.alpha[i] ^ j.flip;
}

const Kernels<void(const AlphaOutJob&)> kAlphaOutKernels = {alphaOutScalar, alphaOutSse2, alphaOutAvx2, alphaOutAvx512};
const Kernels<void(const AlphaInJob&)> kAlphaInKernels = {alphaInScalar, alphaInSse2, alphaInAvx2, alphaInAvx512};

namespace {

// The box passes of `radii` down columns x0..x1 - 1, from planes[first] and
// back and forth between planes[first] and planes[1 - first]; the result ends
// in planes[(first + count) % 2].
void boxPasses(uint8_t* const* planes, int first, size_t stride, uint32_t rows, uint32_t x0, uint32_t x1,
               const int* radii, int count) {
    const auto box = kBoxColumnsKernels.chosen();
    int cur = first;
    for (int i = 0; i < count; ++i, cur = 1 - cur) box({planes[cur], planes[1 - cur], stride, rows, x0, x1, radii[i]});
}

}  // namespace

void alphaPlaneStages(AlphaPlanes& pl, const int* radii, int count,
                      void (*prepare)(void*, uint32_t, uint32_t, uint8_t*, uint8_t*),
                      void (*columnOp)(void*, uint32_t, uint32_t, uint8_t*, uint8_t*),
                      void (*finish)(void*, uint32_t, uint32_t, const uint8_t*), void* ctx) {
    const uint32_t w = pl.width, h = pl.height;
    if (w == 0 || h == 0) return;
    uint8_t* const p[3] = {pl.plane[0], pl.plane[1], pl.plane[2]};
    // Rows: the effect's own plane.
    parallelRows(w, h, [&](uint32_t y0, uint32_t y1) { prepare(ctx, y0, y1, p[0], p[1]); });
    // Column strips: the column operation, the vertical passes and the
    // transpose into plane 2 (w rows of h bytes).
    const int first = columnOp ? 1 : 0;
    const int vertical = (first + count) % 2;
    parallelRows(h, w, [&](uint32_t x0, uint32_t x1) {
        if (columnOp) columnOp(ctx, x0, x1, p[0], p[1]);
        boxPasses(p, first, w, h, x0, x1, radii, count);
        if (count > 0) kTransposeKernels.run({p[vertical], w, h, x0, x1, p[2], h});
    });
    // Row strips: the horizontal passes between plane 2 and the free plane,
    // the transpose back into plane `vertical`, and the finish.
    parallelRows(w, h, [&](uint32_t y0, uint32_t y1) {
        if (count > 0) {
            uint8_t* const q[2] = {p[2], p[1 - vertical]};
            boxPasses(q, 0, h, w, y0, y1, radii, count);
            kTransposeKernels.run({q[count % 2], h, w, y0, y1, p[vertical], w});
        }
        finish(ctx, y0, y1, p[vertical]);
    });
}

}  // namespace vek
