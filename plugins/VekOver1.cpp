// SPDX-License-Identifier: MIT
#include "effects/composite/over.h"

namespace vek {

// Declares the compositor as constant data: the rows, the texts and the descriptor that joins them
// to kOverEffect, which does the compositing. The three Back rows count only when there is one
// input; with two, input 2 is the background. Wrap Width starts at 0, so there is no edge band at
// first, although Wrap Amount is already at half.
static constexpr ParamUnit kPixels{32.0f, "pixels"};
static constexpr ParamUnit kLevels{255.0f, "levels"};

// Alpha Mode's default of 1.0 picks the last of the four choices, the two alphas over each other.
// A Wrap Width of 0.25 is 8 pixels.
static constexpr ParamSpec kParams[] = {
    choice("Alpha Mode", 1.0f, kOverAlphaChoices, Threshold::From,
           "The result's alpha: the background's, the foreground's, their product, or the two over each other"),
    number("Wrap Width", 0.0f, kPixels,
           "Light wrap: the width in pixels of the foreground's edge band that the background bleeds into (0..1 spans "
           "0..32)"),
    number("Wrap Amount", 0.5f, kLevels, "Light wrap: how strongly the background bleeds in at the very edge"),
    colourChannel("Back Red", 0.0f, "Background", Channel::Red, "The background's red when there is one input"),
    colourChannel("Back Green", 0.0f, "Background", Channel::Green, "The background's green when there is one input"),
    colourChannel("Back Blue", 0.0f, "Background", Channel::Blue, "The background's blue when there is one input"),
};
static_assert(std::size(kParams) == kOverParamCount);

static constexpr Presentation kShow = {
    "Composite Over",
    "Puts the frame with its alpha over the background colour, with an optional light wrap.",
    "Puts input 1 with its alpha over input 2, with a choice of the result's alpha and an optional light wrap.",
    "composite over alpha merge light wrap background key",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd44", "VekOver1", 1, "Composite: Image 1 Over Image 2", VEK_ABOUT_TEXT("VekOver1"),
    kParams, std::size(kParams), &kOverEffect, ParamTypes::Typed, &kShow,
};

}  // namespace vek
