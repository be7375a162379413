// SPDX-License-Identifier: MIT
#include "effects/folds/folds_key.h"

namespace vek {

// Declares the per-channel form of the folds key, where red, green and blue each run through the
// sine wave with their own fold count; kFoldsRgb2Effect mixes the images by the three results. The
// three fold rows share this unit, so equal values mean equal fold counts.
static constexpr ParamUnit kFolds{128.0f, "folds"};

// A default of 0.1 gives 12.8 folds, so one fold covers about 255 / 12.8 = 20 levels of a channel.
// Key Scale applies to all three channels: at 0.5 it brings each key to zero, where the wave gives
// an even half mix whatever the fold counts are. Image 1 Scale starts at 0, so image 1 enters the
// mix inverted.
static constexpr ParamSpec kParams[] = {
    titled(number("Nr Red Folds", 0.1f, kFolds,
           "How many times the red key runs through the sine wave as the key image's red goes from 0 to 255 (0..128 "
           "folds)"),
           "Red Folds"),
    titled(number("Nr Green Folds", 0.1f, kFolds,
           "How many times the green key runs through the sine wave as the key image's green goes from 0 to 255"),
           "Green Folds"),
    titled(number("Nr Blue Folds", 0.1f, kFolds,
           "How many times the blue key runs through the sine wave as the key image's blue goes from 0 to 255"),
           "Blue Folds"),
    toggle("Switch Inputs", 0.0f, Threshold::Above,
           "Above 0.5: the first and second inputs change places as image 1 and image 2"),
    titled(number("Multiply Blend", 1.0f,
                  "Scales each key channel before the fold lookup: 1 as it is, 0.5 no fold (an even half mix), below "
                  "0.5 reversed"),
           "Key Scale"),
    titled(number("Multiply IN 1", 0.0f, "Scales image 1 before the mix: 1 as it is, 0.5 black, 0 inverted"),
           "Image 1 Scale"),
};
// The constant here differs from that of the single-key variant, which has one fold row in place
// of three.
static_assert(std::size(kParams) == kFolds2ParamCount);

static constexpr Presentation kShow = {
    "Folds Key RGB",
    "Mixes each channel of the frame, scaled by Image 1 Scale (inverted by default), with itself by a sine wave of "
    "that channel that repeats its number of folds.",
    "Mixes each channel of input 1, scaled by Image 1 Scale, with input 2's by a sine wave of input 2's channel that "
    "repeats its number of folds.",
    "folds sine wave key rgb psychedelic",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd0w", "VekKeyFoldsRGB2", 854, "2-Input 'RGB Folds' Key/Matte Filter - version 2",
    VEK_ABOUT_TEXT("VekKeyFoldsRGB2"), kParams, std::size(kParams), &kFoldsRgb2Effect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
