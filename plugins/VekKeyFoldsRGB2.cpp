#include "effects/folds/folds_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.1f, "Nr Red Folds"},  {0.1f, "Nr Green Folds"}, {0.1f, "Nr Blue Folds"},
    {0.0f, "Switch Inputs"}, {1.0f, "Multiply Blend"}, {0.0f, "Multiply IN 1"},
};

const PluginDesc kPlugin = {
    "qd0w", "VekKeyFoldsRGB2", 854, "2-Input 'RGB Folds' Key/Matte Filter - version 2", VEK_ABOUT_TEXT("VekKeyFoldsRGB2"),
    kParams, sizeof kParams / sizeof kParams[0], &kFoldsRgb2Effect,
};

}  // namespace vek
