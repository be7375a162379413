// SPDX-License-Identifier: MIT
// The four blend-mode keys through plugMain: the worked examples, image roles,
// the per-frame switches and the edge cases of each key, against a reference
// of the per-channel formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "blend_mode_examples.h"
#include "test_support.h"

namespace {

struct BlendParams {
    float blend = 1.0f, inverse = 1.0f, switchInputs = 0.0f, pairing = 0.0f;
};

const char* const kBlendPlugins[] = {"VekKeyStamp1", "VekKeyDifferenc1", "VekKeyXOR1", "VekKeyInvColBur1"};

// The key functions, from their definitions.
int referenceKey(const std::string& plugin, int p, int i3) {
    if (plugin == "VekKeyStamp1") return std::clamp(p + 2 * i3 - 256, 0, 255);
    if (plugin == "VekKeyDifferenc1") return std::abs(p - i3);
    if (plugin == "VekKeyXOR1") return p ^ i3;
    if (p == 0) return 0;
    return std::max(0, 255 - (256 * (255 - p)) / (i3 + 1));
}

int floorDiv256(int n) { return n >= 0 ? n / 256 : -((-n + 255) / 256); }

// The inputs after one frame, worked out channel by channel from the inputs
// before it, with the image roles of the input count and the switch.
std::vector<std::vector<uint8_t>> referenceFrame(const std::string& plugin, const BlendParams& p,
                                                 const std::vector<std::vector<uint8_t>>& in, uint32_t bpp) {
    const size_t n = in.size();
    size_t r1 = 0, r2 = n >= 2 ? 1 : 0;
    if (p.switchInputs > 0.5f) std::swap(r1, r2);
    const size_t r3 = n >= 3 ? 2 : r2;
    auto out = in;
    const int d = static_cast<int>(p.blend * 255.0f);
    if (d == 0) return out;
    for (size_t o = 0; o < in[0].size(); o += bpp) {
        for (int ch = 0; ch < 3; ++ch) {
            const int i1 = in[r1][o + ch], i2 = in[r2][o + ch], i3 = in[r3][o + ch];
            const int t = p.inverse > 0.5f ? 255 - i2 : i2;
            const int k = referenceKey(plugin, p.pairing < 0.5f ? i1 : t, i3);
            const int a = d == 255 ? k : k * d / 256;
            out[r1][o + ch] = static_cast<uint8_t>(i1 + floorDiv256(a * (t - i1)));
        }
    }
    return out;
}

// Runs one code-16 frame and returns all inputs afterwards.
std::vector<std::vector<uint8_t>> runFrame(const std::string& plugin, const BlendParams& p,
                                           const std::vector<std::vector<uint8_t>>& inputs, uint32_t w, uint32_t h,
                                           uint32_t bpp) {
    vekhost::Instance inst(vektest::loadPlugin(plugin), w, h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
    EXPECT_TRUE(inst.valid());
    // The XOR key names its switch "Switch 1 2"; two keys name the pairing after another key.
    const bool xorNames = plugin == "VekKeyXOR1" || plugin == "VekKeyInvColBur1";
    vektest::setParameters(inst, {{"Blend", p.blend},
                                  {"Inverse", p.inverse},
                                  {plugin == "VekKeyXOR1" ? "Switch 1 2" : "Switch Inputs", p.switchInputs},
                                  {xorNames ? "XOR 3<>1 3<>2" : "Stamp 3<>1 3<>2", p.pairing}});
    const std::vector<uint8_t> out(size_t(w) * h * bpp, 0xEE);
    auto r = vektest::runMulti(inst, inputs, out);
    EXPECT_EQ(r.status, FF_SUCCESS);
    EXPECT_EQ(r.output, out);  // the output slot is never written
    return r.inputs;
}

std::vector<uint8_t> filled(size_t pixels, uint32_t bpp, int colour, int alpha) {
    std::vector<uint8_t> v(pixels * bpp, static_cast<uint8_t>(colour));
    if (bpp == 4)
        for (size_t i = 0; i < pixels; ++i) v[4 * i + 3] = static_cast<uint8_t>(alpha);
    return v;
}

// Every row of every key's table, in all three channels of a frame of 17
// rows (so that the rows are shared out among threads), both pixel sizes.
TEST(BlendModeKeys, WorkedExamples) {
    for (const auto& table : vektest::blendModeExamples()) {
        for (const auto& ex : table.rows) {
            for (uint32_t bpp : {3u, 4u}) {
                SCOPED_TRACE(std::string(table.plugin) + " I1 " + std::to_string(ex.i1) + " Blend " + std::to_string(ex.blend) +
                             " Inverse " + std::to_string(ex.inverse) + " pairing " + std::to_string(ex.pairing) +
                             " bpp " + std::to_string(bpp));
                const uint32_t w = 3, h = 17;
                const std::vector<std::vector<uint8_t>> in = {filled(w * h, bpp, ex.i1, 0x5A), filled(w * h, bpp, ex.i2, 0x11),
                                                              filled(w * h, bpp, ex.i3, 0x22)};
                auto after = runFrame(table.plugin, {ex.blend, ex.inverse, 0.0f, ex.pairing}, in, w, h, bpp);
                EXPECT_EQ(after[0], filled(w * h, bpp, ex.result, 0x5A));
                EXPECT_EQ(after[1], in[1]);
                EXPECT_EQ(after[2], in[2]);
            }
        }
    }
}

class BlendModePlugin : public testing::TestWithParam<const char*> {
protected:
    std::string plugin() const { return GetParam(); }
};

TEST_P(BlendModePlugin, RandomFramesMatchTheFormulaForEveryRoleAndSwitch) {
    const BlendParams sets[] = {
        {},                          // defaults: full blend, inverse, pairing 3<>1
        {1.0f, 0.0f, 0.0f, 1.0f},    // no inverse, pairing 3<>2
        {0.5f, 1.0f, 1.0f, 1.0f},    // d 127, switched
        {0.999f, 0.0f, 1.0f, 0.0f},  // d 254
        {0.37f, 0.51f, 0.49f, 0.5f}, // just either side of 0.5
        {0.003f, 1.0f, 0.0f, 0.0f},  // d 0: nothing changes
    };
    const std::pair<uint32_t, uint32_t> sizes[] = {{7, 5}, {33, 17}};
    uint32_t seed = 1;
    for (uint32_t bpp : {3u, 4u})
        for (auto [w, h] : sizes)
            for (size_t n = 1; n <= 3; ++n)
                for (const auto& p : sets) {
                    SCOPED_TRACE("bpp " + std::to_string(bpp) + " size " + std::to_string(w) + "x" + std::to_string(h) +
                                 " inputs " + std::to_string(n) + " blend " + std::to_string(p.blend) + " switch " +
                                 std::to_string(p.switchInputs));
                    std::vector<std::vector<uint8_t>> in;
                    for (size_t i = 0; i < n; ++i) in.push_back(vektest::randomBytes(size_t(w) * h * bpp, ++seed));
                    EXPECT_EQ(runFrame(plugin(), p, in, w, h, bpp), referenceFrame(plugin(), p, in, bpp));
                }
}

TEST_P(BlendModePlugin, BlendZeroLeavesEveryInputAsItWas) {
    const auto a = vektest::randomBytes(9 * 20 * 4, 3), b = vektest::randomBytes(9 * 20 * 4, 4);
    for (float blend : {0.0f, 0.0039f, -2.0f}) EXPECT_EQ(runFrame(plugin(), {blend, 1.0f, 0.0f, 1.0f}, {a, b}, 9, 20, 4), (std::vector{a, b}));
}

// Exactly 0.5 means no inverse, no switch and pairing 3<>2.
TEST_P(BlendModePlugin, HalfMeansNoInverseNoSwitchAndPairingWithTheTarget) {
    const uint32_t w = 6, h = 4;
    const std::vector<std::vector<uint8_t>> in = {vektest::randomBytes(w * h * 4, 5), vektest::randomBytes(w * h * 4, 6),
                                                  vektest::randomBytes(w * h * 4, 7)};
    EXPECT_EQ(runFrame(plugin(), {0.5f, 0.5f, 0.5f, 0.5f}, in, w, h, 4), runFrame(plugin(), {0.5f, 0.0f, 0.0f, 1.0f}, in, w, h, 4));
    EXPECT_NE(runFrame(plugin(), {0.5f, 0.5f, 0.5f, 0.5f}, in, w, h, 4), in);
}

// Two inputs switched: the result goes into the second input, the first is only read.
TEST_P(BlendModePlugin, SwitchedResultLandsInTheSecondInput) {
    const uint32_t w = 5, h = 3;
    const auto a = vektest::randomBytes(w * h * 4, 8), b = vektest::randomBytes(w * h * 4, 9);
    auto after = runFrame(plugin(), {1.0f, 1.0f, 1.0f, 1.0f}, {a, b}, w, h, 4);
    EXPECT_EQ(after[0], a);
    EXPECT_NE(after[1], b);
}

INSTANTIATE_TEST_SUITE_P(Keys, BlendModePlugin, testing::ValuesIn(kBlendPlugins),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Single channels through one plug-in: the blend level's steps, the full
// weight's limits, and each key's one-input cases.
struct ChannelCase {
    const char* plugin;
    BlendParams params;
    int i1, i2, i3;  // i2 and i3 < 0: one input
    int result;
};

const ChannelCase kChannelCases[] = {
    // XOR with P = 0, I3 = 255: k = 255. Blend 1.0 gives a = 255, just below gives d = 254 and a = 253.
    {"VekKeyXOR1", {1.0f, 0.0f, 0.0f, 0.0f}, 0, 255, 255, 254},
    {"VekKeyXOR1", {0.999f, 0.0f, 0.0f, 0.0f}, 0, 255, 255, 252},
    {"VekKeyXOR1", {1.0f, 0.0f, 0.0f, 0.0f}, 255, 0, 0, 0},  // 255 toward 0 with a = 255
    // Stamp: P = 0 with I3 128 gives k = 0, with I3 129 gives 2; P = 255 with I3 1 gives 1.
    {"VekKeyStamp1", {1.0f, 0.0f, 0.0f, 1.0f}, 200, 0, 128, 200},
    {"VekKeyStamp1", {1.0f, 0.0f, 0.0f, 1.0f}, 200, 0, 129, 198},
    {"VekKeyStamp1", {1.0f, 0.0f, 0.0f, 1.0f}, 0, 255, 1, 0},
    {"VekKeyStamp1", {1.0f, 0.0f, 0.0f, 1.0f}, 0, 255, 2, 2},
    // Stamp, one input, inverse, pairing 3<>1: k = 3v - 256 limited; up to 85 unchanged, from 171 the full key.
    {"VekKeyStamp1", {}, 0, -1, -1, 0},
    {"VekKeyStamp1", {}, 85, -1, -1, 85},
    {"VekKeyStamp1", {}, 86, -1, -1, 86},
    {"VekKeyStamp1", {}, 100, -1, -1, 109},
    {"VekKeyStamp1", {}, 171, -1, -1, 84},
    {"VekKeyStamp1", {}, 255, -1, -1, 0},
    // Difference: image 3 equal to the partner gives k = 0; 0 against 255 gives 255.
    {"VekKeyDifferenc1", {1.0f, 0.0f, 0.0f, 0.0f}, 77, 200, 77, 77},
    {"VekKeyDifferenc1", {1.0f, 0.0f, 0.0f, 1.0f}, 10, 255, 0, 254},
    // Difference, one input: pairing 3<>1 changes nothing; inverse with pairing 3<>2 gives k = |255 - 2v|.
    {"VekKeyDifferenc1", {}, 90, -1, -1, 90},
    {"VekKeyDifferenc1", {1.0f, 1.0f, 0.0f, 1.0f}, 127, -1, -1, 127},
    {"VekKeyDifferenc1", {1.0f, 1.0f, 0.0f, 1.0f}, 128, -1, -1, 127},
    {"VekKeyDifferenc1", {1.0f, 1.0f, 0.0f, 1.0f}, 0, -1, -1, 254},
    {"VekKeyDifferenc1", {1.0f, 1.0f, 0.0f, 1.0f}, 255, -1, -1, 0},
    // XOR, one input: pairing 3<>1 gives k = 0; inverse with pairing 3<>2 gives k = 255.
    {"VekKeyXOR1", {}, 90, -1, -1, 90},
    {"VekKeyXOR1", {1.0f, 1.0f, 0.0f, 1.0f}, 0, -1, -1, 254},
    {"VekKeyXOR1", {1.0f, 1.0f, 0.0f, 1.0f}, 64, -1, -1, 190},
    {"VekKeyXOR1", {1.0f, 1.0f, 0.0f, 1.0f}, 128, -1, -1, 127},
    {"VekKeyXOR1", {1.0f, 1.0f, 0.0f, 1.0f}, 255, -1, -1, 0},
    // Inverse colour burn: P = 0 gives 0; P = 254 with I3 0 gives 0; P = 255 with I3 0 gives 255;
    // I3 = 255 gives k = P; P = 128 with I3 127 gives 1, with I3 63 gives 0.
    {"VekKeyInvColBur1", {1.0f, 0.0f, 0.0f, 0.0f}, 0, 255, 255, 0},
    {"VekKeyInvColBur1", {1.0f, 0.0f, 0.0f, 0.0f}, 254, 0, 0, 254},
    {"VekKeyInvColBur1", {1.0f, 0.0f, 0.0f, 0.0f}, 255, 0, 0, 0},
    {"VekKeyInvColBur1", {1.0f, 0.0f, 0.0f, 0.0f}, 128, 0, 255, 64},
    {"VekKeyInvColBur1", {1.0f, 0.0f, 0.0f, 1.0f}, 255, 128, 127, 254},
    {"VekKeyInvColBur1", {1.0f, 0.0f, 0.0f, 1.0f}, 255, 128, 63, 255},
    {"VekKeyInvColBur1", {1.0f, 0.0f, 0.0f, 1.0f}, 0, 255, 0, 254},
    // Inverse colour burn, one input, inverse, pairing 3<>2: 0 becomes 254, 255 stays, 64 becomes 65.
    {"VekKeyInvColBur1", {1.0f, 1.0f, 0.0f, 1.0f}, 0, -1, -1, 254},
    {"VekKeyInvColBur1", {1.0f, 1.0f, 0.0f, 1.0f}, 255, -1, -1, 255},
    {"VekKeyInvColBur1", {1.0f, 1.0f, 0.0f, 1.0f}, 64, -1, -1, 65},
};

TEST(BlendModeKeys, ChannelCases) {
    for (const ChannelCase& c : kChannelCases) {
        SCOPED_TRACE(std::string(c.plugin) + " I1 " + std::to_string(c.i1) + " I2 " + std::to_string(c.i2) + " I3 " +
                     std::to_string(c.i3));
        std::vector<std::vector<uint8_t>> in = {filled(1, 4, c.i1, 9)};
        if (c.i2 >= 0) in.push_back(filled(1, 4, c.i2, 8)), in.push_back(filled(1, 4, c.i3, 7));
        EXPECT_EQ(runFrame(c.plugin, c.params, in, 1, 1, 4)[0], filled(1, 4, c.result, 9));
    }
}

}  // namespace
