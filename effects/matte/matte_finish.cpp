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

void matteMinMaxRow(const uint8_t* in, uint8_t* out, uint32_t width, int r, bool shrink) {
    std::copy(in, in + width, out);
    for (uint32_t i = 1; i <= uint32_t(r) && i < width; ++i) {
        const uint32_t n = width - i;
        if (shrink) {
            for (uint32_t x = 0; x < n; ++x) out[x] = std::min(out[x], in[x + i]);
            for (uint32_t x = 0; x < n; ++x) out[x + i] = std::min(out[x + i], in[x]);
        } else {
            for (uint32_t x = 0; x < n; ++x) out[x] = std::max(out[x], in[x + i]);
            for (uint32_t x = 0; x < n; ++x) out[x + i] = std::max(out[x + i], in[x]);
        }
    }
}

void matteMinMaxColumns(const uint8_t* in, uint8_t* out, size_t stride, uint32_t rows, uint32_t x0, uint32_t x1, int r,
                        bool shrink) {
    const uint32_t w = x1 - x0;
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* o = out + y * stride + x0;
        std::copy(in + y * stride + x0, in + y * stride + x1, o);
        for (uint32_t i = 1; i <= uint32_t(r); ++i) {
            for (const uint32_t ny : {y + i, y - i}) {
                if (ny >= rows) continue;  // beyond either end (y - i wraps)
                const uint8_t* s = in + ny * stride + x0;
                if (shrink)
                    for (uint32_t x = 0; x < w; ++x) o[x] = std::min(o[x], s[x]);
                else
                    for (uint32_t x = 0; x < w; ++x) o[x] = std::max(o[x], s[x]);
            }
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
};

void prepareRows(void* ctx, uint32_t y0, uint32_t y1, uint8_t* plane, uint8_t* spare) {
    const MatteFrame& m = *static_cast<const MatteFrame*>(ctx);
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* px = m.pixels + size_t(y) * m.width * 4;
        uint8_t* row = plane + size_t(y) * m.width;
        uint8_t* levelled = m.choke > 0 ? spare + size_t(y) * m.width : row;
        for (uint32_t x = 0; x < m.width; ++x) levelled[x] = m.table[px[4 * x + 3]];
        if (m.choke > 0) matteMinMaxRow(levelled, row, m.width, m.choke, m.shrink);
    }
}

void chokeColumns(void* ctx, uint32_t x0, uint32_t x1, const uint8_t* in, uint8_t* out) {
    const MatteFrame& m = *static_cast<const MatteFrame*>(ctx);
    matteMinMaxColumns(in, out, m.width, m.height, x0, x1, m.choke, m.shrink);
}

void finishRows(void* ctx, uint32_t y0, uint32_t y1, const uint8_t* plane) {
    const MatteFrame& m = *static_cast<const MatteFrame*>(ctx);
    const uint8_t flip = m.invert ? 255 : 0;
    for (uint32_t y = y0; y < y1; ++y) {
        uint8_t* px = m.pixels + size_t(y) * m.width * 4;
        const uint8_t* row = plane + size_t(y) * m.width;
        for (uint32_t x = 0; x < m.width; ++x) px[4 * x + 3] = row[x] ^ flip;
    }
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
    MatteFrame m{f.inputs[0], f.width, f.height, st->table, choke, s.choke > 0, s.invert};
    if (choke == 0 && count == 0) {
        // Levels and invert alone: pixel by pixel.
        const uint8_t flip = s.invert ? 255 : 0;
        parallelRows(f.width, f.height, [&](uint32_t y0, uint32_t y1) {
            uint8_t* px = m.pixels + size_t(y0) * f.width * 4;
            const size_t n = size_t(y1 - y0) * f.width;
            for (size_t i = 0; i < n; ++i) px[4 * i + 3] = st->table[px[4 * i + 3]] ^ flip;
        });
        return;
    }
    alphaPlaneStages(st->planes, radii, count, simdLevel(), prepareRows, choke > 0 ? chokeColumns : nullptr, finishRows,
                     &m);
}

}  // namespace

const EffectDesc kMatteFinishEffect = {1, VEK_RESULT_IMAGE_1, -1, create, destroy, process};

}  // namespace vek
