// SPDX-License-Identifier: MIT
// Chains of plug-ins in one ffhost run: `--then PLUGIN` starts a further
// stage, whose -p and --call are its own and whose -i are its further inputs;
// each stage's result is the next stage's image 1. `--preset NAME` starts the
// chain with a preset's stages and parameter values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "ff_host.h"
#include "image_io.h"
#include "presets.h"
#include "processor.h"

namespace ffhost {

struct StageArgs {
    std::string plugin;               // as written after --then, or in the preset
    std::vector<std::string> params;  // NAME=VALUE, in order
    std::string call;                 // this stage's --call, or empty
    size_t inputs = 0;                // further inputs (-i) of this stage
};

// The run's arguments with the chain taken out. `run` is what ffhost run
// parses as for one plug-in: the first stage's plug-in, -p, --call and -i,
// then every later stage's -i in order, and all other options wherever they
// were given. `later` are the stages given with --then.
struct ChainArgs {
    Args run;
    std::vector<StageArgs> later;
    bool hasPreset = false;
    Preset preset;
};

// Throws Failure(kExitUsage) on a --then without a plug-in, an unknown or
// unreadable preset, or a PLUGIN that disagrees with the preset's.
ChainArgs splitChain(const Args& args);

// The plug-ins of a chain, loaded and checked, and once the frame size is
// known (open) an instance of each.
class Chain {
public:
    // `plugin`, `call`, `params` and `numInputs` are what ffhost run parsed
    // for the first stage from ChainArgs::run; numInputs counts every -i.
    // Throws Failure as findPlugin and chooseCall do, and kExitUsage for a
    // -p that no stage of a preset has.
    Chain(const ChainArgs& chainArgs, const std::string& plugin, const std::string& call,
          const std::vector<std::string>& params, size_t numInputs, uint32_t bytesPerPixel);

    size_t size() const { return stages_.size(); }
    const vekhost::Plugin& plugin(size_t stage) const { return *stages_[stage].plugin; }
    // The stage's -p, a preset's values first with those given on the
    // command line left out, then the command line's.
    const std::vector<std::string>& params(size_t stage) const { return stages_[stage].params; }
    // "A", or "A > B > C".
    std::string name() const;
    // How the frames reach the plug-ins, such as "code 16".
    std::string callText() const;

    // Makes the instances. Throws Failure(kExitPlugin) when one refuses.
    void open(uint32_t width, uint32_t height);
    vekhost::Instance& instance(size_t stage) { return stages_[stage].processor->instance(); }

    // Runs one frame: the first stage over the first inputs, each later stage
    // over the previous result and its own inputs, all buffers of `inputs`
    // (which may be changed) or of the stages, so nothing is copied between
    // stages. Returns the last stage's result.
    const uint8_t* process(std::vector<Frame>& inputs, long long frameNumber);

private:
    struct Stage {
        std::unique_ptr<vekhost::Plugin> plugin;
        CallMode mode = CallMode::Multi;
        std::vector<std::string> params;
        size_t firstInput = 0, numInputs = 0;  // in the run's inputs
        std::unique_ptr<Processor> processor;
    };
    std::vector<Stage> stages_;
    uint32_t bytesPerPixel_;
    std::vector<uint8_t*> images_;
};

}  // namespace ffhost
