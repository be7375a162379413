#include "effects/bumpmap/bumpmap_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.0f, "Dist Min"}, {1.0f, "Dist Max"}, {0.0f, "Switch Inputs"},
};

const PluginDesc kPlugin = {
    "qd03", "VekKeyBumpMap1", 852, "2-Input 'BumpMap' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyBumpMap1"),
    kParams, sizeof kParams / sizeof kParams[0], &kBumpMapEffect,
};

}  // namespace vek
