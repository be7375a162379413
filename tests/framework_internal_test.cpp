// SPDX-License-Identifier: MIT
// The framework's instance from the inside, linked with one plug-in unit:
// states a host cannot reach through plugMain (an instance that is not
// ready, a missing record) and the staging records themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/plugobj.h"
#include "framework/simd.h"

namespace {

// Drives a framework instance directly through its object and compares return codes, exact stderr
// text and the instance's own record. The fixture makes one instance for a test and frees it
// afterwards; tests put it in a chosen state by writing its fields, call a frame method inside the
// stderr capture, then look at parameters, buffers and records. The last test needs no instance,
// since it passes both the setting and the supported level to a function.
std::string captured(const std::function<void()>& fn) {
    testing::internal::CaptureStderr();
    // Expectations inside fn do not disturb the captured text, because googletest reports failures
    // on stdout.
    fn();
    return testing::internal::GetCapturedStderr();
}

struct InstanceFixture : testing::Test {
    vek::PlugObj* obj = nullptr;
    void make(uint32_t w, uint32_t h, uint32_t depth) {
        obj = vek::instantiate(VideoInfoStruct{w, h, depth, 0});
        ASSERT_NE(obj, nullptr);
    }
    // obj is null when make failed or when a test has already freed its instance, so the check
    // prevents a second release.
    void TearDown() override {
        if (obj) vek::deInstantiate(obj);
    }
};

TEST_F(InstanceFixture, NotReadyMessagesInOrderOfTheChecks) {
    make(4, 2, FF_DEPTH_32);
    // 4 x 2 pixels of 4 bytes give 32 bytes; the fills 7 and 9 differ so that a stray copy between
    // the buffers would show.
    std::vector<uint8_t> frame(32, 7), out(32, 9);
    void* ins[] = {frame.data()};
    ProcessFrameCopyStruct copy{1, ins, out.data()};
    // Out of range on purpose: whether it still reads 5 or has become 1 tells if a call reached
    // the clamping.
    obj->params[0].value = 5.0f;
    obj->multiReady = false;
    const char notReady[] = "pPlugObj->fMultiReady is false, setup for processing hasn't been done.\n";
    EXPECT_EQ(captured([&] { EXPECT_EQ(obj->processFrame(frame.data()), FF_FAIL); }),
              std::string("processFrame Error: ") + notReady);
    EXPECT_EQ(captured([&] { EXPECT_EQ(obj->processFrameCopy(&copy), FF_FAIL); }),
              std::string("processFrameCopy Error: ") + notReady);
    EXPECT_EQ(frame, std::vector<uint8_t>(32, 7));
    EXPECT_EQ(out, std::vector<uint8_t>(32, 9));
    EXPECT_EQ(obj->params[0].value, 5.0f);  // the entries test readiness before clamping

    EXPECT_EQ(captured([&] { EXPECT_EQ(obj->processFrameMulti(obj->multi), FF_FAIL); }),
              "Vek_Multi: Error: fMultiReady == false\n");
    EXPECT_EQ(obj->params[0].value, 1.0f);  // the prologue clamps first
    // Readiness has to be restored, or the next call would stop at that check and never reach the
    // one for the missing record.
    obj->multiReady = true;

    // The argument stays a valid record while the instance's own pointer is null, so the message
    // can only concern the latter. The pointer is put back for the release in TearDown.
    VekMultiFrameRecord* own = obj->multi;
    obj->multi = nullptr;
    EXPECT_EQ(captured([&] { EXPECT_EQ(obj->processFrameMulti(own), FF_FAIL); }), "Vek_Multi: Error: fMulti == NULL\n");
    obj->multi = own;
}

TEST_F(InstanceFixture, StagingOfTheStandardFrameCalls) {
    for (uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        SCOPED_TRACE(depth);
        make(5, 3, depth);
        const uint32_t bpp = depth == FF_DEPTH_32 ? 4 : 3;
        std::vector<uint8_t> a(5 * 3 * bpp, 1), b(5 * 3 * bpp, 2), out(5 * 3 * bpp, 3);
        // Three inputs are offered but one is expected in the record; a holds 1 and b holds 2, so
        // the later memcmp shows which frame was staged.
        void* ins[] = {a.data(), b.data(), b.data()};
        ProcessFrameCopyStruct copy{3, ins, out.data()};
        ASSERT_EQ(obj->processFrameCopy(&copy), FF_SUCCESS);
        const VekMultiFrameRecord& m = *obj->multi;
        EXPECT_EQ(m.numInputs, 1u);
        EXPECT_EQ(m.numOutputs, 1u);
        for (const VekImageRecord* rec : {m.inputs[0], m.outputs[0]}) {
            EXPECT_EQ(rec->kind, VEK_IMAGE_KIND_STAGED);
            EXPECT_EQ(rec->bytesPerPixel, bpp);
            EXPECT_EQ(rec->width, 5u);
            EXPECT_EQ(rec->height, 3u);
            EXPECT_NE(rec->data, nullptr);
            EXPECT_EQ(rec->data2, nullptr);
        }
        // Slots 1 and up still have a record, so the pointer is followed without a null test; only
        // its kind and data are empty.
        for (int i = 1; i < VEK_MAX_SLOTS; ++i) {
            EXPECT_EQ(m.inputs[i]->kind, VEK_IMAGE_KIND_EMPTY);
            EXPECT_EQ(m.inputs[i]->data, nullptr);
        }
        EXPECT_EQ(std::memcmp(m.inputs[0]->data, a.data(), a.size()), 0);
        // The staging buffers are kept from call to call.
        void* kept = m.inputs[0]->data;
        ASSERT_EQ(obj->processFrame(a.data()), FF_SUCCESS);
        EXPECT_EQ(obj->multi->inputs[0]->data, kept);
        // Freed here because the next depth's make overwrites obj, which would lose this instance.
        vek::deInstantiate(obj);
        obj = nullptr;
    }
}

TEST_F(InstanceFixture, CodeSixteenRecordIsCopiedEvenWhenItFails) {
    make(4, 4, FF_DEPTH_32);
    VekImageRecord rec{};
    VekMultiFrameRecord host{};
    // Zero inputs make the call fail, while the output record gives the copy a caller's address to
    // carry.
    host.numInputs = 0;
    host.numOutputs = 1;
    host.outputs[0] = &rec;
    EXPECT_EQ(captured([&] { EXPECT_EQ(obj->processFrameMulti(&host), FF_FAIL); }),
              "Vek_Multi: Error: No valid input data present\n");
    // Equal bytes include the pointers, so outputs[0] in the instance now refers to the caller's
    // rec.
    EXPECT_EQ(std::memcmp(obj->multi, &host, sizeof host), 0);
    // The next standard call points the record back at the instance's own images.
    std::vector<uint8_t> frame(64, 5);
    ASSERT_EQ(obj->processFrame(frame.data()), FF_SUCCESS);
    EXPECT_NE(obj->multi->outputs[0], &rec);
    // Still null, so staging did not put a buffer into the caller's record.
    EXPECT_EQ(rec.data, nullptr);
}

}  // namespace

namespace {

// VEK_SIMD only ever lowers the processor's level; an unknown name leaves it.
TEST(SimdLevelSetting, LowersTheSupportedLevelOnly) {
    using vek::SimdLevel;
    // The lower of the two x86 levels wins: "avx2" on Avx512 gives Avx2, but "avx512" on Avx2
    // stays Avx2.
    const struct {
        const char* setting;
        SimdLevel supported, expected;
    } cases[] = {
        {nullptr, SimdLevel::Avx512, SimdLevel::Avx512}, {"avx2", SimdLevel::Avx512, SimdLevel::Avx2},
        {"sse2", SimdLevel::Avx512, SimdLevel::Sse2},    {"scalar", SimdLevel::Avx512, SimdLevel::Scalar},
        {"avx512", SimdLevel::Avx2, SimdLevel::Avx2},    {"avx2", SimdLevel::Sse2, SimdLevel::Sse2},
        {"avx512", SimdLevel::Avx512, SimdLevel::Avx512}, {"neon", SimdLevel::Avx2, SimdLevel::Avx2},
        {"avx2", SimdLevel::Scalar, SimdLevel::Scalar},
        // On ARM: the x86 names leave NEON as it is, as "neon" leaves an x86 level.
        {nullptr, SimdLevel::Neon, SimdLevel::Neon},     {"neon", SimdLevel::Neon, SimdLevel::Neon},
        {"scalar", SimdLevel::Neon, SimdLevel::Scalar},  {"sse2", SimdLevel::Neon, SimdLevel::Neon},
        {"avx512", SimdLevel::Neon, SimdLevel::Neon},    {"neon", SimdLevel::Scalar, SimdLevel::Scalar},
    };
    // The supported level comes from the row, not from the processor running the test, so x86 and
    // NEON rows are checked on either.
    for (const auto& c : cases)
        EXPECT_EQ(vek::levelFor(c.setting, c.supported), c.expected) << (c.setting ? c.setting : "(unset)");
}

}  // namespace
