// SPDX-License-Identifier: MIT
// VekOver1 through plugMain: random frames and settings against a reference
// of the documented formulas (the mix, every alpha combine, the light wrap
// from the blurred alpha), over image 2 and over the colour, and the edge
// cases of alpha, width and frame shape.
#include <gtest/gtest.h>

#include <random>

#include "alpha_reference.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults repeat VekOver1's row in the plug-in table, so a test that sets one field leaves
// the rest as a new instance has them. The tests also fill this by position, so the field order
// matters.
struct OverParams {
    float mode = 1.0f, width = 0.0f, amount = 0.5f, red = 0.0f, green = 0.0f, blue = 0.0f;
    vektest::NamedValues named() const {
        return {{"Alpha Mode", mode}, {"Wrap Width", width}, {"Wrap Amount", amount},
                {"Back Red", red},    {"Back Green", green}, {"Back Blue", blue}};
    }
};

// Division by 255 rounded to nearest, for t >= 0: 127 gives 0 and 128 gives 1. No tie can occur,
// since 255 is odd.
int div255(int t) { return (t + 127) / 255; }

Bytes referenceOver(const Bytes& fg, const Bytes* bg, uint32_t w, uint32_t h, const OverParams& p) {
    // Each bound belongs to the option above it. The result indexes the alpha table at the end of
    // the pixel loop.
    const int mode = p.mode >= 0.75f ? 3 : p.mode >= 0.5f ? 2 : p.mode >= 0.25f ? 1 : 0;
    const int amount = int(p.amount * 255.0f);
    const int colour[3] = {int(p.blue * 255.0f), int(p.green * 255.0f), int(p.red * 255.0f)};
    // Both settings are truncated before the test, so a width of 0.03 (0.96 after scaling) turns
    // the wrap off just as 0 does.
    const bool wrap = amount > 0 && int(p.width * 32.0f) > 0;
    vektest::AlphaPlane m = vektest::alphaOf(fg, w, h);
    if (wrap) m = vektest::boxPasses(m, vektest::blurRadii(int(p.width * 32.0f)));
    Bytes out = fg;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const int a = fg[4 * i + 3], ba = bg ? (*bg)[4 * i + 3] : 255;
        // The wrap needs a foreground pixel (a > 0) whose blurred alpha has dropped below 255.
        // With a = 255, m = 128 and amount = 127 it is 127 * 127 / 255, so k = 63. Deep inside the
        // matte m is 255 and k is 0.
        const int k = wrap ? div255(div255((255 - m.v[i]) * a) * amount) : 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int b = bg ? (*bg)[4 * i + ch] : colour[ch];
            const int c = div255(fg[4 * i + ch] * (255 - k) + b * k);
            // The foreground is not premultiplied: a weights it here, after the wrap has already
            // pulled it towards the background by k.
            out[4 * i + ch] = uint8_t(div255(c * a + b * (255 - a)));
        }
        // Background alpha, foreground alpha, product, "over". For a = ba = 128 these are 128,
        // 128, 64 and 192. The last cannot pass 255, because the added part is at most 255 - a.
        const int alpha[4] = {ba, a, div255(a * ba), a + div255(ba * (255 - a))};
        out[4 * i + 3] = uint8_t(alpha[mode]);
    }
    return out;
}

// The effect leaves its result in image 1, so that buffer is returned and the separate output is
// not looked at. The checks are EXPECT_ because ASSERT_ needs a function returning void.
Bytes runOver(const Bytes& fg, const Bytes* bg, uint32_t w, uint32_t h, uint32_t bpp, const OverParams& p) {
    vekhost::Instance inst(vektest::loadPlugin("VekOver1"), w, h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
    EXPECT_TRUE(inst.valid());
    vektest::setParameters(inst, p.named());
    std::vector<Bytes> inputs{fg};
    if (bg) inputs.push_back(*bg);
    const auto r = vektest::runMulti(inst, inputs, Bytes(fg.size()));
    EXPECT_EQ(r.status, FF_SUCCESS);
    if (bg) {
        EXPECT_EQ(r.inputs[1], *bg) << "image 2 is only read";
    }
    return r.inputs[0];
}

// A foreground whose alpha is mostly 0 or 255 in rectangles with a noisy
// border, the rest random: edges for the wrap, and every alpha value.
Bytes foreground(uint32_t w, uint32_t h, uint32_t seed) {
    Bytes px = vektest::randomBytes(size_t(w) * h * 4, seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t& a = px[(size_t(y) * w + x) * 4 + 3];
            const bool inside = x > w / 4 && x < 3 * w / 4 && y > h / 5;
            // Only multiples of 4 survive, about one pixel in four, as speckle on both sides of
            // the rectangle's edge.
            if (a % 4 != 0) a = inside ? 255 : 0;
        }
    return px;
}

struct Shape {
    uint32_t w, h;
};
// Single pixels, columns and rows, frames narrower than the widest wrap, and heights on both sides
// of the 16 rows from which a team is used.
const Shape kShapes[] = {{1, 1}, {1, 30}, {30, 1}, {3, 2}, {37, 23}, {66, 40}};

TEST(VekOver1, RandomSettingsMatchTheReference) {
    std::mt19937 rng(44);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int round = 0; round < 8; ++round)
        for (const Shape& s : kShapes)
            for (bool twoInputs : {true, false}) {
                // Braces evaluate left to right, so the draws reach the fields in a fixed order
                // and the fixed seed repeats the same settings on every run.
                OverParams p{u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)};
                if (round == 0) p.width = 1.0f;  // the widest wrap
                if (round == 1) p.amount = 1.0f;
                const Bytes fg = foreground(s.w, s.h, uint32_t(round * 31 + s.w)), bg = vektest::randomBytes(fg.size(), s.h);
                const Bytes* b = twoInputs ? &bg : nullptr;
                EXPECT_EQ(runOver(fg, b, s.w, s.h, 4, p), referenceOver(fg, b, s.w, s.h, p))
                    << s.w << "x" << s.h << " round " << round << (twoInputs ? " over image 2" : " over the colour");
            }
}

TEST(VekOver1, EveryAlphaCombineAtItsBounds) {
    // A value at a bound takes the option above it.
    const float modes[] = {0.0f, 0.2499f, 0.25f, 0.5f, 0.75f, 1.0f};
    const Bytes fg = foreground(19, 13, 1), bg = vektest::randomBytes(fg.size(), 2);
    for (float mode : modes)
        for (float width : {0.0f, 0.25f}) {
            OverParams p;
            p.mode = mode;
            p.width = width;
            EXPECT_EQ(runOver(fg, &bg, 19, 13, 4, p), referenceOver(fg, &bg, 19, 13, p)) << mode;
        }
}

// The expected bytes come from the inputs, not from the reference. A blur that let alpha fall off
// at the frame's borders would start a wrap here and fail.
TEST(VekOver1, AlphaZeroShowsTheBackgroundAndAlphaFullTheForeground) {
    const uint32_t w = 24, h = 9;
    for (int alpha : {0, 255}) {
        Bytes fg = vektest::randomBytes(size_t(w) * h * 4, 7);
        for (size_t i = 3; i < fg.size(); i += 4) fg[i] = uint8_t(alpha);
        const Bytes bg = vektest::randomBytes(fg.size(), 8);
        OverParams p;
        p.width = 1.0f;  // no edge anywhere: the wrap adds nothing
        p.amount = 1.0f;
        Bytes expected = alpha ? fg : bg;
        if (!alpha)
            for (size_t i = 3; i < fg.size(); i += 4) expected[i] = bg[i];  // "over": the background's alpha
        EXPECT_EQ(runOver(fg, &bg, w, h, 4, p), expected) << alpha;
    }
}

TEST(VekOver1, ThreeBytePixelsAreOpaqueAndCoverImageTwo) {
    const Bytes fg = vektest::randomBytes(21 * 17 * 3, 3), bg = vektest::randomBytes(fg.size(), 4);
    const OverParams p{0.3f, 0.5f, 1.0f, 0.2f, 0.4f, 0.6f};
    EXPECT_EQ(runOver(fg, &bg, 21, 17, 3, p), fg);
    EXPECT_EQ(runOver(fg, nullptr, 21, 17, 3, p), fg);
}

TEST(VekOver1, OneInputThroughTheStandardFrameCallIsOverTheColour) {
    const uint32_t w = 26, h = 18;
    Bytes frame = foreground(w, h, 12);
    const OverParams p{0.6f, 0.2f, 0.8f, 1.0f, 0.5f, 0.1f};
    // Computed first, because processFrame overwrites the frame in place.
    const Bytes expected = referenceOver(frame, nullptr, w, h, p);
    vekhost::Instance inst(vektest::loadPlugin("VekOver1"), w, h, FF_DEPTH_32);
    vektest::setParameters(inst, p.named());
    ASSERT_EQ(inst.processFrame(frame.data()), FF_SUCCESS);
    EXPECT_EQ(frame, expected);
}

}  // namespace
