#include "effects/luma/luma_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.0f, "Smooth Min"}, {0.2f, "Smooth Max"}, {0.5f, "Brightness"}, {0.0f, "Switch Inputs"}, {0.0f, "Inverse"},
};

const PluginDesc kPlugin = {
    "qd0t", "VekKeyLuma1", 849, "2-Input 'Luma' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyLuma1"),
    kParams, sizeof kParams / sizeof kParams[0], &kLumaKeyEffect,
};

}  // namespace vek
