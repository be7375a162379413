#include "effects/chroma/chroma_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {kChroma3RampDefaults.start, "Ramp Start"},
    {kChroma3RampDefaults.stop, "Ramp Stop"},
    {kChroma3RampDefaults.sine, "Ramp Sine"},
    {0.0f, "Switch Inputs"},
};

static const char* const kHelp[] = {
    "One end of the key ramp, as a fraction of the key index 0..511 (511 at the key colour, the most frequent blue, "
    "green and red of the background, and one less per half unit of colour distance): below the nearer end the "
    "keyed input keeps its opacity",
    "The other end of the key ramp: from the farther end on the keyed input is keyed out and the background shows",
    "Below 0.5 the opacity falls linearly over the ramp; from 0.5 on it follows a raised cosine, flat at both ends",
    "Below 0.5 the first input is keyed over the second, which gives the key colour; from 0.5 on the other way round",
};

const PluginDesc kPlugin = {
    "qd38", "VekKeyChroma3", 858, "2-Input 'Chroma Key' Filter - version 3", VEK_ABOUT_TEXT("VekKeyChroma3"),
    kParams, sizeof kParams / sizeof kParams[0], &kChromaKey3Effect, kHelp,
};

}  // namespace vek
