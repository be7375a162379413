#include "effects/blendmode/blend_mode.h"

namespace vek {

static const ParamConsts kParams[] = {
    {1.0f, "Blend"}, {1.0f, "Inverse"}, {0.0f, "Switch 1 2"}, {0.0f, "XOR 3<>1 3<>2"},
};

const PluginDesc kPlugin = {
    "qd0y", "VekKeyXOR1", 845, "2-Input 'XOR' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyXOR1"),
    kParams, sizeof kParams / sizeof kParams[0], &kXorKeyEffect,
};

}  // namespace vek
