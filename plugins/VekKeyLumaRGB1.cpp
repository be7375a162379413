// SPDX-License-Identifier: MIT
#include "effects/luma/luma_rgb_key.h"

namespace vek {

// Declares a key that tests red, green and blue each against a level of its own and replaces just
// the channels that lie near it; kLumaRgbKeyEffect does the work. Soft edge and levels share the
// 0..255 scale of this unit, so they can be compared directly.
static constexpr ParamUnit kLevels{255.0f, "levels"};

// By default each level is 127.5 and the soft edge runs from 0 to 51. A channel at 128 is replaced
// almost fully, one at 170 lies 42.5 away and is replaced in part, and one at 200 lies 72.5 away
// and stays. A pixel can thus change in one channel and keep the other two, which shifts its hue.
static constexpr ParamSpec kParams[] = {
    number("Smooth Min", 0.0f, kLevels,
           "One end of the soft edge, a distance from each channel's level (0..1 spans 0..255): nearer than the nearer "
           "end, that channel of image 1 takes on image 2's"),
    number("Smooth Max", 0.2f, kLevels,
           "The other end of the soft edge: farther from the level than the farther end, the channel stays as it is"),
    withGroupHelp(colourChannel("Red Val", 0.5f, "Key Levels", Channel::Red,
                                "The red key level: where the key image's red lies near it, image 1's red takes on "
                                "image 2's"),
                  "The level of each channel: where the key image's channel lies near it, image 1's channel takes "
                  "on image 2's"),
    colourChannel("Green Val", 0.5f, "Key Levels", Channel::Green,
                  "The green key level: where the key image's green lies near it, image 1's green takes on image 2's"),
    colourChannel("Blue Val", 0.5f, "Key Levels", Channel::Blue,
                  "The blue key level: where the key image's blue lies near it, image 1's blue takes on image 2's"),
    toggle("Switch Inputs", 0.0f, Threshold::Above, "Above 0.5: image 1 and image 2 change places; the key image stays"),
    toggle("Inverse", 0.0f, Threshold::Above, "Above 0.5: the colour taken on is image 2's inverted"),
};
// Counts the rows used with two inputs; the target colour rows are counted separately by std::size
// where they are used.
static_assert(std::size(kParams) == kLumaRgbParamCount);

// Black by default, so a channel near its level drops toward 0 until another colour is set.
static constexpr ParamSpec kFilterRows[] = {
    withGroupHelp(colourChannel("Target Red", 0.0f, "Target Colour", Channel::Red, "Red of the target colour"),
                  "The colour each channel near its level takes on"),
    colourChannel("Target Green", 0.0f, "Target Colour", Channel::Green, "Green of the target colour"),
    colourChannel("Target Blue", 0.0f, "Target Colour", Channel::Blue, "Blue of the target colour"),
};

// The colour takes the place of image 2 only; the levels are still compared with the frame's own
// channels.
static constexpr Presentation kShow = {
    "Luma Key RGB",
    "Gives each colour channel that lies near its level that channel of the target colour, with a soft edge.",
    "Gives each colour channel of input 1 that of input 2 where input 2's channel lies near its level, with a soft "
    "edge.",
    "luma key rgb channel levels",
    OneInput::ColourAsImage2, kFilterRows, std::size(kFilterRows), 0,
};

const PluginDesc kPlugin = {
    "qd0u", "VekKeyLumaRGB1", 846, "2-Input 'Luma RGB' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyLumaRGB1"),
    kParams, std::size(kParams), &kLumaRgbKeyEffect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
