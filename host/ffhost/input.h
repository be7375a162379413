// SPDX-License-Identifier: MIT
// ffhost's inputs: opened once, recognised as a still image or a video, and
// stills decoded. PNG and JPEG are decoded in-process (still_decode.h); every
// other format goes through ffprobe and ffmpeg in child processes. A pipe,
// FIFO, /dev/stdin or `-` (standard input) is read once, into an unnamed
// temporary file that the children open as /proc/PID/fd/N of ffhost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image_io.h"

namespace ffhost {

// Where an input's bytes are, for as long as the run lasts.
class InputSource {
public:
    InputSource(std::string name, std::string url, int fd) : name_(std::move(name)), url_(std::move(url)), fd_(fd) {}
    ~InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;
    const std::string& name() const { return name_; }  // as given, for messages
    // What ffmpeg and ffprobe open (through ffmpegFile): the path, or ffhost's
    // descriptor of the temporary copy as /proc/PID/fd/N.
    const std::string& url() const { return url_; }

private:
    std::string name_, url_;
    int fd_;  // kept open while the children may open url
};

struct OpenedInput {
    std::unique_ptr<InputSource> source;
    bool video = false;
    std::string format;  // "PNG", "JPEG", "BMP", ... for stills
    Frame still;         // the decoded image when !video
};

// Opens `path` ("-" for standard input), decides still or video and decodes
// a still into `bytesPerPixel` pixels. Animated images (GIF, PNG) are videos.
// Throws Failure: kExitInput when the input cannot be read, is corrupt or
// truncated, or is larger than `maxPixels` (checked from the header, before
// the pixels are decoded); kExitNoFfmpeg when a format needs ffprobe or
// ffmpeg and they cannot be started.
OpenedInput openInput(const std::string& path, uint32_t bytesPerPixel, uint64_t maxPixels);

// Parses a pixel limit: a count, or WIDTHxHEIGHT for their product.
bool parseMaxPixels(const std::string& text, uint64_t& out);

}  // namespace ffhost
