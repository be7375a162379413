// SPDX-License-Identifier: MIT
#include "effects/blendmode/blend_mode.h"

namespace vek {

// Declares a key that weighs its mix by an inverse colour burn, with four rows, texts and a
// descriptor for kInverseColourBurnKeyEffect. Blend scales the key, so at 0 the other rows that
// shape the key or its colour have no visible effect. Inverse starts at 1, so the colour taken on
// is inverted unless the user turns it off.
static constexpr ParamSpec kParams[] = {
    number("Blend", 1.0f, "The strength of the effect: 0 leaves image 1 as it is, 1 applies the key unscaled"),
    toggle("Inverse", 1.0f, Threshold::Above, "Above 0.5: the colour taken on is image 2's inverted"),
    toggle("Switch Inputs", 0.0f, Threshold::Above,
           "Above 0.5: the first and second inputs change places as image 1 and image 2"),
    titled(choice("XOR 3<>1 3<>2", 0.0f, kBlendModePairingChoices, Threshold::From,
           "The key pairing: below 0.5 the inverse colour burn of image 1 by image 3, from 0.5 up of the target colour "
           "by image 3"),
           "Key Against"),
};
// This count is shared with the other blend mode keys, so a row added for one of them has to be
// added to the others too.
static_assert(std::size(kParams) == kBlendModeParamCount);

// There are no extra rows for a single frame: the frame is burned by itself, and the texts have no
// target colour to mention.
static constexpr Presentation kShow = {
    "Inverse Colour Burn Key",
    "Moves the brighter channels toward their inverse by an inverse colour burn of the frame by itself.",
    "Moves input 1 toward the inverse of input 2 by an inverse colour burn of input 1 by input 2.",
    "inverse colour color burn blend key",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd14", "VekKeyInvColBur1", 846, "2-Input 'Inverse Color Burn' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyInvColBur1"),
    kParams, std::size(kParams), &kInverseColourBurnKeyEffect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
