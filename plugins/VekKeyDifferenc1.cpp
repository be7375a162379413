#include "effects/blendmode/blend_mode.h"

namespace vek {

static const ParamConsts kParams[] = {
    {1.0f, "Blend"}, {1.0f, "Inverse"}, {0.0f, "Switch Inputs"}, {0.0f, "Stamp 3<>1 3<>2"},
};

const PluginDesc kPlugin = {
    "qd10", "VekKeyDifferenc1", 848, "2-Input 'Difference' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyDifferenc1"),
    kParams, sizeof kParams / sizeof kParams[0], &kDifferenceKeyEffect,
};

}  // namespace vek
