// SPDX-License-Identifier: MIT
#include "chain.h"

#include <strings.h>

#include "failure.h"
#include "plugin_dirs.h"

namespace ffhost {

namespace {

// Splits a command line at each --then into plug-in stages and passes every frame through them in
// turn. splitChain sorts the arguments and loads a preset; the Chain constructor then finds the
// plug-ins, chooses how each is called, assigns the inputs and merges preset values with those
// from the command line. open must come before process, since it creates the processors that
// process uses. Within a frame, each stage's result pointer becomes the next stage's first image.
std::string paramName(const std::string& arg) { return arg.substr(0, arg.find('=')); }

}  // namespace

ChainArgs splitChain(const Args& args) {
    ChainArgs c;
    // Options of a later stage that are the stage's own; every other
    // argument keeps its place in the run's arguments.
    StageArgs* stage = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Taking a value advances i, so the loop does not look at it again: a value that reads
        // like an option is still taken as a value.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) fail(kExitUsage, "option " + a + " needs a value");
            return args[++i];
        };
        if (a == "--preset") {
            if (c.hasPreset) fail(kExitUsage, "--preset is given twice");
            c.preset = loadPreset(value());
            c.hasPreset = true;
        } else if (a == "--then") {
            const std::string& name = value();
            if (name.empty() || name[0] == '-') fail(kExitUsage, "--then needs a plug-in, not '" + name + "'");
            c.later.push_back({name, {}, {}, 0});
            // A push_back may move the vector's elements, so the pointer is taken anew after each
            // one.
            stage = &c.later.back();
        } else if (stage && a == "-p") {
            stage->params.push_back(value());
        } else if (stage && a == "--call") {
            stage->call = value();
        } else if (stage && a == "-i") {
            // A later stage's -i is both counted and left in run. For "-i a --then P -i b -i c",
            // run keeps three -i and the stage records 2, from which the Chain constructor works
            // out who gets which.
            ++stage->inputs;
            c.run.push_back(a);
            c.run.push_back(value());
        } else {
            // Before the first --then, stage is null, so -p, --call and -i land here too and
            // belong to the first stage.
            c.run.push_back(a);
        }
    }
    if (c.hasPreset && !c.preset.stages[0].plugin.empty()) {
        // The preset names its plug-in: PLUGIN, which comes first, may be left out.
        if (c.run.empty() || c.run[0].empty() || c.run[0][0] == '-') c.run.insert(c.run.begin(), c.preset.stages[0].plugin);
    }
    return c;
}

Chain::Chain(const ChainArgs& chainArgs, const std::string& plugin, const std::string& call,
             const std::vector<std::string>& params, size_t numInputs, uint32_t bytesPerPixel)
    : bytesPerPixel_(bytesPerPixel) {
    size_t laterInputs = 0;
    for (const StageArgs& s : chainArgs.later) laterInputs += s.inputs;
    // With three inputs in all and two of them owned by later stages, the first stage gets one.
    const size_t firstInputs = numInputs - laterInputs;
    if (firstInputs == 0) fail(kExitUsage, "run: the first stage has no input (-i FILE before the first --then)");

    // The preset's stages, or the command line's plug-in alone.
    std::vector<PresetStage> head;
    if (chainArgs.hasPreset) head = chainArgs.preset.stages;
    else head.push_back({plugin, {}});
    if (head[0].plugin.empty()) head[0].plugin = plugin;
    for (size_t s = 0; s < head.size(); ++s) {
        Stage st;
        st.plugin = findPlugin(head[s].plugin);
        st.params = head[s].params;
        if (s == 0) {
            st.numInputs = firstInputs;
            st.mode = chooseCall(*st.plugin, call, firstInputs, bytesPerPixel);
        } else {
            // The single input counted below is the previous stage's result, so process takes
            // nothing from the run's inputs for this stage.
            st.firstInput = firstInputs;  // no further inputs
            st.numInputs = 1;
            st.mode = chooseCall(*st.plugin, "", 1, bytesPerPixel);
        }
        stages_.push_back(std::move(st));
    }
    if (chainArgs.hasPreset && !chainArgs.preset.stages[0].plugin.empty() &&
        strcasecmp(plugin.c_str(), chainArgs.preset.stages[0].plugin.c_str()) != 0) {
        // PLUGIN was given too: it must be the preset's.
        auto given = findPlugin(plugin);
        // A different spelling, such as a path instead of a name, is accepted as long as it leads
        // to a plug-in with the same name and unique ID.
        if (given->name() != stages_[0].plugin->name() || given->uniqueId() != stages_[0].plugin->uniqueId())
            fail(kExitUsage, "preset " + chainArgs.preset.path + " is for " + stages_[0].plugin->name() + ", not " +
                                 given->name() + " (leave PLUGIN out to use the preset's)");
    }

    // The command line's -p before any --then: with a preset, each goes to the
    // first of its stages that has the parameter, and replaces its value there.
    const size_t headCount = stages_.size();
    std::vector<std::vector<std::string>> given(headCount);
    for (const std::string& arg : params) {
        // With a single stage, its -p arguments are handed over here without checking that the
        // parameter exists.
        size_t target = 0;
        if (headCount > 1) {
            target = headCount;
            // The search stops at the first match, so a parameter that two stages share is set
            // only in the earlier one.
            for (size_t s = 0; s < headCount && target == headCount; ++s)
                if (findParameter(*stages_[s].plugin, paramName(arg)) >= 0) target = s;
            if (target == headCount) {
                std::string names;
                for (size_t s = 0; s < headCount; ++s)
                    names += "; " + stages_[s].plugin->name() + " has " + parameterNames(*stages_[s].plugin);
                fail(kExitUsage, "-p " + arg + ": no stage of preset " + chainArgs.preset.path + " has '" +
                                     paramName(arg) + "'" + names);
            }
        }
        given[target].push_back(arg);
    }
    for (size_t s = 0; s < headCount; ++s) {
        Stage& st = stages_[s];
        std::vector<std::string> kept;
        for (const std::string& p : st.params) {
            const int index = findParameter(*st.plugin, paramName(p));
            if (index < 0)
                fail(kExitUsage, "preset " + chainArgs.preset.path + ": " + st.plugin->name() + " has no parameter '" +
                                     paramName(p) + "'; it has " + parameterNames(*st.plugin));
            bool overridden = false;
            // Overrides are matched by parameter index rather than by text. An unknown name yields
            // a negative index and cannot match, since index is known to be at least 0 here.
            for (const std::string& g : given[s]) overridden |= findParameter(*st.plugin, paramName(g)) == index;
            if (!overridden) kept.push_back(p);
        }
        kept.insert(kept.end(), given[s].begin(), given[s].end());
        st.params = kept;
    }

    // The stages given with --then, each with its own further inputs.
    size_t next = firstInputs;
    for (const StageArgs& a : chainArgs.later) {
        Stage st;
        st.plugin = findPlugin(a.plugin);
        st.params = a.params;
        st.firstInput = next;
        // The extra one is the previous stage's result; next advances only by the inputs taken
        // from the command line.
        st.numInputs = 1 + a.inputs;
        next += a.inputs;
        st.mode = chooseCall(*st.plugin, a.call, st.numInputs, bytesPerPixel);
        stages_.push_back(std::move(st));
    }
}

std::string Chain::name() const {
    std::string s;
    for (const Stage& st : stages_) s += (s.empty() ? "" : " > ") + st.plugin->name();
    return s;
}

std::string Chain::callText() const {
    std::string s;
    for (const Stage& st : stages_) {
        const std::string c = callModeName(st.mode);
        if (s.find(c) == std::string::npos) s += (s.empty() ? "" : ", ") + c;
    }
    return s;
}

void Chain::open(uint32_t width, uint32_t height) {
    for (Stage& st : stages_) st.processor = std::make_unique<Processor>(*st.plugin, st.mode, width, height, bytesPerPixel_);
}

const uint8_t* Chain::process(std::vector<Frame>& inputs, long long frameNumber) {
    uint8_t* result = nullptr;
    for (size_t s = 0; s < stages_.size(); ++s) {
        Stage& st = stages_[s];
        images_.clear();
        // The first stage takes its own inputs; a later one the previous
        // result as image 1, then its own.
        size_t i = st.firstInput;
        if (s > 0) images_.push_back(result);
        else images_.push_back(inputs[i++].pixels.data());
        // For a later stage one image is already in place, so the bound drops by one: firstInput 1
        // and numInputs 3 give the result followed by inputs 1 and 2.
        for (; i < st.firstInput + st.numInputs - (s > 0 ? 1 : 0); ++i) images_.push_back(inputs[i].pixels.data());
        result = st.processor->process(images_, frameNumber);
    }
    return result;
}

}  // namespace ffhost
