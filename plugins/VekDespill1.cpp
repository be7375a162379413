// SPDX-License-Identifier: MIT
#include "effects/despill/despill.h"

namespace vek {

// Declares a spill suppression plug-in as data: the parameter rows, the texts shown for it, and a
// descriptor that ties both to kDespillEffect, which does the pixel work. By the rows' texts, a
// green-screen pixel of red 100, green 200, blue 40 has its green limited to 70 by the average,
// 100 by the maximum or 40 by the minimum. With the average and Amount 0.5, half of the excess of
// 130 goes and green ends at 135. The three colour rows matter only while Screen Auto is below
// 0.5, and it starts at 1.
static constexpr ParamSpec kParams[] = {
    toggle("Screen Auto", 1.0f, Threshold::From,
           "From 0.5 on the screen colour is found from the frame, its most frequent blue, green and red; below 0.5 "
           "it is the Screen colour set below"),
    colourChannel("Screen Red", 0.0f, "Screen Colour", Channel::Red,
                  "Red of the screen colour (0..1 spans 0..255); its largest channel is the one spill is taken from"),
    colourChannel("Screen Green", 1.0f, "Screen Colour", Channel::Green, "Green of the screen colour (0..1 spans 0..255)"),
    colourChannel("Screen Blue", 0.0f, "Screen Colour", Channel::Blue, "Blue of the screen colour (0..1 spans 0..255)"),
    choice("Limit", 0.0f, kDespillLimitChoices, Threshold::From,
           "What the screen channel is held to: below 1/3 the average of the other two channels, from 1/3 their "
           "maximum, from 2/3 their minimum"),
    number("Amount", 1.0f, {255.0f, "levels"},
           "How much of the spill above the limit is taken away: 0 none, 1 all of it"),
    number("Luma Restore", 0.0f,
           "How much of the brightness the screen channel lost is given back to all three channels: 0 none, 1 all"),
    choice("Scope", 0.0f, kDespillScopeChoices, Threshold::From,
           "Below 0.5 every pixel is despilled; from 0.5 on only pixels whose alpha is below 255 (edges and keyed-out "
           "areas)"),
};
// Ties the table to the effect's own parameter count, so a row added or dropped on one side alone
// stops the build. Two swapped rows keep the count and still pass.
static_assert(std::size(kParams) == kDespillParamCount && kDespillParamCount <= kMaxParams);

// The null pointer and the 0 after it stand for no extra filter rows; set both together if rows
// are added.
static constexpr Presentation kShow = {
    "Despill",
    "Pulls the screen's colour out of a keyed frame: its dominant channel down toward the other two.",
    "Pulls the screen's colour out of input 1 as the filter does; input 2 is not used.",
    "despill spill suppression green screen blue screen key edge colour color",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd40", "VekDespill1", 1, "Spill Suppression on a Keyed Frame", VEK_ABOUT_TEXT("VekDespill1"),
    kParams, std::size(kParams), &kDespillEffect, ParamTypes::Typed, &kShow,
};

}  // namespace vek
