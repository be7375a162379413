// SPDX-License-Identifier: MIT
// How an input of one size and shape is fitted into the output frame:
// stretched over it, letterboxed (whole, with black bars) or cropped (filling
// it, the overhang cut off evenly). Shapes are compared as displayed, with the
// sample aspect ratios of the input and of the output.
#pragma once

#include <cstdint>
#include <string>

#include "image_io.h"
#include "video_io.h"

namespace ffhost {

enum class Fit { Stretch, Letterbox, Crop };

const char* fitName(Fit fit);

// The source rectangle that is used, the size it is scaled to, and where it
// lies in the output frame.
struct Placement {
    uint32_t cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    uint32_t scaledW = 0, scaledH = 0;
    uint32_t x = 0, y = 0;
    uint32_t outW = 0, outH = 0;
    uint32_t srcW = 0, srcH = 0;
    bool cropped() const { return cropW != srcW || cropH != srcH; }
};

Placement place(uint32_t srcW, uint32_t srcH, Rational srcAspect, uint32_t outW, uint32_t outH, Rational outAspect,
                Fit fit);

// A still input fitted into the output (bars are black, opaque).
Frame fitted(const Frame& src, const Placement& p);

// The ffmpeg filters that fit a video input and turn it into RGB with the
// given matrix (and range, when not empty).
std::string fitFilters(const Placement& p, const std::string& matrix, const std::string& range);

}  // namespace ffhost
