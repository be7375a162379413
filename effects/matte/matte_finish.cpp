#include "matte_finish.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

void matteMinMaxScalar(uint8_t* o, const uint8_t* s, uint32_t n, bool shrink) {
    if (shrink)
        for (uint32_t x = 0; x < n; ++x) o[x] = std::min(o[x], s[x]);
    else
        for (uint32_t x = 0; x < n; ++x) o[x] = std::max(o[x], s[x]);
}

namespace {

void minMaxRun(uint8_t* o, const uint8_t* s, uint32_t n, bool shrink, SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2: matteMinMaxAvx2(o, s, n, shrink); break;
        case SimdLevel::Sse2: matteMinMaxSse2(o, s, n, shrink); break;
        default: matteMinMaxScalar(o, s, n, shrink); break;
    }
}

}  // namespace

void matteMinMaxRow(const uint8_t* in, uint8_t* out, uint32_t width, int r, bool shrink, SimdLevel level) {
    std::copy(in, in + width, out);
    for (uint32_t i = 1; i <= uint32_t(r) && i < width; ++i) {
        minMaxRun(out, in + i, width - i, shrink, level);
        minMaxRun(out + i, in, width - i, shrink, level);
    }
}

void matteMinMaxColumns(const uint8_t* in, uint8_t* out, size_t stride, uint32_t rows, uint32_t x0, uint32_t x1, int r,
                        bool shrink, SimdLevel level) {
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* o = out + y * stride + x0;
        std::copy(in + y * stride + x0, in + y * stride + x1, o);
        for (uint32_t i = 1; i <= uint32_t(r); ++i) {
            if (y + i < rows) minMaxRun(o, in + (y + i) * stride + x0, x1 - x0, shrink, level);
            if (y >= i) minMaxRun(o, in + (y - i) * stride + x0, x1 - x0, shrink, level);
        }
    }
}

namespace {

struct MatteState {
    AlphaPlanes planes;
    uint8_t table[256];
    int tableKey[3];  // black, white and gamma step that `table` was built for
};

void* create(const VideoInfoStruct& video) {
    auto* st = new (std::nothrow) MatteState;
    if (!st) return nullptr;
    if (!allocAlphaPlanes(st->planes, video.frameWidth, video.frameHeight)) {
        delete st;
        return nullptr;
    }
    st->tableKey[0] = -1;
    return st;
}

void destroy(void* state) {
    auto* st = static_cast<MatteState*>(state);
    freeAlphaPlanes(st->planes);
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
    SimdLevel simd;
};

void prepareRows(void* ctx, uint32_t y0, uint32_t y1, uint8_t* plane, uint8_t* spare) {
    const MatteFrame& m = *static_cast<const MatteFrame*>(ctx);
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* px = m.pixels + size_t(y) * m.width * 4;
        uint8_t* row = plane + size_t(y) * m.width;
        uint8_t* levelled = m.choke > 0 ? spare + size_t(y) * m.width : row;
        alphaFromPixels(px, levelled, m.width, m.simd);
        if (m.levels)
            for (uint32_t x = 0; x < m.width; ++x) levelled[x] = m.table[levelled[x]];
        if (m.choke > 0) matteMinMaxRow(levelled, row, m.width, m.choke, m.shrink, m.simd);
    }
}

void chokeColumns(void* ctx, uint32_t x0, uint32_t x1, const uint8_t* in, uint8_t* out) {
    const MatteFrame& m = *static_cast<const MatteFrame*>(ctx);
    matteMinMaxColumns(in, out, m.width, m.height, x0, x1, m.choke, m.shrink, m.simd);
}

void finishRows(void* ctx, uint32_t y0, uint32_t y1, const uint8_t* plane) {
    const MatteFrame& m = *static_cast<const MatteFrame*>(ctx);
    const uint8_t flip = m.invert ? 255 : 0;
    for (uint32_t y = y0; y < y1; ++y)
        alphaToPixels(plane + size_t(y) * m.width, m.pixels + size_t(y) * m.width * 4, m.width, flip, m.simd);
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
    int radii[4];
    int count = 0;
    if (choke > 0 && s.soft) radii[count++] = choke;
    count += blurRadii(s.feather, radii + count);
    bool identity = true;
    for (int v = 0; v < 256; ++v) identity &= st->table[v] == v;
    MatteFrame m{f.inputs[0], f.width, f.height, st->table, choke, s.choke > 0, s.invert, !identity, simdLevel()};
    if (choke == 0 && count == 0) {
        // Levels and invert alone: pixel by pixel, through a row of alpha bytes.
        const uint8_t flip = s.invert ? 255 : 0;
        parallelRows(f.width, f.height, [&](uint32_t y0, uint32_t y1) {
            uint8_t alpha[1024];
            uint8_t* px = m.pixels + size_t(y0) * f.width * 4;
            for (size_t left = size_t(y1 - y0) * f.width; left > 0;) {
                const size_t n = std::min<size_t>(left, sizeof alpha);
                alphaFromPixels(px, alpha, n, m.simd);
                if (m.levels)
                    for (size_t i = 0; i < n; ++i) alpha[i] = st->table[alpha[i]];
                alphaToPixels(alpha, px, n, flip, m.simd);
                px += 4 * n;
                left -= n;
            }
        });
        return;
    }
    alphaPlaneStages(st->planes, radii, count, m.simd, prepareRows, choke > 0 ? chokeColumns : nullptr, finishRows,
                     &m);
}

}  // namespace

const EffectDesc kMatteFinishEffect = {1, VEK_RESULT_IMAGE_1, -1, create, destroy, process};

}  // namespace vek
