#include "effects/blendmode/blend_mode.h"

namespace vek {

static const ParamConsts kParams[] = {
    {1.0f, "Blend"}, {1.0f, "Inverse"}, {0.0f, "Switch Inputs"}, {0.0f, "XOR 3<>1 3<>2"},
};

const PluginDesc kPlugin = {
    "qd14", "VekKeyInvColBur1", 846, "2-Input 'Inverse Color Burn' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyInvColBur1"),
    kParams, sizeof kParams / sizeof kParams[0], &kInverseColourBurnKeyEffect,
};

}  // namespace vek
