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

static const char* const kHelp[] = {
    "Red of the key colour (0..1 spans 0..255): pixels of the keyed input near the key colour are keyed out",
    "Green of the key colour (0..1 spans 0..255)",
    "Blue of the key colour (0..1 spans 0..255)",
    "One end of the key ramp, as a fraction of the key index 0..511 (511 at the key colour, one less per half unit "
    "of colour distance): below the nearer end the keyed input keeps its opacity",
    "The other end of the key ramp: from the farther end on the keyed input is keyed out and the background shows",
    "Below 0.5 the opacity falls linearly over the ramp; from 0.5 on it follows a raised cosine, flat at both ends",
    "Below 0.5 the first input is keyed over the second; from 0.5 on the second is keyed over the first",
};

const PluginDesc kPlugin = {
    "qd37", "VekKeyChroma2", 874, "2-Input 'Chroma Key' Filter - version 2", VEK_ABOUT_TEXT("VekKeyChroma2"),
    kParams, sizeof kParams / sizeof kParams[0], &kChromaKey2Effect, kHelp,
};

}  // namespace vek
