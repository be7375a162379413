// SPDX-License-Identifier: MIT
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "ff_host.h"
#include "framework/parallel_rows.h"
#include "vek_freeframe.h"

namespace vekbench {

namespace {

using Clock = std::chrono::steady_clock;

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

// The frames of all cases: one block of deterministic noise (so that keys
// cover every value) that is several times the size of the last-level cache.
// A cold case cuts it into as many sets of frames as fit and takes them in
// turn, so that each set has left the caches before it comes round again; a
// hot case uses the first set every time.
constexpr size_t kPoolBytes = size_t(320) << 20;
constexpr size_t kAlign = 4096;

uint8_t* pool() {
    static uint8_t* p = [] {
        auto* mem = static_cast<uint8_t*>(std::aligned_alloc(kAlign, kPoolBytes));
        if (!mem) std::abort();
        // Not inherited by the busy process (which only spins): shared pages
        // would make the first write to each after every fork a page copy.
        madvise(mem, kPoolBytes, MADV_DONTFORK);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        auto* words = reinterpret_cast<uint64_t*>(mem);
        for (size_t i = 0; i < kPoolBytes / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        return mem;
    }();
    return p;
}

// `frames` frames of `bytes` each per set; frame j of set i.
class FrameSets {
public:
    FrameSets(size_t bytes, uint32_t frames, Cache cache) : stride_((bytes + 63) / 64 * 64 + 64), frames_(frames) {
        const size_t setBytes = stride_ * frames;
        sets_ = cache == Cache::Hot ? 1 : std::max<size_t>(1, kPoolBytes / setBytes);
        ok_ = setBytes <= kPoolBytes && (cache == Cache::Hot || sets_ >= 2);
    }
    bool ok() const { return ok_; }
    size_t sets() const { return sets_; }
    // Frames start 64 bytes apart from a page, so they are not all aligned alike.
    uint8_t* frame(size_t set, uint32_t j) const { return pool() + (set * frames_ + j) * stride_ + 64 * (j % 2); }

private:
    size_t stride_;
    uint32_t frames_;
    size_t sets_ = 1;
    bool ok_ = false;
};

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

// moveFrames over `team` contiguous blocks of words, one per thread.
void moveFramesThreaded(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* out, size_t words, int team) {
    if (team <= 1) {
        moveFrames(a, b, c, out, words);
        return;
    }
#pragma omp parallel num_threads(team)
    {
        const size_t n = size_t(omp_get_num_threads()), t = size_t(omp_get_thread_num());
        const size_t first = words * t / n, end = words * (t + 1) / n;
        moveFrames(a + first, b ? b + first : nullptr, c ? c + first : nullptr, out + first, end - first);
    }
}

// One baseline frame over set `set`: inputs are frames 0..reads-1, separate
// outputs follow them.
struct Baseline {
    Traffic traffic;
    size_t words;
    int team;
    void run(const FrameSets& sets, size_t set) const {
        auto word = [&](uint32_t j) { return reinterpret_cast<uint64_t*>(sets.frame(set, j)); };
        const uint64_t* b = traffic.reads >= 2 ? word(1) : nullptr;
        const uint64_t* c = traffic.reads >= 3 ? word(2) : nullptr;
        for (uint32_t w = 0; w < traffic.writes; ++w) {
            uint64_t* out = traffic.inPlace && w == 0 ? word(0) : word(traffic.reads + w - (traffic.inPlace ? 1 : 0));
            moveFramesThreaded(word(0), b, c, out, words, team);
        }
    }
};

std::string trafficName(const Traffic& t) {
    return "read" + std::to_string(t.reads) + "-write" + std::to_string(t.writes) + (t.inPlace ? "-inplace" : "");
}

// A process that keeps one core busy while it runs; it starts stopped, so
// that frames with and without it can take turns under the same other load.
class BusyCore {
public:
    explicit BusyCore(bool on) {
        if (!on) return;
        pid_ = fork();
        if (pid_ == 0) {
            raise(SIGSTOP);
            volatile uint64_t x = 0;
            for (;;) x = x + 1;
        }
        if (pid_ > 0) waitpid(pid_, nullptr, WUNTRACED);  // until it has stopped
    }
    ~BusyCore() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;
    bool running() const { return pid_ > 0; }
    // Lets it run, and gives the scheduler a moment to place it on a core.
    void start() const {
        kill(pid_, SIGCONT);
        usleep(2000);
    }
    void stop() const {
        kill(pid_, SIGSTOP);
        waitpid(pid_, nullptr, WUNTRACED);
    }

private:
    pid_t pid_ = -1;
};

std::vector<Result>& resultList() {
    static std::vector<Result> list;
    return list;
}

// Samples of a case over all its repetitions, by name.
struct Samples {
    std::vector<double> call, base, quiet;
};
std::map<std::string, Samples>& sampleMap() {
    static std::map<std::string, Samples> m;
    return m;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Adds one repetition's samples to the case's result, and reports them as
// counters: ns per pixel of the call and of its baseline, and their ratio.
void record(benchmark::State& state, Result r, const std::vector<double>& call, const std::vector<double>& base,
            const std::vector<double>& quiet = {}) {
    Samples& all = sampleMap()[r.name];
    all.call.insert(all.call.end(), call.begin(), call.end());
    all.base.insert(all.base.end(), base.begin(), base.end());
    all.quiet.insert(all.quiet.end(), quiet.begin(), quiet.end());
    r.frames = all.call.size();
    r.quietMedianSeconds = median(all.quiet);
    r.medianSeconds = median(all.call);
    r.minSeconds = minimum(all.call);
    r.baseMedianSeconds = median(all.base);
    r.baseMinSeconds = minimum(all.base);
    auto& list = resultList();
    auto it = std::find_if(list.begin(), list.end(), [&](const Result& x) { return x.name == r.name; });
    if (it == list.end())
        list.push_back(r);
    else
        *it = r;
    const double px = r.pixels;
    state.counters["ns_px"] = median(call) * 1e9 / px;
    if (!base.empty()) {
        state.counters["base_ns_px"] = median(base) * 1e9 / px;
        state.counters["ratio"] = median(call) / median(base);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(px));
}

void configure(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseManualTime(); }

std::string withVariant(std::string name, const std::string& variant) { return variant.empty() ? name : name + "/" + variant; }

std::string cacheName(Cache c) { return c == Cache::Hot ? "hot" : "cold"; }

bool applyParams(vekhost::Instance& inst, const ParamSettings& params) {
    for (const auto& [name, value] : params)
        if (!inst.setParameter(name, value)) return false;
    return true;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The case's plug-in instance with its parameters set, or null after marking
// the case skipped.
std::unique_ptr<vekhost::Instance> openInstance(benchmark::State& state, const std::string& pluginName, const Shape& s,
                                                const ParamSettings& params) {
    std::string error;
    const vekhost::Plugin* p = plugin(pluginName, &error);
    if (!p) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    auto inst = std::make_unique<vekhost::Instance>(*p, s.width, s.height, s.bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
    if (!inst->valid() || !applyParams(*inst, params)) {
        state.SkipWithError("instantiate or setParameter failed");
        return nullptr;
    }
    return inst;
}

// The timed iterations of a case: `call(set)` on one frame set, then the
// baseline on the next with the same team, so both see the same state of the
// machine. With a busy process each frame first runs once more without it
// (into `quiet`). A failed call skips the case with `failure`.
struct Timings {
    std::vector<double> call, base, quiet;
};
template <class Call>
Timings timeAgainstBaseline(benchmark::State& state, const FrameSets& sets, const Baseline& baseline,
                            const BusyCore* busy, const char* failure, Call call) {
    Timings t;
    size_t set = 0;
    for (auto _ : state) {
        if (busy && busy->running()) {
            const auto q0 = Clock::now();
            call(set);
            t.quiet.push_back(seconds(q0, Clock::now()));
            busy->start();
        }
        const auto t0 = Clock::now();
        const bool ok = call(set);
        const auto t1 = Clock::now();
        baseline.run(sets, (set + 1) % sets.sets());
        const auto t2 = Clock::now();
        if (busy && busy->running()) busy->stop();
        if (!ok) {
            state.SkipWithError(failure);
            break;
        }
        benchmark::ClobberMemory();
        state.SetIterationTime(seconds(t0, t1));
        t.call.push_back(seconds(t0, t1));
        t.base.push_back(seconds(t1, t2));
        set = (set + 2) % sets.sets();
    }
    return t;
}

}  // namespace

// Read before any case sets the team size.
const uint32_t kDefaultThreads = static_cast<uint32_t>(omp_get_max_threads());

uint32_t defaultThreads() { return kDefaultThreads; }

std::string pluginDir() {
    if (const char* env = std::getenv("VEK_PLUGIN_DIR"); env && *env) return env;
    return VEK_PLUGIN_DIR;
}

const std::vector<Result>& results() { return resultList(); }

void registerMultiFrame(const MultiFrameCase& c) {
    const std::string name = withVariant("code16/" + c.plugin + "/" + std::to_string(c.inputs) + "in/" + shapeName(c.shape),
                                         c.variant) +
                             "/" + cacheName(c.cache) + "/threads:" + (c.threads == 1 ? "1" : "all") +
                             (c.busyCore ? "/busy-core" : "");
    configure(benchmark::RegisterBenchmark(name.c_str(), [c, name](benchmark::State& state) {
        const Shape& s = c.shape;
        const auto instance = openInstance(state, c.plugin, s, c.params);
        if (!instance) return;
        vekhost::Instance& inst = *instance;
        const Traffic& t = c.baseline;
        const uint32_t baseFrames = t.reads + t.writes - (t.inPlace ? 1 : 0);
        const FrameSets sets(frameBytes(s), std::max(c.inputs + c.outputs, baseFrames), c.cache);
        if (!sets.ok()) {
            state.SkipWithError("the frames do not fit the pool");
            return;
        }
        std::vector<vekhost::MultiFrame> frames(sets.sets());
        for (size_t i = 0; i < sets.sets(); ++i) {
            for (uint32_t j = 0; j < c.inputs; ++j) frames[i].addInput(sets.frame(i, j), s.width, s.height, s.bpp);
            for (uint32_t j = 0; j < c.outputs; ++j) frames[i].addOutput(sets.frame(i, c.inputs + j), s.width, s.height, s.bpp);
        }
        const int threads = static_cast<int>(c.threads ? c.threads : defaultThreads());
        omp_set_num_threads(threads);
        const Baseline baseline{t, (frameBytes(s) + 7) / 8, c.threads == 1 ? 1 : vek::rowTeamSize(s.width, s.height)};
        const BusyCore busy(c.busyCore);
        const Timings times = timeAgainstBaseline(state, sets, baseline, &busy, "function code 16 failed", [&](size_t set) {
            return inst.processMulti(frames[set].record()) == FF_SUCCESS;
        });
        omp_set_num_threads(static_cast<int>(defaultThreads()));
        Result r;
        r.name = name;
        r.plugin = c.plugin;
        r.kind = "code16";
        r.variant = c.variant;
        r.shape = s;
        r.inputs = c.inputs;
        r.threads = c.threads;
        r.team = static_cast<uint32_t>(baseline.team);
        r.cache = c.cache;
        r.busyCore = c.busyCore;
        r.baseline = trafficName(t);
        r.pixels = double(s.width) * s.height;
        record(state, r, times.call, times.base, times.quiet);
    }));
}

void registerChain(const ChainCase& c) {
    const std::string name = "chain/" + c.label + "/" + shapeName(c.shape) + "/" + cacheName(c.cache) + "/threads:1";
    configure(benchmark::RegisterBenchmark(name.c_str(), [c, name](benchmark::State& state) {
        const Shape& s = c.shape;
        std::vector<std::unique_ptr<vekhost::Instance>> instances;
        std::vector<VekResultLocation> locations;
        uint32_t reads = 0;
        for (const ChainStage& st : c.stages) {
            instances.push_back(openInstance(state, st.plugin, s, st.params));
            if (!instances.back()) return;
            const auto location = vekhost::resultLocation(instances.back()->plugin().uniqueId());
            if (!location) {
                state.SkipWithError((st.plugin + " is not of this pack").c_str());
                return;
            }
            locations.push_back(*location);
            reads += st.inputs;
        }
        // Per set: the input frames in stage order, then an output frame per stage.
        const uint32_t stages = static_cast<uint32_t>(c.stages.size());
        const FrameSets sets(frameBytes(s), reads + stages, c.cache);
        if (!sets.ok()) {
            state.SkipWithError("the frames do not fit the pool");
            return;
        }
        omp_set_num_threads(1);
        const Traffic t{std::min(reads, 3u), 1, false};
        const Baseline baseline{t, (frameBytes(s) + 7) / 8, 1};
        const Timings times = timeAgainstBaseline(state, sets, baseline, nullptr, "a stage failed", [&](size_t set) {
            uint32_t next = 0;
            void* result = nullptr;
            for (uint32_t i = 0; i < stages; ++i) {
                vekhost::MultiFrame mf;
                if (i > 0) mf.addInput(result, s.width, s.height, s.bpp);
                for (uint32_t j = 0; j < c.stages[i].inputs; ++j) mf.addInput(sets.frame(set, next++), s.width, s.height, s.bpp);
                mf.addOutput(sets.frame(set, reads + i), s.width, s.height, s.bpp);
                if (instances[i]->processMulti(mf.record()) != FF_SUCCESS) return false;
                result = vekhost::resultData(locations[i], *mf.record(), *instances[i]);
            }
            return true;
        });
        omp_set_num_threads(static_cast<int>(defaultThreads()));
        Result r;
        r.name = name;
        r.plugin = c.label;
        r.kind = "chain";
        r.shape = s;
        r.inputs = reads;
        r.cache = c.cache;
        r.baseline = trafficName(t);
        r.pixels = double(s.width) * s.height;
        record(state, r, times.call, times.base);
    }));
}

void registerCopy(const CopyCase& c) {
    const std::string name = withVariant("copy/" + c.plugin + "/" + shapeName(c.shape), c.variant) + "/" + cacheName(c.cache);
    configure(benchmark::RegisterBenchmark(name.c_str(), [c, name](benchmark::State& state) {
        const Shape& s = c.shape;
        const auto instance = openInstance(state, c.plugin, s, c.params);
        if (!instance) return;
        vekhost::Instance& inst = *instance;
        // The host's view of the call: one frame read, one frame written elsewhere.
        const Traffic t{1, 1, false};
        const FrameSets sets(frameBytes(s), 2, c.cache);
        if (!sets.ok()) {
            state.SkipWithError("the frames do not fit the pool");
            return;
        }
        omp_set_num_threads(1);
        const Baseline baseline{t, (frameBytes(s) + 7) / 8, 1};
        const Timings times = timeAgainstBaseline(state, sets, baseline, nullptr, "processFrameCopy failed", [&](size_t set) {
            void* inputs[1] = {sets.frame(set, 0)};
            return inst.processFrameCopy(inputs, 1, sets.frame(set, 1)) == FF_SUCCESS;
        });
        omp_set_num_threads(static_cast<int>(defaultThreads()));
        Result r;
        r.name = name;
        r.plugin = c.plugin;
        r.kind = "copy";
        r.variant = c.variant;
        r.shape = s;
        r.inputs = 1;
        r.cache = c.cache;
        r.baseline = trafficName(t);
        r.pixels = double(s.width) * s.height;
        record(state, r, times.call, times.base);
    }));
}

void registerInstantiate(const std::string& pluginName, const Shape& shape) {
    const std::string name = "instantiate/" + pluginName + "/" + shapeName(shape);
    configure(benchmark::RegisterBenchmark(name.c_str(), [pluginName, shape, name](benchmark::State& state) {
        std::string error;
        const vekhost::Plugin* p = plugin(pluginName, &error);
        if (!p) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<double> call;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            {
                vekhost::Instance inst(*p, shape.width, shape.height, shape.bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
                if (!inst.valid()) {
                    state.SkipWithError("instantiate failed");
                    break;
                }
            }
            const auto t1 = Clock::now();
            state.SetIterationTime(seconds(t0, t1));
            call.push_back(seconds(t0, t1));
        }
        Result r;
        r.name = name;
        r.plugin = pluginName;
        r.kind = "instantiate";
        r.shape = shape;
        r.pixels = double(shape.width) * shape.height;
        record(state, r, call, {});
    }));
}

void registerTeamBaseline(const Traffic& t, const Shape& shape, int team) {
    const std::string name = "team/" + trafficName(t) + "/" + shapeName(shape) + "/cold/threads:" + std::to_string(team);
    configure(benchmark::RegisterBenchmark(name.c_str(), [t, shape, team, name](benchmark::State& state) {
        const FrameSets sets(frameBytes(shape), t.reads + t.writes - (t.inPlace ? 1 : 0), Cache::Cold);
        if (!sets.ok()) {
            state.SkipWithError("the frames do not fit the pool");
            return;
        }
        const Baseline baseline{t, (frameBytes(shape) + 7) / 8, team};
        const BusyCore busy(true);
        std::vector<double> call, quiet;
        size_t set = 0;
        for (auto _ : state) {
            const auto q0 = Clock::now();
            baseline.run(sets, set);
            quiet.push_back(seconds(q0, Clock::now()));
            busy.start();
            const auto t0 = Clock::now();
            baseline.run(sets, (set + 1) % sets.sets());
            const auto t1 = Clock::now();
            busy.stop();
            state.SetIterationTime(seconds(t0, t1));
            call.push_back(seconds(t0, t1));
            set = (set + 2) % sets.sets();
        }
        Result r;
        r.name = name;
        r.plugin = "baseline";
        r.kind = "team";
        r.shape = shape;
        r.inputs = t.reads;
        r.threads = static_cast<uint32_t>(team);
        r.team = static_cast<uint32_t>(team);
        r.busyCore = true;
        r.baseline = trafficName(t);
        r.pixels = double(shape.width) * shape.height;
        record(state, r, call, {}, quiet);
    }));
}

}  // namespace vekbench
