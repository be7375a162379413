// SPDX-License-Identifier: MIT
// The shared information records of a freshly loaded plug-in, queried by many
// host threads at once beside frame calls: every query must read the same
// constant content, and none may write the records a neighbour is reading
// (ThreadSanitizer, tools/tsan.sh, reports such a write as a race). Each
// plug-in is loaded from a copy of its file, so that no earlier query in
// this process has touched its records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <barrier>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using vektest::PluginSpec;

constexpr int kThreads = 16;
constexpr int kQueries = 200;

class InfoQueryThreads : public testing::TestWithParam<PluginSpec> {};

TEST_P(InfoQueryThreads, FirstQueriesFromSixteenThreadsBesideFrames) {
    const PluginSpec& desc = GetParam();
    const fs::path copy = fs::path(testing::TempDir()) /
                          ("info_query_" + std::string(desc.name) + "_" + std::to_string(getpid()) + ".so");
    fs::copy_file(vektest::pluginPath(desc), copy, fs::copy_options::overwrite_existing);
    std::string error;
    const auto plugin = vekhost::Plugin::load(copy.string(), &error);
    fs::remove(copy);  // the mapping stays
    ASSERT_TRUE(plugin) << error;

    const uint32_t w = 24, h = 9;
    std::vector<std::unique_ptr<vekhost::Instance>> instances;
    for (int t = 0; t < kThreads / 2; ++t) {
        instances.push_back(std::make_unique<vekhost::Instance>(*plugin, w, h, FF_DEPTH_32));
        ASSERT_TRUE(instances.back()->valid());
    }
    std::barrier start(kThreads);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> frame = vektest::randomBytes(size_t(w) * h * 4, uint32_t(t + 1));
            start.arrive_and_wait();
            for (int i = 0; i < kQueries; ++i) {
                if (t % 2 && i % 8 == 0) instances[size_t(t / 2)]->processFrame(frame.data());
                const PlugInfoStruct* info = plugin->info();
                const PlugExtendedInfoStruct* ext = plugin->extendedInfo();
                if (!info || !ext || std::memcmp(info->uniqueID, desc.uniqueId, 4) != 0 ||
                    std::strncmp(reinterpret_cast<const char*>(info->pluginName), desc.name, 16) != 0 ||
                    info->APIMajorVersion != 1 || info->pluginType != FF_EFFECT || ext->PluginMajorVersion != 3 ||
                    ext->PluginMinorVersion != desc.minorVersion || !ext->Description ||
                    std::strcmp(ext->Description, desc.description) != 0 ||
                    std::strncmp(ext->About, desc.aboutPrefix, std::strlen(desc.aboutPrefix)) != 0)
                    ++wrong[size_t(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;

    // A host that scribbled over a record gets the constant content back.
    auto* info = const_cast<PlugInfoStruct*>(plugin->info());
    std::memset(info->pluginName, 'x', sizeof info->pluginName);
    EXPECT_EQ(plugin->name(), desc.name);
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, InfoQueryThreads, testing::ValuesIn(vektest::allPlugins()),
                         [](const testing::TestParamInfo<PluginSpec>& p) { return std::string(p.param.name); });

}  // namespace
