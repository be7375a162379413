// Chroma key cases at 1080p 32-bit: code 16 with one input (the colours pass,
// the alpha becomes the weight) and with two (the keyed input over the
// background), each into a separate output frame; and processFrameCopy.
// Each plug-in runs with its defaults and with a ramp over the whole key
// index range, where noise pixels take every table entry (the most work for
// the ramp lookup).
#include "bench_support.h"

namespace {

using namespace vekbench;

const ParamSettings kChroma1FullRamp = {{0, 0.0f}, {1, 1.0f}, {2, 0.0f}, {3, 0.4f}, {4, 0.0f}};
const ParamSettings kChroma2FullRamp = {{0, 0.1f}, {1, 0.8f}, {2, 0.3f}, {3, 0.0f}, {4, 1.0f}, {5, 0.0f}, {6, 0.0f}};
const ParamSettings kChroma3FullRamp = {{0, 0.0f}, {1, 1.0f}, {2, 0.0f}, {3, 0.0f}};

const bool kRegistered = [] {
    const Shape hd{1920, 1080, 4};
    const std::pair<const char*, ParamSettings> plugins[] = {
        {"VekKeyChroma1", kChroma1FullRamp}, {"VekKeyChroma2", kChroma2FullRamp}, {"VekKeyChroma3", kChroma3FullRamp}};
    for (const auto& [name, fullRamp] : plugins) {
        for (uint32_t inputs : {1u, 2u}) {
            const Traffic traffic{inputs, 1, false};
            registerMultiFrame({name, "defaults", {}, inputs, 1, hd, traffic});
            registerMultiFrame({name, "full-ramp", fullRamp, inputs, 1, hd, traffic});
        }
        registerCopy({name, "defaults", {}, hd});
    }
    return true;
}();

}  // namespace
