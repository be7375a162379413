// SPDX-License-Identifier: MIT
#include "image_io.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace ffhost {

// The file name extension, lower case, or "".
std::string lowerExtension(const std::string& path) {
    // A dot before the last slash belongs to a folder, so "a.b/clip" has no extension.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // The cast matters because tolower is undefined for negative char values, which bytes beyond
    // ASCII can be.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool isStillExtension(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "tga";
}

// Folds the spellings of one format together, "JPEG" and "mjpeg" both giving "jpg"; an unknown
// name gives an empty string, which encodeStill turns into its error.
std::string stillFormat(const std::string& extensionOrName) {
    std::string f = extensionOrName;
    for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (f == "jpeg" || f == "mjpeg") f = "jpg";
    return (f == "png" || f == "jpg" || f == "bmp" || f == "tga") ? f : std::string();
}

// Repacks the frame as tight RGB or RGBA rows, then encodes into memory. Earlier content of bytes
// is dropped once the pixels are repacked, and error is set whenever the result is false.
bool encodeStill(const std::string& format, const Frame& frame, bool withAlpha, std::vector<uint8_t>& bytes,
                 std::string& error) {
    const std::string ext = stillFormat(format);
    // Alpha is written only when asked for, present in the frame and kept for the format;
    // otherwise it is left out and the colours stay as they are, not blended.
    const bool alpha = withAlpha && frame.bytesPerPixel == 4 && (ext == "png" || ext == "tga");
    const int comp = alpha ? 4 : 3;
    std::vector<uint8_t> rgb(size_t(frame.width) * frame.height * comp);
    const size_t n = size_t(frame.width) * frame.height;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = &frame.pixels[frame.bytesPerPixel * i];
        uint8_t* d = &rgb[comp * i];
        // Frames hold blue first, the stb writers expect red first.
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if (alpha) d[3] = s[3];
    }
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    bytes.clear();
    // stb may deliver the file in several pieces, so each is appended. The lambda captures
    // nothing, as it must convert to a plain function pointer; the vector arrives through context.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* p = static_cast<const uint8_t*>(data);
        out->insert(out->end(), p, p + size);
    };
    int ok = 0;
    if (ext == "png")
        ok = stbi_write_png_to_func(append, &bytes, w, h, comp, rgb.data(), w * comp);
    else if (ext == "jpg")
        ok = stbi_write_jpg_to_func(append, &bytes, w, h, comp, rgb.data(), 95);
    else if (ext == "bmp")
        ok = stbi_write_bmp_to_func(append, &bytes, w, h, comp, rgb.data());
    else if (ext == "tga")
        ok = stbi_write_tga_to_func(append, &bytes, w, h, comp, rgb.data());
    else {
        error = "not a still image format ffhost writes (png, jpg, bmp, tga)";
        return false;
    }
    if (!ok || bytes.empty()) error = "the image cannot be encoded";
    return ok != 0 && !bytes.empty();
}

// Bilinear scaling: each output pixel mixes the four source pixels around its mapped position,
// every channel, alpha included, on its own.
Frame scaled(const Frame& src, uint32_t width, uint32_t height) {
    Frame out(width, height, src.bytesPerPixel);
    // Returns before srcSize - 1 could wrap around on an empty source.
    if (src.width == 0 || src.height == 0) return out;
    const uint32_t bpp = src.bytesPerPixel;
    // Pixel centres map onto pixel centres; 16.16 fixed point.
    auto coord = [](uint32_t i, uint32_t dstSize, uint32_t srcSize) {
        // From 4 pixels to 2, output 0 maps to 0.5, halfway between pixels 0 and 1. From 2 to 4,
        // output 0 maps to -0.25, which the clamp moves to 0 so that no read falls outside the
        // source.
        const double c = (i + 0.5) * double(srcSize) / double(dstSize) - 0.5;
        return std::clamp(c, 0.0, double(srcSize - 1));
    };
    for (uint32_t y = 0; y < height; ++y) {
        const double fy = coord(y, height, src.height);
        // The position is never negative, so the cast rounds down; on the last row y1 equals y0
        // and the edge repeats.
        const uint32_t y0 = static_cast<uint32_t>(fy), y1 = std::min(y0 + 1, src.height - 1);
        const double wy = fy - y0;
        for (uint32_t x = 0; x < width; ++x) {
            const double fx = coord(x, width, src.width);
            const uint32_t x0 = static_cast<uint32_t>(fx), x1 = std::min(x0 + 1, src.width - 1);
            const double wx = fx - x0;
            const uint8_t* p00 = &src.pixels[bpp * (size_t(y0) * src.width + x0)];
            const uint8_t* p01 = &src.pixels[bpp * (size_t(y0) * src.width + x1)];
            const uint8_t* p10 = &src.pixels[bpp * (size_t(y1) * src.width + x0)];
            const uint8_t* p11 = &src.pixels[bpp * (size_t(y1) * src.width + x1)];
            uint8_t* d = &out.pixels[bpp * (size_t(y) * width + x)];
            for (uint32_t c = 0; c < bpp; ++c) {
                const double top = p00[c] + (p01[c] - p00[c]) * wx;
                const double bottom = p10[c] + (p11[c] - p10[c]) * wx;
                // Adding 0.5 before the truncating cast rounds to nearest: 10 and 20 at wx 0.25 in
                // both rows give 12.5, stored as 13.
                d[c] = static_cast<uint8_t>(std::clamp(top + (bottom - top) * wy + 0.5, 0.0, 255.0));
            }
        }
    }
    return out;
}

// Converts between 3 and 4 bytes a pixel: the colours are copied in place order, and alpha is
// dropped or added as opaque.
Frame withBytesPerPixel(const Frame& src, uint32_t bytesPerPixel) {
    if (src.bytesPerPixel == bytesPerPixel) return src;
    Frame out(src.width, src.height, bytesPerPixel);
    const size_t n = size_t(src.width) * src.height;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = &src.pixels[src.bytesPerPixel * i];
        uint8_t* d = &out.pixels[bytesPerPixel * i];
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        if (bytesPerPixel == 4) d[3] = 255;
    }
    return out;
}

}  // namespace ffhost
