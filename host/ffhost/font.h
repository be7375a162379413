// SPDX-License-Identifier: MIT
// A small built-in 5 x 7 bitmap font for the gallery's labels (printable
// ASCII; anything else draws as '?').
#pragma once

#include <cstdint>
#include <string>

#include "image_io.h"

namespace ffhost {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // one column of space between glyphs

// Draws `text` with its top-left corner at (x, y), each font pixel `scale`
// frame pixels, in colour (blue, green, red); clipped to the frame.
void drawText(Frame& frame, int x, int y, const std::string& text, const uint8_t bgr[3], int scale = 1);

int textWidth(const std::string& text, int scale = 1);

}  // namespace ffhost
