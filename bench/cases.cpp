// SPDX-License-Identifier: MIT
// Every case of vek_bench: all twelve plug-ins by function code 16 at 720p,
// 1080p and 4K, both depths, each input count that changes what the effect
// reads, on one thread and (for the threaded effects) on the runtime's whole
// team, cache-hot and cold; a few parameter variants that take other paths;
// the threaded effects beside a busy core; processFrameCopy at 1080p; and the
// cost of instantiate.
#include "bench_support.h"
#include "cases.h"
#include "plugin_table.h"

namespace vekbench {

namespace {

// A wide soft edge, so that most noise pixels get a weight strictly between 0 and 255.
const ParamSettings kLuma = {{"Smooth Min", 0.1f}, {"Smooth Max", 0.6f}, {"Brightness", 0.5f}};
const ParamSettings kLumaRgb = {{"Smooth Min", 0.1f}, {"Smooth Max", 0.6f}, {"Red Val", 0.5f}, {"Green Val", 0.4f},
                                {"Blue Val", 0.6f}};
// "Blend" below 1 takes the scaled weight, the slower of the two blend paths;
// inverse target, pairing 3<>1 (the default).
const ParamSettings kBlendMode = {{"Blend", 0.7f}, {"Inverse", 1.0f}};
const ParamSettings kFolds1 = {{"Nr Folds", 0.4f}, {"Multiply Blend", 1.0f}, {"Multiply IN 1", 0.0f}};
const ParamSettings kFolds2 = {{"Nr Red Folds", 0.1f}, {"Nr Green Folds", 0.3f}, {"Nr Blue Folds", 0.6f},
                               {"Multiply Blend", 1.0f}, {"Multiply IN 1", 0.0f}};
const ParamSettings kBumpMap = {{"Dist Min", 0.0f}, {"Dist Max", 1.0f}};
// The matte finisher at its widest feather (32 pixels, the cost that must not
// grow with the radius); the composite at its defaults (no light wrap), its
// light wrap of 8 pixels a variant below.
const ParamSettings kMatte = {{"Feather", 1.0f}};
const ParamSettings kWrap8 = {{"Wrap Width", 0.25f}, {"Wrap Amount", 0.6f}};

}  // namespace

// The hand-chosen cases, then every other plug-in of the table at its defaults
// with each input count it reads.
const std::vector<PluginBench>& pluginBenches() {
    static const std::vector<PluginBench> list = [] {
        std::vector<PluginBench> chosen = {
            {"VekKeyLuma1", kLuma, {1, 2, 3}, false, false, 1.5},
            {"VekKeyLumaRGB1", kLumaRgb, {1, 2, 3}, false, true, 1.5},
            {"VekKeyChroma1", {}, {1, 2}, true, false, 2.0},
            {"VekKeyChroma2", {}, {1, 2}, true, false, 2.0},
            {"VekKeyChroma3", {}, {1, 2}, true, false, 2.0},
            {"VekKeyStamp1", kBlendMode, {1, 2, 3}, false, true, 1.5},
            {"VekKeyDifferenc1", kBlendMode, {1, 2, 3}, false, true, 1.5},
            {"VekKeyXOR1", kBlendMode, {1, 2, 3}, false, true, 1.5},
            {"VekKeyInvColBur1", kBlendMode, {1, 2, 3}, false, true, 2.0, 2.0},
            {"VekKeyFoldsRGB1", kFolds1, {1, 2, 3}, false, true, 1.5},
            {"VekKeyFoldsRGB2", kFolds2, {1, 2, 3}, false, true, 1.5},
            {"VekKeyBumpMap1", kBumpMap, {1, 2}, false, true, 2.0, 2.0},
            {"VekMatte1", kMatte, {1}, false, true, 3.0, 3.0},
            {"VekOver1", {}, {1, 2}, false, true, 2.0, 2.0},
        };
        for (const vektest::PluginSpec& p : vektest::allPlugins()) {
            bool hasCase = false;
            for (const PluginBench& c : chosen) hasCase |= c.name == p.name;
            if (hasCase) continue;
            std::vector<uint32_t> counts;
            for (uint32_t n = 1; n <= p.maxInputs; ++n) counts.push_back(n);
            chosen.push_back({p.name, {}, counts, p.result == VEK_RESULT_OUTPUT_SLOT_0, p.threaded, 2.0});
        }
        return chosen;
    }();
    return list;
}

Traffic trafficOf(const PluginBench& p, uint32_t inputs, uint32_t bpp) {
    // The chroma keys pass 3-byte frames through: the output is a copy of the keyed input.
    if (p.toOutput) return Traffic{bpp == 4 ? inputs : 1, 1, false};
    return Traffic{inputs, 1, true};
}

namespace {

const bool kRegistered = [] {
    const Shape hd32{1920, 1080, 4}, hd24{1920, 1080, 3};
    const Shape shapes[] = {{1280, 720, 4}, {1280, 720, 3}, hd32, hd24, {3840, 2160, 4}, {3840, 2160, 3}};
    for (const PluginBench& p : pluginBenches()) {
        const uint32_t outputs = 1;
        for (Shape s : shapes)
            for (uint32_t inputs : p.inputCounts)
                for (uint32_t threads : {1u, 0u}) {
                    if (threads == 0 && !p.threaded) continue;
                    for (Cache cache : {Cache::Hot, Cache::Cold})
                        registerMultiFrame({p.name, "", p.params, inputs, outputs, s, trafficOf(p, inputs, s.bpp), threads, cache});
                }
        for (Shape s : {hd32, hd24}) registerCopy({p.name, "", p.params, s, Cache::Cold});
        if (p.threaded) {
            // Two inputs, or one for an effect that reads one.
            const uint32_t busyInputs = p.inputCounts.back() < 2 ? p.inputCounts.back() : 2;
            registerMultiFrame({p.name, "", p.params, busyInputs, outputs, hd32, trafficOf(p, busyInputs, 4), 0,
                                Cache::Cold, /*busyCore=*/true});
        }
        registerInstantiate(p.name, hd32);
    }

    // Other paths of some effects, at 1080p 32-bit, two inputs, cold, one thread.
    auto variant = [&](const char* plugin, const char* label, const ParamSettings& params, bool toOutput) {
        registerMultiFrame({plugin, label, params, 2, 1, hd32, toOutput ? Traffic{2, 1, false} : Traffic{2, 1, true}, 1});
    };
    variant("VekKeyLuma1", "inverse", {{"Smooth Min", 0.1f}, {"Smooth Max", 0.6f}, {"Brightness", 0.5f}, {"Inverse", 1.0f}},
            false);
    variant("VekKeyChroma1", "full-ramp", {{"Ramp Stop", 1.0f}, {"Switch Inputs", 0.0f}}, true);
    variant("VekKeyChroma2", "full-ramp",
            {{"Key Red", 0.1f}, {"Key Green", 0.8f}, {"Key Blue", 0.3f}, {"Ramp Start", 0.0f}, {"Ramp Stop", 1.0f}}, true);
    variant("VekKeyChroma3", "full-ramp", {{"Ramp Start", 0.0f}, {"Ramp Stop", 1.0f}}, true);
    for (const auto& [p, pairing] : {std::pair{"VekKeyStamp1", "Stamp 3<>1 3<>2"}, {"VekKeyDifferenc1", "Stamp 3<>1 3<>2"},
                                     {"VekKeyXOR1", "XOR 3<>1 3<>2"}, {"VekKeyInvColBur1", "XOR 3<>1 3<>2"}})
        variant(p, "full-blend", {{"Blend", 1.0f}, {"Inverse", 0.0f}, {pairing, 1.0f}}, false);
    variant("VekKeyFoldsRGB1", "m1-positive", {{"Nr Folds", 0.7f}, {"Multiply Blend", 0.3f}, {"Multiply IN 1", 0.8f}},
            false);
    // 64 folds: a fold count that 3 does not divide, so the weight table needs all three blocks.
    variant("VekKeyFoldsRGB1", "three-block", {{"Nr Folds", 0.5f}, {"Multiply Blend", 1.0f}, {"Multiply IN 1", 0.0f}}, false);
    variant("VekKeyFoldsRGB2", "m1-positive",
            {{"Nr Red Folds", 0.1f}, {"Nr Green Folds", 0.3f}, {"Nr Blue Folds", 0.6f}, {"Multiply Blend", 0.2f},
             {"Multiply IN 1", 0.9f}},
            false);
    variant("VekKeyBumpMap1", "late-ramp", {{"Dist Min", 0.6f}, {"Dist Max", 0.3f}}, false);
    // The matte finisher and the composite: other stages, one input each for the finisher.
    auto oneInput = [&](const char* plugin, const char* label, const ParamSettings& params) {
        registerMultiFrame({plugin, label, params, 1, 1, hd32, Traffic{1, 1, true}, 1});
    };
    oneInput("VekMatte1", "levels", {{"Clip Black", 0.1f}, {"Clip White", 0.9f}, {"Gamma", 0.7f}, {"Invert", 1.0f}});
    oneInput("VekMatte1", "choke1-feather2", {{"Choke", 17.0f / 32.0f}, {"Feather", 2.0f / 32.0f}});
    oneInput("VekMatte1", "grow16-soft", {{"Choke", 0.0f}, {"Soft Choke", 1.0f}});
    oneInput("VekMatte1", "feather8", {{"Feather", 0.25f}});
    variant("VekOver1", "wrap8", kWrap8, false);
    oneInput("VekOver1", "wrap8", kWrap8);
    variant("VekOver1", "wrap32", {{"Wrap Width", 1.0f}, {"Wrap Amount", 0.6f}}, false);

    // The green-screen chain of ffhost: key, despill, choke 1 and feather 2
    // pixels, over a background. Skipped while a plug-in is missing.
    registerChain({"key-despill-choke1-feather2-over",
                   {{"VekKeyChroma3", {}, 1},
                    {"VekDespill1", {}, 0},
                    {"VekMatte1", {{"Choke", 0.5f + 1.0f / 32.0f}, {"Feather", 2.0f / 32.0f}}, 0},
                    {"VekOver1", {}, 1}},
                   hd32});
    // The same shape with plug-ins there are everywhere: the auto key, then a
    // luma key of its result with a background.
    registerChain({"key-luma", {{"VekKeyChroma3", {}, 1}, {"VekKeyLuma1", {}, 1}}, hd32});
    // The despill with a set screen colour (no histogram pass), the slower matte views, and four soft shapes of
    // the garbage matte, each with cold and hot frames.
    auto coldAndHot = [&](const char* plugin, const char* label, const ParamSettings& params) {
        for (Cache cache : {Cache::Cold, Cache::Hot})
            registerMultiFrame({plugin, label, params, 1, 1, hd32, Traffic{1, 1, true}, 1, cache});
    };
    coldAndHot("VekDespill1", "set-screen", {{"Screen Auto", 0.0f}, {"Luma Restore", 1.0f}});
    coldAndHot("VekDespill1", "partial-only", {{"Scope", 1.0f}});
    coldAndHot("VekMatteView1", "premultiplied", {{"Mode", 0.2f}});
    coldAndHot("VekMatteView1", "over-checker", {{"Mode", 0.7f}});
    coldAndHot("VekMatteView1", "diagnostic", {{"Mode", 0.5f}});
    coldAndHot("VekGarbage1", "four-shapes",
             {{"Shape 1 Soft", 1.0f}, {"Shape 2 Mode", 0.9f}, {"Shape 2 Ellipse", 1.0f}, {"Shape 2 Soft", 1.0f},
              {"Shape 3 Mode", 0.3f}, {"Shape 3 X", 0.2f}, {"Shape 3 Soft", 1.0f}, {"Shape 4 Mode", 0.6f},
              {"Shape 4 X", 0.7f}, {"Shape 4 Width", 0.6f}, {"Shape 4 Soft", 1.0f}});

    // The team sizes the row loop can choose from, on the bytes of a two-input frame.
    for (int team : {1, 2, 3, 4, 6, 8, 12, 15}) registerTeamBaseline(Traffic{2, 1, true}, hd32, team);
    return true;
}();

}  // namespace
}  // namespace vekbench
