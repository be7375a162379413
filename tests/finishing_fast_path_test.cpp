// SPDX-License-Identifier: MIT
// The matte finisher's minimum / maximum step and levels lookup and the
// composite row from the inside: every fast path against the scalar form on
// random rows of widths around the vector steps, and the vector division by
// 255 against the scalar rounding for every value it meets.
#include <gtest/gtest.h>

#include <random>

#if defined(__SSE2__)
#include "framework/simd_vec.h"
#endif
#include "effects/composite/over.h"
#include "effects/matte/matte_finish.h"
#include "fast_path_harness.h"
#include "guarded_buffers.h"

namespace {


std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

const uint32_t kWidths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 511, 512, 513, 1000};

// Into a third row, and in place with the second row a few bytes further
// on in the same buffer (the doubling steps), each against the scalar form
// and against the extreme of the bytes as they were.
TEST(MatteMinMax, FastPathsMatchTheScalarForm) {
    for (const vektest::FastLevel& path : vektest::fastLevels()) {
        const auto run = vek::kMatteMinMaxKernels.at(path.level);
        for (uint32_t n : kWidths)
            for (bool shrink : {true, false}) {
                const auto ext = [&](uint8_t x, uint8_t y) { return shrink ? std::min(x, y) : std::max(x, y); };
                const auto a = randomBytes(n, n), b = randomBytes(n, n + 1);
                vektest::PageEndBuffer fast(n);
                std::vector<uint8_t> scalar(n);
                run(fast.data(), a.data(), b.data(), n, shrink);
                vek::matteMinMaxScalar(scalar.data(), a.data(), b.data(), n, shrink);
                ASSERT_EQ(fast.bytes(), scalar) << path.name << " " << n << (shrink ? " min" : " max");
                for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(scalar[i], ext(a[i], b[i]));
                for (uint32_t step : {1u, 2u, 16u, 32u}) {
                    const auto buf = randomBytes(n + step, n + step);
                    vektest::PageEndBuffer fastIn(n + step);
                    std::copy(buf.begin(), buf.end(), fastIn.data());
                    run(fastIn.data(), fastIn.data(), fastIn.data() + step, n, shrink);
                    for (uint32_t i = 0; i < n; ++i)
                        ASSERT_EQ(fastIn.data()[i], ext(buf[i], buf[i + step]))
                            << path.name << " step " << step << " at " << i;
                }
            }
    }
}

// Every byte through a table of 256 random entries (an index of every value
// in each run), alone and as the alpha bytes of pixels, at every length up
// to past a 64-byte step; the result must also be the table's own entry.
TEST(MatteLevels, FastPathsMatchTheScalarForm) {
    const auto table = randomBytes(256, 77);
    for (const vektest::FastLevel& path : vektest::fastLevels()) {
        const auto run = vek::kMatteLevelsKernels.at(path.level);
        for (uint32_t n : kWidths)
            for (bool alphaOnly : {false, true}) {
                const size_t bytes = alphaOnly ? 4 * size_t(n) : n;
                auto in = randomBytes(bytes, n + 3);
                for (size_t i = 0; i < std::min<size_t>(bytes, 256); ++i) in[i] = uint8_t(i);
                vektest::PageEndBuffer fast(bytes);
                std::copy(in.begin(), in.end(), fast.data());
                std::vector<uint8_t> scalar = in;
                run({fast.data(), bytes, table.data(), alphaOnly});
                vek::matteLevelsScalar({scalar.data(), bytes, table.data(), alphaOnly});
                ASSERT_EQ(fast.bytes(), scalar) << path.name << " " << n << (alphaOnly ? " pixels" : " bytes");
                for (size_t i = 0; i < bytes; ++i)
                    ASSERT_EQ(scalar[i], !alphaOnly || i % 4 == 3 ? table[in[i]] : in[i]) << i;
            }
    }
}

#if defined(__SSE2__)
TEST(OverRow, Div255LanesIsTheRoundedQuotient) {
    for (uint32_t t = 0; t <= 65025; t += 8) {
        uint16_t in[8], out[8];
        for (int i = 0; i < 8; ++i) in[i] = uint16_t(std::min<uint32_t>(t + i, 65025));
        vek::store(reinterpret_cast<uint8_t*>(out), vek::divRound255Words(vek::V128::load(reinterpret_cast<uint8_t*>(in))));
        for (int i = 0; i < 8; ++i) ASSERT_EQ(out[i], (in[i] + 127) / 255) << in[i];
    }
}
#endif

TEST(OverRow, FastPathsMatchTheScalarForm) {
    std::mt19937 rng(5);
    for (const vektest::FastLevel& path : vektest::fastLevels()) {
        const auto run = vek::kOverRowKernels.at(path.level);
        for (uint32_t n : kWidths)
            for (int mode = 0; mode < 4; ++mode)
                for (bool wrap : {false, true})
                    for (bool withBg : {false, true}) {
                        vek::OverSettings s{static_cast<vek::OverAlpha>(mode), 8, int(rng() % 256),
                                            {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}};
                        if (rng() % 4 == 0) s.wrapAmount = 255;
                        auto fg = randomBytes(4 * n, n * 8 + mode);
                        // Alpha 0 and 255 often, as keyed frames have them.
                        for (size_t i = 3; i < fg.size(); i += 4)
                            if (fg[i] % 3 == 0) fg[i] = fg[i] % 2 ? 255 : 0;
                        const auto bg = randomBytes(4 * n, n * 8 + mode + 1);
                        vektest::PageEndBuffer band(n);
                        const auto m = randomBytes(n, n + 2);
                        std::copy(m.begin(), m.end(), band.data());
                        vektest::PageEndBuffer fast(4 * n);
                        std::copy(fg.begin(), fg.end(), fast.data());
                        std::vector<uint8_t> scalar = fg;
                        const uint8_t* b = withBg ? bg.data() : nullptr;
                        const uint8_t* w = wrap ? band.data() : nullptr;
                        // The wrap with image 1's alpha bytes handed in, as the stream does.
                        std::vector<uint8_t> alpha(n);
                        for (uint32_t i = 0; i < n; ++i) alpha[i] = fg[4 * i + 3];
                        const bool given = wrap && rng() % 2;
                        run({fast.data(), b, w, n, &s, given ? alpha.data() : nullptr});
                        vek::overRowScalar({scalar.data(), b, w, n, &s});
                        ASSERT_EQ(fast.bytes(), scalar) << path.name << " width " << n << " mode " << mode
                                                        << (wrap ? " wrap" : "")
                                                        << (given ? " with the alpha given" : "")
                                                        << (withBg ? " over image 2" : "");
                    }
    }
}

}  // namespace
