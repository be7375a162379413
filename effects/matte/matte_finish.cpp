// SPDX-License-Identifier: MIT
#include "matte_finish.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

MatteSettings matteSettings(const float* params) {
    MatteSettings s;
    s.black = paramToInt(params[kMatteClipBlack], 255.0f);
    s.white = paramToInt(params[kMatteClipWhite], 255.0f);
    s.gammaStep = paramToInt(params[kMatteGamma], 200.0f);
    s.choke = paramToInt(params[kMatteChoke], 32.0f) - kMaxChoke;
    s.soft = params[kMatteSoftChoke] >= 0.5f;
    s.feather = paramToInt(params[kMatteFeather], float(kMaxBlurRadius));
    s.invert = params[kMatteInvert] >= 0.5f;
    return s;
}

void matteLevelsTable(int black, int white, int gammaStep, uint8_t table[256]) {
    const double exponent = std::exp2((100 - gammaStep) / 50.0);
    for (int v = 0; v < 256; ++v) {
        int out;
        if (v <= black)
            out = 0;
        else if (v >= white)
            out = 255;
        else {
            const int l = ((v - black) * 255 + (white - black) / 2) / (white - black);
            out = gammaStep == 100 ? l : static_cast<int>(std::floor(255.0 * std::pow(l / 255.0, exponent) + 0.5));
        }
        table[v] = static_cast<uint8_t>(out);
    }
}

void matteLevelsScalar(const LevelsJob& job) {
    const LevelsJob j = job;
    if (!j.alphaOnly) {
        for (size_t i = 0; i < j.n; ++i) j.bytes[i] = j.table[j.bytes[i]];
        return;
    }
    // On a little-endian machine two pixels are read and written as one word,
    // one memory access less per pixel.
    uint8_t* px = j.bytes;
    const size_t n = j.n / 4;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kColour = 0x00FFFFFF00FFFFFFull;
        for (; i + 2 <= n; i += 2) {
            uint64_t w;
            std::memcpy(&w, px + 4 * i, 8);
            w = (w & kColour) | uint64_t(j.table[(w >> 24) & 0xFF]) << 24 | uint64_t(j.table[w >> 56]) << 56;
            std::memcpy(px + 4 * i, &w, 8);
        }
    }
    for (; i < n; ++i) px[4 * i + 3] = j.table[px[4 * i + 3]];
}

const Kernels<void(const LevelsJob&)> kMatteLevelsKernels = {matteLevelsScalar, nullptr, matteLevelsAvx2,
                                                             matteLevelsAvx512};

// In runs of up to kRowRun outputs. A run's inputs, r beyond each side with
// the end bytes repeated past the row's ends (which leaves the extreme as it
// is), are folded by doubling: after the steps 1, 2, .. P / 2, where P is the
// largest power of two not above k = 2r + 1, buf[j] is the extreme of P inputs
// from j on, and a window of k is that of the two overlapping runs of P at its
// two ends. log2(P) + 1 steps instead of 2r.
void matteMinMaxRow(const uint8_t* in, uint8_t* out, uint32_t width, int r, bool shrink) {
    const auto minMax = kMatteMinMaxKernels.chosen();
    constexpr uint32_t kRowRun = 1024;
    const uint32_t ur = uint32_t(r), k = 2 * ur + 1;
    uint32_t pow2 = 1;
    while (2 * pow2 <= k) pow2 *= 2;
    uint8_t buf[kRowRun + 2 * kMaxChoke];
    for (uint32_t c = 0; c < width; c += kRowRun) {
        const uint32_t n = std::min(kRowRun, width - c), len = n + 2 * ur;
        const uint32_t from = c >= ur ? c - ur : 0, to = std::min(width, c + n + ur);
        const uint32_t before = from + ur - c;  // repeated first bytes
        std::fill(buf, buf + before, in[0]);
        std::copy(in + from, in + to, buf + before);
        std::fill(buf + before + (to - from), buf + len, in[width - 1]);
        // In place: each step reads only bytes at or after the one it writes.
        for (uint32_t step = 1; step < pow2; step *= 2) minMax(buf, buf, buf + step, len - step, shrink);
        minMax(out + c, buf, buf + (k - pow2), n, shrink);
    }
}

namespace {

struct MatteState {
    AlphaStream stream;
    uint8_t table[256];
    int tableKey[3];  // black, white and gamma step that `table` was built for
};

void* create(const VideoInfoStruct& video) {
    auto* st = new (std::nothrow) MatteState;
    if (!st) return nullptr;
    // Choke, its softening box and three feather passes.
    if (!allocAlphaStream(st->stream, video.frameWidth, video.frameHeight, kMaxVerticalStages)) {
        delete st;
        return nullptr;
    }
    st->tableKey[0] = -1;
    return st;
}

void destroy(void* state) {
    auto* st = static_cast<MatteState*>(state);
    freeAlphaStream(st->stream);
    delete st;
}

// What the stages of one frame need.
struct MatteFrame {
    uint8_t* pixels;  // 4-byte pixels
    uint32_t width;
    uint32_t height;
    const uint8_t* table;
    int choke;  // radius, 0 for none
    bool shrink;
    bool invert;
    bool levels;  // false when the table is the identity
};

// One row's alpha out of the pixels, through the levels and the choke along the row.
void prepareRow(void* ctx, uint32_t y, uint8_t* row, uint8_t* spare) {
    const MatteFrame& m = *static_cast<const MatteFrame*>(ctx);
    const uint8_t* px = m.pixels + size_t(y) * m.width * 4;
    uint8_t* levelled = m.choke > 0 ? spare : row;
    kAlphaOutKernels.run({px, levelled, m.width});
    if (m.levels) kMatteLevelsKernels.run({levelled, m.width, m.table, false});
    if (m.choke > 0) matteMinMaxRow(levelled, row, m.width, m.choke, m.shrink);
}

void finishRows(void* ctx, uint32_t y0, uint32_t y1, const uint8_t* rows, const uint8_t* const*) {
    const MatteFrame& m = *static_cast<const MatteFrame*>(ctx);
    const uint8_t flip = m.invert ? 255 : 0;
    for (uint32_t y = y0; y < y1; ++y)
        kAlphaInKernels.run({rows + size_t(y - y0) * m.width, m.pixels + size_t(y) * m.width * 4, m.width, flip});
}

// alpha ^= flip in n 4-byte pixels.
void flipAlpha(uint8_t* px, size_t n, uint8_t flip) {
    if (flip == 0) return;
    for (size_t i = 0; i < n; ++i) px[4 * i + 3] ^= flip;
}

void process(void* state, const FrameArgs& f) {
    // A 3-byte frame has no alpha byte to finish: it stays as it is.
    if (f.bytesPerPixel != 4 || f.width == 0 || f.height == 0) return;
    auto* st = static_cast<MatteState*>(state);
    const MatteSettings s = matteSettings(f.params);
    if (st->tableKey[0] != s.black || st->tableKey[1] != s.white || st->tableKey[2] != s.gammaStep) {
        matteLevelsTable(s.black, s.white, s.gammaStep, st->table);
        st->tableKey[0] = s.black;
        st->tableKey[1] = s.white;
        st->tableKey[2] = s.gammaStep;
    }
    const int choke = std::abs(s.choke);
    // Down the columns: the choke's extreme, its softening box, the feather's
    // passes; along the rows the same boxes (the choke's extreme along a row
    // is in the prepared rows).
    AlphaStage stages[kMaxVerticalStages];
    int across[kMaxHorizontalPasses];
    int count = 0, acrossCount = 0;
    if (choke > 0) stages[count++] = {s.choke > 0 ? AlphaStageKind::Min : AlphaStageKind::Max, choke};
    if (choke > 0 && s.soft) across[acrossCount++] = choke;
    acrossCount += blurRadii(s.feather, across + acrossCount);
    for (int i = 0; i < acrossCount; ++i) stages[count++] = {AlphaStageKind::Box, across[i]};
    bool identity = true;
    for (int v = 0; v < 256; ++v) identity &= st->table[v] == v;
    MatteFrame m{f.inputs[0], f.width, f.height, st->table, choke, s.choke > 0, s.invert, !identity};
    if (count == 0) {
        // Levels and invert alone: one pass over the pixels, each alpha byte
        // through the table with the inversion folded in, or flipped by
        // whole vectors when the table is the identity.
        const uint8_t flip = s.invert ? 255 : 0;
        uint8_t table[256];
        for (int v = 0; v < 256; ++v) table[v] = st->table[v] ^ flip;
        parallelRows(f.width, f.height, [&](uint32_t y0, uint32_t y1) {
            uint8_t* px = m.pixels + size_t(y0) * f.width * 4;
            const size_t n = size_t(y1 - y0) * f.width;
            if (!m.levels) {
                flipAlpha(px, n, flip);
                return;
            }
            kMatteLevelsKernels.run({px, 4 * n, table, true});
        });
        return;
    }
    runAlphaStream(st->stream, stages, count, across, acrossCount,
                   {prepareRow, finishRows, &m, false, m.pixels, size_t(f.width) * 4});
}

}  // namespace

const EffectDesc kMatteFinishEffect = {1, VEK_RESULT_IMAGE_1, -1, create, destroy, process};

}  // namespace vek
