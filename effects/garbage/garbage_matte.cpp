#include "garbage_matte.h"

#include <algorithm>
#include <cmath>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"
#include "garbage_matte_simd.h"

namespace vek {

namespace {

// Pixels per run of a row: the run's limits live on the stack.
constexpr uint32_t kRunPixels = 512;
constexpr uint32_t kColourBytes = 0x00FFFFFFu;

// A part of a row with one coverage value.
struct Segment {
    int64_t x0, x1;
    uint8_t value;
};
constexpr int kMaxSegments = 2 * (kGarbageMaxSoft + 1);

// The segments of row y that a shape covers: the shape itself at coverage[0],
// then ring t (the shape grown by t less the shape grown by t - 1) at
// coverage[t]. The grown shapes are nested, so every pixel is in one ring.
int ringSegments(const GarbageShape& s, int64_t y, Segment* out) {
    int n = 0;
    GarbageSpan prev{0, 0};
    for (int t = 0; t <= s.soft; ++t) {
        const GarbageSpan sp = garbageSpan(s, y, t);
        if (sp.x0 >= sp.x1) continue;
        const uint8_t v = s.coverage[t];
        if (prev.x0 >= prev.x1) {
            out[n++] = {sp.x0, sp.x1, v};
        } else {
            if (sp.x0 < prev.x0) out[n++] = {sp.x0, prev.x0, v};
            if (prev.x1 < sp.x1) out[n++] = {prev.x1, sp.x1, v};
        }
        prev = sp;
    }
    return n;
}

enum class Paint { MaxLo, MinLo, MaxHi };

// Paints the segments onto the run [runX, runX + count) of the limits.
bool paint(const Segment* seg, int n, int64_t runX, uint32_t count, uint32_t* lo, uint32_t* hi, Paint op) {
    bool touched = false;
    for (int i = 0; i < n; ++i) {
        const int64_t a = std::max(seg[i].x0, runX), b = std::min(seg[i].x1, runX + int64_t(count));
        if (a >= b) continue;
        touched = true;
        const uint32_t v = uint32_t(seg[i].value) << 24;
        uint32_t* p = (op == Paint::MaxHi ? hi : lo) + (a - runX);
        const int64_t len = b - a;
        switch (op) {
            case Paint::MaxLo:
                for (int64_t k = 0; k < len; ++k) p[k] = std::max(p[k], v | kColourBytes);
                break;
            case Paint::MinLo:
                for (int64_t k = 0; k < len; ++k) p[k] = std::min(p[k], ((255u << 24) - v) | kColourBytes);
                break;
            case Paint::MaxHi:
                for (int64_t k = 0; k < len; ++k) p[k] = std::max(p[k], v);
                break;
        }
    }
    return touched;
}

void garbageProcess(void*, const FrameArgs& f) {
    if (f.width == 0 || f.height == 0) return;
    const GarbageSettings s = garbageSettings(f.params, f.width, f.height);
    if (!s.anyOn) return;
    const uint32_t bpp = effectBpp(f.bytesPerPixel);
    const SimdLevel level = simdLevel();
    uint8_t* image = f.inputs[0];
    parallelRows(f.width, f.height,
                 [&](uint32_t first, uint32_t end) { garbageRows(s, image, f.width, first, end, bpp, level); });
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
    // X^2 B^2 + Y^2 A^2 <= A^2 B^2, X = 2x + 1 - 2 left - width, Y likewise,
    // A and B the grown box's width and height.
    using Wide = __int128;
    const int64_t a = s.width + 2 * t, b = s.height + 2 * t;
    if (a <= 0 || b <= 0) return {0, 0};
    const int64_t yy = 2 * y + 1 - 2 * s.top - s.height;
    const Wide b2 = Wide(b) * b, y2 = Wide(yy) * yy;
    if (y2 > b2) return {0, 0};
    const Wide r = Wide(a) * a * (b2 - y2);
    // The largest X >= 0 with X^2 B^2 <= r: a floating estimate, corrected exactly.
    int64_t x = static_cast<int64_t>(std::sqrt(static_cast<double>(r)) / static_cast<double>(b));
    while (x > 0 && Wide(x) * x * b2 > r) --x;
    while (Wide(x + 1) * (x + 1) * b2 <= r) ++x;
    // X + width is odd for every pixel.
    if (((x + s.width) & 1) == 0) --x;
    if (x < 0) return {0, 0};
    return {(-x - 1 + 2 * s.left + s.width) / 2, (x - 1 + 2 * s.left + s.width) / 2 + 1};
}

void garbageRows(const GarbageSettings& s, uint8_t* frame, uint32_t width, uint32_t first, uint32_t end, uint32_t bpp,
                 SimdLevel level) {
    Segment segments[kGarbageShapeCount][kMaxSegments];
    int counts[kGarbageShapeCount];
    uint32_t lo[kRunPixels], hi[kRunPixels];
    static constexpr Paint kPaintOf[4] = {Paint::MaxHi, Paint::MaxHi, Paint::MaxLo, Paint::MinLo};
    // Outside shapes first, then holes, then inside shapes: a hole cuts into
    // what the Outside shapes keep, and Inside shapes win over both.
    static constexpr GarbageMode kOrder[3] = {GarbageMode::Outside, GarbageMode::Hole, GarbageMode::Inside};
    for (uint32_t y = first; y < end; ++y) {
        bool anySegment = false;
        for (uint32_t i = 0; i < kGarbageShapeCount; ++i) {
            counts[i] = s.shapes[i].mode == GarbageMode::Off ? 0 : ringSegments(s.shapes[i], y, segments[i]);
            anySegment |= counts[i] > 0;
        }
        if (!anySegment && !s.anyOutside) continue;
        uint8_t* row = frame + size_t(y) * width * bpp;
        for (uint32_t x0 = 0; x0 < width; x0 += kRunPixels) {
            const uint32_t n = std::min(kRunPixels, width - x0);
            std::fill(lo, lo + n, s.anyOutside ? kColourBytes : 0xFFFFFFFFu);
            std::fill(hi, hi + n, 0u);
            bool touched = false;
            for (GarbageMode mode : kOrder)
                for (uint32_t i = 0; i < kGarbageShapeCount; ++i)
                    if (s.shapes[i].mode == mode)
                        touched |= paint(segments[i], counts[i], x0, n, lo, hi, kPaintOf[int(mode)]);
            if (!touched && !s.anyOutside) continue;
            garbageRun({row + size_t(x0) * bpp, lo, hi, n, bpp}, level);
        }
    }
}

void garbageScalar(const GarbageJob& job) {
    uint8_t* p = job.pixels;
    if (job.bpp == 4) {
        for (size_t i = 0; i < job.count; ++i, p += 4) {
            const int a = std::max(std::min<int>(p[3], job.lo[i] >> 24), int(job.hi[i] >> 24));
            p[3] = static_cast<uint8_t>(a);
        }
        return;
    }
    for (size_t i = 0; i < job.count; ++i, p += 3) {
        const int m = std::max(job.lo[i] >> 24, job.hi[i] >> 24);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(divRound255(p[c] * m));
    }
}

void garbageSse2(const GarbageJob& job) { garbageVector<V128>(job); }

void garbageRun(const GarbageJob& job, SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2: garbageAvx2(job); break;
        case SimdLevel::Sse2: garbageSse2(job); break;
        default: garbageScalar(job); break;
    }
}

const EffectDesc kGarbageEffect = {1, VEK_RESULT_IMAGE_1, -1, nullptr, nullptr, garbageProcess};

}  // namespace vek
