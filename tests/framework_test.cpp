// SPDX-License-Identifier: MIT
// What every plug-in shows a host through plugMain: identity, parameter
// tables, capabilities, dispatch failures, instances, parameters, display
// texts, staging through the standard frame calls and the prologue's errors.
// One table of checks, run over every plug-in of plugin_table.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

using vektest::PluginSpec;

namespace {

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A 64-bit host leaves garbage in the upper half of index arguments; a 32-bit
// argument has no upper half.
uintptr_t withGarbage(uint32_t index) { return static_cast<uintptr_t>((uint64_t(0xDEADBEEFu) << 32) | index); }

class PluginTest : public testing::TestWithParam<PluginSpec> {
protected:
    const PluginSpec& desc() const { return GetParam(); }
    const vekhost::Plugin& plugin() const { return vektest::loadPlugin(desc().name); }
};

std::string nameOf(const testing::TestParamInfo<PluginSpec>& info) { return info.param.name; }

TEST_P(PluginTest, ExportsOnlyPlugMain) {
    EXPECT_EQ(vektest::exportedSymbols(vektest::pluginPath(desc())), std::vector<std::string>{"plugMain"});
}

TEST_P(PluginTest, InfoRecordIsRefilledAtOneAddress) {
    const uintptr_t first = plugin().call(FF_GETINFO);
    auto* info = reinterpret_cast<PlugInfoStruct*>(first);
    std::memset(info, 0x55, sizeof *info);  // a host scribbling on it is repaired by the next query
    ASSERT_EQ(plugin().call(FF_GETINFO), first);
    EXPECT_EQ(info->APIMajorVersion, 1u);
    EXPECT_EQ(info->APIMinorVersion, 0u);
    EXPECT_EQ(info->pluginType, FF_EFFECT);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info->uniqueID), 4), desc().uniqueId);
    char expected[16] = {};
    std::memcpy(expected, desc().name, strnlen(desc().name, 16));
    EXPECT_EQ(std::memcmp(info->pluginName, expected, 16), 0);
}

TEST_P(PluginTest, ExtendedInfo) {
    const uintptr_t first = plugin().call(FF_GETEXTENDEDINFO);
    ASSERT_EQ(plugin().call(FF_GETEXTENDEDINFO), first);
    auto* ext = reinterpret_cast<const PlugExtendedInfoStruct*>(first);
    EXPECT_EQ(ext->PluginMajorVersion, 3u);
    EXPECT_EQ(ext->PluginMinorVersion, desc().minorVersion);
    ASSERT_NE(ext->Description, nullptr);  // hosts strlen it
    EXPECT_STREQ(ext->Description, desc().description);
    ASSERT_NE(ext->About, nullptr);
    EXPECT_EQ(std::string(ext->About).rfind(desc().aboutPrefix, 0), 0u) << ext->About;
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);
}

TEST_P(PluginTest, ParameterTable) {
    const auto& params = desc().params;
    ASSERT_EQ(plugin().numParameters(), params.size());
    for (uint32_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(params[i].name);
        // Answered without an instance, with garbage in the index's upper half.
        auto* name = reinterpret_cast<const char*>(plugin().call(FF_GETPARAMETERNAME, withGarbage(i)));
        char field[16] = {};
        std::memcpy(field, params[i].name, std::strlen(params[i].name));
        EXPECT_EQ(std::memcmp(name, field, 16), 0);
        EXPECT_EQ(plugin().call(FF_GETPARAMETERDEFAULT, withGarbage(i)), bitsOf(params[i].defaultValue));
        EXPECT_EQ(plugin().call(FF_GETPARAMETERTYPE, withGarbage(i)), params[i].type);
    }
    const uint32_t n = static_cast<uint32_t>(params.size());
    for (uint32_t i : {n, n + 1, 0xFFFFFFFFu}) EXPECT_EQ(plugin().call(FF_GETPARAMETERTYPE, withGarbage(i)), 10u);
    for (uint32_t i : {n, n + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(plugin().call(FF_GETPARAMETERNAME, i), FF_FAIL);
        EXPECT_EQ(plugin().call(FF_GETPARAMETERDEFAULT, i), FF_FAIL);
    }
}

TEST_P(PluginTest, CapabilityTable) {
    const uint32_t expected[22] = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 3, 1, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    for (uint32_t i = 0; i < 22; ++i) EXPECT_EQ(plugin().call(FF_GETPLUGINCAPS, withGarbage(i)), expected[i]) << i;
    EXPECT_EQ(plugin().call(FF_GETPLUGINCAPS, 22), 0u);
    EXPECT_EQ(plugin().call(FF_GETPLUGINCAPS, 0xFFFFFFFFu), 0u);
}

TEST_P(PluginTest, DispatchFailures) {
    for (uint32_t code : {17u, 100u, 0xFFFFFFFFu}) EXPECT_EQ(plugin().call(code, 0, 0), FF_FAIL) << code;
    for (uint32_t code : {1u, 2u}) {
        EXPECT_EQ(plugin().call(code, 0, 0), FF_SUCCESS);
        EXPECT_EQ(plugin().call(code, 0, 12345), FF_SUCCESS);
    }
    // Codes that need an instance fail at once with a zero handle.
    std::vector<uint8_t> frame(64);
    SetParameterStruct set{};
    void* in = frame.data();
    ProcessFrameCopyStruct copy{1, &in, frame.data()};
    vekhost::MultiFrame mf;
    mf.addInput(frame.data(), 4, 4, 4).addOutput(frame.data(), 4, 4, 4);
    const std::pair<uint32_t, uintptr_t> calls[] = {
        {FF_PROCESSFRAME, reinterpret_cast<uintptr_t>(frame.data())},
        {FF_GETPARAMETERDISPLAY, 0},
        {FF_SETPARAMETER, reinterpret_cast<uintptr_t>(&set)},
        {FF_GETPARAMETER, 0},
        {FF_DEINSTANTIATE, 0},
        {FF_PROCESSFRAMECOPY, reinterpret_cast<uintptr_t>(&copy)},
        {VEK_FF_PROCESS_FRAME_MULTI, reinterpret_cast<uintptr_t>(mf.record())},
    };
    const auto before = frame;
    std::string err = vektest::captureStderr([&] {
        for (auto [code, arg] : calls) EXPECT_EQ(plugin().call(code, arg, 0), FF_FAIL) << code;
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(frame, before);
}

TEST_P(PluginTest, InstantiateRefusesOtherDepthsAndNull) {
    for (uint32_t depth : {0u, 3u, 0xFFFFFFFFu}) {
        VideoInfoStruct v{8, 8, depth, 0};
        EXPECT_EQ(plugin().call(FF_INSTANTIATE, reinterpret_cast<uintptr_t>(&v)), FF_FAIL) << depth;
    }
    EXPECT_EQ(plugin().call(FF_INSTANTIATE, 0), FF_FAIL);
}

TEST_P(PluginTest, NewInstanceHoldsDefaultsAndDisplaysThem) {
    for (uint32_t depth : {1u, 2u}) {
        vekhost::Instance inst(plugin(), 8, 8, depth);
        ASSERT_TRUE(inst.valid());
        for (uint32_t i = 0; i < desc().params.size(); ++i) {
            EXPECT_EQ(plugin().call(FF_GETPARAMETER, withGarbage(i), inst.handle()), bitsOf(desc().params[i].defaultValue));
            auto* field = reinterpret_cast<const char*>(plugin().call(FF_GETPARAMETERDISPLAY, withGarbage(i), inst.handle()));
            char text[32];
            std::snprintf(text, sizeof text, "%f", double(desc().params[i].defaultValue));
            EXPECT_STREQ(field, text);
            for (size_t c = std::strlen(text) + 1; c < 16; ++c) EXPECT_EQ(field[c], ' ') << c;
        }
    }
}

TEST_P(PluginTest, ParametersAreStoredUnchangedAndClampedByAFrameCall) {
    vekhost::Instance inst(plugin(), 4, 4, FF_DEPTH_32);
    ASSERT_TRUE(inst.valid());
    const uint32_t n = static_cast<uint32_t>(desc().params.size());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float set[] = {1.5f, -0.25f, nan, 2.0f, -inf, 0.75f, inf};
    const float clamped[] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.75f, 1.0f};
    for (uint32_t i = 0; i < n; ++i) ASSERT_TRUE(inst.setParameter(i, set[i % 7]));
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(bitsOf(inst.getParameter(i)), bitsOf(set[i % 7])) << i;
    std::vector<uint8_t> frame = vektest::randomBytes(4 * 4 * 4, 1);
    EXPECT_EQ(inst.processFrame(frame.data()), FF_SUCCESS);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(bitsOf(inst.getParameter(i)), bitsOf(clamped[i % 7])) << i;

    // A failing code-16 call clamps too: the prologue clamps before any test.
    ASSERT_TRUE(inst.setParameter(0, 3.0f));
    vekhost::MultiFrame empty;
    std::string err = vektest::captureStderr([&] { EXPECT_EQ(inst.processMulti(empty.record()), FF_FAIL); });
    EXPECT_EQ(inst.getParameter(0), 1.0f);
    EXPECT_EQ(err, "Vek_Multi: Error: No valid input data present\n");
}

TEST_P(PluginTest, ParameterIndexPastTheEndFailsAndTouchesNothing) {
    vekhost::Instance inst(plugin(), 4, 4, FF_DEPTH_24);
    const uint32_t n = static_cast<uint32_t>(desc().params.size());
    for (uint32_t i : {n, n + 1, 0xFFFFFFFFu}) {
        SetParameterStruct p{};
        p.index = i;
        p.u.value = 0.5f;
        EXPECT_EQ(plugin().call(FF_SETPARAMETER, reinterpret_cast<uintptr_t>(&p), inst.handle()), FF_FAIL);
        EXPECT_EQ(plugin().call(FF_GETPARAMETER, i, inst.handle()), FF_FAIL);
        EXPECT_EQ(plugin().call(FF_GETPARAMETERDISPLAY, i, inst.handle()), FF_FAIL);
    }
    EXPECT_EQ(plugin().call(FF_SETPARAMETER, 0, inst.handle()), FF_FAIL);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(inst.getParameter(i), desc().params[i].defaultValue);
}

TEST_P(PluginTest, DisplayTextNeverLeavesItsField) {
    vekhost::Instance inst(plugin(), 4, 4, FF_DEPTH_32);
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.5f, "0.500000"},          {1.0f, "1.000000"},          {9999999.0f, "9999999.000000"},
        {100000000.0f, "100000000.00000"}, {-10000000.0f, "-10000000.00000"}, {3.0e38f, "300000000549775"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(inst.setParameter(0, c.value));
        auto* field = reinterpret_cast<const char*>(plugin().call(FF_GETPARAMETERDISPLAY, 0, inst.handle()));
        EXPECT_STREQ(field, c.text);
        // The field of the next parameter stays intact.
        EXPECT_LE(std::strlen(field), 15u);
    }
}

TEST_P(PluginTest, FrameCopyFailsWithoutInputsOrAddresses) {
    vekhost::Instance inst(plugin(), 4, 3, FF_DEPTH_32);
    ASSERT_TRUE(inst.setParameter(0, 2.0f));
    std::vector<uint8_t> in = vektest::randomBytes(48, 2), out(48, 0x77);
    void* ins[] = {in.data()};
    void* nullIns[] = {nullptr};
    EXPECT_EQ(inst.processFrameCopy(ins, 0, out.data()), FF_FAIL);
    EXPECT_EQ(inst.processFrameCopy(nullptr, 1, out.data()), FF_FAIL);
    EXPECT_EQ(inst.processFrameCopy(nullIns, 1, out.data()), FF_FAIL);
    EXPECT_EQ(inst.processFrameCopy(ins, 1, nullptr), FF_FAIL);
    EXPECT_EQ(plugin().call(FF_PROCESSFRAMECOPY, 0, inst.handle()), FF_FAIL);
    EXPECT_EQ(inst.processFrame(nullptr), FF_FAIL);
    EXPECT_EQ(out, std::vector<uint8_t>(48, 0x77));
    EXPECT_EQ(inst.getParameter(0), 2.0f);  // not clamped
}

// Through processFrame and processFrameCopy the host gets the buffer that
// holds the effect's result, which is what code 16 leaves in its result
// location for the same single input. Only the first of several input frames is used.
TEST_P(PluginTest, StandardFrameCallsReturnTheEffectResult) {
    for (uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        SCOPED_TRACE(depth);
        const uint32_t w = 7, h = 5, bpp = depth == FF_DEPTH_32 ? 4 : 3;
        vekhost::Instance inst(plugin(), w, h, depth);
        ASSERT_TRUE(inst.valid());
        // Settings with a visible effect: every parameter at a value of its own.
        for (uint32_t i = 0; i < desc().params.size(); ++i)
            if (int(i) != desc().switchParam) inst.setParameter(i, 0.15f + 0.1f * i);
        const auto input = vektest::randomBytes(w * h * bpp, 3 + depth);
        const auto other = vektest::randomBytes(w * h * bpp, 9);
        const auto outInit = vektest::randomBytes(w * h * bpp, 4);
        auto expected = vektest::runMulti(inst, {input}, outInit);
        ASSERT_EQ(expected.status, FF_SUCCESS);
        const auto& want = vektest::resultOf(expected, desc().result, false);

        auto in = input, in2 = other, out = outInit;
        void* ins[] = {in.data(), in2.data(), in2.data()};
        EXPECT_EQ(inst.processFrameCopy(ins, 3, out.data()), FF_SUCCESS);
        EXPECT_EQ(out, want);
        EXPECT_EQ(in, input);  // the host's input is never written
        EXPECT_EQ(in2, other);
        // The same input again over an output with other content: the result
        // is the effect's alone, nothing left over from the call before.
        const auto outInit2 = vektest::randomBytes(w * h * bpp, 8);
        auto expected2 = vektest::runMulti(inst, {input}, outInit2);
        out = outInit2;
        EXPECT_EQ(inst.processFrameCopy(ins, 1, out.data()), FF_SUCCESS);
        EXPECT_EQ(out, vektest::resultOf(expected2, desc().result, false));

        auto frame = input;
        EXPECT_EQ(inst.processFrame(frame.data()), FF_SUCCESS);
        auto same = vektest::runMulti(inst, {input}, input);
        EXPECT_EQ(frame, vektest::resultOf(same, desc().result, false));
    }
}

TEST_P(PluginTest, PrologueMessages) {
    const uint32_t w = 4, h = 4, bpp = 4;
    vekhost::Instance inst(plugin(), w, h, FF_DEPTH_32);
    std::vector<uint8_t> a(w * h * bpp, 1), out(w * h * bpp, 3);
    auto failWith = [&](VekMultiFrameRecord* rec) {
        uintptr_t r = 0;
        std::string err = vektest::captureStderr([&] { r = inst.processMulti(rec); });
        EXPECT_EQ(r, FF_FAIL);
        return err;
    };
    EXPECT_EQ(failWith(nullptr), "Vek_Multi: Error: pFrameData == NULL\n");
    const std::string noData = "Vek_Multi: Error: No valid input data present\n";
    {
        vekhost::MultiFrame mf;
        mf.addOutput(out.data(), w, h, bpp);
        EXPECT_EQ(failWith(mf.record()), noData);  // no input
    }
    {
        vekhost::MultiFrame mf;
        mf.addInput(a.data(), w, h, bpp);
        EXPECT_EQ(failWith(mf.record()), noData);  // no output
    }
    {
        vekhost::MultiFrame mf;
        mf.addInput(nullptr, w, h, bpp).addOutput(out.data(), w, h, bpp);
        EXPECT_EQ(failWith(mf.record()), noData);
    }
    {
        vekhost::MultiFrame mf;
        mf.addInput(a.data(), w, h, bpp).addOutput(nullptr, w, h, bpp);
        EXPECT_EQ(failWith(mf.record()), noData);
    }
    for (unsigned slot = 1; slot < desc().maxInputs; ++slot) {
        // A record the effect would read, null or without a buffer.
        vekhost::MultiFrame mf;
        for (unsigned i = 0; i <= slot; ++i) mf.addInput(i == slot ? nullptr : a.data(), w, h, bpp);
        mf.addOutput(out.data(), w, h, bpp);
        EXPECT_EQ(failWith(mf.record()), noData) << slot;
        mf.record()->inputs[slot] = nullptr;
        EXPECT_EQ(failWith(mf.record()), noData) << slot;
    }
    // Slots past the effect's own inputs are never looked at.
    vekhost::MultiFrame mf;
    for (unsigned i = 0; i < desc().maxInputs; ++i) mf.addInput(a.data(), w, h, bpp);
    mf.addInput(nullptr, w, h, bpp);
    mf.record()->inputs[desc().maxInputs + 1] = nullptr;
    mf.record()->numInputs = 0xFFFFFFFFu;
    mf.addOutput(out.data(), w, h, bpp);
    std::string err = vektest::captureStderr([&] { EXPECT_EQ(inst.processMulti(mf.record()), FF_SUCCESS); });
    EXPECT_EQ(err, "");
}

// Input slot 0's bytes per pixel hold for every buffer of a code-16 call. An
// in-place effect works on 3-byte pixels unless it says 4, so buffers of 0, 1
// or 2 bytes a pixel are refused; the chroma keys copy them through at their
// own size. Either way nothing outside the buffers is touched.
TEST_P(PluginTest, CodeSixteenWithFewerThanThreeBytesPerPixel) {
    const uint32_t w = 6, h = 5;
    vekhost::Instance inst(plugin(), w, h, FF_DEPTH_32);
    for (uint32_t i = 0; i < desc().params.size(); ++i) inst.setParameter(i, 1.0f);  // weights of 255 where there are any
    for (uint32_t bpp : {0u, 1u, 2u}) {
        SCOPED_TRACE(bpp);
        const size_t bytes = size_t(w) * h * bpp;
        // Each buffer sits at the end of a larger one whose tail must stay as it is.
        std::vector<std::vector<uint8_t>> mem;
        for (uint32_t i = 0; i < 4; ++i) mem.push_back(vektest::randomBytes(bytes + 64, 40 + i));
        const auto before = mem;
        vekhost::MultiFrame mf;
        for (uint32_t i = 0; i < 3; ++i) mf.addInput(mem[i].data(), w, h, bpp);
        mf.addOutput(mem[3].data(), w, h, bpp);
        uintptr_t r = 0;
        const std::string err = vektest::captureStderr([&] { r = inst.processMulti(mf.record()); });
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_TRUE(std::equal(mem[i].begin() + bytes, mem[i].end(), before[i].begin() + bytes)) << "buffer " << i;
        if (desc().result == VEK_RESULT_IMAGE_1) {
            EXPECT_EQ(r, FF_FAIL);
            EXPECT_EQ(err, "Vek_Multi: Error: No valid input data present\n");
            EXPECT_EQ(mem, before);
        } else {
            EXPECT_EQ(r, FF_SUCCESS);
            EXPECT_EQ(err, "");
        }
    }
}

// After code 16 the instance refers to the caller's records; later standard
// frame calls and deInstantiate must neither stage into them nor free them.
TEST_P(PluginTest, CallerRecordsAreNeverStagedIntoOrReleased) {
    const uint32_t w = 5, h = 3, bpp = 4;
    auto a = vektest::randomBytes(w * h * bpp, 5), b = vektest::randomBytes(w * h * bpp, 6);
    std::vector<uint8_t> out(w * h * bpp);
    vekhost::MultiFrame mf;
    mf.addInput(a.data(), w, h, bpp).addInput(b.data(), w, h, bpp).addOutput(out.data(), w, h, bpp);
    const VekMultiFrameRecord recordBefore = *mf.record();
    const VekImageRecord in0 = mf.input(0), in1 = mf.input(1), out0 = mf.output(0);
    {
        vekhost::Instance inst(plugin(), w, h, FF_DEPTH_32);
        ASSERT_EQ(inst.processMulti(mf.record()), FF_SUCCESS);
        auto frame = vektest::randomBytes(w * h * bpp, 7);
        const auto a1 = a, b1 = b, out1 = out;
        EXPECT_EQ(inst.processFrame(frame.data()), FF_SUCCESS);
        std::vector<uint8_t> copyOut(w * h * bpp);
        void* ins[] = {frame.data()};
        EXPECT_EQ(inst.processFrameCopy(ins, 1, copyOut.data()), FF_SUCCESS);
        EXPECT_EQ(a, a1);
        EXPECT_EQ(b, b1);
        EXPECT_EQ(out, out1);
    }
    EXPECT_EQ(std::memcmp(mf.record(), &recordBefore, sizeof recordBefore), 0);
    EXPECT_EQ(std::memcmp(&mf.input(0), &in0, sizeof in0), 0);
    EXPECT_EQ(std::memcmp(&mf.input(1), &in1, sizeof in1), 0);
    EXPECT_EQ(std::memcmp(&mf.output(0), &out0, sizeof out0), 0);
}

TEST_P(PluginTest, EmptyFramesSucceed) {
    for (auto [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
        vekhost::Instance inst(plugin(), w, h, FF_DEPTH_32);
        ASSERT_TRUE(inst.valid());
        uint8_t dummy[4] = {9, 9, 9, 9};
        EXPECT_EQ(inst.processFrame(dummy), FF_SUCCESS);
        void* ins[] = {dummy};
        EXPECT_EQ(inst.processFrameCopy(ins, 1, dummy), FF_SUCCESS);
        EXPECT_EQ(dummy[0], 9);
    }
}

// A frame whose size overflows the address space cannot be staged: FF_FAIL
// with a message, the output zeroed, and no crash. An effect that keeps state
// sized by the frame (the bump map's row sums, the alpha stream of the matte
// finisher and the composite) refuses such a size at instantiate already:
// silently, and a frame of a usual size still gets an instance.
TEST_P(PluginTest, UnstageableFrameFailsCleanly) {
    std::unique_ptr<vekhost::Instance> made;
    const std::string printed = vektest::captureStderr(
        [&] { made = std::make_unique<vekhost::Instance>(plugin(), 0xFFFFFFFFu, 0xFFFFFFFFu, FF_DEPTH_32); });
    // AddressSanitizer's allocator warns of the refused allocation itself.
    std::string instantiateErr;
    for (size_t at = 0, end; at < printed.size(); at = end + 1) {
        end = std::min(printed.find('\n', at), printed.size());
        const std::string line = printed.substr(at, end - at);
        if (line.rfind("==", 0) != 0 || line.find("Sanitizer failed to allocate") == std::string::npos)
            instantiateErr += line + "\n";
    }
    EXPECT_EQ(instantiateErr, "");
    if (!made->valid()) {
        EXPECT_TRUE(vekhost::Instance(plugin(), 64, 48, FF_DEPTH_32).valid());
        return;
    }
    vekhost::Instance& inst = *made;
    uint8_t in[16] = {1}, out[16];
    std::memset(out, 0x33, sizeof out);
    void* ins[] = {in};
    uintptr_t r = 0;
    std::string err = vektest::captureStderr([&] { r = inst.processFrameCopy(ins, 1, out); });
    EXPECT_EQ(r, FF_FAIL);
    EXPECT_EQ(err, "processFrameCopy Error: Error: not enough memory for the staging buffers\n");
    err = vektest::captureStderr([&] { r = inst.processFrame(in); });
    EXPECT_EQ(r, FF_FAIL);
    EXPECT_EQ(err, "processFrame Error: Error: not enough memory for the staging buffers\n");
    EXPECT_EQ(in[0], 1);
}

// A record as a host lays it out: fields stored as bytes at offsets given by
// the platform's pointer size P, written apart from the header's structs, so
// that a 32-bit build (P = 4: 24-byte extended info, 32-byte image records,
// 136-byte multi-frame records) checks its own layout.
constexpr size_t kP = sizeof(void*);

struct RawRecord {
    explicit RawRecord(size_t size) : bytes(size, 0) {}
    template <class T>
    RawRecord& put(size_t offset, T value) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return *this;
    }
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(bytes.data()); }
    std::vector<uint8_t> bytes;
};

template <class T>
T fieldAt(uintptr_t record, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

// Every call that takes or gives a record with pointers in it, through raw
// records on one instance and through the header's structs on another.
TEST_P(PluginTest, RecordsAtThePlatformsOffsets) {
    // Extended info: two versions, two strings, the data size and the block.
    const uintptr_t ext = plugin().call(FF_GETEXTENDEDINFO);
    EXPECT_STREQ(fieldAt<const char*>(ext, 8), desc().description);
    EXPECT_EQ(std::string(fieldAt<const char*>(ext, 8 + kP)).rfind(desc().aboutPrefix, 0), 0u);
    EXPECT_EQ(fieldAt<uint32_t>(ext, 8 + 2 * kP), 0u);
    EXPECT_EQ(fieldAt<void*>(ext, 8 + 3 * kP), nullptr);

    const uint32_t w = 6, h = 4, bpp = 4;
    vekhost::Instance raw(plugin(), w, h, FF_DEPTH_32), ref(plugin(), w, h, FF_DEPTH_32);
    ASSERT_TRUE(raw.valid() && ref.valid());
    // setParameter: the index, then the value in the first bytes of a pointer-sized slot.
    for (uint32_t i = 0; i < desc().params.size(); ++i) {
        if (int(i) == desc().switchParam) continue;
        const float value = 0.2f + 0.1f * i;
        RawRecord set(2 * kP);
        set.put<uint32_t>(0, i).put<float>(kP, value);
        ASSERT_EQ(plugin().call(FF_SETPARAMETER, set.address(), raw.handle()), FF_SUCCESS);
        ASSERT_TRUE(ref.setParameter(i, value));
        EXPECT_EQ(raw.getParameter(i), value) << i;
    }

    // processFrameCopy: the input count, the address of the input list, the output.
    const auto input = vektest::randomBytes(w * h * bpp, 21), outInit = vektest::randomBytes(w * h * bpp, 22);
    auto in = input, out = outInit, refIn = input, refOut = outInit;
    void* ins[] = {in.data()};
    void* refIns[] = {refIn.data()};
    RawRecord copy(3 * kP);
    copy.put<uint32_t>(0, 1).put<void**>(kP, ins).put<void*>(2 * kP, out.data());
    ASSERT_EQ(plugin().call(FF_PROCESSFRAMECOPY, copy.address(), raw.handle()), FF_SUCCESS);
    ASSERT_EQ(ref.processFrameCopy(refIns, 1, refOut.data()), FF_SUCCESS);
    EXPECT_EQ(out, refOut);
    EXPECT_EQ(in, input);

    // Code 16. An image record: kind, bytes per pixel, data, width, height,
    // data2 and two reserved words; the multi-frame record: the input count,
    // sixteen input addresses, the output count, sixteen output addresses.
    std::vector<std::vector<uint8_t>> inputs;
    for (unsigned i = 0; i < desc().maxInputs; ++i) inputs.push_back(vektest::randomBytes(w * h * bpp, 30 + i));
    const auto expected = vektest::runMulti(ref, inputs, outInit);
    ASSERT_EQ(expected.status, FF_SUCCESS);
    auto buffers = inputs;
    buffers.push_back(outInit);
    std::vector<RawRecord> images;
    for (auto& b : buffers) {
        RawRecord image(24 + 2 * kP);
        image.put<uint32_t>(0, VEK_IMAGE_KIND_STAGED).put<uint32_t>(4, bpp).put<void*>(8, b.data());
        image.put<uint32_t>(8 + kP, w).put<uint32_t>(12 + kP, h);
        images.push_back(std::move(image));
    }
    RawRecord multi(34 * kP);
    multi.put<uint32_t>(0, uint32_t(inputs.size())).put<uint32_t>(17 * kP, 1);
    for (size_t i = 0; i < inputs.size(); ++i) multi.put<uintptr_t>(kP * (1 + i), images[i].address());
    multi.put<uintptr_t>(18 * kP, images.back().address());
    ASSERT_EQ(plugin().call(VEK_FF_PROCESS_FRAME_MULTI, multi.address(), raw.handle()), FF_SUCCESS);
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(buffers[i], expected.inputs[i]) << "input " << i;
    EXPECT_EQ(buffers.back(), expected.output);
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, PluginTest, testing::ValuesIn(vektest::allPlugins()), nameOf);

}  // namespace
