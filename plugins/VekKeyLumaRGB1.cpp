#include "effects/luma/luma_rgb_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.0f, "Smooth Min"}, {0.2f, "Smooth Max"},    {0.5f, "Red Val"}, {0.5f, "Green Val"},
    {0.5f, "Blue Val"},   {0.0f, "Switch Inputs"}, {0.0f, "Inverse"},
};

const PluginDesc kPlugin = {
    "qd0u", "VekKeyLumaRGB1", 846, "2-Input 'Luma RGB' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyLumaRGB1"),
    kParams, sizeof kParams / sizeof kParams[0], &kLumaRgbKeyEffect,
};

}  // namespace vek
