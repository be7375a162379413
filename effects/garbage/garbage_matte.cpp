// SPDX-License-Identifier: MIT
#include "garbage_matte.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

namespace {

using GarbageForm = Kernels<void(const GarbageJob&)>::Form;
using RampForm = Kernels<void(const GarbageRampJob&)>::Form;

// The scalar form of a run, inlined where the rows are cut: a run of a few
// pixels costs less done in place than through a call of the vector form.
constexpr size_t kShortRun = 8;

// How many rows ahead the columns of the changed runs are fetched.
constexpr uint32_t kPrefetchRows = 2;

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

// Columns [x0, x1) that borders cover, pixel by pixel: each border's ring at
// the pixel adds its coverage to what the shapes of one coverage give.
template <uint32_t Bpp>
void rampPixels(uint8_t* row, int64_t x0, int64_t x1, int keep, int hole, int opaque, const GarbageRamp* ramps,
                uint32_t count) {
    int ring[kGarbageShapeCount] = {};
    for (int64_t x = x0; x < x1; ++x) {
        int k = keep, h = hole, o = opaque;
        for (uint32_t j = 0; j < count; ++j) {
            const GarbageRamp& r = ramps[j];
            while (r.edge[ring[j] + 1] <= x) ++ring[j];
            const int v = r.value[ring[j]];
            switch (r.mode) {
                case GarbageMode::Inside: o = std::max(o, v); break;
                case GarbageMode::Outside: k = std::max(k, v); break;
                case GarbageMode::Hole: h = std::max(h, v); break;
                case GarbageMode::Off: break;
            }
        }
        garbagePixels<Bpp>(row + size_t(x) * Bpp, 1, std::min(k, 255 - h), o);
    }
}

// A shape on the current row, from its record: the columns [p0, p3) its
// largest grown shape takes in, the inner part [p1, p2) at one coverage, and
// the borders on either side of it.
struct ShapeRow {
    GarbageMode mode;
    uint8_t value;
    int64_t p0, p1, p2, p3;
    GarbageRamp left, right;
};

// The shape's part of a row from its record; false when it covers none of it.
bool shapeRow(const GarbageShape& s, const int32_t* record, ShapeRow& out) {
    const int first = record[0];
    if (first < 0) return false;
    const int32_t* edge = record + 1;
    const int soft = s.soft, rings = soft - first;
    out.p0 = edge[0];
    out.p3 = edge[2 * soft + 1];
    if (out.p0 >= out.p3) return false;
    out.mode = s.mode;
    out.value = s.coverage[first];
    out.p1 = edge[rings];
    out.p2 = edge[soft + 1 + first];
    const auto* cover = reinterpret_cast<const uint8_t*>(record + kGarbageRecordCover);
    out.left = {edge, s.inward, rings, s.mode, out.p1 - out.p0 <= kGarbageCoverBytes ? cover : nullptr};
    out.right = {edge + soft + 1 + first, s.coverage + first + 1, rings, s.mode,
                 out.p3 - out.p2 <= kGarbageCoverBytes ? cover + kGarbageCoverBytes : nullptr};
    return true;
}

// One row through the shapes: the row is cut wherever a shape's part starts
// or ends; a run between cuts that no border covers gets the limits of the
// coverages there, one that borders cover gets limits per pixel.
//
// The runs it changes are far apart (the rows' ends around a shape, the
// borders), which the processor's own prefetching does not follow from row to
// row; so the same columns of a row further down (`ahead`, null on the last
// rows) are fetched while this one is worked on.
template <uint32_t Bpp>
void sweepRow(bool anyOutside, const ShapeRow* shapes, uint32_t numActive, uint8_t* row, const uint8_t* ahead,
              int64_t width, GarbageForm run, RampForm ramp) {
    int64_t cuts[4 * kGarbageShapeCount + 1];
    int numCuts = 0;
    auto addCut = [&](int64_t c) {
        int i = numCuts++;
        for (; i > 0 && cuts[i - 1] > c; --i) cuts[i] = cuts[i - 1];
        cuts[i] = c;
    };
    for (uint32_t k = 0; k < numActive; ++k)
        for (int64_t c : {shapes[k].p0, shapes[k].p1, shapes[k].p2, shapes[k].p3}) addCut(c);
    addCut(width);
    const int base = anyOutside ? 0 : 255;
    int64_t x = 0;
    for (int c = 0; c < numCuts; ++c) {
        const int64_t cut = cuts[c];
        if (cut <= x) continue;
        int keep = base, hole = 0, opaque = 0;
        GarbageRamp ramps[kGarbageShapeCount];
        uint32_t numRamps = 0;
        for (uint32_t k = 0; k < numActive; ++k) {
            const ShapeRow& sr = shapes[k];
            if (x < sr.p0 || x >= sr.p3) continue;
            if (x < sr.p1) {
                ramps[numRamps++] = sr.left;
            } else if (x >= sr.p2) {
                ramps[numRamps++] = sr.right;
            } else {
                switch (sr.mode) {
                    case GarbageMode::Inside: opaque = std::max<int>(opaque, sr.value); break;
                    case GarbageMode::Outside: keep = std::max<int>(keep, sr.value); break;
                    case GarbageMode::Hole: hole = std::max<int>(hole, sr.value); break;
                    case GarbageMode::Off: break;
                }
            }
        }
        // A hole cuts into what the Outside shapes keep; Inside shapes win over both.
        const int lo = std::min(keep, 255 - hole), hi = opaque;
        if (numRamps > 0 || lo < 255 || hi > 0) {
            if (ahead)
                for (size_t b = size_t(x) * Bpp & ~size_t(63); b < size_t(cut) * Bpp; b += 64) __builtin_prefetch(ahead + b, 1);
            const size_t count = size_t(cut - x);
            if (numRamps > 0) {
                if constexpr (Bpp == 4)
                    ramp({row, x, cut, keep, hole, opaque, ramps, numRamps});
                else
                    rampPixels<3>(row, x, cut, keep, hole, opaque, ramps, numRamps);
            } else if (count < kShortRun) {
                garbagePixels<Bpp>(row + size_t(x) * Bpp, count, lo, hi);
            } else {
                run({row + size_t(x) * Bpp, count, Bpp, lo, hi});
            }
        }
        x = cut;
    }
}

// The garbage matte's state: the table of the shapes' rows, or none (its
// records null) when the frame is too tall for one or it could not be had.
void* garbageCreate(const VideoInfoStruct& video) {
    auto* table = static_cast<GarbageTable*>(std::calloc(1, sizeof(GarbageTable)));
    if (!table) return nullptr;
    const uint64_t bytes = uint64_t(kGarbageShapeCount) * video.frameHeight * kGarbageRecordWords * sizeof(int32_t);
    if (bytes > 0 && bytes <= kGarbageTableMaxBytes && video.frameWidth <= uint32_t(INT32_MAX)) {
        // A vector past the last record, which a border's coverage may be read into.
        table->records = static_cast<int32_t*>(std::malloc(size_t(bytes) + 64));
        table->width = video.frameWidth;
        table->height = video.frameHeight;
    }
    return table;
}

void garbageDestroy(void* state) {
    auto* table = static_cast<GarbageTable*>(state);
    std::free(table->records);
    std::free(table);
}

void garbageProcess(void* state, const FrameArgs& f) {
    if (f.width == 0 || f.height == 0) return;
    const GarbageSettings s = garbageSettings(f.params, f.width, f.height);
    if (!s.anyOn) return;
    const uint32_t bpp = effectBpp(f.bytesPerPixel);
    const SimdLevel level = simdLevel();
    auto* kept = static_cast<GarbageTable*>(state);
    GarbageTable* table = kept->records && kept->width == f.width && kept->height == f.height ? kept : nullptr;
    if (table) garbageTablePrepare(*table, s);
    uint8_t* image = f.inputs[0];
    parallelRows(f.width, f.height,
                 [&](uint32_t first, uint32_t end) { garbageRows(s, table, image, f.width, first, end, bpp, level); });
    if (table) garbageTableMade(*table, s);
}

bool sameGeometry(const GarbageShape& a, const GarbageShape& b) {
    return a.ellipse == b.ellipse && a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
           a.soft == b.soft;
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
        for (int i = 0; i <= s.soft; ++i) s.inward[i] = s.coverage[s.soft - i];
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

void garbageShapeRow(const GarbageShape& s, int64_t y, int64_t width, int32_t* record) {
    record[0] = -1;
    if (y < s.top - s.soft || y >= s.top + s.height + s.soft) return;
    // The grown shapes are nested: from the first that takes the row in, every larger one does.
    for (int t = 0; t <= s.soft; ++t) {
        const GarbageSpan sp = garbageSpan(s, y, t);
        if (sp.x0 >= sp.x1) continue;
        if (record[0] < 0) record[0] = t;
        record[1 + s.soft - t] = int32_t(std::clamp<int64_t>(sp.x0, 0, width));
        record[2 + s.soft + t] = int32_t(std::clamp<int64_t>(sp.x1, 0, width));
    }
    if (record[0] < 0) return;
    // The narrow borders' coverage, column by column.
    const int first = record[0], rings = s.soft - first;
    auto* cover = reinterpret_cast<uint8_t*>(record + kGarbageRecordCover);
    auto paint = [&](const int32_t* edge, const uint8_t* value, uint8_t* out) {
        if (edge[rings] - edge[0] > kGarbageCoverBytes) return;
        for (int i = 0; i < rings; ++i)
            for (int32_t x = edge[i]; x < edge[i + 1]; ++x) out[x - edge[0]] = value[i];
    };
    paint(record + 1, s.inward, cover);
    paint(record + 2 + s.soft + first, s.coverage + first + 1, cover + kGarbageCoverBytes);
}

void garbageTablePrepare(GarbageTable& table, const GarbageSettings& s) {
    table.stale = 0;
    for (uint32_t i = 0; i < kGarbageShapeCount; ++i)
        if (s.shapes[i].mode != GarbageMode::Off && !(table.made[i] && sameGeometry(table.madeFor[i], s.shapes[i])))
            table.stale |= 1u << i;
}

void garbageTableMade(GarbageTable& table, const GarbageSettings& s) {
    for (uint32_t i = 0; i < kGarbageShapeCount; ++i)
        if (table.stale >> i & 1) {
            table.made[i] = true;
            table.madeFor[i] = s.shapes[i];
        }
    table.stale = 0;
}

void garbageRows(const GarbageSettings& s, GarbageTable* table, uint8_t* frame, uint32_t width, uint32_t first,
                 uint32_t end, uint32_t bpp, SimdLevel level) {
    const GarbageForm run = kGarbageKernels.at(level);
    const RampForm ramp = kGarbageRampKernels.at(level);
    // The shapes' records of the row without a table, and a vector past them.
    int32_t own[kGarbageShapeCount * kGarbageRecordWords + 16];
    ShapeRow shapes[kGarbageShapeCount];  // the shapes that cover some of the row
    for (uint32_t y = first; y < end; ++y) {
        // The records of a row further down, which the processor's own
        // prefetching does not fetch in time beside the frame's rows.
        if (table && y + kPrefetchRows < end) {
            const auto* ahead = reinterpret_cast<const char*>(table->record(0, y + kPrefetchRows));
            for (size_t b = 0; b < kGarbageShapeCount * kGarbageRecordWords * sizeof(int32_t); b += 64)
                __builtin_prefetch(ahead + b);
        }
        uint32_t numActive = 0;
        for (uint32_t i = 0; i < kGarbageShapeCount; ++i) {
            const GarbageShape& shape = s.shapes[i];
            if (shape.mode == GarbageMode::Off) continue;
            int32_t* record = table ? table->record(i, y) : own + i * kGarbageRecordWords;
            if (!table || table->stale >> i & 1) garbageShapeRow(shape, y, width, record);
            if (shapeRow(shape, record, shapes[numActive])) ++numActive;
        }
        if (numActive == 0 && !s.anyOutside) continue;
        const size_t rowBytes = size_t(width) * bpp;
        uint8_t* row = frame + y * rowBytes;
        const uint8_t* ahead = y + kPrefetchRows < end ? row + kPrefetchRows * rowBytes : nullptr;
        if (bpp == 4)
            sweepRow<4>(s.anyOutside, shapes, numActive, row, ahead, width, run, ramp);
        else
            sweepRow<3>(s.anyOutside, shapes, numActive, row, ahead, width, run, ramp);
    }
}

void garbageScalar(const GarbageJob& job) {
    if (job.bpp == 4)
        garbagePixels<4>(job.pixels, job.count, job.lo, job.hi);
    else
        garbagePixels<3>(job.pixels, job.count, job.lo, job.hi);
}

void garbageRampScalar(const GarbageRampJob& job) {
    rampPixels<4>(job.row, job.x0, job.x1, job.keep, job.hole, job.opaque, job.ramps, job.count);
}

const Kernels<void(const GarbageJob&)> kGarbageKernels = {garbageScalar, garbageSse2, garbageAvx2, garbageAvx512, garbageNeon};
const Kernels<void(const GarbageRampJob&)> kGarbageRampKernels = {garbageRampScalar, garbageRampSse2, garbageRampAvx2,
                                                                  garbageRampAvx512, garbageRampNeon};

const EffectDesc kGarbageEffect = {1, VEK_RESULT_IMAGE_1, -1, garbageCreate, garbageDestroy, garbageProcess};

}  // namespace vek
