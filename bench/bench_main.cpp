// Runs the registered benchmarks, then prints each case's time against its
// baseline's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_support.h"

namespace {

// The console report, keeping each benchmark's real time per iteration: the
// fastest repetition when repetitions are asked for (the "min" statistic),
// else the median, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            int rank = 0;
            if (run.run_type == Run::RT_Aggregate)
                rank = run.aggregate_name == "min" ? 3 : run.aggregate_name == "median" ? 2 : -1;
            else
                rank = 1;
            auto& best = times_[name];
            if (rank >= best.rank) best = {rank, seconds(run)};
        }
    }

    void printRatios() const {
        bool header = false;
        for (const auto& c : vekbench::comparisons()) {
            auto t = times_.find(c.name), b = times_.find(c.baseline);
            if (t == times_.end() || b == times_.end() || t->second.rank < 1 || b->second.rank < 1) continue;
            if (!header) {
                std::printf("\n%-48s %9s %8s %9s %8s %7s  %s\n", "benchmark", "ms/frame", "ns/px", "base ms", "base ns", "ratio",
                            "baseline");
                header = true;
            }
            const double ts = t->second.seconds, bs = b->second.seconds;
            std::printf("%-48s %9.3f %8.3f %9.3f %8.3f %6.2fx  %s\n", c.name.c_str(), ts * 1e3, ts * 1e9 / c.pixels, bs * 1e3,
                        bs * 1e9 / c.pixels, ts / bs, c.baseline.c_str());
        }
    }

private:
    static double seconds(const Run& run) {
        return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    struct Time {
        int rank = 0;  // 0: none yet; 1 single run, 2 median, 3 fastest repetition
        double seconds = 0.0;
    };
    std::map<std::string, Time> times_;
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
