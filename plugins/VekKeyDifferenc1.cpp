// SPDX-License-Identifier: MIT
#include "effects/blendmode/blend_mode.h"

namespace vek {

// Declares a difference key as data: four rows for both uses, three colour rows for use on a
// single frame, and a descriptor that joins them to kDifferenceKeyEffect. The toggles use
// Threshold::Above, so exactly 0.5 is still off, while the pairing uses Threshold::From and
// changes at 0.5 itself.
static constexpr ParamSpec kParams[] = {
    number("Blend", 1.0f, "The strength of the effect: 0 leaves image 1 as it is, 1 applies the key unscaled"),
    toggle("Inverse", 1.0f, Threshold::Above, "Above 0.5: the colour taken on is image 2's inverted"),
    toggle("Switch Inputs", 0.0f, Threshold::Above,
           "Above 0.5: the first and second inputs change places as image 1 and image 2"),
    titled(choice("Stamp 3<>1 3<>2", 0.0f, kBlendModePairingChoices, Threshold::From,
           "The key pairing: below 0.5 the difference of image 3 and image 1, from 0.5 up of image 3 and the target "
           "colour"),
           "Key Against"),
};
// Covers the four shared rows only; the colour rows below are not part of this count.
static_assert(std::size(kParams) == kBlendModeParamCount);

// The group help is attached to the first row alone, and the shared name "Target Colour" joins the
// three rows into one group.
static constexpr ParamSpec kFilterRows[] = {
    withGroupHelp(colourChannel("Target Red", 0.5f, "Target Colour", Channel::Red, "Red of the target colour"),
                  "The colour the frame is keyed against: image 2, and with Inverse its inverse is taken on"),
    colourChannel("Target Green", 0.5f, "Target Colour", Channel::Green, "Green of the target colour"),
    colourChannel("Target Blue", 0.5f, "Target Colour", Channel::Blue, "Blue of the target colour"),
};

// The colour stands in for input 2, so it is both what the frame is measured against and what is
// inverted. Against 128, a channel of 200 differs by 72 and moves further than one of 140, which
// differs by 12.
static constexpr Presentation kShow = {
    "Difference Key",
    "Moves each channel toward the inverse of the target colour by its difference from that colour; against grey "
    "this lowers the contrast.",
    "Moves input 1 toward the inverse of input 2 by the difference of the two.",
    "difference blend key",
    OneInput::ColourAsInput2, kFilterRows, std::size(kFilterRows), 0,
};

const PluginDesc kPlugin = {
    "qd10", "VekKeyDifferenc1", 848, "2-Input 'Difference' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyDifferenc1"),
    kParams, std::size(kParams), &kDifferenceKeyEffect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
