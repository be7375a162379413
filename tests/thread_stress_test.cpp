// SPDX-License-Identifier: MIT
// Many instances of every plug-in driven from eight host threads at once, each
// running the effects' own OpenMP teams inside it. Every frame is compared with
// the same frame computed beforehand by one thread with a team of one. Between
// frames the threads query the shared information records and the parameter
// texts, as hosts do while other instances render. Built with ThreadSanitizer
// by tools/tsan.sh.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using vektest::PluginSpec;

constexpr int kHostThreads = 8;
constexpr int kTeamSize = 3;
constexpr int kRounds = 2;

enum class Call { Copy, Frame, Multi1, Multi2, Multi3 };

// One instance's life: its format, parameter values and frames.
struct Job {
    const PluginSpec* desc;
    uint32_t width, height, depth;
    std::vector<float> params;
    std::vector<Call> calls;
    std::vector<std::vector<std::vector<uint8_t>>> inputs;  // per frame: inputs 1..3
    std::vector<std::vector<uint8_t>> outputs;              // per frame: the output buffer's first content
    std::vector<std::vector<uint8_t>> expected;             // per frame: the result, from the reference run
};

std::vector<Job> makeJobs() {
    // Frames of fewer and of more than 16 rows, with odd widths.
    const uint32_t sizes[][2] = {{33, 20}, {7, 5}, {64, 17}, {16, 16}, {21, 40}};
    std::vector<Job> jobs;
    uint32_t seed = 1;
    for (const PluginSpec& desc : vektest::allPlugins()) {
        for (int j = 0; j < 3; ++j) {
            Job job;
            job.desc = &desc;
            const auto& size = sizes[(seed + j) % 5];
            job.width = size[0];
            job.height = size[1];
            job.depth = j % 2 ? FF_DEPTH_24 : FF_DEPTH_32;
            const auto values = vektest::randomBytes(desc.params.size(), seed++);
            for (size_t i = 0; i < desc.params.size(); ++i)
                job.params.push_back(int(i) == desc.switchParam ? float(j % 2) : values[i] / 255.0f * 1.2f - 0.1f);
            const uint32_t bpp = job.depth == FF_DEPTH_32 ? 4 : 3;
            const size_t bytes = size_t(job.width) * job.height * bpp;
            for (int f = 0; f < 5; ++f) {
                job.calls.push_back(Call((f + j) % 5));
                std::vector<std::vector<uint8_t>> in;
                for (int i = 0; i < 3; ++i) in.push_back(vektest::randomBytes(bytes, seed++));
                job.inputs.push_back(in);
                job.outputs.push_back(vektest::randomBytes(bytes, seed++));
            }
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

// Runs one job on a fresh instance and returns its results frame by frame.
std::vector<std::vector<uint8_t>> runJob(const Job& job) {
    const vekhost::Plugin& plugin = vektest::loadPlugin(job.desc->name);
    vekhost::Instance inst(plugin, job.width, job.height, job.depth);
    std::vector<std::vector<uint8_t>> results;
    if (!inst.valid()) return results;
    for (size_t i = 0; i < job.params.size(); ++i) inst.setParameter(uint32_t(i), job.params[i]);
    const bool switched = job.desc->switchParam >= 0 && job.params[job.desc->switchParam] > 0.5f;
    for (size_t f = 0; f < job.calls.size(); ++f) {
        const auto& in = job.inputs[f];
        std::vector<uint8_t> result;
        switch (job.calls[f]) {
            case Call::Copy: {
                auto a = in[0], out = job.outputs[f];
                void* frames[] = {a.data()};
                if (inst.processFrameCopy(frames, 1, out.data()) == FF_SUCCESS) result = out;
                break;
            }
            case Call::Frame: {
                auto frame = in[0];
                if (inst.processFrame(frame.data()) == FF_SUCCESS) result = frame;
                break;
            }
            default: {
                const size_t n = size_t(job.calls[f]) - size_t(Call::Multi1) + 1;
                const auto r = vektest::runMulti(inst, {in.begin(), in.begin() + n}, job.outputs[f]);
                if (r.status == FF_SUCCESS) result = vektest::resultOf(r, job.desc->result, switched);
                break;
            }
        }
        results.push_back(std::move(result));
        // Queries a host makes meanwhile: the shared records and this instance's texts.
        const PlugInfoStruct* info = plugin.info();
        const PlugExtendedInfoStruct* ext = plugin.extendedInfo();
        if (!info || info->APIMajorVersion != 1 || !ext || ext->PluginMajorVersion != 3) results.back().clear();
        for (uint32_t i = 0; i < job.params.size(); ++i) {
            if (inst.parameterDisplay(i).empty()) results.back().clear();
            if (plugin.parameterName(i) != job.desc->params[i].name) results.back().clear();
        }
    }
    return results;
}

TEST(ThreadStress, EightHostThreadsGiveTheSingleThreadedFrames) {
    std::vector<Job> jobs = makeJobs();
    for (const PluginSpec& desc : vektest::allPlugins()) vektest::loadPlugin(desc.name);  // the cache is not shared-safe

    omp_set_num_threads(1);
    for (Job& job : jobs) {
        job.expected = runJob(job);
        ASSERT_EQ(job.expected.size(), job.calls.size()) << job.desc->name;
        for (size_t f = 0; f < job.expected.size(); ++f)
            ASSERT_FALSE(job.expected[f].empty()) << job.desc->name << " frame " << f << " failed";
    }

    std::atomic<int> frames{0};
    std::vector<std::string> failures[kHostThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kHostThreads; ++t) {
        threads.emplace_back([&, t] {
            omp_set_num_threads(kTeamSize);
            // Every thread runs every job, starting at a different one, so that
            // instances of one plug-in and of different plug-ins overlap.
            for (int round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < jobs.size(); ++k) {
                    const Job& job = jobs[(k + size_t(t) * jobs.size() / kHostThreads) % jobs.size()];
                    const auto got = runJob(job);
                    for (size_t f = 0; f < job.expected.size(); ++f) {
                        if (f < got.size() && got[f] == job.expected[f]) continue;
                        failures[t].push_back(std::string(job.desc->name) + " " + std::to_string(job.width) + "x" +
                                              std::to_string(job.height) + " frame " + std::to_string(f));
                    }
                    frames += int(got.size());
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kHostThreads; ++t)
        for (const auto& f : failures[t]) ADD_FAILURE() << "host thread " << t << ": " << f << " differs";
    size_t expectedFrames = 0;
    for (const Job& job : jobs) expectedFrames += job.calls.size();
    EXPECT_EQ(frames.load(), int(expectedFrames) * kHostThreads * kRounds);
}

}  // namespace
