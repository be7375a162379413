// SPDX-License-Identifier: MIT
// Two instances of a threaded plug-in, each driven from its own host thread
// at the same time: every frame must come out as it does alone. Each host
// thread starts its own OpenMP team.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

// Settings under which plug-ins whose defaults leave every frame as it is
// change it.
const std::pair<const char*, vektest::NamedValues> kSettings[] = {
    {"VekMatte1", {{"Choke", 0.6f}, {"Feather", 0.2f}}},
};

vektest::NamedValues settingsOf(const std::string& plugin) {
    for (const auto& [name, values] : kSettings)
        if (plugin == name) return values;
    return {};
}

// Three random inputs of one shape.
struct Frame {
    uint32_t w, h, bpp;
    std::vector<std::vector<uint8_t>> inputs;
    Frame(uint32_t w_, uint32_t h_, uint32_t bpp_, uint32_t seed) : w(w_), h(h_), bpp(bpp_) {
        for (uint32_t i = 0; i < 3; ++i) inputs.push_back(vektest::randomBytes(size_t(w) * h * bpp, seed + i));
    }
    uint32_t depth() const { return bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24; }
};

class ThreadedPlugin : public testing::TestWithParam<vektest::PluginSpec> {
protected:
    std::string plugin() const { return GetParam().name; }
};

TEST_P(ThreadedPlugin, TwoInstancesOnTwoHostThreadsAtOnce) {
    // The second frame has 3-byte pixels, unless the plug-in leaves those as they are.
    const Frame frames[2] = {Frame(41, 37, 4, 50), Frame(23, 29, GetParam().keepsThreeByteFrames ? 4 : 3, 60)};
    const vektest::NamedValues settings = settingsOf(plugin());
    std::vector<std::vector<uint8_t>> expected[2];
    for (int i = 0; i < 2; ++i) {
        vekhost::Instance inst(vektest::loadPlugin(plugin()), frames[i].w, frames[i].h, frames[i].depth());
        vektest::setParameters(inst, settings);
        const auto r = vektest::runMulti(inst, frames[i].inputs, std::vector<uint8_t>(frames[i].inputs[0].size()));
        ASSERT_EQ(r.status, FF_SUCCESS);
        ASSERT_NE(r.inputs, frames[i].inputs) << "the frame must change for the comparison to mean anything";
        expected[i] = r.inputs;
    }
    std::atomic<int> ready{0};
    std::atomic<int> mismatches[2] = {0, 0};
    auto host = [&](int i) {
        const Frame& f = frames[i];
        vekhost::Instance inst(vektest::loadPlugin(plugin()), f.w, f.h, f.depth());
        vektest::setParameters(inst, settings);
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        for (int n = 0; n < 50; ++n) {
            std::vector<std::vector<uint8_t>> inputs = f.inputs;
            vekhost::MultiFrame mf;
            for (auto& in : inputs) mf.addInput(in.data(), f.w, f.h, f.bpp);
            std::vector<uint8_t> out(inputs[0].size());
            mf.addOutput(out.data(), f.w, f.h, f.bpp);
            if (inst.processMulti(mf.record()) != FF_SUCCESS || inputs != expected[i]) mismatches[i].fetch_add(1);
        }
    };
    std::thread a(host, 0), b(host, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatches[0].load(), 0);
    EXPECT_EQ(mismatches[1].load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Plugins, ThreadedPlugin, testing::ValuesIn(vektest::threadedPlugins()),
                         [](const testing::TestParamInfo<vektest::PluginSpec>& info) { return std::string(info.param.name); });

}  // namespace
