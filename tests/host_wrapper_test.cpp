// SPDX-License-Identifier: MIT
// The host wrapper's answer to where a code-16 call leaves its result, against
// what the plug-ins do.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

class ResultLocationTest : public testing::TestWithParam<vektest::PluginSpec> {};

// Every plug-in of the table: the wrapper's answer by unique ID is the
// plug-in's own, and the buffer it names is the one the effect changed.
TEST_P(ResultLocationTest, WrapperNamesTheBufferThatHoldsTheResult) {
    const auto& desc = GetParam();
    const vekhost::Plugin& plugin = vektest::loadPlugin(desc.name);
    ASSERT_EQ(vekhost::resultLocation(plugin.uniqueId()), desc.result);
    EXPECT_EQ(vekhost::switchParameter(plugin), desc.switchParam);
    for (uint32_t inputs = 1; inputs <= 3; ++inputs)
        for (float sw : {0.0f, 0.5f, 0.51f, 1.0f}) {
            SCOPED_TRACE(std::to_string(inputs) + " inputs, switch " + std::to_string(sw));
            vekhost::Instance inst(plugin, 16, 4, FF_DEPTH_32);
            if (desc.switchParam >= 0) inst.setParameter(uint32_t(desc.switchParam), sw);
            std::vector<std::vector<uint8_t>> in;
            for (uint32_t i = 0; i < inputs; ++i) in.push_back(vektest::randomBytes(16 * 4 * 4, 40 + i));
            std::vector<std::vector<uint8_t>> work = in;
            std::vector<uint8_t> out(16 * 4 * 4, 0x5A);
            vekhost::MultiFrame mf;
            for (auto& w : work) mf.addInput(w.data(), 16, 4, 4);
            mf.addOutput(out.data(), 16, 4, 4);
            ASSERT_EQ(inst.processMulti(mf.record()), FF_SUCCESS);
            void* named = vekhost::resultData(desc.result, *mf.record(), inst);
            const bool switched = inputs >= 2 && desc.switchParam >= 0 && sw > 0.5f;
            void* expected = desc.result == VEK_RESULT_OUTPUT_SLOT_0 ? out.data() : work[switched ? 1 : 0].data();
            EXPECT_EQ(named, expected);
            // No other buffer holds anything new.
            for (uint32_t i = 0; i < inputs; ++i) {
                if (work[i].data() != named) {
                    EXPECT_EQ(work[i], in[i]) << "input " << i;
                }
            }
            if (out.data() != named) {
                EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x5A));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(All, ResultLocationTest, testing::ValuesIn(vektest::allPlugins()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResultLocation, UnknownIdsHaveNone) {
    for (const char* id : {"", "qd0", "qd0T", "QD0T", "qd0t ", "Tfx1", "qd99"})
        EXPECT_FALSE(vekhost::resultLocation(id).has_value()) << id;
    EXPECT_EQ(vekhost::resultLocation("qd36"), VEK_RESULT_OUTPUT_SLOT_0);
    EXPECT_EQ(vekhost::resultLocation("qd0t"), VEK_RESULT_IMAGE_1);
}

// The block qd40 .. qd4z is the pack's: an ID there that the table does not
// list gives image 1; its neighbours are not the pack's.
TEST(ResultLocation, TheBlockGivesImage1) {
    for (const char* id : {"qd40", "qd45", "qd49", "qd4a", "qd4z"})
        EXPECT_EQ(vekhost::resultLocation(id), VEK_RESULT_IMAGE_1) << id;
    for (const char* id : {"qd4A", "qd4Z", "qd4/", "qd4:", "qd4`", "qd4{", "qd50", "qd3z", "qe40", "Qd40", "qd4"})
        EXPECT_FALSE(vekhost::resultLocation(id).has_value()) << id;
}

}  // namespace
