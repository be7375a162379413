// SPDX-License-Identifier: MIT
#include "effects/matteview/matte_view.h"

namespace vek {

// Declares the matte viewer as constant data, with the drawing left to kMatteViewEffect; the
// descriptor at the end joins the parameter rows and the texts to it. The default Checker Size of
// 0.125 gives squares of 8 pixels, and 0.01 would give 0.64, which counts as one. The default Mode
// of 0.4 lies in the third sixth (0.4 * 6 = 2.4), so the plug-in starts on the grey matte.
static constexpr ParamSpec kParams[] = {
    number("Checker Size", 0.125f, {kCheckerFull, "pixels"},
           "The squares of the checkerboard view, 1..64 pixels (0..1 spans 0..64; below one pixel counts as one)"),
    choice("Mode", 0.4f, kMatteViewModeChoices, Threshold::From,
           "The view, in sixths: unchanged, premultiplied, the matte as grey, the diagnostic, over a checkerboard, "
           "over the Back colour"),
    toggle("Diag Colours", 0.0f, Threshold::From,
           "The diagnostic view's three levels: below 0.5 black, mid grey and white for transparent, partial and "
           "opaque; from 0.5 on black, red and white"),
    colourChannel("Back Red", 0.0f, "Back Colour", Channel::Red,
                  "Red of the colour the frame is laid over in the colour view (0..1 spans 0..255)"),
    colourChannel("Back Green", 0.0f, "Back Colour", Channel::Green, "Green of the background colour (0..1 spans 0..255)"),
    colourChannel("Back Blue", 0.0f, "Back Colour", Channel::Blue, "Blue of the background colour (0..1 spans 0..255)"),
};
// Besides matching the effect's own count, the table must fit the general limit on parameters.
static_assert(std::size(kParams) == kMatteViewParamCount && kMatteViewParamCount <= kMaxParams);

static constexpr Presentation kShow = {
    "Matte View",
    "Shows a keyed frame premultiplied, its matte as grey, a three-level diagnostic of its alpha, or over a "
    "checkerboard or a colour.",
    "Shows input 1 as the filter does; input 2 is not used.",
    "matte alpha view premultiplied key signal diagnostic checkerboard background",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd42", "VekMatteView1", 1, "Matte Views: Premultiplied, Matte, Diagnostic, Over", VEK_ABOUT_TEXT("VekMatteView1"),
    kParams, std::size(kParams), &kMatteViewEffect, ParamTypes::Typed, &kShow,
};

}  // namespace vek
