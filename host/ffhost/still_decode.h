// SPDX-License-Identifier: MIT
// Still images decoded inside ffhost: PNG with libpng and JPEG with
// libjpeg-turbo, both made for untrusted files. Any other format (and an
// animated PNG) is left to ffmpeg in a child process. The size in the header
// is checked against a pixel limit before any pixel memory is obtained;
// truncated and corrupt files are refused, never patched up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "image_io.h"

namespace ffhost {

// Default limit on decoded pixels: 16384 x 16384.
constexpr uint64_t kDefaultMaxPixels = 16384ull * 16384ull;

struct StillDecode {
    enum class Status {
        Decoded,   // `out` holds the image
        NotOurs,   // neither PNG nor JPEG: for ffmpeg
        Animated,  // an animated PNG (more than one frame): a video, for ffmpeg
        TooLarge,  // the header's size is over the limit
        Corrupt,   // truncated or damaged; `fault` says how
        NoMemory,  // the pixels could not be allocated
    };
    Status status = Status::NotOurs;
    const char* format = "";         // "PNG" or "JPEG" once recognised
    uint32_t width = 0, height = 0;  // from the header, when read
    std::string fault;
};

// Recognises PNG and JPEG by their first bytes and decodes them from `file`
// (from its current position; the file must be seekable) into
// `bytesPerPixel` (3 or 4) blue-green-red(-alpha) pixels, alpha 255 where
// the file has none.
StillDecode decodeStill(std::FILE* file, uint32_t bytesPerPixel, uint64_t maxPixels, Frame& out);

}  // namespace ffhost
