// SPDX-License-Identifier: MIT
#include "effects/matte/matte_finish.h"

namespace vek {

// Declares the alpha finisher as constant data: units, parameter rows, texts and a descriptor that
// hands them over with kMatteFinishEffect, which does the pixel work. At the defaults each step is
// neutral, so the matte passes unchanged until a parameter is moved.
static constexpr ParamUnit kLevels{255.0f, "levels"};
// A Feather of 0.25 stands for 8 pixels. Choke goes without this unit because its range is signed:
// 0.75 means shrinking by 8 pixels, 0.25 growing by 8.
static constexpr ParamUnit kPixels{32.0f, "pixels"};

static constexpr ParamSpec kParams[] = {
    number("Clip Black", 0.0f, kLevels, "Alpha at or below this level becomes 0; the levels between stretch to 0..255"),
    number("Clip White", 1.0f, kLevels, "Alpha at or above this level becomes 255"),
    number("Gamma", 0.5f,
           "The gamma of the stretched alpha: 0.5 leaves it linear, above lifts the partial alpha, below lowers it "
           "(gamma 0.25 to 4)"),
    number("Choke", 0.5f,
           "Above 0.5 shrinks the matte, below grows it, by up to 16 pixels (0..1 spans -16..16; 0.5 leaves it)"),
    toggle("Soft Choke", 0.0f, Threshold::From, "From 0.5 on: the choked or grown edge is softened over the same width"),
    number("Feather", 0.0f, kPixels, "Blurs the matte's edge over this radius in pixels (0..1 spans 0..32)"),
    toggle("Invert", 0.0f, Threshold::From, "From 0.5 on: the finished matte is inverted"),
};
static_assert(std::size(kParams) == kMatteParamCount);

// No extra rows are given for one input, so the null pointer and the zero count belong together.
static constexpr Presentation kShow = {
    "Matte Finisher",
    "Finishes the frame's alpha: levels, choke or grow, feather and invert; the colours stay as they are.",
    "Finishes input 1's alpha: levels, choke or grow, feather and invert; input 2 is not read.",
    "matte alpha choke erode grow dilate feather blur levels gamma invert key",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd41", "VekMatte1", 1, "Matte Finisher: Levels, Choke, Feather, Invert", VEK_ABOUT_TEXT("VekMatte1"),
    kParams, std::size(kParams), &kMatteFinishEffect, ParamTypes::Typed, &kShow,
};

}  // namespace vek
