// Fuzz target for ffhost's still-image input path: the recognition of PNG and
// JPEG by their first bytes, the detection of animated PNG, and the libpng and
// libjpeg-turbo decoders with the pixel limit, on any bytes. Formats that
// ffhost leaves to ffmpeg (a child process) are only recognised as such here.
//
// Every input is decoded twice, into 4 and into 3 bytes per pixel, from a
// memory stream. The harness checks that both agree on the verdict and the
// header's size, that a decoded frame has exactly the size the header gave
// and lies within the limit, that its colours are the same in both forms,
// and that a verdict of "not ours" is given to neither PNG nor JPEG bytes.
// Anything else aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "still_decode.h"

namespace {

// Small enough that every input decodes in milliseconds.
constexpr uint64_t kMaxPixels = 1u << 18;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "input fuzzer: %s\n", what);
    std::abort();
}

ffhost::StillDecode decode(const uint8_t* data, size_t size, uint32_t bpp, ffhost::Frame& out) {
    // fmemopen needs a writable buffer pointer but only reads in "rb" mode.
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) broken("fmemopen failed");
    ffhost::StillDecode d = ffhost::decodeStill(f, bpp, kMaxPixels, out);
    std::fclose(f);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen refuses an empty buffer
    using Status = ffhost::StillDecode::Status;
    ffhost::Frame four, three;
    const ffhost::StillDecode a = decode(data, size, 4, four);
    const ffhost::StillDecode b = decode(data, size, 3, three);
    if (a.status != b.status || a.width != b.width || a.height != b.height ||
        std::strcmp(a.format, b.format) != 0)
        broken("the 3- and 4-byte decodes disagree");
    const bool png = size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
    const bool jpeg = size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    if ((a.status == Status::NotOurs) != (!png && !jpeg)) broken("PNG or JPEG bytes passed on, or others taken");
    if (a.status == Status::Animated && !png) broken("animated, but not a PNG");
    if (a.status == Status::TooLarge && uint64_t(a.width) * a.height <= kMaxPixels && a.width && a.height)
        broken("refused as too large within the limit");
    if (a.status != Status::Decoded) {
        if (!four.pixels.empty() || !three.pixels.empty()) broken("pixels kept after a refusal");
        return 0;
    }
    if (four.width != a.width || four.height != a.height || three.width != a.width || three.height != a.height)
        broken("decoded size differs from the header");
    if (uint64_t(four.width) * four.height > kMaxPixels || four.width == 0 || four.height == 0)
        broken("decoded beyond the limit");
    const size_t n = size_t(four.width) * four.height;
    if (four.bytesPerPixel != 4 || three.bytesPerPixel != 3 || four.pixels.size() != n * 4 ||
        three.pixels.size() != n * 3)
        broken("frame of the wrong size");
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(&four.pixels[i * 4], &three.pixels[i * 3], 3) != 0) broken("colours differ between forms");
    if (jpeg)
        for (size_t i = 0; i < n; ++i)
            if (four.pixels[i * 4 + 3] != 255) broken("a JPEG with alpha other than 255");
    return 0;
}
