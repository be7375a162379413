// SPDX-License-Identifier: MIT
// The threaded plug-ins give the same bytes whatever the size of the team
// their row loop runs on. The plug-ins share this process's OpenMP runtime,
// so omp_set_num_threads here sets the team they start.
#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ThreadCase {
    std::string plugin;
    vektest::NamedValues params;
    size_t inputs;
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.plugin; }

const ThreadCase kChosenCases[] = {
    {"VekKeyFoldsRGB1", {{"Nr Folds", 0.37f}, {"Multiply Blend", 0.8f}, {"Multiply IN 1", 0.2f}}, 3},
    {"VekKeyFoldsRGB2",
     {{"Nr Red Folds", 0.2f}, {"Nr Green Folds", 0.6f}, {"Nr Blue Folds", 0.9f}, {"Multiply Blend", 0.3f},
      {"Multiply IN 1", 0.7f}},
     3},
    // Switched, so that the relief comes from the second input and lands there.
    {"VekKeyBumpMap1", {{"Dist Min", 0.1f}, {"Dist Max", 0.9f}, {"Switch Inputs", 1.0f}}, 2},
    {"VekKeyBumpMap1", {}, 1},
    {"VekKeyLumaRGB1", {{"Smooth Max", 0.6f}}, 3},  // a wide soft edge
    {"VekKeyLumaRGB1", {{"Smooth Min", 0.1f}, {"Smooth Max", 0.5f}, {"Switch Inputs", 1.0f}}, 2},  // switched
    {"VekKeyStamp1", {{"Blend", 0.7f}}, 3},
    {"VekKeyDifferenc1", {{"Switch Inputs", 1.0f}, {"Stamp 3<>1 3<>2", 1.0f}}, 2},  // switched, pairing 3<>2
    {"VekKeyXOR1", {{"Inverse", 0.0f}, {"XOR 3<>1 3<>2", 1.0f}}, 3},
    {"VekKeyInvColBur1", {{"Blend", 0.5f}}, 2},
    {"VekDespill1", {{"Luma Restore", 0.6f}, {"Limit", 0.5f}}, 1},
    // Shapes across the row blocks, with soft borders and every mode.
    {"VekGarbage1",
     {{"Shape 1 Soft", 1.0f}, {"Shape 2 Mode", 0.9f}, {"Shape 2 Ellipse", 1.0f}, {"Shape 2 Y", 0.3f},
      {"Shape 2 Soft", 0.5f}, {"Shape 3 Mode", 0.3f}, {"Shape 3 X", 0.1f}, {"Shape 3 Soft", 0.2f}},
     1},
    // The matte finisher: a feather of 32, wider than a block of rows of the
    // 16-row frame; a hard grow; a soft choke with every other stage.
    {"VekMatte1", {{"Feather", 1.0f}}, 1},
    {"VekMatte1", {{"Choke", 0.2f}}, 1},
    {"VekMatte1",
     {{"Clip Black", 0.1f}, {"Clip White", 0.8f}, {"Gamma", 0.7f}, {"Choke", 0.6f}, {"Soft Choke", 1.0f},
      {"Feather", 0.3f}, {"Invert", 1.0f}},
     1},
    // The composite with the widest light wrap, over image 2 and over the colour.
    {"VekOver1", {{"Wrap Width", 1.0f}, {"Wrap Amount", 1.0f}}, 2},
    {"VekOver1", {{"Wrap Width", 0.3f}, {"Alpha Mode", 0.5f}, {"Back Green", 1.0f}}, 1},
};

// The chosen cases, and every other threaded plug-in at its defaults with as
// many inputs as it reads.
std::vector<ThreadCase> allCases() {
    std::vector<ThreadCase> cases(std::begin(kChosenCases), std::end(kChosenCases));
    for (const vektest::PluginSpec& p : vektest::threadedPlugins()) {
        bool chosen = false;
        for (const ThreadCase& c : kChosenCases) chosen |= c.plugin == p.name;
        if (!chosen) cases.push_back({p.name, {}, p.maxInputs});
    }
    return cases;
}

// Gentle gradients with a little noise: neighbour distances fall on the ramp,
// so a neighbour read after another thread wrote it would change the result.
Bytes gradient(uint32_t w, uint32_t h, uint32_t bpp, uint32_t seed) {
    const Bytes noise = vektest::randomBytes(size_t(w) * h * bpp, seed);
    Bytes v(noise.size());
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < bpp; ++c) {
                const size_t i = (size_t(y) * w + x) * bpp + c;
                v[i] = uint8_t(x * (c + 1) + y * 3 + noise[i] % 8);
            }
    return v;
}

class ThreadCountTest : public testing::TestWithParam<ThreadCase> {
protected:
    void TearDown() override { omp_set_num_threads(saved_); }
    const int saved_ = omp_get_max_threads();
};

TEST_P(ThreadCountTest, SameBytesOnOneThreadAndOnMany) {
    const ThreadCase& c = GetParam();
    const auto& plugin = vektest::loadPlugin(c.plugin);
    const struct {
        uint32_t w, h, bpp;
    } shapes[] = {{67, 45, 3}, {3, 101, 3}, {250, 16, 3}, {1, 64, 3}, {67, 45, 4}, {3, 101, 4}, {250, 16, 4}, {1, 64, 4},
                  // Large enough that the plug-ins take a team of several threads.
                  {1031, 1001, 4},
                  // A team of six whose blocks of rows are shorter than a wide
                  // feather reaches: a member's rows come from several others.
                  {12007, 100, 4}};
    const bool keepsThreeByte = vektest::pluginNamed(c.plugin).keepsThreeByteFrames;
    for (const auto& s : shapes) {
        const uint32_t bpp = s.bpp;
        if (bpp == 3 && keepsThreeByte) continue;
            vekhost::Instance inst(plugin, s.w, s.h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
            ASSERT_TRUE(inst.valid());
            vektest::setParameters(inst, c.params);
            std::vector<Bytes> inputs;
            for (size_t i = 0; i < c.inputs; ++i) inputs.push_back(gradient(s.w, s.h, bpp, uint32_t(10 * i + bpp)));
            const Bytes out(inputs[0].size(), 0);
            // Another frame first each time, so that nothing left from the
            // previous call can stand in for this call's own state.
            std::vector<Bytes> decoy = inputs;
            for (Bytes& d : decoy)
                for (uint8_t& b : d) b = uint8_t(255 - b);
            omp_set_num_threads(1);
            ASSERT_EQ(vektest::runMulti(inst, decoy, out).status, FF_SUCCESS);
            const auto one = vektest::runMulti(inst, inputs, out);
            ASSERT_EQ(one.status, FF_SUCCESS);
            ASSERT_NE(one.inputs, inputs) << "the frame must change for the comparison to mean anything";
            for (int threads : {2, 3, 7, 16}) {
                omp_set_num_threads(threads);
                ASSERT_EQ(vektest::runMulti(inst, decoy, out).status, FF_SUCCESS);
                const auto many = vektest::runMulti(inst, inputs, out);
                ASSERT_EQ(many.status, FF_SUCCESS);
                EXPECT_EQ(many.inputs, one.inputs) << threads << " threads, " << s.w << "x" << s.h << ", bpp " << bpp;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(ThreadedPlugins, ThreadCountTest, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<ThreadCase>& info) {
                             // A plug-in may have several cases with one input count.
                             return info.param.plugin + "_" + std::to_string(info.param.inputs) + "in_" +
                                    std::to_string(info.index);
                         });

}  // namespace
