// SPDX-License-Identifier: MIT
// Runs the registered cases, then prints the table of every case that ran
// (median ns per pixel beside its baseline's, and the ratio) and the targets
// at 1920x1080 32-bit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "bench_support.h"
#include "cases.h"

namespace {

using vekbench::Cache;
using vekbench::Result;

std::string depthName(const Result& r) { return std::to_string(r.shape.bpp * 8); }
std::string sizeName(const Result& r) { return std::to_string(r.shape.width) + "x" + std::to_string(r.shape.height); }
// A `threads` of 0 asks for the whole OpenMP team, so the label adds the team the baseline really
// ran with: a team of 8 prints as "all(8)". Rows of kind "team" keep their size in `threads` too,
// but their table prints `r.team` directly.
std::string threadsName(const Result& r) {
    if (r.threads == 1) return "1";
    return "all(" + std::to_string(r.team) + ")";
}
// Divides by the pixels of one frame, whatever the number of inputs: 2.0736 ms for 1920x1080
// (2,073,600 pixels) is 1.0 ns per pixel.
double nsPx(double seconds, const Result& r) { return seconds * 1e9 / r.pixels; }

std::string cpuName() {
    std::ifstream in("/proc/cpuinfo");
    // Takes the first "model name" line, as Linux repeats it for each logical processor; the + 2
    // skips the colon and the space after it. If the file cannot be opened, the loop ends at once
    // and the fallback text is returned.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown processor";
}

void printHeader() {
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    double load[3] = {};
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f) {
        // A partial read clears all three averages, so the header shows either a full set or
        // zeros.
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    // The team size was captured before any case changed the OpenMP setting, so it is still the
    // process default although this prints after the run.
    std::printf("\n%s, %s, %ld cores, OpenMP team %u, load average %.1f %.1f %.1f\n", date, cpuName().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), vekbench::defaultThreads(), load[0], load[1], load[2]);
}

void printTable() {
    const auto& results = vekbench::results();
    bool header = false;
    for (const Result& r : results) {
        // These two kinds record no baseline samples, so their baseline median is 0 and the ratio
        // below would divide by zero. Each gets a table of its own further down.
        if (r.kind == "instantiate" || r.kind == "team") continue;
        // The heading waits for the first matching row, so a filtered run leaves no empty table
        // behind.
        if (!header) {
            std::printf("\nMedian of all frames; ratio = median time / median time of the baseline measured in the same iterations.\n");
            std::printf("%-6s %-17s %-12s %-3s %-9s %2s %-7s %-4s %9s %7s %8s %6s  %s\n", "call", "plug-in", "variant", "in", "size",
                        "bit", "threads", "mem", "ms/frame", "ns/px", "base ns", "ratio", "baseline");
            header = true;
        }
        char busy[64] = "";
        if (r.busyCore) std::snprintf(busy, sizeof busy, " (one core busy; %.3f ms without)", r.quietMedianSeconds * 1e3);
        // The ratio divides two medians, each taken over all repetitions: 3.0 ms against a
        // baseline of 2.0 ms prints as 1.50x.
        std::printf("%-6s %-17s %-12s %-3u %-9s %2s %-7s %-4s %9.3f %7.3f %8.3f %5.2fx  %s%s\n", r.kind.c_str(), r.plugin.c_str(),
                    r.variant.empty() ? "-" : r.variant.c_str(), r.inputs, sizeName(r).c_str(), depthName(r).c_str(),
                    threadsName(r).c_str(), r.cache == Cache::Hot ? "hot" : "cold", r.medianSeconds * 1e3,
                    nsPx(r.medianSeconds, r), nsPx(r.baseMedianSeconds, r), r.medianSeconds / r.baseMedianSeconds,
                    r.baseline.c_str(), busy);
    }
    header = false;
    for (const Result& r : results) {
        if (r.kind != "team") continue;
        if (!header) {
            std::printf("\nThe baseline alone with a given team, without and with one core busy (medians)\n");
            std::printf("%-24s %-9s %2s %5s %10s %10s %8s %8s\n", "baseline", "size", "bit", "team", "quiet ms", "busy ms", "ns/px", "busy/qu");
            header = true;
        }
        // For this kind `medianSeconds` is the baseline's own time with the busy core and
        // `quietMedianSeconds` the time without it. The ns/px column uses the quiet time, and 1.0
        // ms quiet against 1.8 ms busy gives 1.80x.
        std::printf("%-24s %-9s %2s %5u %10.3f %10.3f %8.3f %7.2fx\n", r.baseline.c_str(), sizeName(r).c_str(), depthName(r).c_str(),
                    r.team, r.quietMedianSeconds * 1e3, r.medianSeconds * 1e3, nsPx(r.quietMedianSeconds, r),
                    r.medianSeconds / r.quietMedianSeconds);
    }
    header = false;
    for (const Result& r : results) {
        if (r.kind != "instantiate") continue;
        if (!header) {
            std::printf("\n%-17s %-10s %12s %12s\n", "instantiate", "frame", "median us", "fastest us");
            header = true;
        }
        std::printf("%-17s %-10s %12.1f %12.1f\n", r.plugin.c_str(), (sizeName(r) + "/" + depthName(r)).c_str(),
                    r.medianSeconds * 1e6, r.minSeconds * 1e6);
    }
}

// The 1920x1080 32-bit cold case of a plug-in with no variant.
std::optional<Result> find(const std::string& plugin, const std::string& kind, uint32_t inputs, uint32_t threads, bool busy) {
    // `threads` is compared with the value the case asked for, so 0 finds the whole-team case
    // whatever team size it ended up with.
    for (const Result& r : vekbench::results())
        if (r.plugin == plugin && r.kind == kind && r.variant.empty() && r.inputs == inputs && r.threads == threads &&
            r.busyCore == busy && r.cache == Cache::Cold && r.shape.width == 1920 && r.shape.height == 1080 && r.shape.bpp == 4)
            return r;
    // Reached when the case was filtered out or gave up before recording a result; callers must
    // test for it.
    return std::nullopt;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// Looks up each plug-in's cases among the recorded results and holds them against its limits. A
// column whose case has no result stays "-", so a filtered run still gives a usable table.
void printTargets() {
    bool header = false;
    auto head = [&] {
        if (header) return;
        std::printf("\nTargets at 1920x1080 32-bit, cold, median (ratio to the baseline of the same run)\n");
        std::printf("%-17s %-24s %-24s %-26s %s\n", "plug-in", "2in, 1 thread", "2in, all threads", "one core busy / quiet",
                    "processFrameCopy - code 16 (1in)");
        header = true;
    };
    for (const auto& p : vekbench::pluginBenches()) {
        const auto one = find(p.name, "code16", 2, 1, false);
        const auto team = find(p.name, "code16", 2, 0, false);
        const auto busy = find(p.name, "code16", 2, 0, true);
        // Copy results keep the default `threads` of 1 and are recorded with one input, hence
        // these arguments.
        const auto copy = find(p.name, "copy", 1, 1, false);
        const auto single = find(p.name, "code16", 1, 1, false);
        // `single` is left out of the test because it fills no column alone; it is only subtracted
        // from `copy`.
        if (!one && !team && !busy && !copy) continue;
        head();
        char a[64] = "-", b[64] = "-", c[64] = "-", d[96] = "-";
        if (one) {
            const double ratio = one->medianSeconds / one->baseMedianSeconds;
            // The verdict uses the unrounded ratio, so 1.504 against a limit of 1.5 prints "1.50x
            // <= 1.5x MISSED".
            std::snprintf(a, sizeof a, "%.2fx <= %.1fx %s", ratio, p.oneThreadTarget, verdict(ratio <= p.oneThreadTarget));
        }
        if (team) {
            const double ratio = team->medianSeconds / team->baseMedianSeconds;
            std::snprintf(b, sizeof b, "%.2fx <= %.1fx %s", ratio, p.teamTarget, verdict(ratio <= p.teamTarget));
        }
        if (busy) {
            // Here the plug-in is compared with itself, not with the baseline: 6 ms busy over 4 ms
            // quiet is 1.50x, within the limit of 2.
            const double slow = busy->medianSeconds / busy->quietMedianSeconds;
            std::snprintf(c, sizeof c, "%.3f / %.3f ms = %.2fx %s", busy->medianSeconds * 1e3, busy->quietMedianSeconds * 1e3, slow,
                          verdict(slow <= 2.0));
        }
        if (copy && single) {
            // In frame copies: the extra time over one read-one-write pass of the frame.
            const double copies = (copy->medianSeconds - single->medianSeconds) / copy->baseMedianSeconds;
            // With a copy call of 5 ms, a one-input code 16 call of 2 ms and a copy baseline of
            // 1.5 ms, the extra 3 ms count as 2.0 frame copies and meet the limit.
            std::snprintf(d, sizeof d, "%.3f ms = %.1f frame copies (<= 3) %s", (copy->medianSeconds - single->medianSeconds) * 1e3,
                          copies, verdict(copies <= 3.0));
        }
        std::printf("%-17s %-24s %-24s %-26s %s\n", p.name.c_str(), a, b, c, d);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Removes the flags the library knows from `argv`, so whatever is left for the next check is
    // an unknown argument and ends the program before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Fills the result list that the print functions read, so they have to come after it. A missed
    // target shows only in the printed text; the exit status stays 0.
    benchmark::RunSpecifiedBenchmarks();
    printHeader();
    printTable();
    printTargets();
    benchmark::Shutdown();
    return 0;
}
