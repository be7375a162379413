// SPDX-License-Identifier: MIT
// Video through ffmpeg: probing with ffprobe, decoding into raw frames with
// their timestamps, and encoding raw frames with timestamps. ffmpeg runs as
// a child process (see child.h); its own messages are collected and the last
// error is reported when it fails.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "image_io.h"
#include "raw_matroska.h"

namespace ffhost {

class OutputFile;

// The programs used: $FFHOST_FFMPEG / $FFHOST_FFPROBE, else ffmpeg / ffprobe on PATH.
std::string ffmpegProgram();
std::string ffprobeProgram();

// A file name as ffmpeg must get it: "file:NAME", so that a name with a colon
// is never taken for a protocol ("-", standard input, stays as it is).
std::string ffmpegFile(const std::string& path);

// An input as given on the command line, with its options.
struct InputSpec {
    std::string path;
    double seek = 0;        // -ss before -i, in seconds
    double duration = -1;   // -t before -i, in seconds; -1 for all
    std::string frameRate;  // -framerate of an image sequence ("" for 25)
    bool sequence = false;  // a %d pattern of numbered images
};

// The ffmpeg input options and the input itself for `inSpec` (seek and
// duration included when `trimmed`).
std::vector<std::string> ffmpegInputArgs(const InputSpec& inSpec, bool trimmed = true);

struct Rational {
    long long num = 0, den = 1;
    double value() const { return den ? double(num) / double(den) : 0.0; }
    std::string text() const { return std::to_string(num) + "/" + std::to_string(den); }
};

struct VideoInfo {
    uint32_t width = 0;         // as displayed: after the display rotation
    uint32_t height = 0;
    int rotation = 0;           // degrees of the display rotation ffmpeg applies
    Rational sampleAspect{1, 1};
    Rational frameRate{25, 1};  // the nominal rate (the average for a variable rate)
    bool variableRate = false;
    long long frameCount = -1;  // -1 when not known
    double duration = -1;       // seconds, -1 when not known
    std::string pixelFormat;    // of the decoded frames
    // Colour tags as ffprobe names them; empty when the file does not say.
    std::string colorSpace, colorPrimaries, colorTransfer, colorRange;
    std::string audioCodec;     // of the first audio stream; empty when there is none
};

// Probes the first video stream (and the first audio stream). Throws
// Failure: kExitNoFfmpeg when ffprobe cannot be started, kExitInput when the
// file has no decodable video.
VideoInfo probeVideo(const InputSpec& inSpec);

// The matrix that turns the input's YCbCr into RGB, as the scale filter names
// it: the tagged one, else BT.709 for HD (wider than 1024 or taller than 576)
// and BT.601 below.
std::string scaleMatrix(const VideoInfo& info);
bool isHd(uint32_t width, uint32_t height);
// Whether a pixel format (ffmpeg's name) holds YCbCr or RGB samples.
bool isYuvPixelFormat(const std::string& format);
bool isRgbPixelFormat(const std::string& format);

// A few frames in flight between a pipe and ffhost's frame loop: a thread of
// its own reads (or writes) the pipe, so that ffmpeg, the plug-in and the
// encoder work at the same time. Buffers are recycled.
class FrameQueue {
public:
    explicit FrameQueue(size_t capacity) : capacity_(capacity) {}
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Frame> frames;  // full frames, oldest first
    std::deque<double> times;  // their times in seconds
    std::vector<Frame> spare;  // empty buffers to reuse
    bool closed = false;       // no more frames will be added
    bool stopped = false;      // the consumer or producer gave up
    std::string error;         // why the stream ended early
    bool full() const { return frames.size() >= capacity_; }

private:
    size_t capacity_;
};

// The frames of one video input, each with its time, converted to a size and
// pixel size on the way by the ffmpeg filters `filters`.
class VideoReader {
public:
    VideoReader(const InputSpec& inSpec, const std::string& filters, uint32_t width, uint32_t height,
                uint32_t bytesPerPixel);
    ~VideoReader();
    // The next frame and its time in seconds, or false at the end. Throws
    // Failure(kExitInput) when ffmpeg reports a decoding error.
    bool next(Frame& frame, double& seconds);

private:
    void readLoop();
    std::string path_;
    uint32_t width_, height_, bpp_;
    Child child_;
    FrameQueue queue_{3};
    std::thread thread_;
    bool ended_ = false;
};

struct EncoderOptions {
    std::string format;       // -f, empty for the one the output's extension names
    std::string videoCodec;   // -c:v, empty for the container's
    std::string pixelFormat;  // -pix_fmt, empty for the default of the format
    std::string audioCodec;   // -c:a: empty for copy where it fits, else the container's
    std::vector<std::string> extra;  // encoder options passed on (-crf 20 ...)
    bool noAudio = false;
    // Where the audio comes from (empty path for none) and how long it may be.
    InputSpec audioFrom;
    double audioDuration = -1;
    // The colour the output is encoded and tagged with (ffprobe's names).
    std::string colorSpace, colorPrimaries, colorTransfer, colorRange;
    Rational sampleAspect{1, 1};
    Rational frameRate{25, 1};
    bool variableRate = false;  // timestamps as given; else frames on the frame rate's grid
};

// What a trial encode found out before any frame is made: the muxer, the
// pixel format the encoder writes and what becomes of the audio.
struct EncoderPlan {
    std::string muxer;
    std::string pixelFormat;
    enum class Audio { None, Copy, Encode } audio = Audio::None;
};

// Runs ffmpeg for one frame of the output's size into a scratch folder with
// the output's format, trying a copy of the audio first, then encoding it,
// then (for formats without audio) none. Throws Failure(kExitOutput) with
// ffmpeg's reason when the output cannot be made at all.
EncoderPlan planEncoder(const OutputFile& out, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                        const EncoderOptions& options);

// Encodes raw frames, each with its time, into the output.
class VideoWriter {
public:
    VideoWriter(OutputFile& out, const EncoderPlan& plan, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                const EncoderOptions& options);
    ~VideoWriter();
    // Throws Failure(kExitOutput) when ffmpeg stopped accepting frames.
    void write(const Frame& frame, double seconds);
    // Waits for ffmpeg and checks that it wrote every frame it was given.
    // Throws Failure(kExitOutput) when the encoding failed.
    void finish();
    void abort();

private:
    void writeLoop();
    [[noreturn]] void failed(const std::string& why);
    long long encodedFrames() const;
    std::string reason() const;
    OutputFile& out_;
    uint32_t width_, height_, bpp_;
    double fps_;
    int progressFd_ = -1;
    std::unique_ptr<Child> child_;
    FrameQueue queue_{3};
    std::thread thread_;
    bool writeFailed_ = false;  // guarded by queue_.mutex
    bool done_ = false;
    long long sent_ = 0;
};

}  // namespace ffhost
