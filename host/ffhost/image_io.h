// SPDX-License-Identifier: MIT
// Still images: the frame in the plug-ins' byte order, encoding by file
// extension (decoding is in still_decode.h and input.h), and scaling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffhost {

// The file name extension of `path`, lower case, or "" when it has none.
std::string lowerExtension(const std::string& path);

// Pixels in the plug-ins' byte order: blue, green, red and, when
// bytesPerPixel is 4, alpha; rows without gaps.
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 4;
    std::vector<uint8_t> pixels;

    Frame() = default;
    Frame(uint32_t w, uint32_t h, uint32_t bpp) : width(w), height(h), bytesPerPixel(bpp), pixels(size_t(w) * h * bpp) {}
    size_t bytes() const { return pixels.size(); }
};

// The still formats ffhost writes itself, chosen by extension (.png, .jpg,
// .jpeg, .bmp, .tga; any case). Everything else is a video for ffmpeg.
bool isStillExtension(const std::string& path);

// The still format of an extension or -f name: "png", "jpg", "bmp" or "tga";
// empty for anything else (a video for ffmpeg).
std::string stillFormat(const std::string& extensionOrName);

// Encodes `frame` in `format` (see stillFormat) into `bytes`, with alpha only
// when `withAlpha` and the frame has it (PNG, TGA). False with a reason when
// it cannot.
bool encodeStill(const std::string& format, const Frame& frame, bool withAlpha, std::vector<uint8_t>& bytes,
                 std::string& error);

// Bilinear scaling to another size, same bytes per pixel.
Frame scaled(const Frame& src, uint32_t width, uint32_t height);

// Converts between 3 and 4 bytes per pixel (alpha 255 when added).
Frame withBytesPerPixel(const Frame& src, uint32_t bytesPerPixel);

}  // namespace ffhost
