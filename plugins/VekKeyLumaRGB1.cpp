#include "effects/luma/luma_rgb_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.0f, "Smooth Min"}, {0.2f, "Smooth Max"},    {0.5f, "Red Val"}, {0.5f, "Green Val"},
    {0.5f, "Blue Val"},   {0.0f, "Switch Inputs"}, {0.0f, "Inverse"},
};

static const char* const kHelp[] = {
    "One end of the soft edge, a distance from each channel's level (0..1 spans 0..255): nearer than the nearer "
    "end, that channel of image 1 takes on image 2's",
    "The other end of the soft edge: farther from the level than the farther end, the channel stays as it is",
    "The red key level: where the key image's red lies near it, image 1's red takes on image 2's",
    "The green key level: where the key image's green lies near it, image 1's green takes on image 2's",
    "The blue key level: where the key image's blue lies near it, image 1's blue takes on image 2's",
    "Above 0.5: image 1 and image 2 change places; the key image stays",
    "Above 0.5: the colour taken on is image 2's inverted",
};

const PluginDesc kPlugin = {
    "qd0u", "VekKeyLumaRGB1", 846, "2-Input 'Luma RGB' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyLumaRGB1"),
    kParams, sizeof kParams / sizeof kParams[0], &kLumaRgbKeyEffect, kHelp,
};

}  // namespace vek
