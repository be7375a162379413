// SPDX-License-Identifier: MIT
#include "effects/chroma/chroma_key.h"

namespace vek {

// Declares a key on the distance from a chosen colour, blue by default, and passes it to
// kChromaKey2Effect through the descriptor. The index falls as the distance grows: 50 units away
// gives 511 - 100 = 411, about 0.80 of the scale. High values therefore mean near the key colour,
// and raising both ramp ends narrows the range that is keyed out. Either ramp value may be the
// larger, since the rows speak of the nearer and the farther end.
static constexpr ParamSpec kParams[] = {
    withGroupHelp(colourChannel("Key Red", 0.0f, "Key Colour", Channel::Red,
                                "Red of the key colour (0..1 spans 0..255): pixels of the keyed input near the key "
                                "colour are keyed out"),
                  "The key colour: pixels of the keyed input near it are keyed out"),
    colourChannel("Key Green", 0.0f, "Key Colour", Channel::Green, "Green of the key colour (0..1 spans 0..255)"),
    colourChannel("Key Blue", 1.0f, "Key Colour", Channel::Blue, "Blue of the key colour (0..1 spans 0..255)"),
    number("Ramp Start", kChroma2RampDefaults.start, kKeyIndexUnit,
           "One end of the key ramp, as a fraction of the key index 0..511 (511 at the key colour, one less per half "
           "unit of colour distance): below the nearer end the keyed input keeps its opacity"),
    number("Ramp Stop", kChroma2RampDefaults.stop, kKeyIndexUnit,
           "The other end of the key ramp: from the farther end on the keyed input is keyed out and the background "
           "shows"),
    toggle("Ramp Sine", kChroma2RampDefaults.sine, Threshold::From,
           "Below 0.5 the opacity falls linearly over the ramp; from 0.5 on it follows a raised cosine, flat at both "
           "ends"),
    toggle("Switch Inputs", 0.0f, Threshold::From,
           "Below 0.5 the first input is keyed over the second; from 0.5 on the second is keyed over the first"),
};
// Fails the build if a row is added here without raising the constant that belongs to this
// variant.
static_assert(std::size(kParams) == kChroma2ParamCount);

// Input 1 is named as the upper layer because Switch Inputs starts at 0; a new default there would
// make the two-input text wrong.
static constexpr Presentation kShow = {
    "Chroma Key",
    "Makes the pixels near the key colour transparent, through a ramp, and keeps their colours.",
    "Lays input 1 over input 2 with the pixels near the key colour keyed out.",
    "chroma key green screen blue screen colour color alpha",
    OneInput::Itself, nullptr, 0, 0,
};

// The table goes in with std::size, so the count follows the rows without a number to maintain
// here.
const PluginDesc kPlugin = {
    "qd37", "VekKeyChroma2", 874, "2-Input 'Chroma Key' Filter - version 2", VEK_ABOUT_TEXT("VekKeyChroma2"),
    kParams, std::size(kParams), &kChromaKey2Effect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
