// SPDX-License-Identifier: MIT
// The three chroma keys through plugMain: the worked pixel examples of each key
// rule, the input roles and switch points, the two-input mix with its alpha
// rule, pass-through of 3-byte frames, the standard frame calls, frames wider
// or taller than 16-bit counters reach, and parameters that are not numbers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "test_support.h"

namespace {

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha
using Params = vektest::NamedValues;

// Start = stop = 0.999: entries 0..510 are 255 and only entry 511 (distance
// 0) is 0, so a weight of 0 marks exactly the key colour.
constexpr float kOnlyExact = 0.999f;

std::vector<uint8_t> pixels(const std::vector<Pixel>& ps) {
    std::vector<uint8_t> v;
    for (const Pixel& p : ps) v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<uint8_t> repeat(const Pixel& p, size_t n) { return pixels(std::vector<Pixel>(n, p)); }

Pixel pixelAt(const std::vector<uint8_t>& v, size_t i) { return {v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]}; }

uint8_t mix(int d, int t, int w) { return uint8_t(d + (((t - d) * w) >> 8)); }

// The two-input result for keyed pixel k over background o with weight w.
Pixel blend(const Pixel& k, const Pixel& o, int w) {
    return {mix(o[0], k[0], w), mix(o[1], k[1], w), mix(o[2], k[2], w), mix(o[3], w, w)};
}

// Runs one code-16 frame of 1 x n pixels (n from the first input) and returns
// output slot 0; the inputs must come back unchanged.
std::vector<uint8_t> runKey(const std::string& plugin, const Params& params, const std::vector<std::vector<uint8_t>>& inputs,
                            uint32_t bpp = 4) {
    const uint32_t n = static_cast<uint32_t>(inputs[0].size() / bpp);
    vekhost::Instance inst(vektest::loadPlugin(plugin), n, 1, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
    EXPECT_TRUE(inst.valid());
    vektest::setParameters(inst, params);
    auto r = vektest::runMulti(inst, inputs, std::vector<uint8_t>(inputs[0].size(), 0xEE));
    EXPECT_EQ(r.status, FF_SUCCESS);
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(r.inputs[i], inputs[i]) << "input " << i << " was written";
    return r.output;
}

// One input: the colours pass, the alpha becomes the key weight of each pixel.
struct WeightCase {
    const char* what;
    Params params;
    Pixel pixel;
    int weight;
};

void expectOneInputWeights(const std::string& plugin, const std::vector<WeightCase>& cases) {
    for (const WeightCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = runKey(plugin, c.params, {pixels({c.pixel})});
        EXPECT_EQ(pixelAt(out, 0), (Pixel{c.pixel[0], c.pixel[1], c.pixel[2], uint8_t(c.weight)}));
    }
}

// ---- Chroma 1: channel dominance -------------------------------------------

TEST(ChromaKey1, DominanceExamplesWithDefaults) {
    const Params sine = {{"Ramp Sine", 0.5f}};
    const Params almostSine = {{"Ramp Sine", 0.49f}};
    expectOneInputWeights("VekKeyChroma1", {
        {"pure green: key index 510", {}, {0, 255, 0, 255}, 0},
        {"key index 40, entry 183", {}, {100, 120, 100, 255}, 182},
        {"raised-cosine from exactly 0.5: entry 209", sine, {100, 120, 100, 255}, 208},
        {"0.49 is still linear", almostSine, {100, 120, 100, 255}, 182},
        {"key index 2, entry 251", {}, {0, 1, 0, 255}, 250},
        {"grey: no channel dominates", {}, {128, 128, 128, 255}, 255},
        {"green ties blue", {}, {200, 200, 10, 255}, 255},
        {"green ties red", {}, {3, 90, 90, 255}, 255},
        {"green below red", {}, {0, 200, 201, 255}, 255},
        {"not dominant keeps its own alpha", {}, {128, 128, 128, 77}, 77},
        {"dominant, alpha 0", {}, {0, 255, 0, 0}, 0},
        {"not dominant, alpha 0", {}, {128, 128, 128, 0}, 0},
        {"key index 40, alpha 0", {}, {100, 120, 100, 0}, 0},
        {"key index 40, alpha 100", {}, {100, 120, 100, 100}, (100 * 183) >> 8},
    });
}

TEST(ChromaKey1, ColorModeSwitchPointsInSinglePrecision) {
    const Pixel blue = {255, 0, 0, 255}, green = {0, 255, 0, 255}, red = {0, 0, 255, 255};
    // The channel a mode selects is the one whose pure pixel is keyed out.
    const struct {
        float mode;
        int channel;
    } cases[] = {{0.0f, 0}, {0.33f, 0}, {0.34f, 1}, {0.4f, 1}, {0.66f, 1}, {0.67f, 2}, {1.0f, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto out = runKey("VekKeyChroma1", {{"Color Mode", c.mode}}, {pixels({blue, green, red})});
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out[4 * ch + 3], ch == c.channel ? 0 : 255) << "channel " << ch;
    }
}

// ---- Chroma 2: distance to the set key colour ------------------------------

TEST(ChromaKey2, DistanceExamplesWithDefaults) {
    expectOneInputWeights("VekKeyChroma2", {
        {"the key colour: d 0", {}, {255, 0, 0, 255}, 0},
        {"d 2 in blue", {}, {254, 0, 0, 255}, 0},
        {"d 2 in red", {}, {255, 0, 1, 255}, 0},
        {"d 110", {}, {200, 0, 0, 255}, 0},
        {"grey: d 442, entry 130", {}, {128, 128, 128, 255}, 129},
        {"black: d 510, entry 251", {}, {0, 0, 0, 255}, 250},
        {"white: d 721, key index 0", {}, {255, 255, 255, 255}, 254},
        {"white, alpha 0", {}, {255, 255, 255, 0}, 0},
        {"grey, alpha 0", {}, {128, 128, 128, 0}, 0},
    });
}

TEST(ChromaKey2, KeyColourFromParametersTruncated) {
    // 0.5 -> red 127, 0.2 -> green 51, 1/255 -> blue 1; only that exact colour gets weight 0.
    const Params p = {{"Key Red", 0.5f}, {"Key Green", 0.2f}, {"Key Blue", 1.0f / 255.0f},
                      {"Ramp Start", kOnlyExact}, {"Ramp Stop", kOnlyExact}};
    const auto out = runKey("VekKeyChroma2", p,
                            {pixels({{1, 51, 127, 255}, {0, 51, 127, 255}, {2, 51, 127, 255}, {1, 50, 127, 255},
                                     {1, 52, 127, 255}, {1, 51, 126, 255}, {1, 51, 128, 255}})});
    EXPECT_EQ(out[3], 0);
    for (size_t i = 1; i < 7; ++i) EXPECT_EQ(out[4 * i + 3], 254) << "neighbour " << i;
}

// ---- Chroma 3: key colour from the background's histograms -----------------

TEST(ChromaKey3, OneInputKeysTheFramesOwnColour) {
    {
        const auto frame = repeat({0, 200, 0, 255}, 10);
        EXPECT_EQ(runKey("VekKeyChroma3", {}, {frame}), repeat({0, 200, 0, 0}, 10));
    }
    {
        // 60 % green, 40 % white: the key is green; white lies at d 729.
        std::vector<Pixel> ps;
        for (int i = 0; i < 10; ++i) ps.push_back(i % 5 < 3 ? Pixel{0, 200, 0, 255} : Pixel{255, 255, 255, 255});
        const auto out = runKey("VekKeyChroma3", {}, {pixels(ps)});
        for (int i = 0; i < 10; ++i) EXPECT_EQ(out[4 * i + 3], ps[i][0] == 0 ? 0 : 254) << i;
    }
}

TEST(ChromaKey3, EachChannelsMostFrequentValueTiesToTheSmallest) {
    const Params exact = {{"Ramp Start", kOnlyExact}, {"Ramp Stop", kOnlyExact}};
    const struct {
        const char* what;
        std::vector<Pixel> background;  // repeated as a whole, which keeps every tie
        Pixel key;
    } cases[] = {
        {"blue split evenly between 10 and 20", {{20, 5, 6, 255}, {10, 5, 6, 255}}, {10, 5, 6, 255}},
        {"ties in every channel", {{9, 8, 7, 255}, {7, 9, 8, 255}, {8, 7, 9, 255}}, {7, 7, 7, 255}},
        {"34 %, 33 %, 33 %: a colour no pixel has",
         {{255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255},
          {255, 0, 255, 255}, {255, 255, 0, 255}},
         {255, 255, 255, 255}},
        {"more 255 than 0", {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The keyed input: the expected key colour, its neighbours one step
        // away in each channel, then the key colour again.
        std::vector<Pixel> keyed = {c.key};
        for (int ch = 0; ch < 3; ++ch)
            for (int delta : {-1, 1}) {
                const int v = c.key[ch] + delta;
                if (v < 0 || v > 255) continue;
                Pixel p = c.key;
                p[ch] = uint8_t(v);
                keyed.push_back(p);
            }
        const size_t neighbours = keyed.size() - 1;
        std::vector<Pixel> background;
        while (background.size() < keyed.size()) background.insert(background.end(), c.background.begin(), c.background.end());
        keyed.resize(background.size(), c.key);
        const auto out = runKey("VekKeyChroma3", exact, {pixels(keyed), pixels(background)});
        for (size_t i = 0; i < keyed.size(); ++i) {
            const bool isKey = i == 0 || i > neighbours;  // weight 0: the background shows
            EXPECT_EQ(pixelAt(out, i), isKey ? background[i] : blend(keyed[i], background[i], 254)) << i;
        }
    }
}

TEST(ChromaKey3, KeyColourComesFromTheBackgroundOnly) {
    const Pixel green = {0, 200, 0, 255}, grey = {5, 5, 5, 255};
    const auto bgGreen = repeat(green, 6);
    const auto bgGrey = repeat(grey, 6);
    const auto keyedA = pixels({green, grey, grey, grey, grey, grey});
    const auto keyedB = pixels({green, grey, green, green, green, green});
    for (const auto& keyed : {keyedA, keyedB}) {
        const auto out = runKey("VekKeyChroma3", {}, {keyed, bgGreen});
        EXPECT_EQ(pixelAt(out, 0), green);                         // keyed out: the background shows
        EXPECT_EQ(pixelAt(out, 1), blend(grey, green, 254));      // far from the key
    }
    const auto out = runKey("VekKeyChroma3", {}, {keyedB, bgGrey});
    EXPECT_EQ(pixelAt(out, 0), blend(green, grey, 254));
    EXPECT_EQ(pixelAt(out, 1), grey);
}

TEST(ChromaKey3, RampEdgesAtDistances257And231) {
    // Key colour black (the majority); distance 257 is key index 255, the last
    // full entry below the ramp; 231 is key index 281, the first zero after it.
    std::vector<Pixel> ps(9, Pixel{0, 0, 0, 255});
    ps[3] = {128, 12, 0, 255};  // 4 (128^2 + 12^2) = 66112, sqrt 257.1
    ps[5] = {115, 11, 0, 255};  // 4 (115^2 + 11^2) = 53384, sqrt 231.05
    ps[6] = {114, 11, 0, 255};  // sqrt 229.0: still 0
    ps[7] = {129, 12, 0, 255};  // sqrt 259.1
    const auto out = runKey("VekKeyChroma3", {}, {pixels(ps)});
    EXPECT_EQ(out[4 * 3 + 3], 254);
    EXPECT_EQ(out[4 * 5 + 3], 0);
    EXPECT_EQ(out[4 * 6 + 3], 0);
    EXPECT_EQ(out[4 * 7 + 3], 254);
}

// ---- Shared frame routine --------------------------------------------------

TEST(ChromaMix, TwoInputExamples) {
    const Pixel notKeyed = {128, 128, 128, 255};  // chroma 1: green does not dominate, w = 255
    const struct {
        const char* what;
        Pixel keyed, background, expected;
    } cases[] = {
        {"w 0 gives the background, alpha included", {0, 255, 0, 255}, {17, 99, 230, 141}, {17, 99, 230, 141}},
        {"w 255 stops one short of the keyed pixel", {255, 255, 255, 255}, {0, 0, 0, 0}, {254, 254, 254, 254}},
        {"w 255 toward a smaller value", notKeyed, {200, 0, 255, 255}, {128, 127, 128, 255}},
        {"K 0 over O 200 with w 128", {0, 0, 0, 128}, {200, 200, 200, 0}, {100, 100, 100, 64}},
        {"alpha moves down toward w", {0, 0, 0, 10}, {50, 60, 70, 250}, {48, 57, 67, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "Switch Inputs" defaults to on here: the second input is keyed.
        EXPECT_EQ(runKey("VekKeyChroma1", {}, {pixels({c.background}), pixels({c.keyed})}), pixels({c.expected}));
        EXPECT_EQ(runKey("VekKeyChroma1", {{"Switch Inputs", 0.0f}}, {pixels({c.keyed}), pixels({c.background})}),
                  pixels({c.expected}));
    }
}

TEST(ChromaMix, SwitchInputsFromExactlyHalf) {
    const Pixel key = {255, 0, 0, 255}, other = {0, 90, 180, 255};  // chroma 2 defaults: blue is the key
    const auto a = pixels({key}), b = pixels({other});
    for (float s : {0.0f, 0.49f})
        EXPECT_EQ(runKey("VekKeyChroma2", {{"Switch Inputs", s}}, {a, b}), b) << s;  // keyed = first: w 0
    const int w = (255 * 255) >> 8;  // (0, 90, 180) lies at d 649: key index 0, entry 255
    for (float s : {0.5f, 1.0f})
        EXPECT_EQ(runKey("VekKeyChroma2", {{"Switch Inputs", s}}, {a, b}), pixels({blend(other, key, w)})) << s;
}

TEST(ChromaMix, OneInputAndTwoRecordsOverOneBufferReplaceAlpha) {
    // Chroma 2 defaults: key index 2 for black, 0 for white, 511 for blue.
    const auto frame = pixels({{0, 0, 0, 200}, {255, 255, 255, 100}, {255, 0, 0, 255}, {0, 0, 0, 0}});
    const auto expected = pixels({{0, 0, 0, (200 * 251) >> 8}, {255, 255, 255, (100 * 255) >> 8}, {255, 0, 0, 0}, {0, 0, 0, 0}});
    EXPECT_EQ(runKey("VekKeyChroma2", {}, {frame}), expected);

    vekhost::Instance inst(vektest::loadPlugin("VekKeyChroma2"), 4, 1, FF_DEPTH_32);
    auto in = frame;
    std::vector<uint8_t> out(in.size(), 0);
    vekhost::MultiFrame mf;
    mf.addInput(in.data(), 4, 1, 4).addInput(in.data(), 4, 1, 4).addOutput(out.data(), 4, 1, 4);
    ASSERT_EQ(inst.processMulti(mf.record()), FF_SUCCESS);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(in, frame);
}

TEST(ChromaMix, ResultMayOverwriteAnInput) {
    const auto keyed = vektest::randomBytes(4 * 37, 61), background = vektest::randomBytes(4 * 37, 62);
    const auto expected = runKey("VekKeyChroma2", {}, {keyed, background});
    for (int target : {0, 1}) {
        SCOPED_TRACE(target);
        auto a = keyed, b = background;
        vekhost::Instance inst(vektest::loadPlugin("VekKeyChroma2"), 37, 1, FF_DEPTH_32);
        vekhost::MultiFrame mf;
        mf.addInput(a.data(), 37, 1, 4).addInput(b.data(), 37, 1, 4).addOutput(target == 0 ? a.data() : b.data(), 37, 1, 4);
        ASSERT_EQ(inst.processMulti(mf.record()), FF_SUCCESS);
        EXPECT_EQ(target == 0 ? a : b, expected);
    }
}

TEST(ChromaMix, ThreeBytePixelsPassTheKeyedInputThrough) {
    const auto a = vektest::randomBytes(3 * 41, 71), b = vektest::randomBytes(3 * 41, 72);
    const struct {
        const char* plugin;
        Params others;  // the first three parameters, which change nothing here
    } plugins[] = {{"VekKeyChroma1", {{"Ramp Start", 0.3f}, {"Ramp Stop", 0.9f}, {"Ramp Sine", 0.7f}}},
                   {"VekKeyChroma2", {{"Key Red", 0.3f}, {"Key Green", 0.9f}, {"Key Blue", 0.7f}}},
                   {"VekKeyChroma3", {{"Ramp Start", 0.3f}, {"Ramp Stop", 0.9f}, {"Ramp Sine", 0.7f}}}};
    for (const auto& p : plugins) {
        SCOPED_TRACE(p.plugin);
        EXPECT_EQ(runKey(p.plugin, {{"Switch Inputs", 0.0f}}, {a, b}, 3), a);
        EXPECT_EQ(runKey(p.plugin, {{"Switch Inputs", 1.0f}}, {a, b}, 3), b);
        EXPECT_EQ(runKey(p.plugin, p.others, {a}, 3), a);
    }
}

TEST(ChromaMix, StandardFrameCallsHandBackTheKeyedResult) {
    // Chroma 2 defaults over one frame: blue keyed out, black at weight 250.
    const auto frame = pixels({{255, 0, 0, 255}, {0, 0, 0, 255}, {255, 0, 0, 255}});
    const auto expected = pixels({{255, 0, 0, 0}, {0, 0, 0, 250}, {255, 0, 0, 0}});
    vekhost::Instance inst(vektest::loadPlugin("VekKeyChroma2"), 3, 1, FF_DEPTH_32);
    auto in = frame;
    std::vector<uint8_t> out(frame.size(), 0x5A);
    void* ins[] = {in.data()};
    ASSERT_EQ(inst.processFrameCopy(ins, 1, out.data()), FF_SUCCESS);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(in, frame);
    ASSERT_EQ(inst.processFrame(in.data()), FF_SUCCESS);
    EXPECT_EQ(in, expected);
}

// Counters of 16 bits would stop after 65535 columns or rows.
TEST(ChromaMix, FramesBeyondSixteenBitSizesAreKeyedWhole) {
    const uint32_t big = 65536 + 3;
    for (auto [w, h] : {std::pair{big, 1u}, std::pair{1u, big}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        vekhost::Instance inst(vektest::loadPlugin("VekKeyChroma3"), w, h, FF_DEPTH_32);
        auto frame = repeat({10, 20, 30, 255}, big);
        frame[4 * (big - 1)] = 255;  // one pixel far from the key colour
        auto r = vektest::runMulti(inst, {frame}, std::vector<uint8_t>(frame.size(), 0xEE));
        ASSERT_EQ(r.status, FF_SUCCESS);
        auto expected = frame;
        for (size_t i = 0; i + 1 < big; ++i) expected[4 * i + 3] = 0;
        expected[4 * (big - 1) + 3] = 254;  // d 490, key index 22
        EXPECT_EQ(r.output, expected);
    }
}

// A value that is not a number acts as 0.0, also after a table was built from
// another value.
TEST(ChromaMix, NotANumberActsAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t n = 300;
    const auto keyed = vektest::randomBytes(4 * n, 81), background = vektest::randomBytes(4 * n, 82);
    const struct {
        const char* plugin;
        const char* param;  // set to NaN
        float earlier;    // a value used for one frame before
    } cases[] = {
        {"VekKeyChroma2", "Ramp Stop", 0.7f},   {"VekKeyChroma2", "Ramp Start", 0.6f},
        {"VekKeyChroma2", "Key Blue", 0.5f},    {"VekKeyChroma1", "Ramp Stop", 0.9f},
        {"VekKeyChroma1", "Color Mode", 0.9f},  {"VekKeyChroma3", "Ramp Start", 0.1f},
        {"VekKeyChroma3", "Ramp Sine", 0.8f},   {"VekKeyChroma2", "Switch Inputs", 0.8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " parameter " + c.param);
        const auto zero = runKey(c.plugin, {{c.param, 0.0f}}, {keyed, background});
        EXPECT_NE(zero, runKey(c.plugin, {{c.param, 1.0f}}, {keyed, background}));  // the parameter matters

        vekhost::Instance inst(vektest::loadPlugin(c.plugin), n, 1, FF_DEPTH_32);
        inst.setParameter(c.param, c.earlier);
        ASSERT_EQ(vektest::runMulti(inst, {keyed, background}, std::vector<uint8_t>(4 * n)).status, FF_SUCCESS);
        inst.setParameter(c.param, nan);
        auto r = vektest::runMulti(inst, {keyed, background}, std::vector<uint8_t>(4 * n));
        ASSERT_EQ(r.status, FF_SUCCESS);
        EXPECT_EQ(r.output, zero);
        EXPECT_EQ(inst.getParameter(uint32_t(vekhost::parameterIndex(inst.plugin(), c.param))), 0.0f);
    }
}

}  // namespace
