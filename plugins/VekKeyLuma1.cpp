#include "effects/luma/luma_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.0f, "Smooth Min"}, {0.2f, "Smooth Max"}, {0.5f, "Brightness"}, {0.0f, "Switch Inputs"}, {0.0f, "Inverse"},
};

static const char* const kHelp[] = {
    "One end of the soft edge, a distance from the level (0..1 spans the brightness range): nearer than the "
    "nearer end, image 1 takes on the full colour",
    "The other end of the soft edge: farther from the level than the farther end, image 1 stays as it is",
    "The key level: where the key image's brightness (blue + green + red) / 4 lies near it, image 1 takes on "
    "image 2's colour",
    "Above 0.5: image 1 and image 2 change places; the key image stays",
    "Above 0.5: the colour taken on is image 2's inverted",
};

const PluginDesc kPlugin = {
    "qd0t", "VekKeyLuma1", 849, "2-Input 'Luma' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyLuma1"),
    kParams, sizeof kParams / sizeof kParams[0], &kLumaKeyEffect, kHelp,
};

}  // namespace vek
