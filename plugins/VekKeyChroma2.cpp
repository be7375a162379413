#include "effects/chroma/chroma_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.0f, "Key Red"},
    {0.0f, "Key Green"},
    {1.0f, "Key Blue"},
    {kChroma2RampDefaults.start, "Ramp Start"},
    {kChroma2RampDefaults.stop, "Ramp Stop"},
    {kChroma2RampDefaults.sine, "Ramp Sine"},
    {0.0f, "Switch Inputs"},
};

const PluginDesc kPlugin = {
    "qd37", "VekKeyChroma2", 874, "2-Input 'Chroma Key' Filter - version 2", VEK_ABOUT_TEXT("VekKeyChroma2"),
    kParams, sizeof kParams / sizeof kParams[0], &kChromaKey2Effect,
};

}  // namespace vek
