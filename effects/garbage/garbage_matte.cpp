// SPDX-License-Identifier: MIT
#include "garbage_matte.h"

#include <algorithm>
#include <cmath>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

namespace {

// A part of a row with one coverage value.
struct Segment {
    int64_t x0, x1;
    uint8_t value;
};
constexpr int kMaxSegments = 2 * kGarbageMaxSoft + 1;

// The segments of row y that a shape covers, left to right, clipped to
// 0..width: the innermost grown shape that takes the row in at its coverage,
// and around it ring t (the shape grown by t less the shape grown by t - 1)
// at coverage[t] on either side. The grown shapes are nested, so every pixel
// is in one ring.
int ringSegments(const GarbageShape& s, int64_t y, int64_t width, Segment* out) {
    GarbageSpan spans[kGarbageMaxSoft + 1];
    int first = -1;
    for (int t = 0; t <= s.soft; ++t) {
        spans[t] = garbageSpan(s, y, t);
        if (first < 0 && spans[t].x0 < spans[t].x1) first = t;
    }
    if (first < 0) return 0;
    int n = 0;
    auto add = [&](int64_t x0, int64_t x1, uint8_t v) {
        x0 = std::max<int64_t>(x0, 0);
        x1 = std::min(x1, width);
        if (x0 < x1) out[n++] = {x0, x1, v};
    };
    for (int t = s.soft; t > first; --t) add(spans[t].x0, spans[t - 1].x0, s.coverage[t]);
    add(spans[first].x0, spans[first].x1, s.coverage[first]);
    for (int t = first + 1; t <= s.soft; ++t) add(spans[t - 1].x1, spans[t].x1, s.coverage[t]);
    return n;
}

// The scalar form of a run, inlined where the rows are cut: the rings of a
// soft border are runs of a pixel or two, which a call of the vector form
// would cost more than it saves.
constexpr size_t kShortRun = 8;

inline void garbagePixels(const GarbageJob& job) {
    uint8_t* p = job.pixels;
    for (size_t i = 0; i < job.count; ++i, p += job.bpp) {
        if (job.bpp == 4) {
            p[3] = static_cast<uint8_t>(std::max(std::min<int>(p[3], job.lo), job.hi));
        } else {
            const int m = std::max(job.lo, job.hi);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(divRound255(p[c] * m));
        }
    }
}

void garbageProcess(void*, const FrameArgs& f) {
    if (f.width == 0 || f.height == 0) return;
    const GarbageSettings s = garbageSettings(f.params, f.width, f.height);
    if (!s.anyOn) return;
    const uint32_t bpp = effectBpp(f.bytesPerPixel);
    const GarbageForm run = kGarbageKernels.chosen();
    uint8_t* image = f.inputs[0];
    parallelRows(f.width, f.height,
                 [&](uint32_t first, uint32_t end) { garbageRows(s, image, f.width, first, end, bpp, run); });
}

// The exact product of two 64-bit numbers, in two halves, on every target
// (32-bit ones have no 128-bit integers).
struct Product128 {
    uint64_t hi, lo;
    bool operator<(const Product128& o) const { return hi < o.hi || (hi == o.hi && lo < o.lo); }
};

Product128 multiply64(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
}

// Pixels of a frame dimension for a parameter: one single-precision product,
// truncated (paramToInt's conversion, in 64 bits for any frame size).
int64_t toPixels(float value, uint32_t size) { return static_cast<int64_t>(value * static_cast<float>(size)); }

}  // namespace

GarbageSettings garbageSettings(const float* params, uint32_t frameWidth, uint32_t frameHeight) {
    GarbageSettings g{};
    for (uint32_t i = 0; i < kGarbageShapeCount; ++i) {
        GarbageShape& s = g.shapes[i];
        const float mode = params[garbageParam(i, kGarbageMode)];
        int m = 0;
        while (m < 3 && mode >= kGarbageModeBounds[m]) ++m;
        s.mode = static_cast<GarbageMode>(m);
        s.ellipse = params[garbageParam(i, kGarbageEllipse)] >= 0.5f;
        s.width = toPixels(params[garbageParam(i, kGarbageWidth)], frameWidth);
        s.height = toPixels(params[garbageParam(i, kGarbageHeight)], frameHeight);
        s.left = toPixels(params[garbageParam(i, kGarbageX)], frameWidth) - s.width / 2;
        s.top = toPixels(params[garbageParam(i, kGarbageY)], frameHeight) - s.height / 2;
        s.soft = paramToInt(params[garbageParam(i, kGarbageSoft)], float(kGarbageMaxSoft));
        for (int t = 0; t <= s.soft; ++t) s.coverage[t] = static_cast<uint8_t>(255 * (s.soft + 1 - t) / (s.soft + 1));
        g.anyOn |= s.mode != GarbageMode::Off;
        g.anyOutside |= s.mode == GarbageMode::Outside;
    }
    return g;
}

GarbageSpan garbageSpan(const GarbageShape& s, int64_t y, int t) {
    if (!s.ellipse) {
        if (y < s.top - t || y >= s.top + s.height + t) return {0, 0};
        return {s.left - t, s.left + s.width + t};
    }
    // Doubled coordinates from the box's centre, so that centres between
    // pixels stay integers: the pixel (x, y) is inside when
    // X^2 B^2 <= A^2 (B^2 - Y^2), X = 2x + 1 - 2 left - width, Y likewise,
    // A and B the grown box's width and height. |X| <= A and |Y| <= B there,
    // so every square fits 64 bits and each side is an exact 128-bit product.
    const int64_t a = s.width + 2 * t, b = s.height + 2 * t;
    if (a <= 0 || b <= 0) return {0, 0};
    const int64_t yy = 2 * y + 1 - 2 * s.top - s.height;
    if (yy > b || yy < -b) return {0, 0};
    const uint64_t b2 = uint64_t(b) * uint64_t(b), y2 = uint64_t(yy < 0 ? -yy : yy) * uint64_t(yy < 0 ? -yy : yy);
    const Product128 r = multiply64(uint64_t(a) * uint64_t(a), b2 - y2);
    auto inside = [&](int64_t x) { return !(r < multiply64(uint64_t(x) * uint64_t(x), b2)); };
    // The largest X >= 0 inside: a floating estimate, A sqrt(1 - (Y / B)^2), corrected exactly.
    const double q = static_cast<double>(yy) / static_cast<double>(b);
    int64_t x = std::min(a, static_cast<int64_t>(static_cast<double>(a) * std::sqrt(std::max(0.0, 1.0 - q * q))));
    while (x > 0 && !inside(x)) --x;
    while (x < a && inside(x + 1)) ++x;
    // X + width is odd for every pixel.
    if (((x + s.width) & 1) == 0) --x;
    if (x < 0) return {0, 0};
    return {(-x - 1 + 2 * s.left + s.width) / 2, (x - 1 + 2 * s.left + s.width) / 2 + 1};
}

void garbageRows(const GarbageSettings& s, uint8_t* frame, uint32_t width, uint32_t first, uint32_t end, uint32_t bpp,
                 GarbageForm run) {
    Segment segments[kGarbageShapeCount][kMaxSegments];
    int counts[kGarbageShapeCount], next[kGarbageShapeCount];
    uint32_t active[kGarbageShapeCount];  // the shapes with segments on the row
    for (uint32_t y = first; y < end; ++y) {
        uint32_t numActive = 0;
        for (uint32_t i = 0; i < kGarbageShapeCount; ++i) {
            counts[i] = s.shapes[i].mode == GarbageMode::Off ? 0 : ringSegments(s.shapes[i], y, width, segments[i]);
            next[i] = 0;
            if (counts[i] > 0) active[numActive++] = i;
        }
        if (numActive == 0 && !s.anyOutside) continue;
        uint8_t* row = frame + size_t(y) * width * bpp;
        // Sweep the row from cut to cut: each shape's segments are in order.
        int64_t x = 0;
        while (x < width) {
            int64_t cut = width;
            int keep = s.anyOutside ? 0 : 255, hole = 0, opaque = 0;
            for (uint32_t k = 0; k < numActive; ++k) {
                const uint32_t i = active[k];
                while (next[i] < counts[i] && segments[i][next[i]].x1 <= x) ++next[i];
                if (next[i] == counts[i]) continue;
                const Segment& seg = segments[i][next[i]];
                if (seg.x0 > x) {
                    cut = std::min(cut, seg.x0);
                    continue;
                }
                cut = std::min(cut, seg.x1);
                const int c = seg.value;
                switch (s.shapes[i].mode) {
                    case GarbageMode::Inside: opaque = std::max(opaque, c); break;
                    case GarbageMode::Outside: keep = std::max(keep, c); break;
                    case GarbageMode::Hole: hole = std::max(hole, c); break;
                    case GarbageMode::Off: break;
                }
            }
            // A hole cuts into what the Outside shapes keep; Inside shapes win over both.
            const GarbageJob job{row + size_t(x) * bpp, size_t(cut - x), bpp, std::min(keep, 255 - hole), opaque};
            if (job.lo < 255 || job.hi > 0) {
                if (job.count < kShortRun)
                    garbagePixels(job);
                else
                    run(job);
            }
            x = cut;
        }
    }
}

void garbageScalar(const GarbageJob& job) { garbagePixels(job); }

const Kernels<void(const GarbageJob&)> kGarbageKernels = {garbageScalar, garbageSse2, garbageAvx2, garbageAvx512};

const EffectDesc kGarbageEffect = {1, VEK_RESULT_IMAGE_1, -1, nullptr, nullptr, garbageProcess};

}  // namespace vek
