// SPDX-License-Identifier: MIT
// The matte views through plugMain: every view on random frames of both pixel
// sizes against a reference written from the README's formulas, the mode
// bounds, the checkerboard's layout, and the diagnostic's three levels.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>

#include "finishing_support.h"

namespace {

using vektest::Bytes;

struct ViewParams {
    float checker = 0.125f, mode = 0.4f, diagColours = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;
};

vektest::NamedValues named(const ViewParams& p) {
    return {{"Checker Size", p.checker}, {"Mode", p.mode}, {"Diag Colours", p.diagColours},
            {"Back Red", p.red}, {"Back Green", p.green}, {"Back Blue", p.blue}};
}

int modeOf(float v) {
    int m = 0;
    for (int k = 1; k <= 5; ++k)
        if (v >= float(k) / 6.0f) m = k;
    return m;
}

int round255(int t) { return (t + 127) / 255; }

Bytes referenceView(const ViewParams& p, const Bytes& in, uint32_t w, uint32_t bpp) {
    const int mode = modeOf(p.mode);
    const int size = std::max(1, int(p.checker * 64.0f));
    const int back[3] = {int(p.blue * 255.0f), int(p.green * 255.0f), int(p.red * 255.0f)};
    const uint8_t greys[3][3] = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
    const uint8_t colours[3][3] = {{0, 0, 0}, {0, 0, 255}, {255, 255, 255}};
    Bytes out = in;
    for (size_t i = 0; i * bpp < in.size(); ++i) {
        uint8_t* o = &out[i * bpp];
        const int x = int(i % w), y = int(i / w);
        const int a = bpp == 4 ? o[3] : 255;
        for (int c = 0; c < 3; ++c) {
            switch (mode) {
                case 0: break;
                case 1: o[c] = uint8_t(round255(o[c] * a)); break;
                case 2: o[c] = uint8_t(a); break;
                case 3: o[c] = (p.diagColours >= 0.5f ? colours : greys)[a == 0 ? 0 : a == 255 ? 2 : 1][c]; break;
                case 4: {
                    const int grey = ((x / size + y / size) % 2) == 0 ? 153 : 102;
                    o[c] = uint8_t(round255(o[c] * a + grey * (255 - a)));
                    break;
                }
                default: o[c] = uint8_t(round255(o[c] * a + back[c] * (255 - a))); break;
            }
        }
        if (bpp == 4 && mode >= 2) o[3] = 255;
    }
    return out;
}

TEST(MatteView, EveryViewOnRandomFramesMatchesTheReference) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int mode = 0; mode < 6; ++mode)
        for (uint32_t bpp : {4u, 3u})
            for (const auto& size : vektest::kFinishingSizes) {
                const ViewParams p{u(rng) * 0.1f, (float(mode) + 0.5f) / 6.0f, u(rng), u(rng), u(rng), u(rng)};
                SCOPED_TRACE("mode " + std::to_string(mode) + " bpp " + std::to_string(bpp) + " " +
                             std::to_string(size.w) + "x" + std::to_string(size.h));
                const Bytes in = vektest::randomKeyedFrame(size_t(size.w) * size.h, bpp, rng);
                const Bytes got = vektest::runOneInput("VekMatteView1", named(p), in, size.w, size.h, bpp);
                ASSERT_EQ(got, referenceView(p, in, size.w, bpp));
                if (mode == 0 || (bpp == 3 && mode != 2 && mode != 3)) {
                    ASSERT_EQ(got, in);  // nothing to show: opaque pixels over anything are themselves
                }
            }
}

// One pixel (blue 200, green 100, red 50, alpha 51) in every view, each
// selected by the value at its bound (which goes up) and just below the next.
TEST(MatteView, ModesAtTheirBounds) {
    const Bytes in = {200, 100, 50, 51};
    // The over-colour background is blue 10, green 20, red 30.
    const std::array<Bytes, 6> want = {
        in,
        Bytes{40, 20, 10, 51},  // 200 x 51 / 255 = 40
        Bytes{51, 51, 51, 255},
        Bytes{128, 128, 128, 255},
        Bytes{162, 142, 132, 255},  // over light grey 153: (200 x 51 + 153 x 204 + 127) / 255 = 162.4
        Bytes{48, 36, 34, 255},
    };
    for (int m = 0; m < 6; ++m) {
        for (float v : {float(m) / 6.0f, std::nextafter(float(m + 1) / 6.0f, 0.0f)}) {
            if (m == 5 && v > 1.0f) continue;
            SCOPED_TRACE("mode " + std::to_string(m) + " at " + std::to_string(v));
            const ViewParams p{0.125f, v, 0.0f, 30.0f / 255.0f + 1e-4f, 20.0f / 255.0f + 1e-4f, 10.0f / 255.0f + 1e-4f};
            EXPECT_EQ(vektest::runOneInput("VekMatteView1", named(p), in, 1, 1, 4), want[m]);
            EXPECT_EQ(referenceView(p, in, 1, 4), want[m]);
        }
    }
}

// Transparent pixels over the checkerboard show it: squares of the size,
// light at the top left, trading places every square in both directions.
TEST(MatteView, CheckerboardLayout) {
    const uint32_t w = 7, h = 5;
    const Bytes clear(w * h * 4, 0);
    const Bytes got = vektest::runOneInput("VekMatteView1", {{"Mode", 0.7f}, {"Checker Size", 2.0f / 64.0f}}, clear, w, h, 4);
    const char* rows[5] = {"LLDDLLD", "LLDDLLD", "DDLLDDL", "DDLLDDL", "LLDDLLD"};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t grey = rows[y][x] == 'L' ? 153 : 102;
            const size_t o = 4 * (y * w + x);
            EXPECT_EQ(Bytes(got.begin() + o, got.begin() + o + 4), (Bytes{grey, grey, grey, 255})) << x << "," << y;
        }
    // A size below one pixel counts as one.
    const Bytes tiny = vektest::runOneInput("VekMatteView1", {{"Mode", 0.7f}, {"Checker Size", 0.0f}}, clear, w, h, 4);
    EXPECT_EQ(tiny[0], 153);
    EXPECT_EQ(tiny[4], 102);
    EXPECT_EQ(tiny[4 * w], 102);
}

TEST(MatteView, DiagnosticLevels) {
    const Bytes in = {9, 9, 9, 0, 9, 9, 9, 1, 9, 9, 9, 254, 9, 9, 9, 255};
    const Bytes greys = {0, 0, 0, 255, 128, 128, 128, 255, 128, 128, 128, 255, 255, 255, 255, 255};
    const Bytes colours = {0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(vektest::runOneInput("VekMatteView1", {{"Mode", 0.5f}}, in, 4, 1, 4), greys);
    EXPECT_EQ(vektest::runOneInput("VekMatteView1", {{"Mode", 0.5f}, {"Diag Colours", 0.5f}}, in, 4, 1, 4), colours);
    // A 24-bit frame is opaque throughout.
    EXPECT_EQ(vektest::runOneInput("VekMatteView1", {{"Mode", 0.5f}}, Bytes{1, 2, 3, 4, 5, 6}, 2, 1, 3), Bytes(6, 255));
}

// The checkerboard follows the frame's rows whichever thread of the team has
// them: a frame large enough for a team, on one thread and on seven.
TEST(MatteView, CheckerboardIsTheSameOnAnyTeam) {
    const uint32_t w = 1031, h = 1001;
    std::mt19937 rng(4244);
    const Bytes in = vektest::randomKeyedFrame(size_t(w) * h, 4, rng);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    const vektest::NamedValues p = {{"Mode", 0.7f}, {"Checker Size", 3.0f / 64.0f}};
    const Bytes one = vektest::runOneInput("VekMatteView1", p, in, w, h, 4);
    omp_set_num_threads(7);
    const Bytes many = vektest::runOneInput("VekMatteView1", p, in, w, h, 4);
    omp_set_num_threads(saved);
    EXPECT_EQ(one, many);
    EXPECT_EQ(one, referenceView({3.0f / 64.0f, 0.7f}, in, w, 4));
}

}  // namespace
