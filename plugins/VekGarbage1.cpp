// SPDX-License-Identifier: MIT
#include "effects/garbage/garbage_matte.h"

namespace vek {

// The seven rows of shape N, with its defaults.
#define VEK_GARBAGE_SHAPE_ROWS(N, ellipse, mode, x, y, width, height, soft)                                           \
    toggle("Shape " #N " Ellipse", ellipse, Threshold::From,                                                          \
           "Below 0.5 the shape is a rectangle, from 0.5 on the ellipse inscribed in that rectangle"),                \
        choice("Shape " #N " Mode", mode, kGarbageModeChoices, Threshold::From,                                       \
               "In quarters: off; inside (the shape is made opaque); outside (everything beyond the shape is made "    \
               "transparent); hole (the shape is made transparent)"),                                                  \
        position("Shape " #N " X", x, "Shape " #N " Centre", kAxisX,                                                  \
                 "The shape's centre across the frame, 0 left to 1 right"),                                            \
        position("Shape " #N " Y", y, "Shape " #N " Centre", kAxisY, "The shape's centre down the frame, 0 top to 1 bottom"), \
        number("Shape " #N " Width", width, "The shape's width as a fraction of the frame's width"),                  \
        number("Shape " #N " Height", height, "The shape's height as a fraction of the frame's height"),              \
        number("Shape " #N " Soft", soft, {float(kGarbageMaxSoft), "pixels"},                                         \
               "The soft border beyond the shape's edge, 0..32 pixels, over which its effect fades out")

static constexpr ParamSpec kParams[] = {
    // Shape 1 on by default: an ellipse that keeps the middle of the frame.
    VEK_GARBAGE_SHAPE_ROWS(1, 1.0f, 0.6f, 0.5f, 0.5f, 0.8f, 0.9f, 0.25f),
    VEK_GARBAGE_SHAPE_ROWS(2, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f),
    VEK_GARBAGE_SHAPE_ROWS(3, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f),
    VEK_GARBAGE_SHAPE_ROWS(4, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f),
};
#undef VEK_GARBAGE_SHAPE_ROWS
// A row added to the macro adds four to the table, one per shape, so the count constant must grow
// by four as well and still fit under kMaxParams.
static_assert(std::size(kParams) == kGarbageParamCount && kGarbageParamCount <= kMaxParams);

// The first long text is worded for a single frame and the second for two inputs, so a change in
// behaviour has to be reflected in both.
static constexpr Presentation kShow = {
    "Garbage Matte",
    "Forces a keyed frame's alpha with up to four rectangles or ellipses with soft borders: opaque inside, "
    "transparent beyond, or holes.",
    "Forces input 1's alpha as the filter does; input 2 is not used.",
    "garbage matte mask shape rectangle ellipse alpha key",
    OneInput::Itself, nullptr, 0, 0,
};

// Takes the address of kShow and the table with its size, so both must be defined above it and
// have static storage.
const PluginDesc kPlugin = {
    "qd43", "VekGarbage1", 1, "Garbage Matte: Up to Four Shapes", VEK_ABOUT_TEXT("VekGarbage1"),
    kParams, std::size(kParams), &kGarbageEffect, ParamTypes::Typed, &kShow,
};

}  // namespace vek
