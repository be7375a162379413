#include "effects/chroma/chroma_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {kChroma1RampDefaults.start, "Ramp Start"}, {kChroma1RampDefaults.stop, "Ramp Stop"},
    {kChroma1RampDefaults.sine, "Ramp Sine"},   {0.4f, "Color Mode"},
    {1.0f, "Switch Inputs"},
};

static const char* const kHelp[] = {
    "One end of the key ramp, as a fraction of the key index 0..511 (twice the key channel minus the two others): "
    "below the nearer end the keyed input keeps its opacity",
    "The other end of the key ramp: from the farther end on the keyed input is keyed out and the background shows",
    "Below 0.5 the opacity falls linearly over the ramp; from 0.5 on it follows a raised cosine, flat at both ends",
    "The key channel: up to 0.33 blue, up to 0.66 green, above that red; only pixels in which that channel is "
    "stronger than both others are keyed",
    "Below 0.5 the first input is keyed over the second; from 0.5 on the second is keyed over the first",
};

// This plug-in has always shipped without a description; hosts get an empty
// text in its place. Its About text starts with the version, without the name.
const PluginDesc kPlugin = {
    "qd36", "VekKeyChroma1", 843, "", "- Version 2.8 - " VEK_MAKER_NOTICE,
    kParams, sizeof kParams / sizeof kParams[0], &kChromaKey1Effect, kHelp,
};

}  // namespace vek
