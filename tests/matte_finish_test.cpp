// SPDX-License-Identifier: MIT
// VekMatte1 through plugMain: random frames and settings against a reference
// of the documented stages (levels table, square minimum or maximum, box
// passes, invert), the edge cases of radius, frame shape and alpha, and
// frames of 3-byte pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "alpha_reference.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vektest::AlphaPlane;

// Field order is part of the contract, as the tests fill it by position and leave trailing fields
// at their defaults. Those defaults are neutral: full levels range, gamma exponent 1, no choke, no
// feather, no invert.
struct MatteParams {
    float black = 0.0f, white = 1.0f, gamma = 0.5f, choke = 0.5f, soft = 0.0f, feather = 0.0f, invert = 0.0f;
    vektest::NamedValues named() const {
        return {{"Clip Black", black}, {"Clip White", white}, {"Gamma", gamma}, {"Choke", choke},
                {"Soft Choke", soft},  {"Feather", feather},  {"Invert", invert}};
    }
};

// The levels table, in long double: an entry that came out differently in
// double would show here.
int referenceLevel(int v, const MatteParams& p) {
    // Clip levels are truncated to bytes and gamma to 200 steps: 0.7 becomes 178, and 0.5 becomes
    // step 100.
    const int black = int(p.black * 255.0f), white = int(p.white * 255.0f), g = int(p.gamma * 200.0f);
    // The order of the two tests matters when black equals white: at 127 for both, alpha 127 gives
    // 0 and 128 gives 255. Whatever passes both has white above black, so the division below
    // cannot be by zero.
    if (v <= black) return 0;
    if (v >= white) return 255;
    // Half the divisor is added to round to nearest. With black 51 and white 178, alpha 100 gives
    // (49 x 255 + 63) / 127 = 98.
    const int l = ((v - black) * 255 + (white - black) / 2) / (white - black);
    // The exponent is 4 at step 0, 1 at step 100 and 1/4 at step 200; at step 100 the stretched
    // level comes out as it went in.
    const long double e = std::exp2l((100 - g) / 50.0L);
    return int(std::floor(255.0L * std::pow(l / 255.0L, e) + 0.5L));
}

// Plain search of the (2r + 1) by (2r + 1) square about each pixel: minimum to shrink, maximum to
// grow. It reads only the incoming plane, so finished pixels do not feed their neighbours. At r =
// 16 that is 1089 reads a pixel, a reason to keep the test frames small.
AlphaPlane minMaxSquare(const AlphaPlane& in, int r, bool shrink) {
    AlphaPlane out = in;
    for (int y = 0; y < int(in.h); ++y)
        for (int x = 0; x < int(in.w); ++x) {
            int m = in.at(x, y);
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) m = shrink ? std::min(m, in.at(x + dx, y + dy)) : std::max(m, in.at(x + dx, y + dy));
            out.v[size_t(y) * in.w + x] = m;
        }
    return out;
}

// Runs the stages in their fixed order on the alpha plane alone: levels, choke, box passes,
// invert. Colour bytes are carried over from the input copy.
Bytes referenceMatte(const Bytes& in, uint32_t w, uint32_t h, const MatteParams& p) {
    AlphaPlane a = vektest::alphaOf(in, w, h);
    for (int& v : a.v) v = referenceLevel(v, p);
    // Truncation comes before the 16 is taken off, so 0.6 gives 19 - 16 = 3 and 0.5 up to just
    // under 17/32 gives 0. Above zero shrinks the matte, below zero grows it.
    const int choke = int(p.choke * 32.0f) - 16;
    if (choke != 0) a = minMaxSquare(a, std::abs(choke), choke > 0);
    std::vector<int> radii;
    // The soft pass has the choke's own radius and comes ahead of the feather's passes; with no
    // choke there is nothing to soften.
    if (choke != 0 && p.soft >= 0.5f) radii.push_back(std::abs(choke));
    for (int r : vektest::blurRadii(int(p.feather * 32.0f))) radii.push_back(r);
    a = vektest::boxPasses(a, radii);
    Bytes out = in;
    for (size_t i = 0; i < a.v.size(); ++i) out[4 * i + 3] = uint8_t(p.invert >= 0.5f ? 255 - a.v[i] : a.v[i]);
    return out;
}

// The matte is finished in place, so the result is read from the input after the call, not from
// the output slot.
Bytes runMatte(const Bytes& in, uint32_t w, uint32_t h, uint32_t bpp, const MatteParams& p) {
    vekhost::Instance inst(vektest::loadPlugin("VekMatte1"), w, h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
    EXPECT_TRUE(inst.valid());
    vektest::setParameters(inst, p.named());
    const auto r = vektest::runMulti(inst, {in}, Bytes(in.size()));
    EXPECT_EQ(r.status, FF_SUCCESS);
    return r.inputs[0];
}

// Alpha in soft blobs with hard steps, so that every stage has edges to work on.
Bytes blobs(uint32_t w, uint32_t h, uint32_t seed) {
    Bytes px = vektest::randomBytes(size_t(w) * h * 4, seed);
    std::mt19937 rng(seed);
    const int cx = int(rng() % (w + 1)), cy = int(rng() % (h + 1)), rad = 1 + int(rng() % (std::max(w, h) / 2 + 2));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int d = int(std::hypot(int(x) - cx, int(y) - cy));
            uint8_t& a = px[(size_t(y) * w + x) * 4 + 3];
            if (d < rad) a = 255;
            else if (d < rad + 6) a = uint8_t(a | 0x80);
            else if (a > 40) a = 0;
        }
    return px;
}

struct Shape {
    uint32_t w, h;
};
// Single pixel, single row and single column, then sizes mostly smaller in one direction than the
// 33-pixel square of the largest choke, so that windows overhang opposite edges at once.
const Shape kShapes[] = {{1, 1}, {1, 40}, {40, 1}, {2, 3}, {33, 17}, {70, 45}, {17, 90}};

TEST(VekMatte1, RandomSettingsMatchTheReference) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int round = 0; round < 6; ++round)
        for (const Shape& s : kShapes) {
            // Braced initialisers are evaluated left to right, so the draws land in the same
            // fields on each run. Black stays under 0.4 and white at 0.6 or more, which keeps them
            // in order.
            MatteParams p{u(rng) * 0.4f, 0.6f + 0.4f * u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)};
            if (round == 0) p.black = p.white = 0.5f;  // a hard step at the clip level
            if (round == 1) p.feather = 1.0f;          // the widest feather
            const Bytes in = blobs(s.w, s.h, uint32_t(100 * round + s.w + s.h));
            EXPECT_EQ(runMatte(in, s.w, s.h, 4, p), referenceMatte(in, s.w, s.h, p))
                << s.w << "x" << s.h << " round " << round;
        }
}

TEST(VekMatte1, EachStageAloneMatchesTheReference) {
    // Each row changes one stage from neutral; the fields it leaves out keep their defaults.
    const MatteParams cases[] = {
        {},                                               // all neutral: the frame as it was
        {0.2f, 0.7f},                                     // levels
        {0.0f, 1.0f, 0.0f},                               // gamma 4
        {0.0f, 1.0f, 1.0f},                               // gamma 1/4
        {0.0f, 1.0f, 0.5f, 1.0f},                         // choke by 16
        {0.0f, 1.0f, 0.5f, 0.0f},                         // grow by 16
        {0.0f, 1.0f, 0.5f, 0.53f, 1.0f},                  // soft choke by 0.53 * 32 - 16 = 0.96 -> 0: none
        {0.0f, 1.0f, 0.5f, 0.6f, 1.0f},                   // soft choke by 3
        {0.0f, 1.0f, 0.5f, 0.5f, 0.0f, 1.0f / 32.0f},     // feather 1: one pass of radius 1
        {0.0f, 1.0f, 0.5f, 0.5f, 0.0f, 1.0f},             // feather 32
        {0.0f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f},       // invert
    };
    for (const MatteParams& p : cases)
        for (const Shape& s : kShapes) {
            const Bytes in = blobs(s.w, s.h, s.w * 7 + s.h);
            EXPECT_EQ(runMatte(in, s.w, s.h, 4, p), referenceMatte(in, s.w, s.h, p)) << s.w << "x" << s.h;
        }
}

TEST(VekMatte1, GammaTableAtEveryStep) {
    // Every gamma step the parameter reaches, on a frame holding every alpha value.
    Bytes in(256 * 4);
    for (int v = 0; v < 256; ++v) in[4 * v + 3] = uint8_t(v);
    for (int g = 0; g <= 200; ++g) {
        MatteParams p;
        // Aims at the middle of a step so that float rounding cannot tip it into the one beside
        // it. The last value, 1.0025, still truncates to 200.
        p.gamma = (g + 0.5f) / 200.0f;
        EXPECT_EQ(runMatte(in, 256, 1, 4, p), referenceMatte(in, 256, 1, p)) << "gamma step " << g;
    }
}

TEST(VekMatte1, UniformAlphaStaysUniformAndColourIsKept) {
    for (int alpha : {0, 255})
        for (float choke : {0.0f, 1.0f})
            for (float feather : {0.0f, 1.0f}) {
                Bytes in = vektest::randomBytes(45 * 38 * 4, uint32_t(alpha + 3));
                // 0 and 255 are fixed points of the levels table, and a minimum, maximum or
                // average over equal values returns that value. So growing or choking by 16,
                // softening and feathering must all leave the frame alone.
                for (size_t i = 3; i < in.size(); i += 4) in[i] = uint8_t(alpha);
                MatteParams p;
                p.choke = choke;
                p.soft = 1.0f;
                p.feather = feather;
                Bytes expected = in;
                EXPECT_EQ(runMatte(in, 45, 38, 4, p), expected) << alpha;
                p.invert = 1.0f;
                // Only the fourth bytes of the expectation change, so the comparison also shows
                // that invert leaves colour as it was.
                for (size_t i = 3; i < expected.size(); i += 4) expected[i] = uint8_t(255 - alpha);
                EXPECT_EQ(runMatte(in, 45, 38, 4, p), expected) << alpha << " inverted";
            }
}

TEST(VekMatte1, ThreeBytePixelsAreLeftAsTheyAre) {
    const Bytes in = vektest::randomBytes(31 * 20 * 3, 5);
    // Every parameter is moved off neutral, so an unchanged frame is down to the pixel size:
    // 3-byte pixels carry no alpha to work on.
    EXPECT_EQ(runMatte(in, 31, 20, 3, {0.3f, 0.6f, 0.2f, 0.9f, 1.0f, 0.5f, 1.0f}), in);
}

TEST(VekMatte1, ThroughTheStandardFrameCall) {
    const uint32_t w = 29, h = 21;
    Bytes frame = blobs(w, h, 9);
    // Grows by 4 (12 - 16), softens with radius 4 and feathers by 6.
    const MatteParams p{0.1f, 0.9f, 0.6f, 0.4f, 1.0f, 0.2f, 0.0f};
    // Worked out before the call, because processFrame overwrites the frame.
    const Bytes expected = referenceMatte(frame, w, h, p);
    vekhost::Instance inst(vektest::loadPlugin("VekMatte1"), w, h, FF_DEPTH_32);
    vektest::setParameters(inst, p.named());
    ASSERT_EQ(inst.processFrame(frame.data()), FF_SUCCESS);
    EXPECT_EQ(frame, expected);
}

}  // namespace
