// SPDX-License-Identifier: MIT
#include "effects/blendmode/blend_mode.h"

namespace vek {

// Declares a key weighted by the stamp blend, with rows, texts and a descriptor for
// kStampKeyEffect. With a single frame, partner and image 3 are the same picture, so the stamp
// becomes 3 x channel - 256: a channel of 100 gives 44, while 85 gives -1 and stays as it is.
static constexpr ParamSpec kParams[] = {
    number("Blend", 1.0f, "The strength of the effect: 0 leaves image 1 as it is, 1 applies the key unscaled"),
    toggle("Inverse", 1.0f, Threshold::Above, "Above 0.5: the colour taken on is image 2's inverted"),
    toggle("Switch Inputs", 0.0f, Threshold::Above,
           "Above 0.5: the first and second inputs change places as image 1 and image 2"),
    titled(choice("Stamp 3<>1 3<>2", 0.0f, kBlendModePairingChoices, Threshold::From,
           "The key pairing: below 0.5 the stamp (partner + 2 x image 3 - 256) of image 3 with image 1, from 0.5 up "
           "with the target colour"),
           "Key Against"),
};
// The constant is shared by the keys built on the blend mode header, so their tables must keep the
// same length.
static_assert(std::size(kParams) == kBlendModeParamCount);

// The "third" in the first text is 256 / 3, about 85.3, where the stamp crosses zero.
static constexpr Presentation kShow = {
    "Stamp Key",
    "Moves each channel above a third toward its inverse, by three times the channel less 256.",
    "Moves input 1 toward the inverse of input 2 by the stamp blend of the two, input 1 + 2 x input 2 - 256.",
    "stamp blend key",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd0z", "VekKeyStamp1", 849, "2-Input 'Stamp' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyStamp1"),
    kParams, std::size(kParams), &kStampKeyEffect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
