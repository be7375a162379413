#include "effects/blendmode/blend_mode.h"

namespace vek {

static constexpr ParamSpec kParams[] = {
    number("Blend", 1.0f, "The strength of the effect: 0 leaves image 1 as it is, 1 applies the key unscaled"),
    toggle("Inverse", 1.0f, Threshold::Above, "Above 0.5: the colour taken on is image 2's inverted"),
    toggle("Switch Inputs", 0.0f, Threshold::Above,
           "Above 0.5: the first and second inputs change places as image 1 and image 2"),
    choice("Stamp 3<>1 3<>2", 0.0f, kBlendModePairingChoices, Threshold::From,
           "The key pairing: below 0.5 the difference of image 3 and image 1, from 0.5 up of image 3 and the target "
           "colour"),
};
static_assert(std::size(kParams) == kBlendModeParamCount);

const PluginDesc kPlugin = {
    "qd10", "VekKeyDifferenc1", 848, "2-Input 'Difference' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyDifferenc1"),
    kParams, std::size(kParams), &kDifferenceKeyEffect,
};

}  // namespace vek
