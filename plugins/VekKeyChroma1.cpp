#include "effects/chroma/chroma_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {kChroma1RampDefaults.start, "Ramp Start"}, {kChroma1RampDefaults.stop, "Ramp Stop"},
    {kChroma1RampDefaults.sine, "Ramp Sine"},   {0.4f, "Color Mode"},
    {1.0f, "Switch Inputs"},
};

// This plug-in has always shipped without a description; hosts get an empty
// text in its place. Its About text starts with the version, without the name.
const PluginDesc kPlugin = {
    "qd36", "VekKeyChroma1", 843, "", "- Version 2.8 - " VEK_MAKER_NOTICE,
    kParams, sizeof kParams / sizeof kParams[0], &kChromaKey1Effect,
};

}  // namespace vek
