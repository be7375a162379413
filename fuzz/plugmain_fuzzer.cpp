// SPDX-License-Identifier: MIT
// Fuzz target for one plug-in, linked statically with its plug-in unit, the
// framework and its effect. The input bytes are read as a sequence of host
// calls through plugMain: instantiate (0..70 pixels each way, depth codes 0..3
// and others), parameter calls with any float bit pattern, every query code
// with any index, processFrame / processFrameCopy over correctly sized
// buffers, function code 16 with 0..16 (and absurd) counts, null and aliasing
// records and buffers, bytes per pixel 0..5, and deInstantiate.
//
// Every call runs twice, on two instances that see the same calls: once with
// the fastest code path and a team of 1..4 threads, once with the plain scalar
// form on one thread. After every call the harness checks
//   - the result code and the messages against what the call must give;
//   - the guard bytes around every piece of host memory, and every byte the
//     call may not write (inputs, records, the rest of a buffer);
//   - that the parameters read back clamped after a frame call that clamps,
//     and unchanged after one that does not;
//   - that both runs left the same bytes in every buffer (skipped only when a
//     host hands over partly overlapping images, whose result depends on the
//     order of the pixels).
// Any difference prints what was called and aborts. Reading past the end of
// the input gives zeros, so every byte string is a valid call sequence.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/message_box.h"
#include "framework/plugobj.h"
#include "framework/simd.h"
#include "tests/guarded_buffers.h"
#include "vek_freeframe.h"

extern "C" uintptr_t plugMain(uint32_t functionCode, uintptr_t argument, uintptr_t instance) noexcept;

namespace {

using vek::kPlugin;

// ---- reporting -------------------------------------------------------------

std::string gCall;  // the call being checked, for the report

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

[[noreturn]] void fail(int line, const char* cond, const std::string& detail) {
    std::fprintf(stderr, "\n%s: check failed (plugmain_fuzzer.cpp:%d): %s\n  %s\n  during: %s\n", kPlugin.name, line,
                 cond, detail.c_str(), gCall.c_str());
    std::abort();
}

// VEK_FUZZ_TRACE=1 prints every call as it starts.
void beginCall(std::string what) {
    static const bool trace = std::getenv("VEK_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "  %s\n", what.c_str());
    gCall = std::move(what);
}

#define FZ_CHECK(cond, ...)                                   \
    do {                                                      \
        if (!(cond)) fail(__LINE__, #cond, format(__VA_ARGS__)); \
    } while (0)

// ---- input -------------------------------------------------------------------

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    uint8_t u8() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
        return v;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// ---- messages ----------------------------------------------------------------

std::vector<std::string> gMessages;  // "<caption>: <text>"

void collectMessage(const char* caption, const char* text) { gMessages.push_back(std::string(caption) + ": " + text); }

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& m : v) s += "[" + m + "]";
    return s.empty() ? "none" : s;
}

// ---- pixel content -----------------------------------------------------------

struct Fill {
    uint8_t mode;
    uint32_t seed;
};

Fill readFill(Input& in) {
    Fill f;
    f.mode = in.u8();
    f.seed = in.u32();
    return f;
}

uint32_t xorshift(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Frames of random bytes, one colour, a few colours (histograms, equal keys),
// gradients and bytes of 0 and 255 only (the ends of every key range).
void fillBytes(uint8_t* p, size_t n, uint32_t bpp, Fill f) {
    uint32_t x = f.seed * 2654435761u + 0x9E3779B9u;
    if (x == 0) x = 1;
    const uint32_t step = bpp ? bpp : 1;
    uint8_t palette[4][8];
    for (auto& colour : palette)
        for (auto& b : colour) b = static_cast<uint8_t>(xorshift(x) >> 9);
    for (size_t i = 0; i < n; ++i) {
        const size_t ch = i % step;
        switch (f.mode % 5) {
            case 0: p[i] = static_cast<uint8_t>(xorshift(x) >> 11); break;
            case 1: p[i] = palette[0][ch % 8]; break;
            case 2: {
                if (ch == 0) x = x * 1103515245u + 12345u;
                p[i] = palette[(x >> 20) & 3][ch % 8];
                break;
            }
            case 3: p[i] = static_cast<uint8_t>((i / step) * ((f.seed & 15) + 1) + ch * 85); break;
            default: p[i] = (xorshift(x) >> 13) & 1 ? 255 : 0; break;
        }
    }
}

// ---- parameters --------------------------------------------------------------

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float floatOf(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// What every frame call that clamps leaves in a parameter: 0..1, NaN as 0.
float clamped(float v) {
    if (std::isnan(v)) return 0.0f;
    if (v > 1.0f) return 1.0f;
    if (v < 0.0f) return 0.0f;
    return v;
}

// Float patterns that matter: the ends and middle of 0..1 and their
// neighbours, NaNs, infinities, denormals, huge values; else raw bits.
float readValue(Input& in) {
    static const uint32_t kSpecial[] = {
        0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0x3EFFFFFF, 0x3F000001, 0x3F800001,
        0x3F7FFFFF, 0x7FC00000, 0x7FA00000, 0xFFC00000, 0x7F800000, 0xFF800000, 0x00000001, 0x007FFFFF,
        0x00800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x4CBEBC20, 0xCB189680, 0x7EE1D1A5, 0x40000000, 0x3BAAAAAB,
        0x3B000000, 0x3B808081, 0x3D800000, 0x3E4CCCCD, 0x3F0CCCCD, 0x3E8F5C29, 0x3F400000, 0x3C23D70A,
    };
    const uint8_t sel = in.u8();
    if (sel < 2 * sizeof kSpecial / sizeof kSpecial[0]) return floatOf(kSpecial[sel % (sizeof kSpecial / sizeof kSpecial[0])]);
    if (sel < 224) return static_cast<float>(in.u8()) / 255.0f;
    return floatOf(in.u32());
}

// An index argument: mostly valid, sometimes just past the end or absurd.
uint32_t readIndex(Input& in) {
    const uint8_t sel = in.u8();
    if (sel < 240) return sel % (kPlugin.numParams + 2);
    static const uint32_t kFar[] = {22, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    return kFar[sel & 3];
}

// 64-bit hosts may leave garbage in the upper half of a 32-bit argument.
uintptr_t withUpperHalf(uint32_t value, uint8_t garbage) {
    return garbage & 1 ? (uintptr_t(0xDEAD0000u | garbage) << 32) | value : uintptr_t(value);
}

// ---- the two runs ------------------------------------------------------------

enum Run { kFast = 0, kScalar = 1 };

struct RunSetting {
    vek::SimdLevel level;
    int threads;
};

RunSetting readSetting(Input& in) {
    const uint8_t s = in.u8();
    return {s & 1 ? vek::SimdLevel::Sse2 : vek::SimdLevel::Avx2, 1 + ((s >> 1) & 3)};
}

void enterRun(Run run, const RunSetting& fast) {
    if (run == kFast) {
        vek::setSimdLevelForTesting(fast.level);
        omp_set_num_threads(fast.threads);
    } else {
        vek::setSimdLevelForTesting(vek::SimdLevel::Scalar);
        omp_set_num_threads(1);
    }
    gMessages.clear();
}

uintptr_t call(uint32_t code, uintptr_t argument, uintptr_t instance) { return plugMain(code, argument, instance); }

// ---- instances -----------------------------------------------------------------

constexpr int kSlots = 4;

struct Instance {
    bool live = false;
    uintptr_t handle[2] = {0, 0};
    uint32_t width = 0, height = 0, bitDepth = 0, bpp = 0;
    float value[vek::kMaxParams] = {};
    size_t frameBytes(uint32_t bytesPerPixel) const { return size_t(width) * height * bytesPerPixel; }
};

Instance gSlots[kSlots];

std::string describe(const Instance& inst) {
    return format("%ux%u depth %u", inst.width, inst.height, inst.bitDepth);
}

// Every parameter of both runs' instances reads back as the model says.
void checkParameters(const Instance& inst) {
    for (int run = 0; run < 2; ++run)
        for (uint32_t i = 0; i < kPlugin.numParams; ++i) {
            const uintptr_t r = call(FF_GETPARAMETER, i, inst.handle[run]);
            FZ_CHECK(r == bitsOf(inst.value[i]), "run %d parameter %u reads 0x%08lx, expected 0x%08x", run, i,
                     (unsigned long)r, bitsOf(inst.value[i]));
        }
}

void clampModel(Instance& inst) {
    for (uint32_t i = 0; i < kPlugin.numParams; ++i) inst.value[i] = clamped(inst.value[i]);
}

// The switch as the effect sees it, after the prologue's clamp.
bool switched(const Instance& inst) {
    const int s = kPlugin.effect->switchParam;
    return s >= 0 && clamped(inst.value[s]) > 0.5f;
}

// After a frame call: the model clamps as the call did, and both runs'
// parameters must read back as the model says.
void settleParameters(Instance& inst, bool clamps) {
    if (clamps) clampModel(inst);
    checkParameters(inst);
}

// ---- the frame-call rules ------------------------------------------------------

// A frame call as the rules see it: the entry, and which of the images the
// plug-in needs the host handed over with pixels.
struct FrameCall {
    uint32_t code;                           // FF_PROCESSFRAME, FF_PROCESSFRAMECOPY or VEK_FF_PROCESS_FRAME_MULTI
    bool nullArgument;                       // the frame, the copy record or the multi-frame record is null
    uint32_t numInputs = 1, numOutputs = 1;  // processFrameCopy: its numInputFrames
    bool inputHasData[VEK_MAX_SLOTS] = {};
    bool outputHasData = true;
    uint32_t bytesPerPixel = 4;  // code 16: input slot 0's, which holds for every buffer of the call
};

// The image that receives a frame call's result. processFrame's one frame
// counts as its output.
enum class Result { None, Output, Input0, Input1 };

// What a frame call must do: its result code and messages, the one image it
// may write (every other byte of host memory stays), and whether the
// parameters read back clamped afterwards.
struct FrameRules {
    uintptr_t status;
    std::vector<std::string> messages;
    Result result;
    bool clamps;
};

// What the plug-in must do with a frame call on `inst`.
FrameRules frameCallRules(const FrameCall& call, const Instance& inst) {
    const vek::EffectDesc& effect = *kPlugin.effect;
    const bool multi = call.code == VEK_FF_PROCESS_FRAME_MULTI;
    const uint32_t used = std::min(call.numInputs, effect.maxInputs);
    bool imagesThere = true;  // processFrame: its frame is the argument
    if (call.code == FF_PROCESSFRAMECOPY) {
        // The call reads its first input frame only.
        imagesThere = call.numInputs > 0 && call.inputHasData[0] && call.outputHasData;
    } else if (multi) {
        // Every record the effect reads must be there with a buffer. The
        // in-place effects, which work on 3-byte pixels unless it says 4,
        // refuse buffers of fewer than 3 bytes a pixel.
        imagesThere = call.numInputs >= 1 && call.numOutputs >= 1 && call.outputHasData;
        for (uint32_t i = 0; i < used; ++i) imagesThere = imagesThere && call.inputHasData[i];
        if (effect.resultLocation == VEK_RESULT_IMAGE_1 && call.bytesPerPixel < 3) imagesThere = false;
    }
    const bool ok = !call.nullArgument && imagesThere;
    FrameRules rules;
    rules.status = ok ? FF_SUCCESS : FF_FAIL;
    // Code 16 says why it refused; the standard calls fail quietly.
    if (multi && call.nullArgument)
        rules.messages = {"Vek_Multi: Error: pFrameData == NULL"};
    else if (multi && !ok)
        rules.messages = {"Vek_Multi: Error: No valid input data present"};
    if (!ok)
        rules.result = Result::None;
    else if (!multi || effect.resultLocation == VEK_RESULT_OUTPUT_SLOT_0)
        rules.result = Result::Output;
    else
        rules.result = switched(inst) && used >= 2 ? Result::Input1 : Result::Input0;
    // Code 16 clamps before it looks at its argument, the standard calls only
    // once theirs has passed.
    rules.clamps = multi || ok;
    return rules;
}

// ---- one checked call over host memory ---------------------------------------

// A byte range of a block that a call may write.
struct Writable {
    int block;
    size_t from, to;
};

// One piece of host memory of a call.
struct HostBlock {
    HostBlock(size_t size, size_t misalign, uint8_t salt, bool pixels) : memory(size, misalign, salt), pixels(pixels) {}
    vektest::GuardedBuffer memory;
    bool pixels;                  // compared between the two runs
    std::vector<uint8_t> before;  // its bytes as the call starts
};

// The host memory of one call, built the same way for both runs. Each block
// has guards of its own (salted with its number).
struct CallMemory {
    std::vector<std::unique_ptr<HostBlock>> blocks;
    int add(size_t size, size_t misalign, bool pixels) {
        blocks.push_back(std::make_unique<HostBlock>(size, misalign, static_cast<uint8_t>(blocks.size()), pixels));
        return int(blocks.size()) - 1;
    }
    uint8_t* data(int b) { return blocks[b]->memory.data(); }
};

// The first byte that differs between `before` and `after` outside [from, to), or -1.
long changedOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, size_t from, size_t to) {
    for (size_t i = 0; i < after.size(); ++i)
        if ((i < from || i >= to) && after[i] != before[i]) return long(i);
    return -1;
}

// What one run of a call gave.
struct Outcome {
    uintptr_t status;
    std::vector<std::string> messages;
    std::vector<std::vector<uint8_t>> pixels;
};

// Runs `invoke` over `mem` and checks memory, status and messages.
template <class Invoke>
Outcome checkedCall(Run run, CallMemory& mem, const std::vector<Writable>& writable, uintptr_t expectedStatus,
                    const std::vector<std::string>& expectedMessages, Invoke&& invoke) {
    for (auto& b : mem.blocks) b->before = b->memory.bytes();
    Outcome out;
    out.status = invoke();
    out.messages = gMessages;
    FZ_CHECK(out.status == expectedStatus, "run %d returned 0x%lx, expected 0x%lx", run, (unsigned long)out.status,
             (unsigned long)expectedStatus);
    FZ_CHECK(out.messages == expectedMessages, "run %d messages %s, expected %s", run, joined(out.messages).c_str(),
             joined(expectedMessages).c_str());
    for (size_t b = 0; b < mem.blocks.size(); ++b) {
        HostBlock& block = *mem.blocks[b];
        const size_t size = block.memory.size();
        FZ_CHECK(block.memory.guardsIntact(), "run %d wrote outside host block %zu (%zu bytes)", run, b, size);
        size_t from = 0, to = 0;
        for (const Writable& w : writable)
            if (w.block == int(b)) from = w.from, to = w.to;
        std::vector<uint8_t> after = block.memory.bytes();
        const long at = changedOutside(block.before, after, from, to);
        FZ_CHECK(at < 0, "run %d changed byte %ld of host block %zu (%zu bytes; may write %zu..%zu)", run, at, b, size,
                 from, to);
        if (block.pixels) out.pixels.push_back(std::move(after));
    }
    return out;
}

void compareRuns(const Outcome& fast, const Outcome& scalar, const RunSetting& s) {
    for (size_t b = 0; b < fast.pixels.size(); ++b) {
        const auto& x = fast.pixels[b];
        const auto& y = scalar.pixels[b];
        if (x == y) continue;
        size_t i = 0;
        while (x[i] == y[i]) ++i;
        FZ_CHECK(false, "fast path (level %d, %d threads) and scalar form differ in buffer %zu at byte %zu: %u vs %u",
                 int(s.level), s.threads, b, i, x[i], y[i]);
    }
}

// ---- operations ----------------------------------------------------------------

Instance* readLiveSlot(Input& in) {
    Instance& inst = gSlots[in.u8() % kSlots];
    return inst.live ? &inst : nullptr;
}

void deInstantiate(Instance& inst) {
    beginCall("deInstantiate " + describe(inst));
    for (int run = 0; run < 2; ++run) {
        gMessages.clear();
        FZ_CHECK(call(FF_DEINSTANTIATE, 0, inst.handle[run]) == FF_SUCCESS, "run %d", run);
        FZ_CHECK(gMessages.empty(), "messages %s", joined(gMessages).c_str());
    }
    inst = Instance{};
}

void opInstantiate(Input& in) {
    Instance& inst = gSlots[in.u8() % kSlots];
    if (inst.live) deInstantiate(inst);
    const RunSetting setting = readSetting(in);
    VideoInfoStruct video{};
    video.frameWidth = in.u8() % 71;
    video.frameHeight = in.u8() % 71;
    const uint8_t depth = in.u8();
    video.bitDepth = depth < 240 ? depth % 4 : in.u32();
    video.orientation = in.u8();
    const bool nullArgument = depth == 255;
    const bool valid = !nullArgument && (video.bitDepth == FF_DEPTH_24 || video.bitDepth == FF_DEPTH_32);
    beginCall(format("instantiate %ux%u depth %u%s", video.frameWidth, video.frameHeight, video.bitDepth,
                   nullArgument ? " (null argument)" : ""));
    uintptr_t handle[2];
    for (int run = 0; run < 2; ++run) {
        enterRun(Run(run), setting);
        handle[run] = call(FF_INSTANTIATE, nullArgument ? 0 : reinterpret_cast<uintptr_t>(&video), 0);
        FZ_CHECK(gMessages.empty(), "messages %s", joined(gMessages).c_str());
        if (valid)
            FZ_CHECK(handle[run] != FF_FAIL && handle[run] != 0, "run %d refused a valid instance", run);
        else
            FZ_CHECK(handle[run] == FF_FAIL, "run %d gave 0x%lx for an invalid one", run, (unsigned long)handle[run]);
    }
    if (!valid) return;
    inst.live = true;
    inst.handle[0] = handle[0];
    inst.handle[1] = handle[1];
    inst.width = video.frameWidth;
    inst.height = video.frameHeight;
    inst.bitDepth = video.bitDepth;
    inst.bpp = video.bitDepth == FF_DEPTH_32 ? 4 : 3;
    for (uint32_t i = 0; i < kPlugin.numParams; ++i) inst.value[i] = kPlugin.params[i].defaultValue;
    checkParameters(inst);
}

void opDeInstantiate(Input& in) {
    if (Instance* inst = readLiveSlot(in)) deInstantiate(*inst);
}

void opSetParameter(Input& in) {
    Instance* inst = readLiveSlot(in);
    const uint32_t index = readIndex(in);
    const float value = readValue(in);
    const uint8_t garbage = in.u8();
    if (!inst) return;
    const bool nullArgument = garbage == 0xFF;
    const bool valid = !nullArgument && index < kPlugin.numParams;
    beginCall(format("setParameter %u = 0x%08x on %s%s", index, bitsOf(value), describe(*inst).c_str(),
                   nullArgument ? " (null argument)" : ""));
    for (int run = 0; run < 2; ++run) {
        SetParameterStruct p{};
        p.index = index;
        p.u.mixed = withUpperHalf(bitsOf(value), garbage);
        gMessages.clear();
        const uintptr_t r = call(FF_SETPARAMETER, nullArgument ? 0 : reinterpret_cast<uintptr_t>(&p), inst->handle[run]);
        FZ_CHECK(r == (valid ? FF_SUCCESS : FF_FAIL), "run %d returned 0x%lx", run, (unsigned long)r);
        FZ_CHECK(gMessages.empty(), "messages %s", joined(gMessages).c_str());
    }
    if (valid) inst->value[index] = value;
    checkParameters(*inst);
}

void opGetParameter(Input& in) {
    Instance* inst = readLiveSlot(in);
    const uint32_t index = readIndex(in);
    const uint8_t garbage = in.u8();
    const bool display = garbage & 2;
    if (!inst) return;
    beginCall(format("%s %u on %s", display ? "getParameterDisplay" : "getParameter", index, describe(*inst).c_str()));
    const bool valid = index < kPlugin.numParams;
    for (int run = 0; run < 2; ++run) {
        const uintptr_t r = call(display ? FF_GETPARAMETERDISPLAY : FF_GETPARAMETER, withUpperHalf(index, garbage),
                                 inst->handle[run]);
        if (!valid) {
            FZ_CHECK(r == FF_FAIL, "run %d returned 0x%lx for an index past the end", run, (unsigned long)r);
            continue;
        }
        if (!display) {
            FZ_CHECK(r == bitsOf(inst->value[index]), "run %d read 0x%lx", run, (unsigned long)r);
            continue;
        }
        FZ_CHECK(r != FF_FAIL && r != 0, "run %d gave no display text", run);
        const char* field = reinterpret_cast<const char*>(r);
        const size_t len = strnlen(field, 16);
        FZ_CHECK(len < 16, "run %d display field has no terminator", run);
        char text[64];
        std::snprintf(text, sizeof text, "%f", double(inst->value[index]));
        FZ_CHECK(std::strncmp(field, text, len) == 0 && (len == std::strlen(text) || len == 15),
                 "run %d displays '%s' for %s", run, field, text);
        for (size_t c = len + 1; c < 16; ++c) FZ_CHECK(field[c] == ' ', "run %d display byte %zu is %d", run, c, field[c]);
    }
}

// Queries that need no instance: the handle is not looked at, so it is garbage here.
void opQuery(Input& in) {
    static const uint32_t kCaps[22] = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 3, 1, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    static const uint32_t kCodes[] = {FF_GETINFO,      FF_INITIALISE,        FF_DEINITIALISE,        FF_GETNUMPARAMETERS,
                                      FF_GETPARAMETERNAME, FF_GETPARAMETERDEFAULT, FF_GETPLUGINCAPS, FF_GETEXTENDEDINFO,
                                      FF_GETPARAMETERTYPE, 17};
    const uint8_t sel = in.u8();
    uint32_t code = kCodes[sel % (sizeof kCodes / sizeof kCodes[0])];
    if (code == 17 && sel >= 128) code = 17 + in.u32() % (0xFFFFFFFFu - 16);
    const uint8_t indexSel = in.u8();
    const uint32_t index = indexSel < 200 ? readIndex(in) : in.u32();
    const uint8_t garbage = in.u8();
    const uintptr_t handle = garbage & 4 ? 0 : (uintptr_t(garbage) << 40) | 0x1234567u;
    beginCall(format("query code %u index %u", code, index));
    gMessages.clear();
    const uintptr_t r = call(code, withUpperHalf(index, garbage), handle);
    FZ_CHECK(gMessages.empty(), "messages %s", joined(gMessages).c_str());
    const uint32_t n = kPlugin.numParams;
    switch (code) {
        case FF_GETINFO: {
            const auto* info = reinterpret_cast<const PlugInfoStruct*>(r);
            FZ_CHECK(info->APIMajorVersion == 1 && info->APIMinorVersion == 0 && info->pluginType == FF_EFFECT, "info");
            FZ_CHECK(std::memcmp(info->uniqueID, kPlugin.uniqueID, 4) == 0, "unique ID");
            break;
        }
        case FF_INITIALISE:
        case FF_DEINITIALISE: FZ_CHECK(r == FF_SUCCESS, "0x%lx", (unsigned long)r); break;
        case FF_GETNUMPARAMETERS: FZ_CHECK(r == n, "%lu", (unsigned long)r); break;
        case FF_GETPARAMETERNAME:
            if (index < n)
                FZ_CHECK(r != FF_FAIL && r != 0 && strnlen(reinterpret_cast<const char*>(r), 16) < 16, "name");
            else
                FZ_CHECK(r == FF_FAIL, "0x%lx for an index past the end", (unsigned long)r);
            break;
        case FF_GETPARAMETERDEFAULT:
            FZ_CHECK(r == (index < n ? bitsOf(kPlugin.params[index].defaultValue) : FF_FAIL), "0x%lx", (unsigned long)r);
            break;
        case FF_GETPLUGINCAPS: FZ_CHECK(r == (index < 22 ? kCaps[index] : 0u), "0x%lx", (unsigned long)r); break;
        case FF_GETEXTENDEDINFO: {
            const auto* ext = reinterpret_cast<const PlugExtendedInfoStruct*>(r);
            FZ_CHECK(ext->PluginMajorVersion == 3 && ext->Description && ext->About, "extended info");
            FZ_CHECK(std::strlen(ext->Description) < 256 && std::strlen(ext->About) < 512, "texts");
            break;
        }
        case FF_GETPARAMETERTYPE: {
            const bool typed = kPlugin.paramTypes == vek::ParamTypes::Typed && index < n;
            FZ_CHECK(r == (typed ? kPlugin.params[index].freeFrameType() : FF_TYPE_STANDARD), "%lu", (unsigned long)r);
            break;
        }
        default: FZ_CHECK(r == FF_FAIL, "code %u gave 0x%lx", code, (unsigned long)r); break;
    }
}

// Calls that need an instance, with a zero handle: FF_FAIL and nothing touched.
void opZeroHandle(Input& in) {
    static const uint32_t kCodes[] = {FF_PROCESSFRAME, FF_GETPARAMETERDISPLAY, FF_SETPARAMETER,           FF_GETPARAMETER,
                                      FF_DEINSTANTIATE, FF_PROCESSFRAMECOPY,   VEK_FF_PROCESS_FRAME_MULTI};
    const uint32_t code = kCodes[in.u8() % (sizeof kCodes / sizeof kCodes[0])];
    beginCall(format("code %u with a zero handle", code));
    CallMemory mem;
    const int frame = mem.add(64, 0, true);
    const int images = mem.add(sizeof(VekImageRecord) * 2, 0, false);
    const int record = mem.add(sizeof(VekMultiFrameRecord), 0, false);
    const int copy = mem.add(sizeof(ProcessFrameCopyStruct) + sizeof(void*), 0, false);
    fillBytes(mem.data(frame), 64, 4, Fill{0, 7});
    auto* rec = reinterpret_cast<VekImageRecord*>(mem.data(images));
    rec[0] = VekImageRecord{VEK_IMAGE_KIND_STAGED, 4, mem.data(frame), 4, 4, nullptr, {0, 0}};
    rec[1] = rec[0];
    auto* multi = reinterpret_cast<VekMultiFrameRecord*>(mem.data(record));
    *multi = VekMultiFrameRecord{};
    multi->numInputs = multi->numOutputs = 1;
    multi->inputs[0] = &rec[0];
    multi->outputs[0] = &rec[1];
    auto* frames = reinterpret_cast<void**>(mem.data(copy) + sizeof(ProcessFrameCopyStruct));
    frames[0] = mem.data(frame);
    *reinterpret_cast<ProcessFrameCopyStruct*>(mem.data(copy)) = ProcessFrameCopyStruct{1, frames, mem.data(frame)};
    SetParameterStruct set{0, {0.5f}};
    uintptr_t argument = 0;
    switch (code) {
        case FF_PROCESSFRAME: argument = reinterpret_cast<uintptr_t>(mem.data(frame)); break;
        case FF_SETPARAMETER: argument = reinterpret_cast<uintptr_t>(&set); break;
        case FF_PROCESSFRAMECOPY: argument = reinterpret_cast<uintptr_t>(mem.data(copy)); break;
        case VEK_FF_PROCESS_FRAME_MULTI: argument = reinterpret_cast<uintptr_t>(multi); break;
        default: break;
    }
    gMessages.clear();
    checkedCall(kFast, mem, {}, FF_FAIL, {}, [&] { return call(code, argument, 0); });
}

void opProcessFrame(Input& in) {
    Instance* inst = readLiveSlot(in);
    const RunSetting setting = readSetting(in);
    const uint8_t flags = in.u8();
    const Fill fill = readFill(in);
    if (!inst) return;
    const bool nullFrame = flags % 32 == 31;
    const FrameRules rules = frameCallRules({.code = FF_PROCESSFRAME, .nullArgument = nullFrame}, *inst);
    const size_t bytes = inst->frameBytes(inst->bpp);
    beginCall(format("processFrame on %s%s", describe(*inst).c_str(), nullFrame ? " (null frame)" : ""));
    Outcome outcome[2];
    for (int run = 0; run < 2; ++run) {
        enterRun(Run(run), setting);
        CallMemory mem;
        const int frame = mem.add(bytes, flags % 16, true);
        fillBytes(mem.data(frame), bytes, inst->bpp, fill);
        std::vector<Writable> writable;
        if (rules.result == Result::Output) writable.push_back({frame, 0, bytes});
        outcome[run] = checkedCall(Run(run), mem, writable, rules.status, rules.messages, [&] {
            return call(FF_PROCESSFRAME, nullFrame ? 0 : reinterpret_cast<uintptr_t>(mem.data(frame)), inst->handle[run]);
        });
    }
    compareRuns(outcome[0], outcome[1], setting);
    settleParameters(*inst, rules.clamps);
}

void opProcessFrameCopy(Input& in) {
    Instance* inst = readLiveSlot(in);
    const RunSetting setting = readSetting(in);
    const uint8_t countSel = in.u8();
    static const uint32_t kFar[] = {5, 16, 0x7FFFFFFF, 0xFFFFFFFF};
    const uint32_t numInputFrames = countSel < 240 ? countSel % 5 : kFar[countSel & 3];
    const uint8_t flags = in.u8();
    const uint8_t misalign = in.u8();
    // Frames 1..3 of the array: 0 the first frame again, 1 a frame of its own, 2 null.
    const uint8_t extra[3] = {uint8_t(in.u8() % 3), uint8_t(in.u8() % 3), uint8_t(in.u8() % 3)};
    const Fill fillIn = readFill(in), fillOut = readFill(in), fillExtra = readFill(in);
    if (!inst) return;
    const bool nullArgument = flags == 0xFF;
    const bool nullArray = flags % 16 == 1, nullFirst = flags % 16 == 2, nullOutput = flags % 16 == 3;
    const bool outputIsInput = flags & 0x10;
    const uint32_t entries = std::max<uint32_t>(1, std::min<uint32_t>(numInputFrames, 4));
    FrameCall frameCall{.code = FF_PROCESSFRAMECOPY, .nullArgument = nullArgument, .numInputs = numInputFrames};
    frameCall.inputHasData[0] = !nullArray && !nullFirst;
    frameCall.outputHasData = !nullOutput;
    const FrameRules rules = frameCallRules(frameCall, *inst);
    const size_t bytes = inst->frameBytes(inst->bpp);
    beginCall(format("processFrameCopy on %s, %u input frames, flags 0x%02x", describe(*inst).c_str(), numInputFrames, flags));
    Outcome outcome[2];
    for (int run = 0; run < 2; ++run) {
        enterRun(Run(run), setting);
        CallMemory mem;
        const int input = mem.add(bytes, misalign % 16, true);
        fillBytes(mem.data(input), bytes, inst->bpp, fillIn);
        const int output = outputIsInput ? input : mem.add(bytes, (misalign >> 4) % 16, true);
        if (output != input) fillBytes(mem.data(output), bytes, inst->bpp, fillOut);
        const int array = mem.add(entries * sizeof(void*), 0, false);
        const int copyArg = mem.add(sizeof(ProcessFrameCopyStruct), 0, false);
        auto* frames = reinterpret_cast<void**>(mem.data(array));
        frames[0] = nullFirst ? nullptr : mem.data(input);
        for (uint32_t i = 1; i < entries; ++i) {
            if (extra[i - 1] == 0) frames[i] = mem.data(input);
            if (extra[i - 1] == 2) frames[i] = nullptr;
            if (extra[i - 1] == 1) {
                const int own = mem.add(bytes, i, true);
                fillBytes(mem.data(own), bytes, inst->bpp, Fill{fillExtra.mode, fillExtra.seed + i});
                frames[i] = mem.data(own);
            }
        }
        auto* copy = reinterpret_cast<ProcessFrameCopyStruct*>(mem.data(copyArg));
        *copy = ProcessFrameCopyStruct{numInputFrames, nullArray ? nullptr : frames, nullOutput ? nullptr : mem.data(output)};
        std::vector<Writable> writable;
        if (rules.result == Result::Output) writable.push_back({output, 0, bytes});
        outcome[run] = checkedCall(Run(run), mem, writable, rules.status, rules.messages, [&] {
            return call(FF_PROCESSFRAMECOPY, nullArgument ? 0 : reinterpret_cast<uintptr_t>(copy), inst->handle[run]);
        });
    }
    compareRuns(outcome[0], outcome[1], setting);
    settleParameters(*inst, rules.clamps);
}

// One image record of a code-16 call.
struct ImageDesc {
    uint32_t bpp;       // its bytesPerPixel field
    int buffer;         // -1: no data
    uint32_t shift;     // pixels into the buffer: partly overlapping images
    uint32_t kind, width, height;
    bool data2;         // data2 set (a host's own pointer: never to be freed)
};

constexpr int kNullSlot = -1, kTrapSlot = -2;

// A code-16 call as the input describes it: the image records, the record
// each slot names (or a null or a trap record), and the buffers the records
// point into.
struct MultiCall {
    RunSetting setting;
    bool nullRecord;  // the multi-frame record itself is null
    uint32_t numInputs, numOutputs;
    int numBuffers;
    std::vector<ImageDesc> records;
    int inputs[VEK_MAX_SLOTS], outputs[VEK_MAX_SLOTS];
    std::vector<Fill> fills;  // one per buffer

    bool hasData(int slot) const { return slot >= 0 && records[slot].buffer >= 0; }
    // Input slot 0's bytes per pixel, which hold for every buffer of the call.
    uint32_t bpp() const { return numInputs >= 1 && inputs[0] >= 0 ? records[inputs[0]].bpp : 4; }
};

// What the model predicts for a code-16 call.
struct MultiExpectation {
    FrameRules rules;
    int resultRecord;  // the record whose image receives the result, or kNullSlot
    bool overlap;      // images of the call overlap in part: the result depends on the pixel order
};

// Decodes a code-16 call from the input.
MultiCall drawMultiCall(Input& in) {
    MultiCall c;
    c.setting = readSetting(in);
    const uint8_t flags = in.u8();
    c.nullRecord = flags == 0xFF;
    auto readCount = [&] {
        static const uint32_t kFar[] = {17, 255, 0x10000, 0xFFFFFFFF};
        const uint8_t n = in.u8();
        return n < 240 ? uint32_t(n % 17) : kFar[n & 3];
    };
    c.numInputs = readCount();
    c.numOutputs = readCount();
    c.numBuffers = 1 + in.u8() % 4;
    const int numRecords = 1 + in.u8() % 5;
    c.records.resize(numRecords);
    static const uint32_t kBpp[] = {4, 3, 4, 3, 0, 1, 2, 5};
    for (ImageDesc& r : c.records) {
        const uint8_t b = in.u8(), d = in.u8(), o = in.u8(), junk = in.u8();
        r.bpp = kBpp[b & 7];
        r.buffer = d % 20 == 19 ? -1 : d % c.numBuffers;
        r.shift = o < 208 ? 0 : o % 5;
        r.kind = junk & 1 ? VEK_IMAGE_KIND_STAGED : junk;
        r.width = junk & 2 ? junk : 0;
        r.height = junk & 4 ? junk * 3u : 0;
        r.data2 = junk & 8;
    }
    // Slots past a count are null, or (flag bit 0) a record that must not be read.
    auto readSlots = [&](int* slots, uint32_t count) {
        for (uint32_t i = 0; i < VEK_MAX_SLOTS; ++i) {
            if (i < count) {
                const uint8_t s = in.u8();
                slots[i] = s % 24 == 23 ? kNullSlot : s % numRecords;
            } else {
                slots[i] = flags & 1 ? kTrapSlot : kNullSlot;
            }
        }
    };
    readSlots(c.inputs, c.numInputs);
    readSlots(c.outputs, c.numOutputs);
    c.fills.resize(c.numBuffers);
    for (Fill& f : c.fills) f = readFill(in);
    return c;
}

MultiExpectation expectMultiCall(const MultiCall& c, const Instance& inst) {
    FrameCall frameCall{.code = VEK_FF_PROCESS_FRAME_MULTI,
                        .nullArgument = c.nullRecord,
                        .numInputs = c.numInputs,
                        .numOutputs = c.numOutputs};
    for (int i = 0; i < VEK_MAX_SLOTS; ++i) frameCall.inputHasData[i] = c.hasData(c.inputs[i]);
    frameCall.outputHasData = c.hasData(c.outputs[0]);
    frameCall.bytesPerPixel = c.bpp();
    MultiExpectation e;
    e.rules = frameCallRules(frameCall, inst);
    switch (e.rules.result) {
        case Result::None: e.resultRecord = kNullSlot; break;
        case Result::Output: e.resultRecord = c.outputs[0]; break;
        case Result::Input0: e.resultRecord = c.inputs[0]; break;
        case Result::Input1: e.resultRecord = c.inputs[1]; break;
    }
    const uint32_t used = std::min(c.numInputs, kPlugin.effect->maxInputs);
    std::vector<int> roles(c.inputs, c.inputs + used);
    if (c.numOutputs >= 1) roles.push_back(c.outputs[0]);
    e.overlap = false;
    for (int a : roles)
        for (int b : roles)
            if (c.hasData(a) && c.hasData(b) && c.records[a].buffer == c.records[b].buffer &&
                c.records[a].shift != c.records[b].shift)
                e.overlap = true;
    return e;
}

// Makes the call on both runs' instances over host memory built from `c`,
// and checks each run against `e` and the two runs against each other.
void runMultiCall(const MultiCall& c, const MultiExpectation& e, Instance& inst) {
    const uint32_t bpp = c.bpp();
    const size_t bytes = inst.frameBytes(bpp);
    const int numRecords = int(c.records.size());
    beginCall(format("code 16 on %s: %u inputs, %u outputs, bpp %u, %d buffers, %d records%s%s", describe(inst).c_str(),
                     c.numInputs, c.numOutputs, bpp, c.numBuffers, numRecords, c.nullRecord ? ", null record" : "",
                     e.overlap ? ", overlapping images" : ""));
    std::vector<size_t> bufferSize(c.numBuffers, bytes);
    for (const ImageDesc& r : c.records)
        if (r.buffer >= 0) bufferSize[r.buffer] = std::max(bufferSize[r.buffer], bytes + r.shift * bpp);

    Outcome outcome[2];
    for (int run = 0; run < 2; ++run) {
        enterRun(Run(run), c.setting);
        CallMemory mem;
        std::vector<int> buffer(c.numBuffers);
        for (int b = 0; b < c.numBuffers; ++b) {
            buffer[b] = mem.add(bufferSize[b], (c.fills[b].seed >> 8) % 16, true);
            fillBytes(mem.data(buffer[b]), bufferSize[b], bpp, c.fills[b]);
        }
        std::vector<VekImageRecord*> rec(numRecords);
        for (int r = 0; r < numRecords; ++r) {
            const ImageDesc& d = c.records[r];
            rec[r] = reinterpret_cast<VekImageRecord*>(mem.data(mem.add(sizeof(VekImageRecord), 0, false)));
            *rec[r] = VekImageRecord{};
            rec[r]->kind = d.kind;
            rec[r]->bytesPerPixel = d.bpp;
            rec[r]->data = d.buffer >= 0 ? mem.data(buffer[d.buffer]) + d.shift * bpp : nullptr;
            rec[r]->width = d.width;
            rec[r]->height = d.height;
            rec[r]->data2 = d.data2 ? mem.data(buffer[0]) : nullptr;
        }
        // A record past a count that the plug-in must not read at all.
        const int trapPixels = mem.add(bytes, 0, false);
        fillBytes(mem.data(trapPixels), bytes, bpp, Fill{0, 99});
        const int trapRecord = mem.add(sizeof(VekImageRecord), 0, false);
        auto* trap = reinterpret_cast<VekImageRecord*>(mem.data(trapRecord));
        *trap = VekImageRecord{VEK_IMAGE_KIND_STAGED, 4, mem.data(trapPixels), inst.width, inst.height, nullptr, {0, 0}};
        mem.blocks[trapPixels]->memory.poisonAll();
        mem.blocks[trapRecord]->memory.poisonAll();
        auto slotRecord = [&](int s) { return s == kTrapSlot ? trap : s == kNullSlot ? nullptr : rec[s]; };
        const int multiBlock = mem.add(sizeof(VekMultiFrameRecord), 0, false);
        auto* multi = reinterpret_cast<VekMultiFrameRecord*>(mem.data(multiBlock));
        *multi = VekMultiFrameRecord{};
        multi->numInputs = c.numInputs;
        multi->numOutputs = c.numOutputs;
        for (int i = 0; i < VEK_MAX_SLOTS; ++i) {
            multi->inputs[i] = slotRecord(c.inputs[i]);
            multi->outputs[i] = slotRecord(c.outputs[i]);
        }
        std::vector<Writable> writable;
        if (e.resultRecord >= 0) {
            const ImageDesc& d = c.records[e.resultRecord];
            writable.push_back({buffer[d.buffer], d.shift * bpp, d.shift * bpp + bytes});
        }
        outcome[run] = checkedCall(Run(run), mem, writable, e.rules.status, e.rules.messages, [&] {
            return call(VEK_FF_PROCESS_FRAME_MULTI, c.nullRecord ? 0 : reinterpret_cast<uintptr_t>(multi), inst.handle[run]);
        });
    }
    if (!e.overlap) compareRuns(outcome[0], outcome[1], c.setting);
    settleParameters(inst, e.rules.clamps);
}

void opProcessMulti(Input& in) {
    Instance* inst = readLiveSlot(in);
    const MultiCall drawn = drawMultiCall(in);
    if (!inst) return;
    runMultiCall(drawn, expectMultiCall(drawn, *inst), *inst);
}

enum Op { kInstantiate, kDeInstantiate, kSetParameter, kGetParameter, kQuery, kZeroHandle, kProcessFrame,
          kProcessFrameCopy, kProcessMulti, kNumOps };

constexpr int kMaxOps = 96;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        vek::setMessageSinkForTesting(collectMessage);
        return true;
    }();
    (void)once;
    Input in(data, size);
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        switch (in.u8() % kNumOps) {
            case kInstantiate: opInstantiate(in); break;
            case kDeInstantiate: opDeInstantiate(in); break;
            case kSetParameter: opSetParameter(in); break;
            case kGetParameter: opGetParameter(in); break;
            case kQuery: opQuery(in); break;
            case kZeroHandle: opZeroHandle(in); break;
            case kProcessFrame: opProcessFrame(in); break;
            case kProcessFrameCopy: opProcessFrameCopy(in); break;
            case kProcessMulti: opProcessMulti(in); break;
        }
    }
    for (Instance& inst : gSlots)
        if (inst.live) deInstantiate(inst);
    return 0;
}
