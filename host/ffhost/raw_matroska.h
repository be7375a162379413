// SPDX-License-Identifier: MIT
// Raw frames with their timestamps between ffhost and ffmpeg: a minimal
// Matroska stream of one uncompressed video track. A bare raw pipe carries no
// time, and a variable-frame-rate video needs each frame's own time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ffhost {

// The start of a stream ffmpeg reads: the EBML header, a segment of unknown
// length, microsecond timestamps and one video track of w x h blue-green-red
// (-alpha) pixels, `fps` its nominal rate.
std::vector<uint8_t> matroskaStreamHeader(uint32_t width, uint32_t height, uint32_t bytesPerPixel, double fps);

// The bytes before one frame's pixels: a cluster at `microseconds` holding
// one block of `frameBytes`.
std::vector<uint8_t> matroskaFrameHeader(int64_t microseconds, size_t frameBytes);

// Reads the frames of a Matroska stream that ffmpeg writes (raw video, one
// track), from a source that reads exactly n bytes or returns false.
class MatroskaFrameReader {
public:
    using Source = std::function<bool(uint8_t*, size_t)>;
    explicit MatroskaFrameReader(Source source) : source_(std::move(source)) {}

    // The next frame's pixels into data (which must be exactly n bytes) and
    // its time in seconds. False at the end of the stream; false with
    // `error` set when the stream is not what it should be.
    bool next(uint8_t* data, size_t n, double& seconds, std::string& error);

private:
    bool readByte(uint8_t& b);
    bool readId(uint32_t& id, bool& clean);
    bool readSize(uint64_t& size, bool& unknown, int* consumed = nullptr);
    bool skip(uint64_t n);

    Source source_;
    uint64_t timestampScale_ = 1000000;  // nanoseconds per tick
    int64_t clusterTime_ = 0;
    std::vector<uint8_t> scratch_;
};

}  // namespace ffhost
