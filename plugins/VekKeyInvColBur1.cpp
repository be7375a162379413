#include "effects/blendmode/blend_mode.h"

namespace vek {

static const ParamConsts kParams[] = {
    {1.0f, "Blend"}, {1.0f, "Inverse"}, {0.0f, "Switch Inputs"}, {0.0f, "XOR 3<>1 3<>2"},
};

static const char* const kHelp[] = {
    "The strength of the effect: 0 leaves image 1 as it is, 1 applies the key unscaled",
    "Above 0.5: the colour taken on is image 2's inverted",
    "Above 0.5: the first and second inputs change places as image 1 and image 2",
    "The key pairing: below 0.5 the inverse colour burn of image 1 by image 3, from 0.5 up of the target colour by image 3",
};

const PluginDesc kPlugin = {
    "qd14", "VekKeyInvColBur1", 846, "2-Input 'Inverse Color Burn' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyInvColBur1"),
    kParams, sizeof kParams / sizeof kParams[0], &kInverseColourBurnKeyEffect, kHelp,
};

}  // namespace vek
