// SPDX-License-Identifier: MIT
#include "effects/chroma/chroma_key.h"

namespace vek {

// Declares a key on one channel's excess over the other two, with the rows, texts and descriptor
// passed on to kChromaKey1Effect. For green, a pixel of red 100, green 200, blue 60 has the index
// 2 x 200 - 160 = 240, about 0.47 of the ramp's scale. An index above 0 is not enough: red 120,
// green 100, blue 0 gives 80, yet stays because red is stronger than green. Color Mode's default
// of 0.4 lies between 0.33 and 0.66 and so picks green.
static constexpr ParamSpec kParams[] = {
    number("Ramp Start", kChroma1RampDefaults.start, kKeyIndexUnit,
           "One end of the key ramp, as a fraction of the key index 0..511 (twice the key channel minus the two "
           "others): below the nearer end the keyed input keeps its opacity"),
    number("Ramp Stop", kChroma1RampDefaults.stop, kKeyIndexUnit,
           "The other end of the key ramp: from the farther end on the keyed input is keyed out and the background "
           "shows"),
    toggle("Ramp Sine", kChroma1RampDefaults.sine, Threshold::From,
           "Below 0.5 the opacity falls linearly over the ramp; from 0.5 on it follows a raised cosine, flat at both "
           "ends"),
    titled(choice("Color Mode", 0.4f, kColorModeChoices, Threshold::Above,
           "The key channel: up to 0.33 blue, up to 0.66 green, above that red; only pixels in which that channel is "
           "stronger than both others are keyed"),
           "Key Channel"),
    toggle("Switch Inputs", 1.0f, Threshold::From,
           "Below 0.5 the first input is keyed over the second; from 0.5 on the second is keyed over the first"),
};
// Guards the row count against the constant for this variant of the key; the variants differ in
// their rows, so each has a constant of its own.
static_assert(std::size(kParams) == kChroma1ParamCount);

// The two-input text has to name input 2 as the upper layer, because Switch Inputs starts at 1
// here and the second input is then keyed over the first.
static constexpr Presentation kShow = {
    "Channel Chroma Key",
    "Makes the pixels in which the key channel outweighs the other two transparent, through a ramp, and keeps their "
    "colours.",
    "Lays one input over the other, input 2 over input 1 unless Switch Inputs is off, with the pixels in which the key "
    "channel outweighs the other two keyed out.",
    "chroma key green screen blue screen channel alpha",
    OneInput::Itself, nullptr, 0, 0,
};

// This plug-in has always shipped without a description; hosts get an empty
// text in its place. Its About text starts with the version, without the name.
const PluginDesc kPlugin = {
    "qd36", "VekKeyChroma1", 843, "", "- Version 2.8 - " VEK_MAKER_NOTICE,
    kParams, std::size(kParams), &kChromaKey1Effect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
