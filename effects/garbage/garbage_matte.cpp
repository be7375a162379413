// SPDX-License-Identifier: MIT
#include "garbage_matte.h"

#include <algorithm>
#include <cmath>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

namespace {

using GarbageForm = Kernels<void(const GarbageJob&)>::Form;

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
// is in one ring. Rows beyond the box grown by `soft` have none.
int ringSegments(const GarbageShape& s, int64_t y, int64_t width, Segment* out) {
    if (y < s.top - s.soft || y >= s.top + s.height + s.soft) return 0;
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

// The scalar form of a run, inlined where the rows are cut: a run of a few
// pixels costs less done in place than through a call of the vector form.
constexpr size_t kShortRun = 8;

// How many rows ahead the columns of the changed runs are fetched.
constexpr uint32_t kPrefetchRows = 2;

// Columns given limits per pixel at a time, on the stack.
constexpr int64_t kLimitColumns = 1024;

template <uint32_t Bpp>
inline void garbagePixels(uint8_t* p, size_t count, int lo, int hi) {
    for (size_t i = 0; i < count; ++i, p += Bpp) {
        if constexpr (Bpp == 4) {
            p[3] = static_cast<uint8_t>(std::max(std::min<int>(p[3], lo), hi));
        } else {
            const int m = std::max(lo, hi);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(divRound255(p[c] * m));
        }
    }
}

// A shape's segments on a row in pieces: a long segment is a piece of one
// coverage; a run of short ones side by side (the rings of a soft border,
// a pixel or two each) is one ramp piece, which gets a limit per pixel.
struct Piece {
    int64_t x0, x1;
    int first, end;  // a ramp's segments
    bool ramp;
    uint8_t value;   // a piece of one coverage
};

// The pieces of n segments; segments shorter than `shortRun` make ramps.
int toPieces(const Segment* seg, int n, size_t shortRun, Piece* out) {
    int count = 0;
    for (int j = 0; j < n; ++j) {
        const bool isShort = size_t(seg[j].x1 - seg[j].x0) < shortRun;
        if (isShort && count > 0 && out[count - 1].ramp && out[count - 1].x1 == seg[j].x0) {
            out[count - 1].x1 = seg[j].x1;
            out[count - 1].end = j + 1;
        } else {
            out[count++] = {seg[j].x0, seg[j].x1, j, j + 1, isShort, seg[j].value};
        }
    }
    return count;
}

// A shape's segments and pieces on the current row.
struct ShapeRow {
    GarbageMode mode;
    int segments, pieces;
    Segment segment[kMaxSegments];
    Piece piece[kMaxSegments];
};

// Words like the pixels (0x00FFFFFF with the alpha limit on top) for the
// limits per pixel.
inline uint32_t loWord(int v) { return uint32_t(v) << 24 | 0x00FFFFFFu; }

// Columns [c0, c1) of a row with limits per pixel: what the shapes of one
// coverage there give (keep, hole, opaque), and the ramps' segments. The
// Outside ramps raise what is kept, then the holes lower it (min(keep, 255 -
// hole) is the same taken in that order), and the Inside ramps raise the
// forced alpha.
void rampColumns(const ShapeRow* shapes, const uint32_t* ramps, uint32_t numRamps, int keep, int hole, int opaque,
                 uint8_t* row, int64_t c0, int64_t c1, void (*limits)(const GarbageLimitsJob&)) {
    alignas(64) uint32_t lo[kLimitColumns], hi[kLimitColumns];
    for (; c0 < c1; c0 += kLimitColumns) {
        const int64_t end = std::min(c1, c0 + kLimitColumns), n = end - c0;
        std::fill(lo, lo + n, loWord(keep));
        std::fill(hi, hi + n, uint32_t(opaque) << 24);
        for (GarbageMode mode : {GarbageMode::Outside, GarbageMode::Hole, GarbageMode::Inside}) {
            if (mode == GarbageMode::Hole && hole > 0)
                for (int64_t x = 0; x < n; ++x) lo[x] = std::min(lo[x], loWord(255 - hole));
            for (uint32_t r = 0; r < numRamps; ++r) {
                const ShapeRow& sr = shapes[ramps[r] & 0xFF];
                if (sr.mode != mode) continue;
                const Piece& pc = sr.piece[ramps[r] >> 8];
                for (int j = pc.first; j < pc.end; ++j) {
                    const Segment& seg = sr.segment[j];
                    const int64_t x0 = std::max(seg.x0, c0) - c0, x1 = std::min(seg.x1, end) - c0;
                    const int v = seg.value;
                    if (mode == GarbageMode::Outside)
                        for (int64_t x = x0; x < x1; ++x) lo[x] = std::max(lo[x], loWord(v));
                    else if (mode == GarbageMode::Hole)
                        for (int64_t x = x0; x < x1; ++x) lo[x] = std::min(lo[x], loWord(255 - v));
                    else
                        for (int64_t x = x0; x < x1; ++x) hi[x] = std::max(hi[x], uint32_t(v) << 24);
                }
            }
        }
        limits({row + c0 * 4, reinterpret_cast<const uint8_t*>(lo), reinterpret_cast<const uint8_t*>(hi), size_t(n) * 4});
    }
}

// One row through the shapes' pieces: the row is cut wherever a piece starts
// or ends; a run between cuts where no ramp lies gets the limits of the
// coverages there, one where ramps lie gets limits per pixel (4-byte pixels;
// 3-byte rows have no ramps, so every segment is a run of its own).
//
// The runs it changes are far apart (the rows' ends around a shape, the
// borders), which the processor's own prefetching does not follow from row to
// row; so the same columns of a row further down (`ahead`, null on the last
// rows) are fetched while this one is worked on.
template <uint32_t Bpp>
void sweepRow(const GarbageSettings& s, const ShapeRow* shapes, uint32_t numActive, uint8_t* row, const uint8_t* ahead,
              int64_t width, GarbageForm run, void (*limits)(const GarbageLimitsJob&)) {
    int next[kGarbageShapeCount] = {};
    uint32_t ramps[kGarbageShapeCount];
    const int base = s.anyOutside ? 0 : 255;
    int64_t x = 0;
    while (x < width) {
        int64_t cut = width;
        int keep = base, hole = 0, opaque = 0;
        uint32_t numRamps = 0;
        for (uint32_t k = 0; k < numActive; ++k) {
            const ShapeRow& sr = shapes[k];
            int j = next[k];
            while (j < sr.pieces && sr.piece[j].x1 <= x) ++j;
            next[k] = j;
            if (j == sr.pieces) continue;
            const Piece& pc = sr.piece[j];
            if (pc.x0 > x) {
                cut = std::min(cut, pc.x0);
                continue;
            }
            cut = std::min(cut, pc.x1);
            if (pc.ramp) {
                ramps[numRamps++] = uint32_t(j) << 8 | k;
                continue;
            }
            const int c = pc.value;
            switch (sr.mode) {
                case GarbageMode::Inside: opaque = std::max(opaque, c); break;
                case GarbageMode::Outside: keep = std::max(keep, c); break;
                case GarbageMode::Hole: hole = std::max(hole, c); break;
                case GarbageMode::Off: break;
            }
        }
        // A hole cuts into what the Outside shapes keep; Inside shapes win over both.
        const int lo = std::min(keep, 255 - hole), hi = opaque;
        if (numRamps > 0 || lo < 255 || hi > 0) {
            if (ahead)
                for (size_t b = size_t(x) * Bpp & ~size_t(63); b < size_t(cut) * Bpp; b += 64) __builtin_prefetch(ahead + b, 1);
            const size_t count = size_t(cut - x);
            if constexpr (Bpp == 4) {
                if (numRamps > 0) {
                    rampColumns(shapes, ramps, numRamps, keep, hole, opaque, row, x, cut, limits);
                    x = cut;
                    continue;
                }
            }
            if (count < kShortRun)
                garbagePixels<Bpp>(row + size_t(x) * Bpp, count, lo, hi);
            else
                run({row + size_t(x) * Bpp, count, Bpp, lo, hi});
        }
        x = cut;
    }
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
    // Below 2^15 on both axes every product fits 64 bits (frames up to 32767
    // pixels less the border); larger shapes take the 128-bit products.
    const bool small = a < (int64_t(1) << 15) && b < (int64_t(1) << 15);
    const uint64_t r64 = small ? uint64_t(a) * uint64_t(a) * (b2 - y2) : 0;
    const Product128 r = small ? Product128{0, 0} : multiply64(uint64_t(a) * uint64_t(a), b2 - y2);
    auto inside = [&](int64_t x) {
        return small ? uint64_t(x) * uint64_t(x) * b2 <= r64 : !(r < multiply64(uint64_t(x) * uint64_t(x), b2));
    };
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
                 SimdLevel level) {
    const GarbageForm run = kGarbageKernels.at(level);
    const auto limits = kGarbageLimitsKernels.at(level);
    ShapeRow shapes[kGarbageShapeCount];  // the shapes with segments on the row
    for (uint32_t y = first; y < end; ++y) {
        uint32_t numActive = 0;
        for (uint32_t i = 0; i < kGarbageShapeCount; ++i) {
            if (s.shapes[i].mode == GarbageMode::Off) continue;
            ShapeRow& sr = shapes[numActive];
            sr.segments = ringSegments(s.shapes[i], y, width, sr.segment);
            if (sr.segments == 0) continue;
            sr.mode = s.shapes[i].mode;
            sr.pieces = toPieces(sr.segment, sr.segments, bpp == 4 ? kShortRun : 0, sr.piece);
            ++numActive;
        }
        if (numActive == 0 && !s.anyOutside) continue;
        const size_t rowBytes = size_t(width) * bpp;
        uint8_t* row = frame + y * rowBytes;
        const uint8_t* ahead = y + kPrefetchRows < end ? row + kPrefetchRows * rowBytes : nullptr;
        if (bpp == 4)
            sweepRow<4>(s, shapes, numActive, row, ahead, width, run, limits);
        else
            sweepRow<3>(s, shapes, numActive, row, ahead, width, run, limits);
    }
}

void garbageScalar(const GarbageJob& job) {
    if (job.bpp == 4)
        garbagePixels<4>(job.pixels, job.count, job.lo, job.hi);
    else
        garbagePixels<3>(job.pixels, job.count, job.lo, job.hi);
}

void garbageLimitsScalar(const GarbageLimitsJob& job) {
    for (size_t i = 0; i < job.bytes; ++i) job.pixels[i] = std::max(std::min(job.pixels[i], job.lo[i]), job.hi[i]);
}

const Kernels<void(const GarbageJob&)> kGarbageKernels = {garbageScalar, garbageSse2, garbageAvx2, garbageAvx512};
const Kernels<void(const GarbageLimitsJob&)> kGarbageLimitsKernels = {garbageLimitsScalar, garbageLimitsSse2,
                                                                      garbageLimitsAvx2, garbageLimitsAvx512};

const EffectDesc kGarbageEffect = {1, VEK_RESULT_IMAGE_1, -1, nullptr, nullptr, garbageProcess};

}  // namespace vek
