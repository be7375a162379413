// SPDX-License-Identifier: MIT
#include "effects/blendmode/blend_mode.h"

namespace vek {

// Declares the exclusive-or key as constant data, with the pixel work left to kXorKeyEffect. The
// descriptor at the end ties the parameter table, the effect and the presentation together, and
// the presentation adds colour rows for use with a single input. At exactly 0.5 the two toggles
// are still off, while the pairing has already moved to the target colour.
static constexpr ParamSpec kParams[] = {
    number("Blend", 1.0f, "The strength of the effect: 0 leaves image 1 as it is, 1 applies the key unscaled"),
    toggle("Inverse", 1.0f, Threshold::Above, "Above 0.5: the colour taken on is image 2's inverted"),
    titled(toggle("Switch 1 2", 0.0f, Threshold::Above,
           "Above 0.5: the first and second inputs change places as image 1 and image 2"),
           "Switch Inputs"),
    titled(choice("XOR 3<>1 3<>2", 0.0f, kBlendModePairingChoices, Threshold::From,
           "The key pairing: below 0.5 the bitwise exclusive or of image 3 with image 1, from 0.5 up with the target "
           "colour"),
           "Key Against"),
};
// Adding or dropping a row here alone stops the build; a change of order does not.
static_assert(std::size(kParams) == kBlendModeParamCount);

// All three default to 0, so the target is black; with Inverse at its default the colour taken on
// is 255 - 0 = 255, white.
static constexpr ParamSpec kFilterRows[] = {
    withGroupHelp(colourChannel("Target Red", 0.0f, "Target Colour", Channel::Red, "Red of the target colour"),
                  "The colour the frame is keyed against: image 2, and with Inverse its inverse is taken on"),
    colourChannel("Target Green", 0.0f, "Target Colour", Channel::Green, "Green of the target colour"),
    colourChannel("Target Blue", 0.0f, "Target Colour", Channel::Blue, "Blue of the target colour"),
};

// The row pointer and the row count are separate entries and have to come from the same array.
static constexpr Presentation kShow = {
    "XOR Key",
    "Moves each channel toward the inverse of the target colour by the bitwise exclusive or of the two.",
    "Moves input 1 toward the inverse of input 2 by the bitwise exclusive or of the two.",
    "xor exclusive or blend key",
    OneInput::ColourAsInput2, kFilterRows, std::size(kFilterRows), 0,
};

const PluginDesc kPlugin = {
    "qd0y", "VekKeyXOR1", 845, "2-Input 'XOR' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyXOR1"),
    kParams, std::size(kParams), &kXorKeyEffect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
