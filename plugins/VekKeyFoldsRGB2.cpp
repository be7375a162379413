#include "effects/folds/folds_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.1f, "Nr Red Folds"},  {0.1f, "Nr Green Folds"}, {0.1f, "Nr Blue Folds"},
    {0.0f, "Switch Inputs"}, {1.0f, "Multiply Blend"}, {0.0f, "Multiply IN 1"},
};

static const char* const kHelp[] = {
    "How many times the red key runs through the sine wave as the key image's red goes from 0 to 255 (0..128 folds)",
    "How many times the green key runs through the sine wave as the key image's green goes from 0 to 255",
    "How many times the blue key runs through the sine wave as the key image's blue goes from 0 to 255",
    "Above 0.5: the first and second inputs change places as image 1 and image 2",
    "Scales each key channel before the fold lookup: 1 as it is, 0.5 no fold (an even half mix), below 0.5 reversed",
    "Scales image 1 before the mix: 1 as it is, 0.5 black, 0 inverted",
};

const PluginDesc kPlugin = {
    "qd0w", "VekKeyFoldsRGB2", 854, "2-Input 'RGB Folds' Key/Matte Filter - version 2", VEK_ABOUT_TEXT("VekKeyFoldsRGB2"),
    kParams, sizeof kParams / sizeof kParams[0], &kFoldsRgb2Effect, kHelp,
};

}  // namespace vek
