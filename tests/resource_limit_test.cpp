// SPDX-License-Identifier: MIT
// Resources over a long life and under a shortage, for every plug-in:
// - 100,000 instances created, given a frame and destroyed leave the heap and
//   the resident size where they were;
// - in a child process whose address space is limited (setrlimit), instances
//   and staging buffers cannot be obtained: instantiate and the frame calls
//   fail cleanly with their messages, and everything works again once the
//   limit is lifted (not in the sanitizer or emulated builds).
#include <gtest/gtest.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEK_SANITIZED 1
#endif
#endif
#ifdef VEK_SANITIZED
// From the sanitizers' allocator interface (not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

extern char** environ;

namespace {

using vektest::PluginSpec;

class ResourceTest : public testing::TestWithParam<PluginSpec> {
protected:
    const PluginSpec& desc() const { return GetParam(); }
    const vekhost::Plugin& plugin() const { return vektest::loadPlugin(desc().name); }
};

std::string nameOf(const testing::TestParamInfo<PluginSpec>& info) { return info.param.name; }

// Bytes the allocator has handed out and not taken back.
size_t heapInUse() {
#ifdef VEK_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// The resident size once the allocator has given its free pages back.
size_t residentBytes() {
#ifndef VEK_SANITIZED
    malloc_trim(0);
#endif
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// One instance's life: created, parameters set, one frame of each kind on
// every tenth cycle (staging buffers, and a team above 15 rows), destroyed.
void instanceCycle(const vekhost::Plugin& plugin, int i, std::vector<uint8_t>& a, std::vector<uint8_t>& b,
                   std::vector<uint8_t>& c) {
    const uint32_t depth = i % 2 ? FF_DEPTH_24 : FF_DEPTH_32, w = 9, h = i % 4 < 2 ? 17 : 5;
    vekhost::Instance inst(plugin, w, h, depth);
    if (!inst.valid()) return;
    inst.setParameter(0, float(i % 7) / 6.0f);
    if (i % 10 != 0) return;
    void* frames[] = {a.data()};
    inst.processFrameCopy(frames, 1, b.data());
    inst.processFrame(c.data());
    vekhost::MultiFrame mf;
    const uint32_t bpp = inst.bytesPerPixel();
    mf.addInput(a.data(), w, h, bpp).addInput(b.data(), w, h, bpp).addOutput(c.data(), w, h, bpp);
    inst.processMulti(mf.record());
}

// The cycles run on eight host threads (instances are independent), so that a
// plug-in whose instantiate builds large tables still gets through them soon.
void instanceCycles(const vekhost::Plugin& plugin, int cycles) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&plugin, cycles, t] {
            std::vector<uint8_t> a = vektest::randomBytes(9 * 17 * 4, 1 + t), b = a, c = a;
            for (int i = t; i < cycles; i += kThreads) instanceCycle(plugin, i, a, b, c);
        });
    for (auto& th : threads) th.join();
}

TEST_P(ResourceTest, HundredThousandInstancesLeaveNoGrowth) {
#ifndef VEK_SANITIZED
    // One malloc arena: arenas made for new threads would count as heap in use.
    mallopt(M_ARENA_MAX, 1);
#endif
#if defined(VEK_SANITIZED)
    constexpr int kCycles = 10000;  // LeakSanitizer also checks every allocation at exit
#elif defined(VEK_TEST_EMULATED)
    constexpr int kCycles = 10000;  // each cycle takes many times as long in an emulator
#else
    constexpr int kCycles = 100000;
#endif
    instanceCycles(plugin(), 1000);  // runtimes and allocator caches set up once
    const size_t heapBefore = heapInUse(), residentBefore = residentBytes();
    instanceCycles(plugin(), kCycles);
    const size_t heapAfter = heapInUse(), residentAfter = residentBytes();
    // The effects' pool threads end a moment after their host threads, and
    // hold some freed memory in their allocator caches until then. One leaked
    // byte a cycle shows as 100 kB (10 kB under the sanitizers, which also
    // check every allocation at exit); the resident size only bounds large leaks.
    EXPECT_LE(heapAfter, heapBefore + (64u << 10)) << "heap grew by " << heapAfter - heapBefore << " bytes";
    RecordProperty("heap_growth", std::to_string(long(heapAfter) - long(heapBefore)));
    RecordProperty("resident_growth", std::to_string(long(residentAfter) - long(residentBefore)));
#ifndef VEK_SANITIZED
    EXPECT_LE(residentAfter, residentBefore + (16u << 20)) << "resident size grew by " << residentAfter - residentBefore;
#else
    (void)residentAfter;
    (void)residentBefore;
#endif
}

// ---- the child process under an address-space limit ---------------------
// The sanitizers' allocators reserve their heap up front and take no notice
// of an address-space limit, and in an emulator the child cannot be started
// as a program of its own (and the emulator ignores the limit, which would
// bind its own memory): the sanitizer and emulated builds leave this part
// out; the native optimised build runs it.
#if !defined(VEK_SANITIZED) && !defined(VEK_TEST_EMULATED)

// What a call wrote to standard error, read through a pipe into a fixed
// buffer: nothing may be allocated while the limit holds.
struct Captured {
    char text[512];
};

int gPipe[2] = {-1, -1};

template <class Fn>
uintptr_t capture(Captured& out, Fn&& fn) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(gPipe[1], STDERR_FILENO);
    const uintptr_t r = fn();
    dup2(saved, STDERR_FILENO);
    close(saved);
    const ssize_t n = read(gPipe[0], out.text, sizeof out.text - 1);
    out.text[n > 0 ? n : 0] = '\0';
    return r;
}

bool setAddressLimit(rlim_t bytes) {
    struct rlimit lim;
    if (getrlimit(RLIMIT_AS, &lim) != 0) return false;
    lim.rlim_cur = bytes;
    return setrlimit(RLIMIT_AS, &lim) == 0;
}

size_t addressSpaceInUse() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}

#define CHILD_CHECK(cond, ...)                                                   \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::fprintf(stderr, "child, line %d: %s: ", __LINE__, #cond);       \
            std::fprintf(stderr, __VA_ARGS__);                                   \
            std::fprintf(stderr, "\n");                                          \
            std::_Exit(1);                                                       \
        }                                                                        \
    } while (0)

// The frame is large enough that its staging buffers need address space of
// their own (every allocation from 64 KiB on is mapped separately).
constexpr uint32_t kWidth = 1024, kHeight = 512, kBpp = 4;
constexpr size_t kFrame = size_t(kWidth) * kHeight * kBpp;

int limitedChild(const char* name) {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    if (pipe2(gPipe, O_NONBLOCK) != 0) return 2;
    const vekhost::Plugin& plugin = vektest::loadPlugin(name);
    const PluginSpec* desc = nullptr;
    for (const PluginSpec& s : vektest::allPlugins())
        if (std::strcmp(s.name, name) == 0) desc = &s;
    CHILD_CHECK(desc, "no such plug-in");

    std::vector<uint8_t> input = vektest::randomBytes(kFrame, 11), output(kFrame, 0x5A), frame = input;
    std::vector<uint8_t> expectedCopy(kFrame), second = vektest::randomBytes(kFrame, 12);
    std::vector<uintptr_t> handles(200000);
    const std::string stagingCopy = "processFrameCopy Error: Error: not enough memory for the staging buffers\n";
    const std::string stagingFrame = "processFrame Error: Error: not enough memory for the staging buffers\n";
    VideoInfoStruct video{kWidth, kHeight, FF_DEPTH_32, 0};
    void* frames[] = {input.data()};
    ProcessFrameCopyStruct copy{1, frames, output.data()};

    // The result a frame call gives with memory to spare.
    {
        vekhost::Instance ref(plugin, kWidth, kHeight, FF_DEPTH_32);
        CHILD_CHECK(ref.valid(), "reference instance");
        auto out = output;
        void* in[] = {input.data()};
        CHILD_CHECK(ref.processFrameCopy(in, 1, out.data()) == FF_SUCCESS, "reference frame");
        expectedCopy = out;
    }
    const uintptr_t multiInst = plugin.call(FF_INSTANTIATE, reinterpret_cast<uintptr_t>(&video));
    CHILD_CHECK(multiInst != FF_FAIL, "instance");

    // Code 16 needs neither staging nor tables, only the host's buffers; a
    // threaded effect may want a team. It runs on a host thread that has never
    // started one, so the team's threads would have to be created under the
    // limit: the frame must still be done, by the calling thread alone.
    std::vector<uint8_t> image1 = input, multiOut = output, expectedImage1, expectedMultiOut;
    auto runMulti = [&](std::vector<uint8_t>& in1, std::vector<uint8_t>& out) {
        vekhost::MultiFrame mf;
        mf.addInput(in1.data(), kWidth, kHeight, kBpp).addInput(second.data(), kWidth, kHeight, kBpp);
        mf.addOutput(out.data(), kWidth, kHeight, kBpp);
        return plugin.call(VEK_FF_PROCESS_FRAME_MULTI, reinterpret_cast<uintptr_t>(mf.record()), multiInst);
    };
    expectedImage1 = image1;
    expectedMultiOut = multiOut;
    CHILD_CHECK(runMulti(expectedImage1, expectedMultiOut) == FF_SUCCESS, "reference code 16");
    std::mutex mutex;
    std::condition_variable wake;
    int stage = 0;  // 1: run the frame, 2: done
    uintptr_t multiResult = 0;
    std::thread host([&] {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return stage == 1; });
        multiResult = runMulti(image1, multiOut);
        stage = 2;
        wake.notify_all();
    });
    host.detach();

    struct rlimit original;
    getrlimit(RLIMIT_AS, &original);
    // Room for one staging buffer and a half: the first can be obtained, the
    // second not; then room for none.
    for (size_t headroom : {kFrame + kFrame / 2, size_t(256) << 10}) {
        // A new instance: its staging buffers do not exist yet.
        const uintptr_t inst = plugin.call(FF_INSTANTIATE, reinterpret_cast<uintptr_t>(&video));
        CHILD_CHECK(inst != FF_FAIL, "instance");
        CHILD_CHECK(setAddressLimit(addressSpaceInUse() + headroom), "setrlimit");
        Captured err;
        uintptr_t r = capture(err, [&] { return plugin.call(FF_PROCESSFRAMECOPY, reinterpret_cast<uintptr_t>(&copy), inst); });
        CHILD_CHECK(r == FF_FAIL, "processFrameCopy gave 0x%lx with headroom %zu", (unsigned long)r, headroom);
        CHILD_CHECK(stagingCopy == err.text, "message '%s'", err.text);
        bool zeroed = true;
        for (uint8_t v : output) zeroed = zeroed && v == 0;
        CHILD_CHECK(zeroed, "the output of a failed processFrameCopy is not zeroed");

        r = capture(err, [&] { return plugin.call(FF_PROCESSFRAME, reinterpret_cast<uintptr_t>(frame.data()), inst); });
        CHILD_CHECK(r == FF_FAIL, "processFrame gave 0x%lx", (unsigned long)r);
        CHILD_CHECK(stagingFrame == err.text, "message '%s'", err.text);
        CHILD_CHECK(frame == input, "a failed processFrame changed the frame");

        // Instances until none can be obtained: each refusal is a clean FF_FAIL.
        size_t made = 0;
        r = capture(err, [&] {
            uintptr_t h = 0;
            while (made < handles.size() && (h = plugin.call(FF_INSTANTIATE, reinterpret_cast<uintptr_t>(&video))) != FF_FAIL)
                handles[made++] = h;
            return h;
        });
        if (headroom < kFrame) {
            std::unique_lock<std::mutex> lock(mutex);
            stage = 1;
            wake.notify_all();
            wake.wait(lock, [&] { return stage == 2; });
        }
        CHILD_CHECK(r == FF_FAIL, "instantiate never failed after %zu instances", made);
        CHILD_CHECK(err.text[0] == '\0', "instantiate printed '%s'", err.text);
        for (size_t i = 0; i < made; ++i) CHILD_CHECK(plugin.call(FF_DEINSTANTIATE, 0, handles[i]) == FF_SUCCESS, "deInstantiate");

        // Memory back: the same instance works and gives the full result.
        CHILD_CHECK(setrlimit(RLIMIT_AS, &original) == 0, "lifting the limit");
        r = capture(err, [&] { return plugin.call(FF_PROCESSFRAMECOPY, reinterpret_cast<uintptr_t>(&copy), inst); });
        CHILD_CHECK(r == FF_SUCCESS && err.text[0] == '\0', "processFrameCopy after the limit: 0x%lx '%s'", (unsigned long)r, err.text);
        CHILD_CHECK(output == expectedCopy, "processFrameCopy after the limit gives other bytes");
        r = plugin.call(FF_PROCESSFRAME, reinterpret_cast<uintptr_t>(frame.data()), inst);
        CHILD_CHECK(r == FF_SUCCESS, "processFrame after the limit");
        frame = input;
        std::fill(output.begin(), output.end(), 0x5A);
        CHILD_CHECK(plugin.call(FF_DEINSTANTIATE, 0, inst) == FF_SUCCESS, "deInstantiate");
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        CHILD_CHECK(stage == 2, "the code-16 frame never ran");
    }
    CHILD_CHECK(multiResult == FF_SUCCESS, "code 16 under the limit gave 0x%lx", (unsigned long)multiResult);
    CHILD_CHECK(image1 == expectedImage1 && multiOut == expectedMultiOut, "code 16 under the limit gives other bytes");
    CHILD_CHECK(plugin.call(FF_DEINSTANTIATE, 0, multiInst) == FF_SUCCESS, "deInstantiate");
    return 0;
}

// The child is this test program started again with VEK_RLIMIT_CHILD set: it
// runs before the test framework starts and leaves with its verdict.
const int kChild = [] {
    if (const char* name = std::getenv("VEK_RLIMIT_CHILD")) std::_Exit(limitedChild(name));
    return 0;
}();

TEST_P(ResourceTest, AddressSpaceLimitGivesCleanFailuresAndRecovery) {
    (void)kChild;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string("VEK_RLIMIT_CHILD=") + desc().name);
    env.push_back("OMP_NUM_THREADS=4");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's report is above";
}
#endif  // !VEK_SANITIZED && !VEK_TEST_EMULATED

INSTANTIATE_TEST_SUITE_P(AllPlugins, ResourceTest, testing::ValuesIn(vektest::allPlugins()), nameOf);

}  // namespace
