// A host may unload a module right after its last frame. The threaded effects
// leave an OpenMP thread pool behind, whose threads would crash if the module
// and with it the OpenMP runtime were unmapped under them; so every module
// must stay mapped after dlclose. This program loads nothing else, so each
// module it checks is loaded here for the first time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ff_host.h"
#include "test_support.h"
#ifdef VEK_FREI0R_DIR
#include "frei0r_host.h"
#endif

using vektest::PluginSpec;

namespace {

constexpr unsigned kWidth = 64, kHeight = 32;  // enough rows for the parallel row loop

bool mapped(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
}

class UnloadTest : public testing::TestWithParam<PluginSpec> {};

TEST_P(UnloadTest, FreeFramePluginStaysMappedAfterUnload) {
    const std::string path = vektest::pluginPath(GetParam());
    if (mapped(path)) GTEST_SKIP() << "already loaded in this process";
    {
        auto plugin = vekhost::Plugin::load(path);
        ASSERT_NE(plugin, nullptr);
        vekhost::Instance inst(*plugin, kWidth, kHeight, FF_DEPTH_32);
        auto in = vektest::randomBytes(size_t(kWidth) * kHeight * 4, 3);
        std::vector<uint8_t> out(in.size());
        void* inputs[] = {in.data()};
        ASSERT_EQ(inst.processFrameCopy(inputs, 1, out.data()), FF_SUCCESS);
    }
    EXPECT_TRUE(mapped(path));
}

#ifdef VEK_FREI0R_DIR
TEST_P(UnloadTest, Frei0rModulesStayMappedAfterUnload) {
    for (const char* kind : {"_mixer", "_filter"}) {
        const std::string path = std::string(VEK_FREI0R_DIR) + "/" + GetParam().name + kind + ".so";
        SCOPED_TRACE(path);
        if (mapped(path)) GTEST_SKIP() << "already loaded in this process";
        {
            auto module = vekhost::Frei0rModule::load(path);
            ASSERT_NE(module, nullptr);
            vekhost::Frei0rInstance inst(*module, kWidth, kHeight);
            ASSERT_TRUE(inst.valid());
            const auto a = vektest::randomBytes(size_t(kWidth) * kHeight * 4, 4);
            const auto b = vektest::randomBytes(a.size(), 5);
            std::vector<uint8_t> out(a.size());
            inst.update2(a.data(), b.data(), out.data());
        }
        EXPECT_TRUE(mapped(path));
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(AllPlugins, UnloadTest, testing::ValuesIn(vektest::allPlugins()),
                         [](const testing::TestParamInfo<PluginSpec>& info) { return std::string(info.param.name); });

}  // namespace
