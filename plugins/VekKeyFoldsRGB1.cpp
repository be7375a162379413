// SPDX-License-Identifier: MIT
#include "effects/folds/folds_key.h"

namespace vek {

// Declares a key that runs brightness through a repeating sine wave and mixes two images by the
// result, computed by kFoldsRgb1Effect. The default of 0.4 gives 0.4 x 128 = 51.2 folds, so one
// fold takes up only about 2% of the way from black to white. The points named for both scale rows
// fit a factor of 2 x value - 1: 1 gives 1, 0.5 gives 0 and 0 gives -1.
static constexpr ParamSpec kParams[] = {
    titled(number("Nr Folds", 0.4f, {128.0f, "folds"},
                  "How many times the key runs through the sine wave as the key image goes from black to white (0..128 "
                  "folds)"),
           "Folds"),
    toggle("Switch Inputs", 0.0f, Threshold::Above,
           "Above 0.5: the first and second inputs change places as image 1 and image 2"),
    titled(number("Multiply Blend", 1.0f,
                  "Scales the key brightness before the fold lookup: 1 as it is, 0.5 no fold (an even half mix), "
                  "below 0.5 reversed"),
           "Key Scale"),
    titled(number("Multiply IN 1", 0.0f, "Scales image 1 before the mix: 1 as it is, 0.5 black, 0 inverted"),
           "Image 1 Scale"),
};
// Compares the number of rows with the constant for the single-key variant.
static_assert(std::size(kParams) == kFolds1ParamCount);

static constexpr Presentation kShow = {
    "Folds Key",
    "Mixes the frame, scaled by Image 1 Scale (inverted by default), with itself by a sine wave of its brightness that "
    "repeats Folds times.",
    "Mixes input 1, scaled by Image 1 Scale, with input 2 by a sine wave of input 2's brightness that repeats Folds "
    "times.",
    "folds sine wave key psychedelic",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd0v", "VekKeyFoldsRGB1", 854, "2-Input 'RGB Folds' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyFoldsRGB1"),
    kParams, std::size(kParams), &kFoldsRgb1Effect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
