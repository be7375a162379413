#include "effects/bumpmap/bumpmap_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.0f, "Dist Min"}, {1.0f, "Dist Max"}, {0.0f, "Switch Inputs"},
};

static const char* const kHelp[] = {
    "Gradient distances up to this (0..16) give no edge weight: flat areas keep image 1 as it is",
    "Width (0..16) of the ramp above Dist Min over which the edge weight climbs to full; larger distances weigh "
    "their own value",
    "Above 0.5: the first and second inputs change places: the second input's relief is measured and keyed",
};

const PluginDesc kPlugin = {
    "qd03", "VekKeyBumpMap1", 852, "2-Input 'BumpMap' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyBumpMap1"),
    kParams, sizeof kParams / sizeof kParams[0], &kBumpMapEffect, kHelp,
};

}  // namespace vek
