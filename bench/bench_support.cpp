#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "ff_host.h"
#include "vek_freeframe.h"

namespace vekbench {

namespace {

std::string shapeName(const Shape& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "/" + std::to_string(s.bpp * 8) + "bit";
}

size_t frameBytes(const Shape& s) { return size_t(s.width) * s.height * s.bpp; }

// Plug-ins stay loaded for the whole run; each is loaded on first use.
const vekhost::Plugin* plugin(const std::string& name, std::string* error) {
    static std::map<std::string, std::unique_ptr<vekhost::Plugin>> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) it = loaded.emplace(name, vekhost::Plugin::load(pluginDir() + "/" + name + ".so", error)).first;
    if (!it->second && error && error->empty()) *error = "cannot load " + name;
    return it->second.get();
}

// A frame of deterministic noise, so that keys cover every brightness.
std::vector<uint8_t> noiseFrame(const Shape& s, uint32_t seed) {
    std::vector<uint8_t> f(frameBytes(s));
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : f) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return f;
}

void setCounters(benchmark::State& state, const Shape& s) {
    const double pixels = double(s.width) * s.height;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    // Inverted rate of pixels x 1e-9: nanoseconds per pixel.
    state.counters["ns_px"] = benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The fastest repetition: on a shared machine the least disturbed one.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
}

std::vector<Comparison>& comparisonList() {
    static std::vector<Comparison> list;
    return list;
}

std::string withVariant(std::string name, const std::string& variant) { return variant.empty() ? name : name + "/" + variant; }

bool applyParams(vekhost::Instance& inst, const ParamSettings& params) {
    for (const auto& [index, value] : params)
        if (!inst.setParameter(index, value)) return false;
    return true;
}

// The baseline's work: out = a ^ b ^ c word by word, with as many of a, b, c
// as there are frames read. `out` may be `a` (in place). Compiled for AVX2 as
// well as the plain target, so that it moves bytes as fast as the effects can.
__attribute__((target_clones("avx2", "default"))) void moveFrames(const uint64_t* a, const uint64_t* b, const uint64_t* c,
                                                                   uint64_t* out, size_t words) {
    if (c) {
        for (size_t i = 0; i < words; ++i) out[i] = a[i] ^ b[i] ^ c[i];
    } else if (b) {
        for (size_t i = 0; i < words; ++i) out[i] = a[i] ^ b[i];
    } else {
        for (size_t i = 0; i < words; ++i) out[i] = a[i] ^ 0x5A5A5A5A5A5A5A5Aull;
    }
}

// moveFrames over `threads` contiguous blocks of words.
void moveFramesThreaded(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* out, size_t words,
                        uint32_t threads) {
    if (threads <= 1) {
        moveFrames(a, b, c, out, words);
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        const size_t n = size_t(omp_get_num_threads()), t = size_t(omp_get_thread_num());
        const size_t first = words * t / n, end = words * (t + 1) / n;
        moveFrames(a + first, b ? b + first : nullptr, c ? c + first : nullptr, out + first, end - first);
    }
}

std::string threadsName(uint32_t threads) { return "/threads:" + std::to_string(threads); }

}  // namespace

uint32_t defaultThreads() {
    static const uint32_t n = static_cast<uint32_t>(omp_get_max_threads());
    return n;
}

std::string pluginDir() {
    if (const char* env = std::getenv("VEK_PLUGIN_DIR"); env && *env) return env;
    return VEK_PLUGIN_DIR;
}

std::string baselineName(const Traffic& t, const Shape& s) {
    return "baseline/read" + std::to_string(t.reads) + "-write" + std::to_string(t.writes) + (t.inPlace ? "-inplace/" : "/") +
           shapeName(s) + (t.threads != 1 ? threadsName(t.threads) : "");
}

const std::vector<Comparison>& comparisons() { return comparisonList(); }

void registerBaseline(const Traffic& t, const Shape& s) {
    static std::set<std::string> registered;
    const std::string name = baselineName(t, s);
    if (!registered.insert(name).second) return;
    configure(benchmark::RegisterBenchmark(name.c_str(), [t, s](benchmark::State& state) {
        if (t.reads < 1 || t.reads > 3 || t.writes < 1) {
            state.SkipWithError("the baseline reads 1 to 3 frames and writes at least 1");
            return;
        }
        // Whole words; the last one may run past the frame by up to 7 bytes.
        const size_t words = (frameBytes(s) + 7) / 8;
        std::vector<std::vector<uint64_t>> in(t.reads, std::vector<uint64_t>(words));
        for (uint32_t i = 0; i < t.reads; ++i)
            for (size_t w = 0; w < words; ++w) in[i][w] = (w + 1) * 0x9E3779B97F4A7C15ull * (i + 1);
        std::vector<std::vector<uint64_t>> out(t.writes - (t.inPlace ? 1 : 0), std::vector<uint64_t>(words));
        std::vector<uint64_t*> targets;
        if (t.inPlace) targets.push_back(in[0].data());
        for (auto& o : out) targets.push_back(o.data());
        const uint64_t* b = t.reads >= 2 ? in[1].data() : nullptr;
        const uint64_t* c = t.reads >= 3 ? in[2].data() : nullptr;
        for (auto _ : state) {
            // Each written frame is one pass over the frames read.
            for (uint64_t* target : targets) moveFramesThreaded(in[0].data(), b, c, target, words, t.threads);
            benchmark::ClobberMemory();
        }
        setCounters(state, s);
    }));
}

void registerMultiFrame(const MultiFrameCase& c) {
    const std::string name =
        withVariant("code16/" + c.plugin + "/" + std::to_string(c.inputs) + "in/" + shapeName(c.shape), c.variant) +
        (c.threads ? threadsName(c.threads) : "");
    configure(benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State& state) {
        std::string error;
        const vekhost::Plugin* p = plugin(c.plugin, &error);
        if (!p) {
            state.SkipWithError(error.c_str());
            return;
        }
        const Shape& s = c.shape;
        vekhost::Instance inst(*p, s.width, s.height, s.bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
        if (!inst.valid() || !applyParams(inst, c.params)) {
            state.SkipWithError("instantiate or setParameter failed");
            return;
        }
        std::vector<std::vector<uint8_t>> inputs, outputs;
        vekhost::MultiFrame frame;
        for (uint32_t i = 0; i < c.inputs; ++i) inputs.push_back(noiseFrame(s, i + 1));
        for (uint32_t i = 0; i < c.outputs; ++i) outputs.push_back(noiseFrame(s, 100 + i));
        for (auto& f : inputs) frame.addInput(f.data(), s.width, s.height, s.bpp);
        for (auto& f : outputs) frame.addOutput(f.data(), s.width, s.height, s.bpp);
        omp_set_num_threads(static_cast<int>(c.threads ? c.threads : defaultThreads()));
        for (auto _ : state) {
            if (inst.processMulti(frame.record()) != FF_SUCCESS) {
                state.SkipWithError("function code 16 failed");
                break;
            }
            benchmark::ClobberMemory();
        }
        setCounters(state, s);
    }));
    registerBaseline(c.baseline, c.shape);
    comparisonList().push_back({name, baselineName(c.baseline, c.shape), double(c.shape.width) * c.shape.height});
}

void registerCopy(const CopyCase& c) {
    const std::string name = withVariant("copy/" + c.plugin + "/" + shapeName(c.shape), c.variant);
    configure(benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State& state) {
        std::string error;
        const vekhost::Plugin* p = plugin(c.plugin, &error);
        if (!p) {
            state.SkipWithError(error.c_str());
            return;
        }
        const Shape& s = c.shape;
        vekhost::Instance inst(*p, s.width, s.height, s.bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
        if (!inst.valid() || !applyParams(inst, c.params)) {
            state.SkipWithError("instantiate or setParameter failed");
            return;
        }
        std::vector<uint8_t> input = noiseFrame(s, 1), output = noiseFrame(s, 2);
        void* inputs[1] = {input.data()};
        for (auto _ : state) {
            if (inst.processFrameCopy(inputs, 1, output.data()) != FF_SUCCESS) {
                state.SkipWithError("processFrameCopy failed");
                break;
            }
            benchmark::ClobberMemory();
        }
        setCounters(state, s);
    }));
    // The host's view of the call: one frame read, one frame written elsewhere.
    const Traffic traffic{1, 1, false};
    registerBaseline(traffic, c.shape);
    comparisonList().push_back({name, baselineName(traffic, c.shape), double(c.shape.width) * c.shape.height});
}

}  // namespace vekbench
