// SPDX-License-Identifier: MIT
#include "effects/bumpmap/bumpmap_key.h"

namespace vek {

// Declares a relief key as data: two distance rows that shape the edge weight, a switch for the
// inputs, the texts, and a descriptor that hands them over with kBumpMapEffect. Both distances
// share this unit, so a value of 0.5 stands for a distance of 8.
static constexpr ParamUnit kDistance{16.0f, "distance"};

// Dist Max is a width, not an upper end: Dist Min 0.25 and Dist Max 0.5 give a ramp from 4 to 4 +
// 8 = 12. The defaults ramp from 0 to 16.
static constexpr ParamSpec kParams[] = {
    titled(number("Dist Min", 0.0f, kDistance,
           "Gradient distances up to this (0..16) give no edge weight: flat areas keep image 1 as it is"),
           "Distance Min"),
    titled(number("Dist Max", 1.0f, kDistance,
           "Width (0..16) of the ramp above Dist Min over which the edge weight climbs to full; larger distances weigh "
           "their own value"),
           "Distance Max"),
    toggle("Switch Inputs", 0.0f, Threshold::Above,
           "Above 0.5: the first and second inputs change places: the second input's relief is measured and keyed"),
};
// Checks the number of rows only, so their order needs care when the table is edited.
static_assert(std::size(kParams) == kBumpMapParamCount);

static constexpr Presentation kShow = {
    "Bump Map Key",
    "Moves each pixel toward its inverse by how steeply the brightness changes to its right and lower neighbours.",
    "Moves each pixel of input 1 toward the inverse of input 2 by how steeply input 1's brightness changes to its "
    "right and lower neighbours.",
    "bump map relief edge emboss key",
    OneInput::Itself, nullptr, 0, 0,
};

const PluginDesc kPlugin = {
    "qd03", "VekKeyBumpMap1", 852, "2-Input 'BumpMap' Key/Matte Filter", VEK_ABOUT_TEXT("VekKeyBumpMap1"),
    kParams, std::size(kParams), &kBumpMapEffect, ParamTypes::Standard, &kShow,
};

}  // namespace vek
