#include "effects/chroma/chroma_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {kChroma3RampDefaults.start, "Ramp Start"},
    {kChroma3RampDefaults.stop, "Ramp Stop"},
    {kChroma3RampDefaults.sine, "Ramp Sine"},
    {0.0f, "Switch Inputs"},
};

const PluginDesc kPlugin = {
    "qd38", "VekKeyChroma3", 858, "2-Input 'Chroma Key' Filter - version 3", VEK_ABOUT_TEXT("VekKeyChroma3"),
    kParams, sizeof kParams / sizeof kParams[0], &kChromaKey3Effect,
};

}  // namespace vek
