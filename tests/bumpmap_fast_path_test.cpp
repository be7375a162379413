// SPDX-License-Identifier: MIT
// The bump map's fast paths against its plain scalar form, and the distance
// table against the integer square root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/bumpmap/bumpmap_key.h"
#include "framework/simd.h"
#include "fast_path_harness.h"
#include <list>

namespace {

using vek::BumpMapJob;
using vek::SimdLevel;
using vektest::Alias;
using vektest::GuardedBuffer;

// The forms of the rows and of the sums at each level.
const auto kRows = vektest::formsOf(vek::kBumpRowsKernels);
const auto kSums = vektest::formsOf(vek::kBumpSumsKernels);

struct Ramp {
    int dmin, dmax;
    int rampSlope() const { return dmax >= 1 ? 65536 / dmax : 65536; }
};
// The defaults, a ramp that starts late, no ramp, a short one, a ramp with dmax 1.
const Ramp kRamps[] = {{0, 16}, {16, 16}, {0, 0}, {5, 3}, {2, 1}, {9, 7}};

const std::vector<int32_t>& distTable() {
    static const std::vector<int32_t> table = [] {
        std::vector<int32_t> t(size_t(vek::kDistRows) * vek::kDistRowLength);
        vek::fillDistTable(t.data());
        return t;
    }();
    return table;
}

// Every form of the table fill, each where the processor has its level.
struct FillPath {
    const char* name;
    SimdLevel level;
    void (*fill)(int32_t*);
};
const FillPath kFillPaths[] = {{"scalar", SimdLevel::Scalar, vek::fillDistTableScalar},
                               {"sse2", SimdLevel::Sse2, vek::fillDistTableSse2},
                               {"avx2", SimdLevel::Avx2, vek::fillDistTableAvx2},
                               {"avx512", SimdLevel::Avx512, vek::fillDistTableAvx512}};

TEST(BumpMapTables, DistanceTableHoldsTheIntegerSquareRoot) {
    for (const FillPath& path : kFillPaths) {
        if (static_cast<int>(path.level) > static_cast<int>(vek::supportedSimdLevel())) {
            std::printf("skipping %s: not supported by this processor\n", path.name);
            continue;
        }
        SCOPED_TRACE(path.name);
        std::vector<int32_t> t(size_t(vek::kDistRows) * vek::kDistRowLength, -1);
        path.fill(t.data());
        for (int64_t dy = 0; dy < vek::kDistRows; ++dy)
            for (int64_t dx = 0; dx < vek::kDistRowLength; ++dx) {
                const int64_t r = t[dy * vek::kDistRowLength + dx], n = dx * dx + dy * dy;
                ASSERT_TRUE(r * r <= n && n < (r + 1) * (r + 1)) << "dx " << dx << " dy " << dy << " entry " << r;
            }
    }
}

TEST(BumpMapTables, StateForAFrameSize) {
    vek::BumpMapState* st = vek::createBumpMapState(7, 5);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->pixels, 35u);
    EXPECT_NE(st->sums, nullptr);
    EXPECT_EQ(st->distTable[30 * vek::kDistRowLength + 40], 50);
    vek::destroyBumpMapState(st);
    st = vek::createBumpMapState(0, 9);  // no pixels: no sums, but a table
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->sums, nullptr);
    vek::destroyBumpMapState(st);
    EXPECT_EQ(vek::createBumpMapState(0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
}

// Image 1 and 2 in guarded buffers, the sums of image 1, and the job.
struct Frames {
    GuardedBuffer a, b;
    std::vector<uint16_t> sums;
    BumpMapJob job;

    Frames(uint32_t w, uint32_t h, uint32_t bpp, bool shared, Ramp r, std::mt19937& rng)
        : a(size_t(w) * h * bpp, 1), b(size_t(w) * h * bpp, 5), sums(size_t(w) * h) {
        fillImages(a.data(), b.data(), a.size(), bpp, rng);
        vek::bumpSumsScalar(a.data(), sums.data(), sums.size(), bpp);
        job = BumpMapJob{a.data(), shared ? a.data() : b.data(), sums.data(), distTable().data(), w, h, bpp, r.dmin, r.dmax, r.rampSlope()};
    }
    Frames(const Frames& o) : a(o.a), b(o.b), sums(o.sums), job(o.job) {
        job.image1 = a.data();
        job.image2 = o.job.image2 == o.a.data() ? a.data() : b.data();
        job.sums = sums.data();
    }

    // Half the pixels of image 1 in smooth runs (small distances), the rest random.
    static void fillImages(uint8_t* image1, uint8_t* image2, size_t bytes, uint32_t bpp, std::mt19937& rng) {
        for (size_t i = 0; i < bytes; ++i) {
            const uint32_t x = static_cast<uint32_t>(rng());
            image1[i] = static_cast<uint8_t>(x & 1 ? x >> 8 : 120 + (i / bpp) % 7);
            if (image2) image2[i] = static_cast<uint8_t>(x >> 16);
        }
    }
};

// Jobs over image 1 and image 2 (the third image is not read), each with sums
// of its own made from image 1 as it is when the job is built.
struct BumpJobs {
    uint32_t w, h, bpp;
    Ramp r;
    mutable std::list<std::vector<uint16_t>> sums;
    BumpMapJob operator()(uint8_t* image1, const uint8_t* image2, const uint8_t*) const {
        std::vector<uint16_t>& s = sums.emplace_back(size_t(w) * h);
        vek::bumpSumsScalar(image1, s.data(), s.size(), bpp);
        return BumpMapJob{image1, image2, s.data(), distTable().data(), w, h, bpp, r.dmin, r.dmax, r.rampSlope()};
    }
};

// Widths 1..65, then around the steps and the chunks.
const std::vector<uint32_t> kWidths = [] {
    std::vector<uint32_t> w;
    for (uint32_t i = 1; i <= 65; ++i) w.push_back(i);
    for (uint32_t i : {95u, 96u, 97u, 101u, 127u, 256u, 257u, 272u, 287u, 288u, 289u, 513u}) w.push_back(i);
    return w;
}();

// The rows of a whole frame at a level.
const auto kFrameRows = [](SimdLevel level, const BumpMapJob& job) { kRows(level, job, 0, job.height); };

// Widths around the vector steps (8, 16 and 32 pixels), every width of a row
// that ends in a partial 32-pixel step (bytes 1..31 pixels past the last
// full step, so every 3-byte phase of the 64-byte vectors), and the chunks of 256.
TEST(BumpMapFastPath, RowsMatchScalarOnOddSizes) {
    std::mt19937 rng(3);
    for (const auto& path : vektest::fastLevels())
        for (uint32_t bpp : {3u, 4u})
            for (const Alias* alias : {&vektest::kAliases[0], &vektest::kAliases[3]})  // image 2 apart, or image 1 itself
                for (const Ramp& r : kRamps)
                    for (uint32_t w : kWidths)
                        for (uint32_t h : {1u, 2u, 5u}) {
                            SCOPED_TRACE(std::string(path.name) + " " + std::to_string(w) + "x" + std::to_string(h) + " bpp " +
                                         std::to_string(bpp) + " dmin " + std::to_string(r.dmin) + " dmax " + std::to_string(r.dmax));
                            vektest::Frames frames(size_t(w) * h * bpp);
                            Frames::fillImages(frames[0].data(), frames[1].data(), size_t(w) * h * bpp, bpp, rng);
                            vektest::expectSameAsScalar(kFrameRows, path.level, BumpJobs{w, h, bpp, r, {}}, frames, *alias);
                        }
}

// A block of rows writes its own rows only, and reads the sums for the rest.
TEST(BumpMapFastPath, ABlockOfRowsTouchesOnlyItsRows) {
    std::mt19937 rng(4);
    for (const auto& path : vektest::fastLevels()) {
        for (uint32_t bpp : {3u, 4u}) {
            const uint32_t w = 29, h = 9;
            Frames fast(w, h, bpp, false, kRamps[0], rng);
            Frames scalar(fast);
            const std::vector<uint8_t> before = fast.a.bytes();
            kRows(path.level, fast.job, 3, 9);
            vek::bumpRowsScalar(scalar.job, 3, 9);
            EXPECT_EQ(fast.a.bytes(), scalar.a.bytes()) << path.name;
            const size_t untouched = size_t(3) * w * bpp;
            EXPECT_EQ(std::vector<uint8_t>(fast.a.data(), fast.a.data() + untouched),
                      std::vector<uint8_t>(before.begin(), before.begin() + untouched))
                << path.name;
        }
    }
}

// The rows of one frame in blocks, as a team runs them: on entry only the
// first row of each block is summed (the other sums rows hold junk), and the
// blocks run one after the other, first to last and last to first, so that a
// block that read image 1 outside its own rows, or a sums row other than its
// own first row, the next block's first row and its scratch rows, would see
// pixels already written or the junk. Each form must give the bytes of the
// scalar form over the whole frame and leave the first rows' sums as they were.
TEST(BumpMapFastPath, BlocksNeedOnlyTheFirstRowsOfEachBlockSummed) {
    std::vector<vektest::FastLevel> paths{{"scalar", SimdLevel::Scalar}};
    for (const auto& path : vektest::fastLevels()) paths.push_back(path);
    struct Split {
        uint32_t h;
        std::vector<uint32_t> firsts;  // the first row of each block; block 0 starts at 0
    };
    const Split splits[] = {{1, {0}}, {2, {0, 1}}, {7, {0, 1, 3}}, {16, {0, 2, 5, 8, 10, 13}}, {23, {0, 5, 9, 16}}, {9, {0}}};
    std::mt19937 rng(8);
    for (const auto& path : paths) {
        for (uint32_t bpp : {3u, 4u})
            for (uint32_t w : {1u, 15u, 16u, 17u, 32u, 33u, 47u, 100u})
                for (const Split& split : splits)
                    for (bool backwards : {false, true}) {
                        const uint32_t h = split.h;
                        Frames fast(w, h, bpp, false, kRamps[static_cast<size_t>(rng() % std::size(kRamps))], rng);
                        Frames scalar(fast);
                        vek::bumpRowsScalar(scalar.job, 0, h);
                        std::vector<uint32_t> ends(split.firsts.begin() + 1, split.firsts.end());
                        ends.push_back(h);
                        const std::vector<uint16_t> summed = fast.sums;
                        std::fill(fast.sums.begin(), fast.sums.end(), uint16_t(0x5A5A));
                        for (uint32_t first : split.firsts)
                            std::copy_n(summed.begin() + ptrdiff_t(first) * w, w, fast.sums.begin() + ptrdiff_t(first) * w);
                        for (size_t i = 0; i < ends.size(); ++i) {
                            const size_t b = backwards ? ends.size() - 1 - i : i;
                            kRows(path.level, fast.job, split.firsts[b], ends[b]);
                        }
                        ASSERT_EQ(fast.a.bytes(), scalar.a.bytes()) << path.name << " " << w << "x" << h << " bpp " << bpp
                                                                    << " blocks " << ends.size() << " backwards " << backwards;
                        ASSERT_TRUE(fast.a.guardsIntact());
                        for (uint32_t first : split.firsts)
                            ASSERT_TRUE(std::equal(summed.begin() + ptrdiff_t(first) * w, summed.begin() + ptrdiff_t(first + 1) * w,
                                                   fast.sums.begin() + ptrdiff_t(first) * w))
                                << path.name << " changed the sums of row " << first;
                    }
    }
}

// Every pair of differences: row 0's sums alternate 0 and dx, row 1 holds
// 0..765 under the even columns, so pixel 2i of row 0 sees (dx, i).
TEST(BumpMapFastPath, RowsMatchScalarForEveryDistance) {
    const uint32_t w = 2 * 766 + 1, h = 2;
    std::vector<uint16_t> sums(size_t(w) * h);
    std::vector<uint8_t> fast(size_t(w) * h * 4), scalar(fast.size());
    const std::vector<uint8_t> image2(fast.size(), 255);
    for (const auto& path : vektest::fastLevels()) {
        for (const Ramp& r : kRamps)
            for (int dx = 0; dx <= 765; ++dx) {
                for (uint32_t x = 0; x < w; ++x) {
                    sums[x] = static_cast<uint16_t>(x % 2 ? dx : 0);
                    sums[w + x] = static_cast<uint16_t>(std::min(x / 2, 765u));
                }
                std::fill(fast.begin(), fast.end(), 255);
                std::fill(scalar.begin(), scalar.end(), 255);
                BumpMapJob job{fast.data(), image2.data(), sums.data(), distTable().data(), w, h, 4, r.dmin, r.dmax, r.rampSlope()};
                kRows(path.level, job, 0, 1);
                job.image1 = scalar.data();
                vek::bumpRowsScalar(job, 0, 1);
                ASSERT_EQ(fast, scalar) << path.name << " dx " << dx << " dmin " << r.dmin << " dmax " << r.dmax;
            }
    }
}

// Every ramp the parameters can give (dmin and dmax 0..16) over every
// distance: row 0's sums run 0, 0, 0, 1, 0, 2, ... under a row of zeros, so
// pixel 2i sees the distance i and pixel 2i + 1 the distance trunc(i sqrt 2).
TEST(BumpMapFastPath, RowsMatchScalarForEveryRamp) {
    const uint32_t w = 2 * 766, h = 2;
    std::vector<uint16_t> sums(size_t(w) * h, 0);
    for (uint32_t i = 0; i < 766; ++i) sums[2 * i + 1] = static_cast<uint16_t>(i);
    const std::vector<uint8_t> image2 = [] {
        std::vector<uint8_t> v(size_t(2 * 766) * 2 * 4);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 37);
        return v;
    }();
    std::vector<uint8_t> fast(image2.size()), scalar(image2.size());
    for (const auto& path : vektest::fastLevels()) {
        for (int dmin = 0; dmin <= 16; ++dmin)
            for (int dmax = 0; dmax <= 16; ++dmax) {
                const Ramp r{dmin, dmax};
                for (size_t i = 0; i < fast.size(); ++i) fast[i] = scalar[i] = static_cast<uint8_t>(i * 11);
                BumpMapJob job{fast.data(), image2.data(), sums.data(), distTable().data(), w, h, 4, r.dmin, r.dmax, r.rampSlope()};
                kRows(path.level, job, 0, 1);
                job.image1 = scalar.data();
                vek::bumpRowsScalar(job, 0, 1);
                ASSERT_EQ(fast, scalar) << path.name << " dmin " << dmin << " dmax " << dmax;
            }
    }
}

TEST(BumpMapFastPath, SumsMatchScalar) {
    std::mt19937 rng(5);
    for (const auto& path : vektest::fastLevels())
        for (uint32_t bpp : {3u, 4u})
            for (size_t pixels : {1, 7, 8, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 95, 1029}) {
                GuardedBuffer image(pixels * bpp, 3);
                for (size_t i = 0; i < image.size(); ++i) image.data()[i] = static_cast<uint8_t>(rng() | (i % 5 == 0 ? 0xFF : 0));
                std::vector<uint16_t> fast(pixels + 1, 0xBEEF), scalar(pixels + 1, 0xBEEF);
                kSums(path.level, image.data(), fast.data(), pixels, bpp);
                kSums(SimdLevel::Scalar, image.data(), scalar.data(), pixels, bpp);
                EXPECT_EQ(fast, scalar) << path.name << " " << pixels << " pixels, bpp " << bpp;  // including the untouched last entry
                EXPECT_TRUE(image.guardsIntact());
            }
}

TEST(BumpMapFastPath, NeverTouchesTheByteAfterTheFrame) {
    std::mt19937 rng(6);
    for (const auto& path : vektest::fastLevels())
        for (uint32_t bpp : {3u, 4u})
            for (uint32_t w : {1u, 8u, 9u, 17u, 33u, 47u, 63u, 65u}) {
                SCOPED_TRACE(std::string(path.name) + " " + std::to_string(w) + " wide, bpp " + std::to_string(bpp));
                const uint32_t h = 3;
                const size_t bytes = size_t(w) * h * bpp;
                // The sums of a frame that ends at the page.
                vektest::PageEndBuffer image(bytes);
                ASSERT_TRUE(image.data());
                Frames::fillImages(image.data(), nullptr, bytes, bpp, rng);
                std::vector<uint16_t> sums(size_t(w) * h), expectedSums(sums.size());
                kSums(path.level, image.data(), sums.data(), sums.size(), bpp);
                kSums(SimdLevel::Scalar, image.data(), expectedSums.data(), sums.size(), bpp);
                ASSERT_EQ(sums, expectedSums);
                // The rows.
                vektest::expectSameAsScalarAtPageEnd(kFrameRows, path.level, BumpJobs{w, h, bpp, kRamps[0], {}}, bytes,
                                                     [&](int, uint8_t* p, size_t n) { Frames::fillImages(p, nullptr, n, bpp, rng); });
            }
}

TEST(BumpMapFastPath, DispatchAtEveryLevelMatchesScalar) {
    std::mt19937 rng(7);
    for (uint32_t bpp : {3u, 4u}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp));
        vektest::Frames frames(size_t(41) * 6 * bpp);
        Frames::fillImages(frames[0].data(), frames[1].data(), size_t(41) * 6 * bpp, bpp, rng);
        vektest::expectDispatchMatchesScalar(vek::kBumpRowsKernels, BumpJobs{41, 6, bpp, kRamps[0], {}}, frames,
                                             [](auto rows, const BumpMapJob& job) { rows(job, 0, job.height); });
        const BumpJobs jobs{41, 6, bpp, kRamps[0], {}};
        const BumpMapJob job = jobs(frames[0].data(), frames[1].data(), nullptr);
        for (vek::SimdLevel level : vektest::levelsHere()) {
            std::vector<uint16_t> sums(size_t(41) * 6);
            vek::setSimdLevelForTesting(level);
            vek::kBumpSumsKernels.run(frames[0].data(), sums.data(), sums.size(), bpp);
            EXPECT_TRUE(std::equal(sums.begin(), sums.end(), job.sums)) << "level " << static_cast<int>(level);
        }
        vek::setSimdLevelForTesting(vek::supportedSimdLevel());
    }
}

}  // namespace
