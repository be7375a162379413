// Runs the registered benchmarks, then prints each case's time against its
// baseline's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_support.h"

namespace {

// The console report, keeping each benchmark's real time per iteration (the
// median when repetitions are asked for).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
                times_[name] = seconds(run);
            } else if (median) {
                times_[name] = seconds(run);
                medians_[name] = true;
            }
        }
    }

    void printRatios() const {
        bool header = false;
        for (const auto& [name, baseline] : vekbench::comparisons()) {
            auto t = times_.find(name), b = times_.find(baseline);
            if (t == times_.end() || b == times_.end()) continue;
            if (!header) {
                std::printf("\n%-48s %10s %10s %8s  %s\n", "benchmark", "ms/frame", "base ms", "ratio", "baseline");
                header = true;
            }
            std::printf("%-48s %10.3f %10.3f %7.2fx  %s\n", name.c_str(), t->second * 1e3, b->second * 1e3, t->second / b->second,
                        baseline.c_str());
        }
    }

private:
    static double seconds(const Run& run) {
        return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
