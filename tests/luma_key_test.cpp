// SPDX-License-Identifier: MIT
// The luma key through plugMain: worked examples, image roles, inverse,
// soft-edge bounds and pixel sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "test_support.h"

namespace {

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

// Parameters on the host's 0 to 1 scale; the two flags count as on above 0.5. Tests fill this by
// position, so the field order matters. The defaults give lo 0, hi 38 and level 96 out of 192.
struct LumaParams {
    float smoothMin = 0.0f, smoothMax = 0.2f, brightness = 0.5f, switchInputs = 0.0f, inverse = 0.0f;
};

// The key weight straight from the soft-edge formula with its division.
int referenceWeight(const Pixel& key, const LumaParams& p) {
    // Truncated, not rounded: 0.2 x 192 = 38.4 becomes 38. The scale is 192 because a sum of three
    // bytes shifted right by 2 reaches at most 191.
    const int a = int(p.smoothMin * 192.0f), b = int(p.smoothMax * 192.0f), level = int(p.brightness * 192.0f);
    // The ends may come in either order, so they are sorted before use.
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int x = std::abs(((key[0] + key[1] + key[2]) >> 2) - level);
    if (x < lo) return 255;
    if (x > hi) return 0;
    // The + 1 keeps the divisor at 1 or more when lo equals hi. With the defaults, x = 21 gives
    // 256 x 21 / 39 = 137, hence 118.
    return 255 - 256 * (x - lo) / (hi - lo + 1);
}

// Runs one frame through the plugin and hands back the inputs, because the effect writes its
// result into an input image and not into the output slot. The instance is new for each run, so no
// parameter carries over from one run to the next.
struct LumaFixture : testing::Test {
    const vekhost::Plugin& plugin = vektest::loadPlugin("VekKeyLuma1");

    // Runs one code-16 frame of 1 x n pixels and returns all inputs afterwards.
    std::vector<std::vector<uint8_t>> run(const LumaParams& p, std::vector<std::vector<uint8_t>> inputs, uint32_t bpp = 4) {
        // The size of the first input sets the frame width, so the other inputs need the same
        // number of bytes.
        const uint32_t pixels = static_cast<uint32_t>(inputs[0].size() / bpp);
        vekhost::Instance inst(plugin, pixels, 1, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
        vektest::setParameters(inst, {{"Smooth Min", p.smoothMin}, {"Smooth Max", p.smoothMax}, {"Brightness", p.brightness},
                                      {"Switch Inputs", p.switchInputs}, {"Inverse", p.inverse}});
        // The fill gives the later comparison a known pattern: a write of other bytes to the slot
        // would show.
        std::vector<uint8_t> out(inputs[0].size(), 0xEE);
        auto r = vektest::runMulti(inst, inputs, out);
        EXPECT_EQ(r.status, FF_SUCCESS);
        EXPECT_EQ(r.output, out);  // the output slot is never written
        return r.inputs;
    }
};

std::vector<uint8_t> pixels(std::initializer_list<Pixel> ps) {
    std::vector<uint8_t> v;
    for (const Pixel& p : ps) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The shift rounds towards minus infinity, so falling values go one further than rising ones: 0
// towards 255 at w 255 stops at 254, while 255 towards 0 moves by -255 and arrives.
uint8_t mix(int d, int t, int w) { return uint8_t(d + (((t - d) * w) >> 8)); }

TEST_F(LumaFixture, WorkedExamplesWithDefaults) {
    // Key sums 384 (w 255), 300 (L 75, x 21, w 118), L 57 and L 135 (outside the edge, w 0).
    const struct {
        Pixel key;
        int weight;
    } cases[] = {{{128, 128, 128, 9}, 255}, {{100, 100, 100, 0}, 118}, {{76, 76, 76, 0}, 0}, {{180, 180, 180, 0}, 0},
                 {{77, 77, 77, 0}, referenceWeight({77, 77, 77, 0}, {})}};
    // Checks the reference against the hand-worked weights first, so that the other tests can lean
    // on it.
    for (const auto& c : cases) EXPECT_EQ(referenceWeight(c.key, {}), c.weight);
    const Pixel image1 = {0, 255, 40, 77};
    std::vector<uint8_t> in1, key;
    for (const auto& c : cases) {
        in1.insert(in1.end(), image1.begin(), image1.end());
        key.insert(key.end(), c.key.begin(), c.key.end());
    }
    // With two inputs the second is both key and colour source, which is why the expected mix uses
    // the key's own bytes.
    auto after = run({}, {in1, key});
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const uint8_t* px = &after[0][4 * i];
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(px[ch], mix(image1[ch], cases[i].key[ch], cases[i].weight));
        EXPECT_EQ(px[3], 77);  // alpha untouched
    }
    EXPECT_EQ(after[1], key);  // image 2 only read
}

TEST_F(LumaFixture, FullWeightStopsOneShortOfWhite) {
    // w = 255: 0 toward 255 gives 254, 255 toward 0 gives 0.
    auto after = run({}, {pixels({{0, 255, 0, 0}}), pixels({{255, 0, 129, 0}})});
    EXPECT_EQ(after[0], pixels({{254, 0, 128, 0}}));
}

TEST_F(LumaFixture, OneInput) {
    const auto frame = vektest::randomBytes(4 * 300, 11);
    EXPECT_EQ(run({}, {frame})[0], frame);  // image 2 is image 1: t = d

    LumaParams inv;
    // Inverse makes the target 255 - d, so a lone input does change. Key and colours are taken
    // from the frame as it was before the run.
    inv.inverse = 1.0f;
    auto after = run(inv, {frame})[0];
    for (size_t i = 0; i < 300; ++i) {
        const Pixel px = {frame[4 * i], frame[4 * i + 1], frame[4 * i + 2], frame[4 * i + 3]};
        const int w = referenceWeight(px, inv);
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(after[4 * i + ch], mix(px[ch], 255 - px[ch], w)) << i;
        ASSERT_EQ(after[4 * i + 3], px[3]);
    }
}

TEST_F(LumaFixture, RandomFramesMatchTheFormula) {
    // In turn: defaults; ends reversed, with inverse; zero-width edge; lo, hi and level all 192,
    // where no distance exceeds 192 and every weight is 255; a wide edge from 9 to 172 about level
    // 147.
    const LumaParams sets[] = {{}, {0.5f, 0.1f, 0.3f, 0, 1}, {0, 0, 0.5f, 0, 0}, {1, 1, 1, 0, 1}, {0.05f, 0.9f, 0.77f, 0, 0}};
    for (uint32_t bpp : {3u, 4u}) {
        for (const auto& p : sets) {
            // An odd count, so a loop that takes pixels in even groups has some left over.
            const size_t n = 517;
            const auto a = vektest::randomBytes(n * bpp, 20 + bpp), b = vektest::randomBytes(n * bpp, 30 + bpp);
            auto after = run(p, {a, b}, bpp)[0];
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* k = &b[bpp * i];
                const int w = referenceWeight({k[0], k[1], k[2], 0}, p);
                for (int ch = 0; ch < 3; ++ch) {
                    const int t = p.inverse > 0.5f ? 255 - k[ch] : k[ch];
                    ASSERT_EQ(after[bpp * i + ch], mix(a[bpp * i + ch], t, w)) << "pixel " << i << " bpp " << bpp;
                }
                if (bpp == 4) {
                    ASSERT_EQ(after[bpp * i + 3], a[bpp * i + 3]);
                }
            }
        }
    }
}

TEST_F(LumaFixture, SoftEdgeBoundsInEitherOrder) {
    const auto a = vektest::randomBytes(4 * 200, 40), b = vektest::randomBytes(4 * 200, 41);
    LumaParams p1, p2;
    // Both settings come to lo 19 and hi 96.
    p1.smoothMin = 0.5f, p1.smoothMax = 0.1f;
    p2.smoothMin = 0.1f, p2.smoothMax = 0.5f;
    EXPECT_EQ(run(p1, {a, b})[0], run(p2, {a, b})[0]);
}

TEST_F(LumaFixture, ZeroEdgeKeysOnlyTheExactLevel) {
    LumaParams p;
    p.smoothMax = 0.0f;  // lo = hi = 0, level 96
    // Key luma 96 gets 255, luma 95 and 97 get 0.
    auto after = run(p, {pixels({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
                         pixels({{128, 128, 128, 0}, {127, 127, 126, 0}, {130, 130, 128, 0}})});
    // 128 at weight 255 gives 32640 >> 8 = 127; the neighbours one level away do not move.
    EXPECT_EQ(after[0], pixels({{127, 127, 127, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST_F(LumaFixture, WhiteKeyAtFullBrightnessIsOneAway) {
    LumaParams p;
    p.brightness = 1.0f;  // level 192, white luma 191: x = 1, w = 255 - 256/39 = 249
    auto after = run(p, {pixels({{0, 0, 0, 0}}), pixels({{255, 255, 255, 0}})});
    EXPECT_EQ(after[0], pixels({{mix(0, 255, 249), mix(0, 255, 249), mix(0, 255, 249), 0}}));
}

TEST_F(LumaFixture, ImageRoles) {
    // The four alphas differ, so an alpha copied from the wrong image would show. With the
    // defaults keyed has weight 255 and unkeyed, 96 away from the level, has 0.
    const Pixel in1 = {10, 20, 30, 1}, in2 = {200, 210, 220, 2}, keyed = {128, 128, 128, 3}, unkeyed = {0, 0, 0, 4};
    LumaParams sw;
    sw.switchInputs = 1.0f;
    // Two inputs: the key is input 2 whether switched or not; switched, input 2 receives input 1's colour.
    {
        auto after = run({}, {pixels({in1}), pixels({keyed})});
        EXPECT_EQ(after[0], pixels({{mix(10, 128, 255), mix(20, 128, 255), mix(30, 128, 255), 1}}));
    }
    {
        auto after = run(sw, {pixels({in1}), pixels({keyed})});
        EXPECT_EQ(after[0], pixels({in1}));
        EXPECT_EQ(after[1], pixels({{mix(128, 10, 255), mix(128, 20, 255), mix(128, 30, 255), 3}}));
    }
    // Three inputs: the key is input 3, switched or not.
    for (const LumaParams& p : {LumaParams{}, sw}) {
        auto keyedRun = run(p, {pixels({in1}), pixels({in2}), pixels({keyed})});
        auto plainRun = run(p, {pixels({in1}), pixels({in2}), pixels({unkeyed})});
        // The switch swaps which image is written and which supplies colour; the written image
        // keeps its own alpha.
        const bool s = p.switchInputs > 0.5f;
        const Pixel& d = s ? in2 : in1;
        const Pixel& t = s ? in1 : in2;
        EXPECT_EQ(keyedRun[s ? 1 : 0], pixels({{mix(d[0], t[0], 255), mix(d[1], t[1], 255), mix(d[2], t[2], 255), d[3]}}));
        EXPECT_EQ(plainRun[s ? 1 : 0], pixels({d}));
        EXPECT_EQ(keyedRun[s ? 0 : 1], pixels({t}));
        EXPECT_EQ(keyedRun[2], pixels({keyed}));
    }
}

TEST_F(LumaFixture, ThreeBytePixelsArePacked) {
    // Two 3-byte pixels: the second pixel's key starts at byte 3.
    auto after = run({}, {{0, 0, 0, 50, 50, 50}, {0, 0, 0, 128, 128, 128}}, 3);
    // The first pixel's key is black, weight 0, so it stays 0; the second goes from 50 to 127.
    EXPECT_EQ(after[0], (std::vector<uint8_t>{0, 0, 0, mix(50, 128, 255), mix(50, 128, 255), mix(50, 128, 255)}));
}

}  // namespace
