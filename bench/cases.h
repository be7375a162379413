// SPDX-License-Identifier: MIT
// The plug-ins vek_bench covers, with the parameters their cases use and the
// targets the table holds their 1080p figures against.
#pragma once

#include <string>
#include <vector>

#include "bench_support.h"

namespace vekbench {

struct PluginBench {
    std::string name;
    ParamSettings params;
    std::vector<uint32_t> inputCounts;  // the counts that change what the effect reads
    bool toOutput;                      // the result goes to output slot 0, not in place into image 1
    bool threaded;                      // the effect divides its rows over a team
    double oneThreadTarget;             // largest ratio to the baseline on one thread
    double teamTarget = 1.5;            // and on the whole team
};

const std::vector<PluginBench>& pluginBenches();

// The baseline traffic of a case of the plug-in.
Traffic trafficOf(const PluginBench& p, uint32_t inputs, uint32_t bpp);

}  // namespace vekbench
