// SPDX-License-Identifier: MIT
// The despill, the matte views and the garbage matte's combine from the
// inside: every fast path against the plain scalar form, on random pixels of
// both sizes in runs around the vector steps, in guarded buffers and at the
// end of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "effects/despill/despill.h"
#include "effects/garbage/garbage_matte.h"
#include "effects/matteview/matte_view.h"
#include "fast_path_harness.h"
#include "guarded_buffers.h"

namespace {

using vek::SimdLevel;
using vektest::FastLevel;
using vektest::GuardedBuffer;
using vektest::PageEndBuffer;

// Runs around the 16-, 32- and 64-byte steps of both pixel sizes: every tail
// of a 64-byte step (up to 15 4-byte and 21 3-byte pixels), one, two and
// several whole steps.
const size_t kPixelCounts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22,
                               31, 32, 33, 47, 48, 49, 63, 64, 65, 127, 128, 129, 1029};

// Random pixels with many alphas of 0 and 255, and channels at 0 and 255.
void fillPixels(uint8_t* p, size_t bytes, std::mt19937& rng) {
    for (size_t i = 0; i < bytes; ++i) {
        const uint32_t r = rng();
        p[i] = r % 5 == 0 ? 0 : r % 5 == 1 ? 255 : static_cast<uint8_t>(r >> 8);
    }
}

std::string where(const FastLevel& level, size_t pixels, uint32_t bpp) {
    return std::string(level.name) + " pixels " + std::to_string(pixels) + " bpp " + std::to_string(bpp);
}

// ---- Despill -----------------------------------------------------------------

vek::DespillJob randomDespill(uint8_t* pixels, size_t count, uint32_t bpp, std::mt19937& rng) {
    const int amounts[] = {0, 1, 128, 254, 255, int(rng() % 256)};
    const int restores[] = {0, 1, 255, 256, int(rng() % 257)};
    return {pixels, count, bpp, int(rng() % 3), static_cast<vek::DespillLimit>(rng() % 3), amounts[rng() % 6],
            restores[rng() % 5], rng() % 2 == 0};
}

TEST(DespillFastPath, MatchesScalar) {
    std::mt19937 rng(404);
    for (const FastLevel& level : vektest::fastLevels()) {
        for (uint32_t bpp : {4u, 3u})
            for (size_t pixels : kPixelCounts)
                for (int n = 0; n < 8; ++n) {
                    SCOPED_TRACE(where(level, pixels, bpp));
                    GuardedBuffer fast(pixels * bpp, 1 + n % 3, 1);
                    fillPixels(fast.data(), pixels * bpp, rng);
                    GuardedBuffer scalar(fast);
                    const vek::DespillJob job = randomDespill(fast.data(), pixels, bpp, rng);
                    vek::DespillJob scalarJob = job;
                    scalarJob.pixels = scalar.data();
                    vek::despillScalar(scalarJob);
                    vek::kDespillKernels.at(level.level)(job);
                    ASSERT_EQ(fast.bytes(), scalar.bytes()) << "channel " << job.channel << " limit " << int(job.limit)
                                                            << " amount " << job.amount << " restore " << job.restore;
                    ASSERT_TRUE(fast.guardsIntact());
                }
    }
}

TEST(DespillFastPath, NeverTouchesTheByteAfterTheFrame) {
    std::mt19937 rng(405);
    for (const FastLevel& level : vektest::fastLevels()) {
        for (uint32_t bpp : {4u, 3u})
            for (size_t pixels : kPixelCounts) {
                PageEndBuffer buf(pixels * bpp);
                ASSERT_NE(buf.data(), nullptr);
                fillPixels(buf.data(), pixels * bpp, rng);
                std::vector<uint8_t> expected = buf.bytes();
                const vek::DespillJob job = randomDespill(buf.data(), pixels, bpp, rng);
                vek::DespillJob scalarJob = job;
                scalarJob.pixels = expected.data();
                vek::despillScalar(scalarJob);
                vek::kDespillKernels.at(level.level)(job);
                EXPECT_EQ(buf.bytes(), expected) << where(level, pixels, bpp);
            }
    }
}

// ---- Matte views --------------------------------------------------------------

TEST(MatteViewFastPath, EveryViewMatchesScalar) {
    std::mt19937 rng(424);
    for (const FastLevel& level : vektest::fastLevels()) {
        for (int mode = 0; mode < 6; ++mode)
            for (uint32_t bpp : {4u, 3u})
                for (size_t width : kPixelCounts)
                    for (uint32_t rows : {1u, 3u}) {
                        SCOPED_TRACE(where(level, width, bpp) + " mode " + std::to_string(mode) + " rows " +
                                     std::to_string(rows));
                        vek::MatteViewSettings s{static_cast<vek::MatteViewMode>(mode), uint32_t(1 + rng() % 9), rng() % 2 == 0,
                                                 {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}};
                        std::vector<uint8_t> bg0(width * 4), bg1(width * 4);
                        uint8_t* bg[2] = {bg0.data(), bg1.data()};
                        vek::matteViewBackground(s, uint32_t(width), bpp, bg);
                        const uint8_t* diagnostic = &(s.diagColours ? vek::kDiagnosticColours : vek::kDiagnosticGreys)[0][0];
                        GuardedBuffer fast(width * rows * bpp, 3, 2);
                        fillPixels(fast.data(), width * rows * bpp, rng);
                        GuardedBuffer scalar(fast);
                        const uint32_t firstRow = rng() % 20;
                        vek::MatteViewJob job{fast.data(), uint32_t(width), firstRow, rows, bpp, s.mode, s.checkerSize,
                                              diagnostic, {bg0.data(), bg1.data()}};
                        vek::MatteViewJob scalarJob = job;
                        scalarJob.pixels = scalar.data();
                        vek::matteViewScalar(scalarJob);
                        vek::kMatteViewKernels.at(level.level)(job);
                        ASSERT_EQ(fast.bytes(), scalar.bytes());
                        ASSERT_TRUE(fast.guardsIntact());
                    }
    }
}

// ---- Garbage matte --------------------------------------------------------------

TEST(GarbageFastPath, RunsMatchScalar) {
    std::mt19937 rng(434);
    const int limits[] = {0, 1, 127, 254, 255};
    for (const FastLevel& level : vektest::fastLevels()) {
        for (uint32_t bpp : {4u, 3u})
            for (size_t pixels : kPixelCounts)
                for (int n = 0; n < 6; ++n) {
                    SCOPED_TRACE(where(level, pixels, bpp));
                    const int lo = n < 3 ? limits[rng() % 5] : int(rng() % 256);
                    const int hi = n % 2 ? limits[rng() % 5] : int(rng() % 256);
                    GuardedBuffer fast(pixels * bpp, 5, 3);
                    fillPixels(fast.data(), pixels * bpp, rng);
                    GuardedBuffer scalar(fast);
                    vek::garbageScalar({scalar.data(), pixels, bpp, lo, hi});
                    vek::kGarbageKernels.at(level.level)({fast.data(), pixels, bpp, lo, hi});
                    ASSERT_EQ(fast.bytes(), scalar.bytes()) << "lo " << lo << " hi " << hi;
                    ASSERT_TRUE(fast.guardsIntact());
                }
    }
}

// Runs under soft borders: one to four borders of random rings (starting
// before the run, a pixel wide or many, some of none) with random modes over
// random coverages of the shapes there, in runs across the chunks the limits
// are built in; some borders painted ring by ring, some with their coverage
// made beforehand.
TEST(GarbageFastPath, BordersMatchScalar) {
    std::mt19937 rng(436);
    const vek::GarbageMode modes[] = {vek::GarbageMode::Inside, vek::GarbageMode::Outside, vek::GarbageMode::Hole};
    std::vector<size_t> counts(std::begin(kPixelCounts), std::end(kPixelCounts));
    counts.insert(counts.end(), {1023, 1024, 1025, 2100});
    for (const FastLevel& level : vektest::fastLevels())
        for (size_t pixels : counts)
            for (int n = 0; n < 6; ++n) {
                SCOPED_TRACE(where(level, pixels, 4));
                const int64_t x0 = rng() % 40, x1 = x0 + int64_t(pixels);
                std::vector<int32_t> edges[vek::kGarbageShapeCount];
                std::vector<uint8_t> values[vek::kGarbageShapeCount], covers[vek::kGarbageShapeCount];
                vek::GarbageRamp ramps[vek::kGarbageShapeCount];
                const uint32_t count = 1 + (n < 3 ? 0 : rng() % vek::kGarbageShapeCount);
                for (uint32_t j = 0; j < count; ++j) {
                    const int rings = 1 + int(rng() % 33);
                    edges[j].push_back(int32_t(x0 - rng() % 3 * (rng() % 20)));
                    for (int i = 1; i < rings; ++i) {
                        const uint32_t r = rng() % 8;
                        edges[j].push_back(edges[j].back() + int32_t(r < 2 ? 0 : r < 6 ? 1 : rng() % 60));
                    }
                    edges[j].push_back(std::max<int32_t>(edges[j].back(), int32_t(x1 + rng() % 2 * (rng() % 9))));
                    for (int i = 0; i < rings; ++i) values[j].push_back(uint8_t(rng()));
                    ramps[j] = {edges[j].data(), values[j].data(), rings, modes[rng() % 3], nullptr};
                    // Half the borders with their coverage made beforehand, a
                    // vector of bytes past it.
                    if (rng() % 2) {
                        covers[j].assign(size_t(edges[j].back() - edges[j][0]) + 64, 0xA5);
                        for (int i = 0; i < rings; ++i)
                            for (int32_t x = edges[j][i]; x < edges[j][i + 1]; ++x) covers[j][x - edges[j][0]] = values[j][i];
                        ramps[j].cover = covers[j].data();
                    }
                }
                const int keep = rng() % 3 ? 0 : int(rng() % 256), hole = rng() % 2 ? 0 : int(rng() % 256),
                          opaque = rng() % 2 ? 0 : int(rng() % 256);
                GuardedBuffer fast(size_t(x1) * 4, 2, 3);
                fillPixels(fast.data(), size_t(x1) * 4, rng);
                GuardedBuffer scalar(fast);
                vek::garbageRampScalar({scalar.data(), x0, x1, keep, hole, opaque, ramps, count});
                vek::kGarbageRampKernels.at(level.level)({fast.data(), x0, x1, keep, hole, opaque, ramps, count});
                ASSERT_EQ(fast.bytes(), scalar.bytes()) << count << " borders";
                ASSERT_TRUE(fast.guardsIntact());
            }
}

// Random settings, with shapes on, across and off the frame.
void randomGarbageParams(float* params, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (uint32_t i = 0; i < vek::kGarbageParamCount; ++i) params[i] = u(rng);
    for (uint32_t k = 0; k < vek::kGarbageShapeCount; ++k)
        if (rng() % 3 == 0) params[vek::garbageParam(k, vek::kGarbageSoft)] = 1.0f;
}

// The rows of a frame through random shapes, at every level, against the
// scalar level with the records worked out row by row: the cuts are the same
// code, the runs go through each form. At every level the rows go once with
// the records worked out row by row, once making a table's and once from
// the table made.
TEST(GarbageFastPath, RowsAtEveryLevelMatchScalar) {
    std::mt19937 rng(435);
    for (int n = 0; n < 20; ++n) {
        float params[vek::kGarbageParamCount];
        randomGarbageParams(params, rng);
        const uint32_t w = 1 + rng() % 4500, h = 1 + rng() % 6;
        const uint32_t bpp = n % 2 ? 3 : 4;
        std::vector<uint8_t> frame(size_t(w) * h * bpp);
        fillPixels(frame.data(), frame.size(), rng);
        const vek::GarbageSettings s = vek::garbageSettings(params, w, h);
        std::vector<uint8_t> expected = frame;
        vek::garbageRows(s, nullptr, expected.data(), w, 0, h, bpp, SimdLevel::Scalar);
        std::vector<int32_t> records(size_t(vek::kGarbageShapeCount) * h * vek::kGarbageRecordWords + 16);
        for (const FastLevel& level : vektest::fastLevels()) {
            vek::GarbageTable table{records.data(), w, h, 0, {}, {}};
            for (int pass = 0; pass < 3; ++pass) {
                if (pass > 0) vek::garbageTablePrepare(table, s);
                EXPECT_EQ(table.stale != 0, pass == 1 && s.anyOn) << pass;
                std::vector<uint8_t> got = frame;
                vek::garbageRows(s, pass > 0 ? &table : nullptr, got.data(), w, 0, h, bpp, level.level);
                if (pass > 0) vek::garbageTableMade(table, s);
                EXPECT_EQ(got, expected) << level.name << " " << w << "x" << h << " bpp " << bpp << " pass " << pass;
            }
        }
    }
}

// A table kept from frame to frame while the shapes change: each frame has
// one field of one shape changed (or a shape turned off and on again, back
// to what its records hold), in bands of rows as the row loop's threads take
// them, and must come out as with every record worked out anew.
TEST(GarbageTable, FollowsChangingShapes) {
    std::mt19937 rng(437);
    const uint32_t sizes[][2] = {{1, 1}, {9, 1}, {1, 7}, {300, 1}, {64, 40}, {257, 33}};
    for (const auto& [w, h] : sizes) {
        float params[vek::kGarbageParamCount];
        randomGarbageParams(params, rng);
        std::vector<int32_t> records(size_t(vek::kGarbageShapeCount) * h * vek::kGarbageRecordWords + 16);
        vek::GarbageTable table{records.data(), w, h, 0, {}, {}};
        std::uniform_real_distribution<float> u(-0.2f, 1.2f);
        for (int frame = 0; frame < 40; ++frame) {
            const uint32_t shape = rng() % vek::kGarbageShapeCount;
            const auto field = static_cast<vek::GarbageField>(rng() % vek::kGarbageFieldCount);
            float& p = params[vek::garbageParam(shape, field)];
            const float was = p;
            p = std::clamp(u(rng), 0.0f, 1.0f);
            std::vector<uint8_t> pixels(size_t(w) * h * 4);
            fillPixels(pixels.data(), pixels.size(), rng);
            for (bool twice : {false, true}) {
                // Off for one frame, then on as before: its records are still the ones for it.
                if (twice && field != vek::kGarbageMode) break;
                if (twice) p = was;
                const vek::GarbageSettings s = vek::garbageSettings(params, w, h);
                std::vector<uint8_t> expected = pixels, got = pixels;
                vek::garbageRows(s, nullptr, expected.data(), w, 0, h, 4, SimdLevel::Scalar);
                vek::garbageTablePrepare(table, s);
                const uint32_t cut = h > 1 ? 1 + rng() % (h - 1) : h;
                vek::garbageRows(s, &table, got.data(), w, 0, cut, 4, vek::simdLevel());
                vek::garbageRows(s, &table, got.data(), w, cut, h, 4, vek::simdLevel());
                vek::garbageTableMade(table, s);
                ASSERT_EQ(got, expected) << w << "x" << h << " frame " << frame << " shape " << shape << " field "
                                         << field;
            }
        }
    }
}

// The ellipse's span stays exact on both sides of 2^15 pixels (where its
// squares leave 64-bit products) and where they need 128-bit products: the
// columns at the span's ends are inside, the next ones beyond are not.
#ifdef __SIZEOF_INT128__
TEST(GarbageSpan, LargeEllipsesAreExact) {
    struct Box {
        int64_t left, top, width, height;
        int maxGrowth;  // the widest frame's box is not grown: its squares would pass 64 bits
    };
    const Box boxes[] = {{-3, 5, (int64_t(1) << 32) - 7, (int64_t(1) << 31) + 3, 0},
                         {7, -2, 32767, 32767, 32}, {7, -2, 32768, 32767, 32}, {-1, 3, 32767, 32768, 32},
                         {0, 0, 32766, 5, 32}, {2, 1, 40001, 32769, 32}};
    for (const Box& box : boxes) {
        vek::GarbageShape s{};
        s.ellipse = true;
        s.left = box.left, s.top = box.top, s.width = box.width, s.height = box.height;
        auto inside = [&](int64_t x, int64_t y, int t) {
            using W = __int128;
            const W a = s.width + 2 * t, b = s.height + 2 * t, dx = 2 * x + 1 - 2 * (s.left - t) - (s.width + 2 * t),
                    dy = 2 * y + 1 - 2 * (s.top - t) - (s.height + 2 * t);
            return dx * dx * b * b + dy * dy * a * a <= a * a * b * b;
        };
        for (int t : {0, 1, 32}) {
            if (t > box.maxGrowth) continue;
            for (int64_t y : {s.top, s.top + 1, s.top + 1000 % s.height, s.top + s.height / 3, s.top + s.height / 2,
                              s.top + s.height - 1}) {
                SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " t " + std::to_string(t) +
                             " y " + std::to_string(y));
                const vek::GarbageSpan sp = vek::garbageSpan(s, y, t);
                ASSERT_LT(sp.x0, sp.x1);
                EXPECT_TRUE(inside(sp.x0, y, t) && inside(sp.x1 - 1, y, t));
                EXPECT_FALSE(inside(sp.x0 - 1, y, t) || inside(sp.x1, y, t));
            }
        }
        EXPECT_EQ(vek::garbageSpan(s, s.top - 1, 0).x0, vek::garbageSpan(s, s.top - 1, 0).x1);
    }
}
#endif

}  // namespace
