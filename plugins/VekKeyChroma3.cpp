// SPDX-License-Identifier: MIT
#include "effects/chroma/chroma_key.h"

namespace vek {

// Declares a key whose colour is found from the picture, so there are no colour rows, only the
// ramp and the input switch; kChromaKey3Effect does the work. Switch Inputs does two things at
// once: from 0.5 on, the second input is keyed over the first, and the key colour then comes from
// the first. On the index scale, a pixel 100 units from that colour stands at 511 - 200 = 311.
static constexpr ParamSpec kParams[] = {
    number("Ramp Start", kChroma3RampDefaults.start, kKeyIndexUnit,
           "One end of the key ramp, as a fraction of the key index 0..511 (511 at the key colour, the most frequent "
           "blue, green and red of the background, and one less per half unit of colour distance): below the nearer "
           "end the keyed input keeps its opacity"),
    number("Ramp Stop", kChroma3RampDefaults.stop, kKeyIndexUnit,
           "The other end of the key ramp: from the farther end on the keyed input is keyed out and the background "
           "shows"),
    toggle("Ramp Sine", kChroma3RampDefaults.sine, Threshold::From,
           "Below 0.5 the opacity falls linearly over the ramp; from 0.5 on it follows a raised cosine, flat at both "
           "ends"),
    toggle("Switch Inputs", 0.0f, Threshold::From,
           "Below 0.5 the first input is keyed over the second, which gives the key colour; from 0.5 on the other way "
           "round"),
};
// Swapping Ramp Start and Ramp Stop would not be caught, as only the number of rows is compared.
static_assert(std::size(kParams) == kChroma3ParamCount);

// For a single frame the key colour comes from that same frame, so its most frequent colour is
// what turns transparent.
static constexpr Presentation kShow = {
    "Auto Chroma Key",
    "Makes the pixels near the frame's most frequent colour transparent, through a ramp, and keeps their colours.",
    "Lays input 1 over input 2 with the pixels near input 2's most frequent colour keyed out.",
    "chroma key green screen blue screen automatic background alpha",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd38", "VekKeyChroma3", 858, "2-Input 'Chroma Key' Filter - version 3", VEK_ABOUT_TEXT("VekKeyChroma3"),
    kParams, std::size(kParams), &kChromaKey3Effect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
