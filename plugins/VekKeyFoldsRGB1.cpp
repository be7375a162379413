#include "effects/folds/folds_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.4f, "Nr Folds"}, {0.0f, "Switch Inputs"}, {1.0f, "Multiply Blend"}, {0.0f, "Multiply IN 1"},
};

static const char* const kHelp[] = {
    "How many times the key runs through the sine wave as the key image goes from black to white (0..128 folds)",
    "Above 0.5: the first and second inputs change places as image 1 and image 2",
    "Scales the key brightness before the fold lookup: 1 as it is, 0.5 no fold (an even half mix), below 0.5 reversed",
    "Scales image 1 before the mix: 1 as it is, 0.5 black, 0 inverted",
};

const PluginDesc kPlugin = {
    "qd0v", "VekKeyFoldsRGB1", 854, "2-Input 'RGB Folds' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyFoldsRGB1"),
    kParams, sizeof kParams / sizeof kParams[0], &kFoldsRgb1Effect, kHelp,
};

}  // namespace vek
