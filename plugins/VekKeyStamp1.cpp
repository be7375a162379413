#include "effects/blendmode/blend_mode.h"

namespace vek {

static const ParamConsts kParams[] = {
    {1.0f, "Blend"}, {1.0f, "Inverse"}, {0.0f, "Switch Inputs"}, {0.0f, "Stamp 3<>1 3<>2"},
};

const PluginDesc kPlugin = {
    "qd0z", "VekKeyStamp1", 849, "2-Input 'Stamp' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyStamp1"),
    kParams, sizeof kParams / sizeof kParams[0], &kStampKeyEffect,
};

}  // namespace vek
