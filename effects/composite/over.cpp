// SPDX-License-Identifier: MIT
#include "over.h"

#include <new>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

OverSettings overSettings(const float* params) {
    OverSettings s;
    uint32_t mode = 0;
    while (mode < 3 && params[kOverAlphaMode] >= kOverAlphaBounds[mode]) ++mode;
    s.alpha = static_cast<OverAlpha>(mode);
    s.wrapWidth = paramToInt(params[kOverWrapWidth], float(kMaxBlurRadius));
    s.wrapAmount = paramToInt(params[kOverWrapAmount], 255.0f);
    s.colour[0] = static_cast<uint8_t>(paramToInt(params[kOverBackBlue], 255.0f));
    s.colour[1] = static_cast<uint8_t>(paramToInt(params[kOverBackGreen], 255.0f));
    s.colour[2] = static_cast<uint8_t>(paramToInt(params[kOverBackRed], 255.0f));
    return s;
}

namespace {

// Separate loops for every alpha combine and for wrap or none, so that no
// choice is tested per pixel. BgStep is 4, or 0 for the colour.
template <OverAlpha Mode, bool Wrap, uint32_t BgStep>
void overLoop(uint8_t* fg, const uint8_t* bg, const uint8_t* band, uint32_t width, uint32_t amount) {
    for (uint32_t x = 0; x < width; ++x, fg += 4, bg += BgStep) {
        const uint32_t a = fg[3];
        const uint32_t ba = BgStep ? bg[3] : 255;
        uint32_t k = 0;
        if (Wrap) k = divRound255(divRound255((255 - band[x]) * a) * amount);
        for (int ch = 0; ch < 3; ++ch) {
            uint32_t c = fg[ch];
            const uint32_t b = bg[ch];
            if (Wrap) c = divRound255(c * (255 - k) + b * k);
            fg[ch] = static_cast<uint8_t>(divRound255(int(c * a + b * (255 - a))));
        }
        uint32_t out;
        switch (Mode) {
            case OverAlpha::Background: out = ba; break;
            case OverAlpha::Foreground: out = a; break;
            case OverAlpha::Multiply: out = divRound255(a * ba); break;
            default: out = a + divRound255(ba * (255 - a)); break;
        }
        fg[3] = static_cast<uint8_t>(out);
    }
}

template <OverAlpha Mode>
void overRowMode(uint8_t* fg, const uint8_t* bg, const uint8_t* band, uint32_t width, const OverSettings& s) {
    const uint32_t amount = uint32_t(s.wrapAmount);
    if (bg)
        band ? overLoop<Mode, true, 4>(fg, bg, band, width, amount) : overLoop<Mode, false, 4>(fg, bg, band, width, amount);
    else
        band ? overLoop<Mode, true, 0>(fg, s.colour, band, width, amount)
             : overLoop<Mode, false, 0>(fg, s.colour, band, width, amount);
}

struct OverState {
    AlphaStream stream;
};

void* create(const VideoInfoStruct& video) {
    auto* st = new (std::nothrow) OverState;
    if (!st) return nullptr;
    // The wrap's three passes down the columns.
    if (!allocAlphaStream(st->stream, video.frameWidth, video.frameHeight, 3)) {
        delete st;
        return nullptr;
    }
    return st;
}

void destroy(void* state) {
    auto* st = static_cast<OverState*>(state);
    freeAlphaStream(st->stream);
    delete st;
}

struct OverFrame {
    uint8_t* fg;
    const uint8_t* bg;  // null: over the colour
    uint32_t width;
    const OverSettings* settings;
};

void alphaRow(void* ctx, uint32_t y, uint8_t* row, uint8_t*) {
    const OverFrame& o = *static_cast<const OverFrame*>(ctx);
    kAlphaOutKernels.run({o.fg + size_t(y) * o.width * 4, row, o.width});
}

// band: the blurred alpha of rows y0..y1 - 1, or null for no wrap; alpha:
// their own alpha bytes, or null.
void compositeRows(void* ctx, uint32_t y0, uint32_t y1, const uint8_t* band, const uint8_t* const* alpha) {
    const OverFrame& o = *static_cast<const OverFrame*>(ctx);
    const auto overRow = kOverRowKernels.chosen();
    for (uint32_t y = y0; y < y1; ++y) {
        const size_t offset = size_t(y) * o.width * 4;
        const uint8_t* blurred = band ? band + size_t(y - y0) * o.width : nullptr;
        overRow({o.fg + offset, o.bg ? o.bg + offset : nullptr, blurred, o.width, o.settings,
                 alpha ? alpha[y - y0] : nullptr});
    }
}

void process(void* state, const FrameArgs& f) {
    // A 3-byte image 1 is opaque and covers image 2 entirely: it stays as it is.
    if (f.bytesPerPixel != 4 || f.width == 0 || f.height == 0) return;
    auto* st = static_cast<OverState*>(state);
    const OverSettings s = overSettings(f.params);
    OverFrame o{f.inputs[0], f.numInputs >= 2 ? f.inputs[1] : nullptr, f.width, &s};
    int radii[3];
    const int count = s.wrapAmount > 0 ? blurRadii(s.wrapWidth, radii) : 0;
    if (count == 0) {
        parallelRows(f.width, f.height, [&](uint32_t y0, uint32_t y1) { compositeRows(&o, y0, y1, nullptr, nullptr); });
        return;
    }
    AlphaStage stages[3];
    for (int i = 0; i < count; ++i) stages[i] = {AlphaStageKind::Box, radii[i]};
    // Image 1's alpha bytes are kept for the wrap; both frames are asked for
    // ahead of the rows that read them.
    const size_t rowBytes = size_t(f.width) * 4;
    runAlphaStream(st->stream, stages, count, radii, count,
                   {alphaRow, compositeRows, &o, true, o.fg, rowBytes, o.bg, rowBytes});
}

}  // namespace

void overRowScalar(const OverRowJob& job) {
    const OverRowJob j = job;  // stores through its byte pointers cannot change a local copy
    const OverSettings& s = *j.settings;
    switch (s.alpha) {
        case OverAlpha::Background: overRowMode<OverAlpha::Background>(j.fg, j.bg, j.band, j.width, s); break;
        case OverAlpha::Foreground: overRowMode<OverAlpha::Foreground>(j.fg, j.bg, j.band, j.width, s); break;
        case OverAlpha::Multiply: overRowMode<OverAlpha::Multiply>(j.fg, j.bg, j.band, j.width, s); break;
        default: overRowMode<OverAlpha::Over>(j.fg, j.bg, j.band, j.width, s); break;
    }
}

const Kernels<void(const OverRowJob&)> kOverRowKernels = {overRowScalar, overRowSse2, overRowAvx2, overRowAvx512, overRowNeon};

const EffectDesc kOverEffect = {2, VEK_RESULT_IMAGE_1, -1, create, destroy, process};

}  // namespace vek
