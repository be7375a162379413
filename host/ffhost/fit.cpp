// SPDX-License-Identifier: MIT
#include "fit.h"

#include <algorithm>
#include <cmath>

namespace ffhost {

// Works out how a source picture fills an output frame and applies the result in two ways. place
// turns the sizes and sample aspects into a Placement; fitted carries it out on pixels in memory,
// and fitFilters writes it as ffmpeg filter text. Both crop first, then scale, then add the bars.
const char* fitName(Fit fit) {
    switch (fit) {
        case Fit::Stretch: return "stretch";
        case Fit::Letterbox: return "letterbox";
        case Fit::Crop: return "crop";
    }
    return "";
}

namespace {

// Rounds to the nearest whole pixel and keeps at least 1, so a very flat or narrow shape never
// yields an empty side; hi must be at least 1.
uint32_t clampTo(double v, uint32_t hi) {
    return static_cast<uint32_t>(std::clamp<long long>(std::llround(v), 1, static_cast<long long>(hi)));
}

}  // namespace

Placement place(uint32_t srcW, uint32_t srcH, Rational srcAspect, uint32_t outW, uint32_t outH, Rational outAspect,
                Fit fit) {
    Placement p;
    p.srcW = srcW;
    p.srcH = srcH;
    p.outW = outW;
    p.outH = outH;
    p.cropW = srcW;
    p.cropH = srcH;
    p.scaledW = outW;
    p.scaledH = outH;
    // An aspect whose numerator is 0 counts as square pixels.
    const double sarIn = srcAspect.num > 0 ? srcAspect.value() : 1.0;
    const double sarOut = outAspect.num > 0 ? outAspect.value() : 1.0;
    const double shapeIn = double(srcW) * sarIn / double(srcH);   // as displayed
    const double shapeOut = double(outW) * sarOut / double(outH);
    if (fit == Fit::Letterbox) {
        // With square pixels, 1920x1080 into 1280x960 compares 1.78 with 1.33: the full width
        // stays, scaledH is 1280 / 1.78 = 720 and y is 120.
        if (shapeIn > shapeOut) p.scaledH = clampTo(double(outW) * sarOut / shapeIn, outH);
        else p.scaledW = clampTo(double(outH) * shapeIn / sarOut, outW);
        p.x = (outW - p.scaledW) / 2;
        p.y = (outH - p.scaledH) / 2;
    } else if (fit == Fit::Crop) {
        // The same sizes cropped keep the full height: cropW is 1080 * 1.33 = 1440 and cropX is
        // 240.
        if (shapeIn > shapeOut) p.cropW = clampTo(double(srcH) * shapeOut / sarIn, srcW);
        else p.cropH = clampTo(double(srcW) * sarIn / shapeOut, srcH);
        p.cropX = (srcW - p.cropW) / 2;
        p.cropY = (srcH - p.cropH) / 2;
    }
    return p;
}

Frame fitted(const Frame& src, const Placement& p) {
    if (!p.cropped() && src.width == p.outW && src.height == p.outH) return src;
    const uint32_t bpp = src.bytesPerPixel;
    Frame region = src;
    if (p.cropped()) {
        region = Frame(p.cropW, p.cropH, bpp);
        for (uint32_t y = 0; y < p.cropH; ++y)
            std::copy_n(&src.pixels[(size_t(p.cropY + y) * src.width + p.cropX) * bpp], size_t(p.cropW) * bpp,
                        &region.pixels[size_t(y) * p.cropW * bpp]);
    }
    const Frame inner = scaled(region, p.scaledW, p.scaledH);
    if (p.scaledW == p.outW && p.scaledH == p.outH) return inner;
    Frame out(p.outW, p.outH, bpp);
    // Sets alpha over the whole frame for the bars; the picture rows copied next bring their own
    // alpha.
    if (bpp == 4)
        for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    for (uint32_t y = 0; y < p.scaledH; ++y)
        std::copy_n(&inner.pixels[size_t(y) * p.scaledW * bpp], size_t(p.scaledW) * bpp,
                    &out.pixels[(size_t(p.y + y) * p.outW + p.x) * bpp]);
    return out;
}

std::string fitFilters(const Placement& p, const std::string& matrix, const std::string& range) {
    std::string f;
    if (p.cropped())
        f += "crop=" + std::to_string(p.cropW) + ":" + std::to_string(p.cropH) + ":" + std::to_string(p.cropX) + ":" +
             std::to_string(p.cropY) + ",";
    f += "scale=" + std::to_string(p.scaledW) + ":" + std::to_string(p.scaledH) + ":flags=bicubic";
    // Matrix and range are options of the scale filter, so they must come before the comma that
    // starts pad.
    if (!matrix.empty()) f += ":in_color_matrix=" + matrix;
    if (!range.empty()) f += ":in_range=" + range;
    if (p.scaledW != p.outW || p.scaledH != p.outH)
        f += ",pad=" + std::to_string(p.outW) + ":" + std::to_string(p.outH) + ":" + std::to_string(p.x) + ":" +
             std::to_string(p.y) + ":color=black";
    return f;
}

}  // namespace ffhost
