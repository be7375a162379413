#include "effects/folds/folds_key.h"

namespace vek {

static const ParamConsts kParams[] = {
    {0.4f, "Nr Folds"}, {0.0f, "Switch Inputs"}, {1.0f, "Multiply Blend"}, {0.0f, "Multiply IN 1"},
};

const PluginDesc kPlugin = {
    "qd0v", "VekKeyFoldsRGB1", 854, "2-Input 'RGB Folds' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyFoldsRGB1"),
    kParams, sizeof kParams / sizeof kParams[0], &kFoldsRgb1Effect,
};

}  // namespace vek
