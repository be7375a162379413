// SPDX-License-Identifier: MIT
#include "despill.h"

#include <algorithm>
#include <new>

#include "effects/chroma/colour_histogram.h"
#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

namespace {

// One pixel loop per screen channel, pixel size and limit; U and V are the
// two other channels.
template <int S, uint32_t Bpp, DespillLimit Limit>
void despillLoop(const DespillJob& job) {
    // The two channels other than S: 1 and 2 for S = 0, 0 and 2 for S = 1, 0 and 1 for S = 2.
    constexpr int U = S == 0 ? 1 : 0, V = S == 2 ? 1 : 2;
    // The job's fields in locals: the byte stores below could otherwise alias them.
    const int amount = job.amount, lift = kDespillLumaWeight[S] * job.restore;
    const bool partialOnly = job.partialOnly;
    const size_t count = job.count;
    uint8_t* p = job.pixels;
    for (size_t i = 0; i < count; ++i, p += Bpp) {
        // Skipped pixels keep all their bytes. The test on Bpp comes first, as a 3-byte pixel has
        // no p[3] of its own.
        if (Bpp == 4 && partialOnly && p[3] == 255) continue;
        const int s = p[S], u = p[U], v = p[V];
        const int limit = Limit == DespillLimit::Average   ? (u + v) >> 1
                          : Limit == DespillLimit::Maximum ? std::max(u, v)
                                                           : std::min(u, v);
        // A screen channel at or below the limit gives 0, so the pixel stays as it is. With amount
        // at most 255, removed never exceeds the excess, and s - removed cannot fall below 0.
        const int removed = divRound255(std::max(0, s - limit) * amount);
        // lift is a fraction of 65536. For green 200 with others 100 and 60, the average limit is
        // 80; amount 255 removes 120, and restore 256 makes lift 183 * 256 = 46848, so d = 85 and
        // the pixel becomes 165, 185 and 145.
        const int d = (removed * lift) >> 16;
        p[S] = static_cast<uint8_t>(std::min(255, s - removed + d));
        // Unlike the screen channel, which lost at least d, the other two can pass 255 here and
        // would wrap without the clamp.
        p[U] = static_cast<uint8_t>(std::min(255, u + d));
        p[V] = static_cast<uint8_t>(std::min(255, v + d));
    }
}

template <int S, uint32_t Bpp>
void despillLimitLoop(const DespillJob& job) {
    switch (job.limit) {
        case DespillLimit::Average: despillLoop<S, Bpp, DespillLimit::Average>(job); break;
        case DespillLimit::Maximum: despillLoop<S, Bpp, DespillLimit::Maximum>(job); break;
        default: despillLoop<S, Bpp, DespillLimit::Minimum>(job); break;
    }
}

// Together with despillLimitLoop this turns the job's channel and limit into template arguments,
// so they are chosen once per job and not per pixel.
template <uint32_t Bpp>
void despillScalarBpp(const DespillJob& job) {
    switch (job.channel) {
        case 0: despillLimitLoop<0, Bpp>(job); break;
        case 1: despillLimitLoop<1, Bpp>(job); break;
        default: despillLimitLoop<2, Bpp>(job); break;
    }
}

void* despillCreate(const VideoInfoStruct&) { return new (std::nothrow) ChromaHistograms; }

void despillDestroy(void* state) { delete static_cast<ChromaHistograms*>(state); }

void despillProcess(void* state, const FrameArgs& f) {
    const DespillSettings s = despillSettings(f.params);
    // With amount 0 nothing is removed, and the lift is a share of what was removed, so the image
    // would come out unchanged.
    if (f.width == 0 || f.height == 0 || s.amount == 0) return;
    const uint32_t bpp = effectBpp(f.bytesPerPixel);
    if (bpp == 3 && s.partialOnly) return;  // 3-byte pixels are opaque
    uint8_t* image = f.inputs[0];
    int screen[3] = {s.screen[0], s.screen[1], s.screen[2]};
    if (s.screenAuto) {
        // The screen is what the key made transparent: the colours of the
        // pixels with alpha below 255, or of every pixel when there are none,
        // in every kDespillSampleRows-th row.
        ChromaHistograms& h = *static_cast<ChromaHistograms*>(state);
        // 3-byte pixels have no alpha to select by, so they go straight to the count of every
        // pixel.
        if (bpp != 4 || countColourRows(h, image, f.width, f.height, kDespillSampleRows, 4, true) == 0)
            countColourRows(h, image, f.width, f.height, kDespillSampleRows, bpp, false);
        // Each channel's peak is found on its own, so the three together may be a colour that no
        // pixel has.
        screen[0] = mostFrequent(h.histBlue);
        screen[1] = mostFrequent(h.histGreen);
        screen[2] = mostFrequent(h.histRed);
    }
    // The screen colour serves only to pick this channel. It has to be settled before the rows
    // run, because they overwrite the image that the histograms are counted from.
    const int channel = despillScreenChannel(screen);
    const auto kernel = kDespillKernels.chosen();
    const size_t rowBytes = size_t(f.width) * bpp;
    parallelRows(f.width, f.height, [&](uint32_t first, uint32_t end) {
        const DespillJob job{image + first * rowBytes, size_t(end - first) * f.width, bpp, channel,
                             s.limit, s.amount, s.restore, s.partialOnly};
        kernel(job);
    });
}

}  // namespace

DespillSettings despillSettings(const float* params) {
    DespillSettings s;
    s.screenAuto = params[kDespillScreenAuto] >= 0.5f;
    s.screen[0] = paramToInt(params[kDespillScreenBlue], 255.0f);
    s.screen[1] = paramToInt(params[kDespillScreenGreen], 255.0f);
    s.screen[2] = paramToInt(params[kDespillScreenRed], 255.0f);
    const float limit = params[kDespillLimit];
    // Tested from the upper bound down: 0.5 fails 2/3 but reaches 1/3, which gives Maximum.
    s.limit = limit >= kDespillLimitBounds[1]   ? DespillLimit::Minimum
              : limit >= kDespillLimitBounds[0] ? DespillLimit::Maximum
                                                : DespillLimit::Average;
    s.amount = paramToInt(params[kDespillAmount], 255.0f);
    s.restore = paramToInt(params[kDespillLumaRestore], 256.0f);
    s.partialOnly = params[kDespillScope] >= kDespillScopeBound;
    return s;
}

int despillScreenChannel(const int screen[3]) {
    // Starting at green and replacing only on a strictly larger value settles the ties: {90, 40,
    // 90} gives blue, and a grey or black screen gives green.
    int best = 1;
    if (screen[0] > screen[best]) best = 0;
    if (screen[2] > screen[best]) best = 2;
    return best;
}

void despillScalar(const DespillJob& job) {
    if (job.bpp == 4)
        despillScalarBpp<4>(job);
    else
        despillScalarBpp<3>(job);
}

const Kernels<void(const DespillJob&)> kDespillKernels = {despillScalar, despillSse2, despillAvx2, despillAvx512};

const EffectDesc kDespillEffect = {1, VEK_RESULT_IMAGE_1, -1, despillCreate, despillDestroy, despillProcess};

}  // namespace vek
