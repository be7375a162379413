#include "effects/blendmode/blend_mode.h"

namespace vek {

static const ParamConsts kParams[] = {
    {1.0f, "Blend"}, {1.0f, "Inverse"}, {0.0f, "Switch Inputs"}, {0.0f, "Stamp 3<>1 3<>2"},
};

static const char* const kHelp[] = {
    "The strength of the effect: 0 leaves image 1 as it is, 1 applies the key unscaled",
    "Above 0.5: the colour taken on is image 2's inverted",
    "Above 0.5: the first and second inputs change places as image 1 and image 2",
    "The key pairing: below 0.5 the difference of image 3 and image 1, from 0.5 up of image 3 and the target colour",
};

const PluginDesc kPlugin = {
    "qd10", "VekKeyDifferenc1", 848, "2-Input 'Difference' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyDifferenc1"),
    kParams, sizeof kParams / sizeof kParams[0], &kDifferenceKeyEffect, kHelp,
};

}  // namespace vek
