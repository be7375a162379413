// SPDX-License-Identifier: MIT
// The box pass down columns from the inside: the scalar form against a direct
// clamped sum, and every fast path against the scalar form on planes whose
// widths lie around the vector steps, with strips that start and end inside
// a row, in one call or in several that hand their running sums on.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "effects/matte/alpha_blur.h"
#include "fast_path_harness.h"
#include "guarded_buffers.h"

namespace {


std::vector<uint8_t> randomPlane(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // Mostly the extremes, where a wrong sum shows most.
    for (uint8_t& b : v) b = rng() % 3 == 0 ? uint8_t(rng()) : (rng() % 2 ? 255 : 0);
    return v;
}

// One box pass over a whole plane through the kernel's row tables (rows
// clamped to the plane), in calls of at most `chunk` rows that hand the
// running sums on: any split gives the same bytes as one call.
void boxPlane(void (*run)(const vek::BoxColumnsJob&), const uint8_t* in, uint8_t* out, uint32_t w, uint32_t rows,
              uint32_t x0, uint32_t x1, int r, uint32_t chunk) {
    std::vector<uint16_t> sums(x1 + 64, 0xDEAD);
    for (uint32_t y0 = 0; y0 < rows; y0 += chunk) {
        const uint32_t n = std::min(chunk, rows - y0);
        std::vector<const uint8_t*> inRows;
        std::vector<uint8_t*> outRows;
        for (int i = 0; i <= int(n) + 2 * r; ++i)
            inRows.push_back(in + size_t(std::clamp(int(y0) + i - r, 0, int(rows) - 1)) * w);
        for (uint32_t i = 0; i < n; ++i) outRows.push_back(out + size_t(y0 + i) * w);
        run({inRows.data(), outRows.data(), n, x0, x1, r, chunk < rows ? sums.data() : nullptr, y0 > 0});
    }
}

TEST(BoxColumns, ScalarIsTheClampedRoundedMean) {
    for (uint32_t rows : {1u, 2u, 7u, 40u})
        for (int r : {1, 2, 5, 32}) {
            const uint32_t w = 13;
            const auto in = randomPlane(size_t(w) * rows, rows * 100 + r);
            std::vector<uint8_t> out(in.size(), 0x5A);
            boxPlane(vek::boxColumnsScalar, in.data(), out.data(), w, rows, 2, 11, r, rows);
            for (uint32_t y = 0; y < rows; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    int expected = 0x5A;  // columns outside the strip are not written
                    if (x >= 2 && x < 11) {
                        int sum = 0;
                        for (int i = -r; i <= r; ++i) sum += in[std::clamp(int(y) + i, 0, int(rows) - 1) * w + x];
                        expected = (sum + r) / (2 * r + 1);
                    }
                    ASSERT_EQ(out[y * w + x], expected) << x << "," << y << " rows " << rows << " r " << r;
                }
        }
}

// Every form, with the rows in one call and split into calls that keep their
// sums (a band of a frame at a time), against the scalar form in one call.
TEST(BoxColumns, FastPathsMatchTheScalarFormInOneCallOrMany) {
    const uint32_t widths[] = {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257, 300, 513, 1100};
    std::mt19937 rng(9);
    std::vector<vektest::FastLevel> levels = vektest::fastLevels();
    levels.push_back({"scalar, in calls", vek::SimdLevel::Scalar});
    for (const vektest::FastLevel& path : levels) {
        const auto run = vek::kBoxColumnsKernels.at(path.level);
        for (uint32_t w : widths)
            for (uint32_t rows : {1u, 3u, 33u, 70u}) {
                const int r = 1 + int(rng() % 32);
                const uint32_t x0 = w > 4 ? rng() % (w / 4) : 0, x1 = w - (w > 4 ? rng() % (w / 4) : 0);
                const uint32_t chunk = path.level == vek::SimdLevel::Scalar || rng() % 2 ? 1 + rng() % 20 : rows;
                const auto in = randomPlane(size_t(w) * rows, w + rows);
                // The output plane ends at a page end: nothing past it may be touched.
                vektest::PageEndBuffer fast(in.size()), scalar(in.size());
                std::fill(fast.data(), fast.data() + in.size(), 0x77);
                std::fill(scalar.data(), scalar.data() + in.size(), 0x77);
                boxPlane(run, in.data(), fast.data(), w, rows, x0, x1, r, chunk);
                boxPlane(vek::boxColumnsScalar, in.data(), scalar.data(), w, rows, x0, x1, r, rows);
                ASSERT_TRUE(std::equal(fast.data(), fast.data() + in.size(), scalar.data()))
                    << path.name << " width " << w << " rows " << rows << " r " << r << " strip " << x0 << ".." << x1
                    << " calls of " << chunk << " rows";
            }
    }
}

}  // namespace

namespace {

// Rows, widths and counts around the 16-, 32- and 64-byte steps of the
// blocks and copies, strips that start and end inside a row, and planes
// short of a block.
TEST(AlphaPlaneCopies, TransposeMatchesTheScalarForm) {
    for (const vektest::FastLevel& path : vektest::fastLevels())
        for (uint32_t rows : {1u, 15u, 16u, 17u, 40u, 63u, 64u, 65u, 130u})
            for (uint32_t w : {1u, 16u, 17u, 33u, 50u, 63u, 64u, 65u, 100u, 130u}) {
                const auto src = randomPlane(size_t(rows) * w, rows * w);
                for (auto [c0, c1] : {std::pair{0u, w}, std::pair{w / 3, w - w / 4}}) {
                    std::vector<uint8_t> fast(size_t(rows) * w, 0x11), scalar(fast);
                    vek::kTransposeKernels.at(path.level)({src.data(), w, rows, c0, c1, fast.data(), rows});
                    vek::transposeScalar({src.data(), w, rows, c0, c1, scalar.data(), rows});
                    ASSERT_EQ(fast, scalar) << path.name << " " << rows << "x" << w << " columns " << c0 << ".." << c1;
                    for (uint32_t c = c0; c < c1; ++c)
                        for (uint32_t y = 0; y < rows; ++y) ASSERT_EQ(scalar[c * rows + y], src[y * w + c]);
                }
            }
}

TEST(AlphaPlaneCopies, AlphaOutOfAndIntoPixelsMatchesTheScalarForm) {
    for (const vektest::FastLevel& path : vektest::fastLevels())
        for (size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 127u, 128u, 129u, 200u}) {
            SCOPED_TRACE(std::string(path.name) + " n " + std::to_string(n));
            const auto px = randomPlane(4 * n, uint32_t(n));
            vektest::PageEndBuffer fast(n);
            std::vector<uint8_t> scalar(n);
            vek::kAlphaOutKernels.at(path.level)({px.data(), fast.data(), n});
            vek::alphaOutScalar({px.data(), scalar.data(), n});
            ASSERT_EQ(fast.bytes(), scalar);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(scalar[i], px[4 * i + 3]);
            const auto alpha = randomPlane(n, uint32_t(n + 1));
            for (uint8_t flip : {0, 255}) {
                vektest::PageEndBuffer fastPx(4 * n);
                std::copy(px.begin(), px.end(), fastPx.data());
                std::vector<uint8_t> scalarPx = px;
                vek::kAlphaInKernels.at(path.level)({alpha.data(), fastPx.data(), n, flip});
                vek::alphaInScalar({alpha.data(), scalarPx.data(), n, flip});
                ASSERT_EQ(fastPx.bytes(), scalarPx);
                for (size_t i = 0; i < 4 * n; ++i) ASSERT_EQ(scalarPx[i], i % 4 == 3 ? alpha[i / 4] ^ flip : px[i]);
            }
        }
}

}  // namespace
