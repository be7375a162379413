// SPDX-License-Identifier: MIT
#include "matte_view.h"

#include <cstdlib>
#include <cstring>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

namespace {

// Rewrites a frame in place as one of several views of its alpha, from a mode picked by a
// parameter. Create allocates two background rows that every later frame reuses; process reads the
// settings, fills those rows if the view lies over something, then hands bands of rows to the
// chosen kernel. The rows must be filled before the bands start, as the bands share them and only
// read them. The scalar kernel turns pixel size and mode into template arguments, so its pixel
// loop tests neither at run time.
template <uint32_t Bpp, MatteViewMode Mode>
void matteViewLoop(const MatteViewJob& job) {
    uint8_t* p = job.pixels;
    for (uint32_t r = 0; r < job.rows; ++r) {
        const uint32_t y = job.firstRow + r;
        // The frame row, not the row within the band, picks the background, so squares line up
        // across bands: with size 8, a band starting at row 12 begins on background 1.
        const uint8_t* bg = job.background[Mode == MatteViewMode::OverChecker ? (y / job.checkerSize) & 1 : 0];
        for (uint32_t x = 0; x < job.width; ++x, p += Bpp, bg += Bpp) {
            const int a = Bpp == 4 ? p[3] : 255;
            if constexpr (Mode == MatteViewMode::Premultiplied) {
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(divRound255(p[c] * a));
            } else if constexpr (Mode == MatteViewMode::Matte) {
                p[0] = p[1] = p[2] = static_cast<uint8_t>(a);
            } else if constexpr (Mode == MatteViewMode::Diagnostic) {
                const uint8_t* colour = job.diagnostic + 3 * (a == 0 ? 0 : a == 255 ? 2 : 1);
                for (int c = 0; c < 3; ++c) p[c] = colour[c];
            } else {
                // The weights add up to 255, so the sum is at most 65025. Colour 200 over 102 at
                // alpha 128 gives 25600 + 12954 = 38554, which rounds to 151.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(divRound255(p[c] * a + bg[c] * (255 - a)));
            }
            // Written last because the colours depend on the old alpha. Premultiplied keeps its
            // alpha.
            if constexpr (Bpp == 4 && Mode != MatteViewMode::Premultiplied) p[3] = 255;
        }
    }
}

template <uint32_t Bpp>
void matteViewScalarBpp(const MatteViewJob& job) {
    switch (job.mode) {
        case MatteViewMode::Unchanged: break;
        case MatteViewMode::Premultiplied: matteViewLoop<Bpp, MatteViewMode::Premultiplied>(job); break;
        case MatteViewMode::Matte: matteViewLoop<Bpp, MatteViewMode::Matte>(job); break;
        case MatteViewMode::Diagnostic: matteViewLoop<Bpp, MatteViewMode::Diagnostic>(job); break;
        case MatteViewMode::OverChecker: matteViewLoop<Bpp, MatteViewMode::OverChecker>(job); break;
        case MatteViewMode::OverColour: matteViewLoop<Bpp, MatteViewMode::OverColour>(job); break;
    }
}

// The two background rows of the over views, width x 4 bytes each (enough
// for either pixel size), obtained at instantiate.
struct MatteViewState {
    uint8_t* rows[2];
};

void* matteViewCreate(const VideoInfoStruct& video) {
    const uint64_t bytes = uint64_t(video.frameWidth) * 4;
    // Keeps the rounded-up size of both rows within size_t.
    if (bytes > SIZE_MAX / 2 - 64) return nullptr;
    auto* s = static_cast<MatteViewState*>(std::malloc(sizeof(MatteViewState)));
    if (!s) return nullptr;
    // On a 64-byte boundary and each row a whole number of 64 bytes, so that
    // no vector load of a background row straddles two cache lines.
    const uint64_t rowBytes = (bytes + 63) / 64 * 64;
    // One block holds both rows, so only rows[0] is ever freed. A zero width still asks for 64
    // bytes.
    s->rows[0] = static_cast<uint8_t*>(std::aligned_alloc(64, rowBytes ? 2 * rowBytes : 64));
    if (!s->rows[0]) {
        std::free(s);
        return nullptr;
    }
    s->rows[1] = s->rows[0] + rowBytes;
    return s;
}

void matteViewDestroy(void* state) {
    auto* s = static_cast<MatteViewState*>(state);
    std::free(s->rows[0]);
    std::free(s);
}

void matteViewProcess(void* state, const FrameArgs& f) {
    const MatteViewSettings s = matteViewSettings(f.params);
    if (f.width == 0 || f.height == 0 || s.mode == MatteViewMode::Unchanged) return;
    const uint32_t bpp = effectBpp(f.bytesPerPixel);
    auto* st = static_cast<MatteViewState*>(state);
    // The rows were sized from the frame width given at creation, so f.width must not exceed it.
    if (s.mode == MatteViewMode::OverChecker || s.mode == MatteViewMode::OverColour)
        matteViewBackground(s, f.width, bpp, st->rows);
    const uint8_t* diagnostic = &(s.diagColours ? kDiagnosticColours : kDiagnosticGreys)[0][0];
    const auto kernel = kMatteViewKernels.chosen();
    const size_t rowBytes = size_t(f.width) * bpp;
    uint8_t* image = f.inputs[0];
    parallelRows(f.width, f.height, [&](uint32_t first, uint32_t end) {
        const MatteViewJob job{image + first * rowBytes, f.width, first, end - first, bpp, s.mode, s.checkerSize,
                               diagnostic, {st->rows[0], st->rows[1]}};
        kernel(job);
    });
}

}  // namespace

MatteViewSettings matteViewSettings(const float* params) {
    MatteViewSettings s;
    const float mode = params[kMatteViewMode];
    // Counts the bounds that the value reaches: 0.5 passes three of them and gives mode 3,
    // Diagnostic.
    int m = 0;
    while (m < 5 && mode >= kMatteViewModeBounds[m]) ++m;
    s.mode = static_cast<MatteViewMode>(m);
    const int size = paramToInt(params[kMatteViewCheckerSize], kCheckerFull);
    // Both row and column are divided by this size, so zero must not get through.
    s.checkerSize = size < 1 ? 1u : static_cast<uint32_t>(size);
    s.diagColours = params[kMatteViewDiagColours] >= 0.5f;
    s.back[0] = static_cast<uint8_t>(paramToInt(params[kMatteViewBackBlue], 255.0f));
    s.back[1] = static_cast<uint8_t>(paramToInt(params[kMatteViewBackGreen], 255.0f));
    s.back[2] = static_cast<uint8_t>(paramToInt(params[kMatteViewBackRed], 255.0f));
    return s;
}

void matteViewBackground(const MatteViewSettings& s, uint32_t width, uint32_t bpp, uint8_t* rows[2]) {
    for (int r = 0; r < 2; ++r) {
        uint8_t* p = rows[r];
        for (uint32_t x = 0; x < width; ++x, p += bpp) {
            if (s.mode == MatteViewMode::OverChecker) {
                // Row 1 is row 0 with the greys swapped. With size 8, pixels 0 to 7 are light in
                // row 0 and dark in row 1.
                const uint8_t grey = ((x / s.checkerSize) & 1) == uint32_t(r) ? kCheckerLight : kCheckerDark;
                p[0] = p[1] = p[2] = grey;
            } else {
                p[0] = s.back[0], p[1] = s.back[1], p[2] = s.back[2];
            }
            if (bpp == 4) p[3] = 255;
        }
    }
}

void matteViewScalar(const MatteViewJob& job) {
    if (job.bpp == 4)
        matteViewScalarBpp<4>(job);
    else
        matteViewScalarBpp<3>(job);
}

const Kernels<void(const MatteViewJob&)> kMatteViewKernels = {matteViewScalar, matteViewSse2, matteViewAvx2,
                                                               matteViewAvx512};

const EffectDesc kMatteViewEffect = {1, VEK_RESULT_IMAGE_1, -1, matteViewCreate, matteViewDestroy, matteViewProcess};

}  // namespace vek
