// SPDX-License-Identifier: MIT
// The luma RGB key through plugMain: the worked example and edge cases as a
// table, and random frames against a reference of the per-channel formula
// with every image role.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

struct RgbParams {
    float smoothMin = 0.0f, smoothMax = 0.2f, red = 0.5f, green = 0.5f, blue = 0.5f, switchInputs = 0.0f, inverse = 0.0f;
};

using Bgr = std::array<int, 3>;  // blue, green, red

// The weight of one key byte, from the definition with its division.
int referenceWeight(int keyByte, float levelParam, const RgbParams& p) {
    const int a = int(p.smoothMin * 255.0f), b = int(p.smoothMax * 255.0f), level = int(levelParam * 255.0f);
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int x = std::abs(keyByte - level);
    if (x < lo) return 255;
    if (x > hi) return 0;
    return 255 - 256 * (x - lo) / (hi - lo + 1);
}

Bgr referenceWeights(const Bgr& key, const RgbParams& p) {
    return {referenceWeight(key[0], p.blue, p), referenceWeight(key[1], p.green, p), referenceWeight(key[2], p.red, p)};
}

int mix(int d, int t, int w) {
    const int n = (t - d) * w;
    return d + (n >= 0 ? n / 256 : -((-n + 255) / 256));
}

// The inputs after one frame. Image 1 and 2 change places with the switch;
// the key image does not.
std::vector<std::vector<uint8_t>> referenceFrame(const RgbParams& p, const std::vector<std::vector<uint8_t>>& in, uint32_t bpp) {
    const size_t n = in.size();
    size_t r1 = 0, r2 = n >= 2 ? 1 : 0;
    const size_t rk = n >= 3 ? 2 : r2;
    if (p.switchInputs > 0.5f) std::swap(r1, r2);
    auto out = in;
    for (size_t o = 0; o < in[0].size(); o += bpp) {
        const Bgr w = referenceWeights({in[rk][o], in[rk][o + 1], in[rk][o + 2]}, p);
        for (int ch = 0; ch < 3; ++ch) {
            const int t = p.inverse > 0.5f ? 255 - in[r2][o + ch] : in[r2][o + ch];
            out[r1][o + ch] = static_cast<uint8_t>(mix(in[r1][o + ch], t, w[ch]));
        }
    }
    return out;
}

std::vector<std::vector<uint8_t>> runFrame(const RgbParams& p, const std::vector<std::vector<uint8_t>>& inputs, uint32_t w,
                                           uint32_t h, uint32_t bpp) {
    vekhost::Instance inst(vektest::loadPlugin("VekKeyLumaRGB1"), w, h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
    EXPECT_TRUE(inst.valid());
    vektest::setParameters(inst, {{"Smooth Min", p.smoothMin}, {"Smooth Max", p.smoothMax}, {"Red Val", p.red},
                                  {"Green Val", p.green}, {"Blue Val", p.blue}, {"Switch Inputs", p.switchInputs},
                                  {"Inverse", p.inverse}});
    const std::vector<uint8_t> out(size_t(w) * h * bpp, 0xEE);
    auto r = vektest::runMulti(inst, inputs, out);
    EXPECT_EQ(r.status, FF_SUCCESS);
    EXPECT_EQ(r.output, out);  // the output slot is never written
    return r.inputs;
}

// One key pixel and the weights it gives per channel.
struct RgbCase {
    const char* what;
    RgbParams params;
    Bgr key;
    Bgr weights;
};

const RgbCase kCases[] = {
    // Defaults: lo 0, hi 51, span 52, every level 127.
    {"worked example", {}, {127, 150, 200}, {255, 142, 0}},
    {"blue at its level, red beyond hi", {}, {127, 100, 255}, {255, 123, 0}},
    {"inverse", {0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f}, {127, 150, 200}, {255, 142, 0}},
    {"edge ends reversed", {0.2f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}, {127, 150, 200}, {255, 142, 0}},
    {"zero-width edge: only the exact level", {0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}, {127, 128, 126}, {255, 0, 0}},
    // lo = hi = 255: every distance is at most 255, so every key byte gets the full weight.
    {"Smooth Min = Smooth Max = 1", {1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}, {0, 127, 255}, {255, 255, 255}},
    {"a level per channel", {0.0f, 0.2f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f}, {127, 0, 255}, {255, 255, 255}},
    {"one step from each level", {0.0f, 0.2f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f}, {128, 1, 254}, {251, 251, 251}},
    {"inside lo", {0.1f, 0.3f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}, {152, 102, 127}, {255, 255, 255}},
    {"at lo and at hi", {0.1f, 0.3f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}, {152, 51, 204}, {255, 4, 0}},
};

// Two inputs: image 1 of the case's bytes keyed by the case's key pixel,
// which is also image 2; and three inputs with a separate image 2.
TEST(LumaRgbKey, WorkedExampleAndEdgeCases) {
    for (const RgbCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(referenceWeights(c.key, c.params), c.weights);
        const Bgr image1 = {10, 20, 250}, image2 = {200, 100, 3};
        for (uint32_t bpp : {3u, 4u}) {
            std::vector<uint8_t> in1, in2, key;
            for (int i = 0; i < 3; ++i) {
                in1.push_back(uint8_t(image1[i]));
                in2.push_back(uint8_t(image2[i]));
                key.push_back(uint8_t(c.key[i]));
            }
            if (bpp == 4) in1.push_back(0x77), in2.push_back(0x66), key.push_back(0x55);
            std::vector<uint8_t> want = in1;
            for (int ch = 0; ch < 3; ++ch) {
                const int t = c.params.inverse > 0.5f ? 255 - image2[ch] : image2[ch];
                want[ch] = uint8_t(mix(image1[ch], t, c.weights[ch]));
            }
            auto after = runFrame(c.params, {in1, in2, key}, 1, 1, bpp);
            EXPECT_EQ(after[0], want) << "bpp " << bpp;
            EXPECT_EQ(after[1], in2);
            EXPECT_EQ(after[2], key);
        }
    }
    // The worked example in words: blue moves almost fully, green about half way, red stays.
    auto after = runFrame({}, {{10, 20, 30}, {200, 100, 250}, {127, 150, 200}}, 1, 1, 3);
    EXPECT_EQ(after[0], (std::vector<uint8_t>{199, 64, 30}));
}

TEST(LumaRgbKey, RandomFramesMatchTheFormulaForEveryRoleAndSwitch) {
    const RgbParams sets[] = {
        {},
        {0.5f, 0.1f, 0.3f, 0.6f, 0.9f, 1.0f, 1.0f},
        {0.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f},  // span 256
        {0.0f, 0.0f, 0.2f, 0.4f, 0.6f, 0.51f, 0.49f},
        {0.37f, 0.81f, 0.66f, 0.12f, 0.93f, 0.5f, 0.5f},
    };
    const std::pair<uint32_t, uint32_t> sizes[] = {{7, 15}, {7, 16}, {33, 17}};
    uint32_t seed = 100;
    for (uint32_t bpp : {3u, 4u})
        for (auto [w, h] : sizes)
            for (size_t n = 1; n <= 3; ++n)
                for (const auto& p : sets) {
                    SCOPED_TRACE("bpp " + std::to_string(bpp) + " size " + std::to_string(w) + "x" + std::to_string(h) +
                                 " inputs " + std::to_string(n) + " smooth " + std::to_string(p.smoothMin) + " switch " +
                                 std::to_string(p.switchInputs));
                    std::vector<std::vector<uint8_t>> in;
                    for (size_t i = 0; i < n; ++i) in.push_back(vektest::randomBytes(size_t(w) * h * bpp, ++seed));
                    EXPECT_EQ(runFrame(p, in, w, h, bpp), referenceFrame(p, in, bpp));
                }
}

TEST(LumaRgbKey, OneInputWithoutInverseIsUnchanged) {
    RgbParams wide;
    wide.smoothMax = 1.0f;
    const auto frame = vektest::randomBytes(19 * 17 * 4, 7);
    EXPECT_EQ(runFrame(wide, {frame}, 19, 17, 4)[0], frame);
    wide.inverse = 1.0f;
    EXPECT_NE(runFrame(wide, {frame}, 19, 17, 4)[0], frame);
}

}  // namespace
