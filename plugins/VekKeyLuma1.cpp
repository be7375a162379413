// SPDX-License-Identifier: MIT
#include "effects/luma/luma_key.h"

namespace vek {

// Declares a key on closeness to a brightness level, carried out by kLumaKeyEffect. The unit fits
// the brightness formula: white gives 765 / 4 = 191.25, just under 192.
static constexpr ParamUnit kLevels{192.0f, "levels"};

// By default the level is 96 and the soft edge runs from 0 to 38.4. Grey 128 has brightness 96 and
// is keyed fully, grey 160 has 120 and lies 24 away inside the edge, and white lies over 95 away
// and stays.
static constexpr ParamSpec kParams[] = {
    number("Smooth Min", 0.0f, kLevels,
           "One end of the soft edge, a distance from the level (0..1 spans the brightness range): nearer than the "
           "nearer end, image 1 takes on the full colour"),
    number("Smooth Max", 0.2f, kLevels,
           "The other end of the soft edge: farther from the level than the farther end, image 1 stays as it is"),
    number("Brightness", 0.5f, kLevels,
           "The key level: where the key image's brightness (blue + green + red) / 4 lies near it, image 1 takes on "
           "image 2's colour"),
    toggle("Switch Inputs", 0.0f, Threshold::Above, "Above 0.5: image 1 and image 2 change places; the key image stays"),
    toggle("Inverse", 0.0f, Threshold::Above, "Above 0.5: the colour taken on is image 2's inverted"),
};
static_assert(std::size(kParams) == kLumaParamCount);

// Extra row for use on a single frame, where the result is a matte rather than a mix with a second
// image.
static constexpr ParamSpec kFilterRows[] = {
    toggle("Invert Matte", 0.0f, Threshold::From,
           "On: the pixels near the level stay and all others become transparent"),
};

// The last field is a bit mask with the single bit kLumaInverse set, so that constant must stay
// below the bit width of unsigned int.
static constexpr Presentation kShow = {
    "Luma Key",
    "Makes the pixels whose brightness lies near the level transparent, with a soft edge, and keeps their colours.",
    "Gives input 1 the colour of input 2 where input 2's brightness lies near the level, with a soft edge.",
    "luma key brightness matte alpha transparency",
    OneInput::Matte, kFilterRows, std::size(kFilterRows), 1u << kLumaInverse,
};

const PluginDesc kPlugin = {
    "qd0t", "VekKeyLuma1", 849, "2-Input 'Luma' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyLuma1"),
    kParams, std::size(kParams), &kLumaKeyEffect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
