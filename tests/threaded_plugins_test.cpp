// The plug-ins whose rows are shared out among a thread team: the bytes must
// not depend on the number of threads, and two instances must run from two
// host threads at once. The plug-ins use this program's OpenMP runtime, so
// omp_set_num_threads here sets their team size.
#include <elf.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

const char* const kThreaded[] = {"VekKeyLumaRGB1", "VekKeyStamp1", "VekKeyDifferenc1", "VekKeyXOR1", "VekKeyInvColBur1"};

// A frame of three random inputs; returns all inputs afterwards.
struct Frame {
    uint32_t w, h, bpp;
    std::vector<std::vector<uint8_t>> inputs;
    Frame(uint32_t w_, uint32_t h_, uint32_t bpp_, uint32_t seed) : w(w_), h(h_), bpp(bpp_) {
        for (uint32_t i = 0; i < 3; ++i) inputs.push_back(vektest::randomBytes(size_t(w) * h * bpp, seed + i));
    }
};

std::vector<std::vector<uint8_t>> run(vekhost::Instance& inst, const Frame& f) {
    auto r = vektest::runMulti(inst, f.inputs, std::vector<uint8_t>(f.inputs[0].size()));
    EXPECT_EQ(r.status, FF_SUCCESS);
    return r.inputs;
}

// Sets parameters with a visible effect: for the luma RGB key a wide edge
// (the defaults of the blend-mode keys already key strongly).
void visibleSettings(vekhost::Instance& inst, const std::string& plugin) {
    if (plugin == "VekKeyLumaRGB1") inst.setParameter(1, 0.6f);
}

class ThreadedPlugin : public testing::TestWithParam<const char*> {
protected:
    std::string plugin() const { return GetParam(); }
    void TearDown() override { omp_set_num_threads(defaultThreads_); }
    const int defaultThreads_ = omp_get_max_threads();
};

TEST_P(ThreadedPlugin, BytesDoNotDependOnTheNumberOfThreads) {
    const std::tuple<uint32_t, uint32_t, uint32_t> shapes[] = {{5, 15, 4}, {5, 16, 3}, {33, 17, 4}, {17, 61, 3}, {64, 200, 4}};
    uint32_t seed = 1;
    for (auto [w, h, bpp] : shapes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " bpp " + std::to_string(bpp));
        const Frame f(w, h, bpp, seed += 3);
        vekhost::Instance inst(vektest::loadPlugin(plugin()), w, h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
        visibleSettings(inst, plugin());
        omp_set_num_threads(1);
        const auto one = run(inst, f);
        ASSERT_NE(one, f.inputs);
        for (int threads : {2, 3, 5, 8, 13}) {
            omp_set_num_threads(threads);
            EXPECT_EQ(run(inst, f), one) << threads << " threads";
        }
    }
}

// Two instances, each on its own host thread, run frames at the same time;
// every frame must come out as it does alone.
TEST_P(ThreadedPlugin, TwoInstancesOnTwoHostThreadsAtOnce) {
    omp_set_num_threads(4);
    const Frame frames[2] = {Frame(41, 37, 4, 50), Frame(23, 29, 3, 60)};
    std::vector<std::vector<uint8_t>> expected[2];
    for (int i = 0; i < 2; ++i) {
        vekhost::Instance inst(vektest::loadPlugin(plugin()), frames[i].w, frames[i].h, frames[i].bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
        visibleSettings(inst, plugin());
        expected[i] = run(inst, frames[i]);
    }
    std::atomic<int> ready{0};
    std::atomic<int> mismatches[2] = {0, 0};
    auto host = [&](int i) {
        const Frame& f = frames[i];
        vekhost::Instance inst(vektest::loadPlugin(plugin()), f.w, f.h, f.bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
        visibleSettings(inst, plugin());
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

// DF_1_NODELETE in the library's dynamic section.
bool marksItselfNoDelete(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < sizeof(Elf64_Ehdr)) return false;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + size_t(i) * eh.e_shentsize, sizeof sh);
        if (sh.sh_type != SHT_DYNAMIC) continue;
        for (size_t off = 0; off + sizeof(Elf64_Dyn) <= sh.sh_size; off += sizeof(Elf64_Dyn)) {
            Elf64_Dyn dyn;
            std::memcpy(&dyn, file.data() + sh.sh_offset + off, sizeof dyn);
            if (dyn.d_tag == DT_FLAGS_1 && (dyn.d_un.d_val & DF_1_NODELETE)) return true;
        }
    }
    return false;
}

// A host that unloads the library would unload the OpenMP runtime with it
// while the runtime's idle pool threads still run its code.
TEST_P(ThreadedPlugin, StaysLoadedOnceLoaded) {
    EXPECT_TRUE(marksItselfNoDelete(vektest::loadPlugin(plugin()).path()));
}

INSTANTIATE_TEST_SUITE_P(Plugins, ThreadedPlugin, testing::ValuesIn(kThreaded),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
