// SPDX-License-Identifier: MIT
// The bump-map key through plugMain: the worked example, the distance ramp,
// neighbours at the frame's edges taken from the frame as it was before the
// call, image roles, and random frames against a per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

int floorDiv256(int n) { return n >= 0 ? n / 256 : -((-n + 255) / 256); }

struct BumpParams {
    float distMin = 0.0f, distMax = 1.0f, switchInputs = 0.0f;
    vektest::NamedValues values() const {
        return {{"Dist Min", distMin}, {"Dist Max", distMax}, {"Switch Inputs", switchInputs}};
    }
};

// The edge weight of a distance, straight from the ramp's definition.
int referenceWeight(int dist, const BumpParams& p) {
    const int dmin = int(p.distMin * 16.0f), dmax = int(p.distMax * 16.0f);
    const int q = dmax >= 1 ? 65536 / dmax : 65536;
    const int e = dist - dmin;
    int w = e <= 0 ? 0 : e < dmax ? floorDiv256(e * q) : e;
    return w > 255 ? 255 : w;
}

// All inputs after one frame: neighbours from a copy of image 1 taken first.
std::vector<Bytes> reference(const BumpParams& p, const std::vector<Bytes>& inputs, uint32_t w, uint32_t h, uint32_t bpp) {
    const bool switched = p.switchInputs > 0.5f && inputs.size() >= 2;
    const size_t i1 = switched ? 1 : 0, i2 = inputs.size() == 1 ? 0 : (switched ? 0 : 1);
    const Bytes& start = inputs[i1];
    auto sum = [&](uint32_t x, uint32_t y) {
        const uint8_t* px = &start[(size_t(y) * w + x) * bpp];
        return px[0] + px[1] + px[2];
    };
    std::vector<Bytes> out = inputs;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int s = sum(x, y);
            const int dx = std::abs(sum((x + 1) % w, y) - s), dy = std::abs(sum(x, (y + 1) % h) - s);
            const int weight = referenceWeight(int(std::sqrt(double(dx * dx + dy * dy))), p);
            const size_t o = (size_t(y) * w + x) * bpp;
            for (int ch = 0; ch < 3; ++ch) {
                const int a = start[o + ch], b = inputs[i2][o + ch];
                out[i1][o + ch] = uint8_t(a + floorDiv256(weight * (255 - b - a)));
            }
        }
    return out;
}

struct BumpFixture : testing::Test {
    const vekhost::Plugin& plugin = vektest::loadPlugin("VekKeyBumpMap1");

    std::vector<Bytes> run(const BumpParams& p, const std::vector<Bytes>& inputs, uint32_t w, uint32_t h, uint32_t bpp) {
        vekhost::Instance inst(plugin, w, h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
        EXPECT_TRUE(inst.valid());
        vektest::setParameters(inst, p.values());
        const Bytes out(size_t(w) * h * bpp, 0xEE);
        auto r = vektest::runMulti(inst, inputs, out);
        EXPECT_EQ(r.status, FF_SUCCESS);
        EXPECT_EQ(r.output, out);
        return r.inputs;
    }
};

TEST_F(BumpFixture, WorkedExample) {
    for (uint32_t bpp : {3u, 4u}) {
        // 2 x 2: the pixel, its right neighbour; its lower neighbour, one more.
        const uint8_t px[4][4] = {{10, 100, 200, 7}, {20, 110, 200, 7}, {10, 100, 230, 7}, {0, 0, 0, 7}};
        const uint8_t target[4] = {50, 60, 70, 9};
        Bytes a, b;
        for (int i = 0; i < 4; ++i) a.insert(a.end(), px[i], px[i] + bpp), b.insert(b.end(), target, target + bpp);
        const auto after = run({}, {a, b}, 2, 2, bpp);
        EXPECT_EQ(Bytes(after[0].begin(), after[0].begin() + bpp), (bpp == 4 ? Bytes{37, 113, 197, 7} : Bytes{37, 113, 197}));
        EXPECT_EQ(after[1], b);
    }
}

// Two pixels in one row whose sums differ by d: both see the distance d (the
// second through the wrap), and with image 1 and image 2 at 255 in byte 0
// that byte becomes 255 - w.
TEST_F(BumpFixture, DistanceRamp) {
    auto params = [](float dmin, float dmax) {
        BumpParams p;
        p.distMin = dmin, p.distMax = dmax;
        return p;
    };
    const struct {
        BumpParams p;
        int d, w;
    } cases[] = {
        // Defaults: 16 d up to 15, then the distance itself: not monotonic.
        {{}, 0, 0}, {{}, 1, 16}, {{}, 15, 240}, {{}, 16, 16}, {{}, 17, 17}, {{}, 254, 254}, {{}, 255, 255}, {{}, 300, 255},
        // dmax 0: the distance less dmin, no ramp.
        {params(0.0f, 0.05f), 1, 1}, {params(0.0f, 0.05f), 15, 15}, {params(0.0f, 0.05f), 300, 255},
        {params(0.5f, 0.05f), 8, 0}, {params(0.5f, 0.05f), 9, 1},
        // dmin 16: distances up to 16 give 0; the ramp starts after.
        {params(1.0f, 1.0f), 16, 0}, {params(1.0f, 1.0f), 17, 16}, {params(1.0f, 1.0f), 31, 240}, {params(1.0f, 1.0f), 32, 16},
        // dmax 1 (q = 65536, never used); dmax 3 (q = 21845).
        {params(0.0f, 0.0625f), 1, 1}, {params(0.0f, 0.0625f), 5, 5},
        {params(0.0f, 0.1875f), 1, 85}, {params(0.0f, 0.1875f), 2, 170}, {params(0.0f, 0.1875f), 3, 3},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(referenceWeight(c.d, c.p), c.w);
        const int g = std::min(c.d, 255);
        const Bytes a = {255, 0, 0, 255, uint8_t(g), uint8_t(c.d - g)}, b(6, 255);
        const Bytes after = run(c.p, {a, b}, 2, 1, 3)[0];
        EXPECT_EQ(255 - after[0], c.w) << "dmin " << c.p.distMin << " dmax " << c.p.distMax << " d " << c.d;
        EXPECT_EQ(255 - after[3], c.w) << "dmin " << c.p.distMin << " dmax " << c.p.distMax << " d " << c.d;
    }
}

TEST_F(BumpFixture, FlatImageIsLeftAlone) {
    for (uint32_t bpp : {3u, 4u}) {
        Bytes flat(20 * 17 * bpp);
        for (size_t i = 0; i < flat.size(); ++i) flat[i] = uint8_t(i % bpp * 40 + 3);
        const Bytes other = vektest::randomBytes(flat.size(), 5);
        EXPECT_EQ(run({}, {flat, other}, 20, 17, bpp)[0], flat);
    }
}

// Only pixel (0, 0) of a 3 x 3 frame stands out. Pixel (2, 0) sees it as its
// right neighbour and pixel (0, 2) as its lower one, as it was before the
// call, although the frame's first pixel is written first.
TEST_F(BumpFixture, EdgeNeighboursWrapToTheFrameAsItWas) {
    Bytes a(9 * 4), b(9 * 4, 255);
    for (int i = 0; i < 9; ++i) a[4 * i] = 255, a[4 * i + 3] = 1;
    a[1] = 20;  // sum 275 against 255 everywhere else
    const Bytes after = run({}, {a, b}, 3, 3, 4)[0];
    // (0,0): dx = dy = 20, distance 28; (2,0) and (0,2): distance 20; all others 0.
    const int want[9] = {28, 0, 20, 0, 0, 0, 20, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(255 - after[4 * i], want[i]) << "pixel " << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(after[4 * i + 3], 1) << "alpha of pixel " << i;
}

// One column compares each pixel with itself horizontally, one row vertically.
TEST_F(BumpFixture, SingleRowAndSingleColumn) {
    const Bytes a = {255, 0, 0, 255, 20, 0, 255, 0, 0}, b(9, 255);
    // 1 x 3: only the lower neighbours differ (the last wraps to row 0).
    const Bytes column = run({}, {a, b}, 1, 3, 3)[0];
    EXPECT_EQ((Bytes{column[0], column[3], column[6]}), (Bytes{235, 235, 255}));
    // 3 x 1: only the right neighbours (the last wraps to column 0).
    const Bytes row = run({}, {a, b}, 3, 1, 3)[0];
    EXPECT_EQ((Bytes{row[0], row[3], row[6]}), (Bytes{235, 235, 255}));
    // A single pixel is its own neighbour both ways.
    EXPECT_EQ(run({}, {{1, 2, 3}, {4, 5, 6}}, 1, 1, 3)[0], (Bytes{1, 2, 3}));
}

TEST_F(BumpFixture, ImageRoles) {
    const Bytes relief = {0, 0, 0, 255, 255, 255}, flat(6, 100);
    // One input: the target is the pixel's own inverse; w = 255.
    EXPECT_EQ(run({}, {relief}, 2, 1, 3)[0], (Bytes{254, 254, 254, 0, 0, 0}));
    // Two inputs: the relief of image 1 keys it toward 255 - image 2.
    auto plain = run({}, {relief, flat}, 2, 1, 3);
    EXPECT_EQ(plain[0], (Bytes{154, 154, 154, 155, 155, 155}));
    EXPECT_EQ(plain[1], flat);
    EXPECT_EQ(run({}, {flat, relief}, 2, 1, 3)[0], flat);  // a flat image 1 is not keyed
    // Switched: the second input's relief is measured and keyed; the first is left alone.
    BumpParams sw;
    sw.switchInputs = 1.0f;
    auto switched = run(sw, {flat, relief}, 2, 1, 3);
    EXPECT_EQ(switched[0], flat);
    EXPECT_EQ(switched[1], (Bytes{154, 154, 154, 155, 155, 155}));
    // A third input is ignored.
    EXPECT_EQ(run({}, {relief, flat, vektest::randomBytes(6, 1)}, 2, 1, 3), (std::vector<Bytes>{plain[0], flat, vektest::randomBytes(6, 1)}));
}

TEST_F(BumpFixture, RandomFramesMatchTheReference) {
    auto params = [](float dmin, float dmax) {
        BumpParams p;
        p.distMin = dmin, p.distMax = dmax;
        return p;
    };
    const BumpParams sets[] = {{}, params(0.3f, 0.6f), params(1.0f, 0.0f), params(0.0f, 0.0625f), params(0.77f, 0.13f)};
    const struct {
        uint32_t w, h;
    } shapes[] = {{37, 19}, {1, 40}, {53, 1}, {16, 16}, {9, 15}, {1, 1}, {2, 33}};
    uint32_t seed = 1;
    for (BumpParams p : sets)
        for (uint32_t bpp : {3u, 4u})
            for (size_t n : {1, 2})
                for (float sw : {0.0f, 1.0f})
                    for (const auto& s : shapes) {
                        p.switchInputs = sw;
                        std::vector<Bytes> inputs;
                        for (size_t i = 0; i < n; ++i) inputs.push_back(vektest::randomBytes(size_t(s.w) * s.h * bpp, seed += 3));
                        // Smooth runs with a few steps, so that small distances (the ramp) occur often.
                        for (size_t i = 0; i < inputs[0].size(); ++i)
                            if (inputs[0][i] % 4 != 0) inputs[0][i] = uint8_t(i / bpp % 5 + 100);
                        ASSERT_EQ(run(p, inputs, s.w, s.h, bpp), reference(p, inputs, s.w, s.h, bpp))
                            << "dmin " << p.distMin << " dmax " << p.distMax << " switch " << sw << " bpp " << bpp << " inputs "
                            << n << " shape " << s.w << "x" << s.h;
                    }
}

// The start-of-call sums are held per instance, sized from the frame: a
// frame too large for them makes instantiate fail and leaves nothing behind.
TEST_F(BumpFixture, HugeFrameSizeFailsInstantiate) {
    for (uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        vekhost::Instance inst(plugin, 0xFFFFFFFFu, 0xFFFFFFFFu, depth);
        EXPECT_FALSE(inst.valid());
    }
}

}  // namespace
