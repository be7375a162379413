// Video through ffmpeg: probing with ffprobe, decoding into raw frames on a
// pipe and encoding raw frames from a pipe. ffmpeg runs as a child process
// started with an argument vector (never through a shell); its own messages
// are collected and the last one is reported when it fails.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_io.h"

namespace ffhost {

// The programs used: $FFHOST_FFMPEG / $FFHOST_FFPROBE, else ffmpeg / ffprobe on PATH.
std::string ffmpegProgram();
std::string ffprobeProgram();

struct VideoInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string frameRate;      // as ffprobe gives it, e.g. "25/1"
    double fps = 0.0;
    long long frameCount = -1;  // -1 when not known
};

// Probes the first video stream. Throws Failure: kExitNoFfmpeg when ffprobe
// cannot be started, kExitInput when the file has no decodable video.
VideoInfo probeVideo(const std::string& path);

// A child process with one end of a pipe: its standard output (reading) or
// its standard input (writing). Its standard error goes to a temporary file.
class Child {
public:
    enum class Pipe { FromChild, ToChild };
    // Throws Failure(kExitNoFfmpeg) when the program cannot be started.
    Child(const std::vector<std::string>& argv, Pipe direction);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads exactly n bytes; false at the end of the stream (a partial frame
    // counts as the end).
    bool readExactly(uint8_t* data, size_t n);
    // Writes n bytes; false when the child stopped reading.
    bool writeAll(const uint8_t* data, size_t n);
    // Closes the pipe and waits; the exit status (0 = success, -1 = killed).
    int finish();
    // Stops the child at once and waits for it.
    void kill();
    // Sends SIGKILL without waiting, so that a thread blocked on the pipe returns.
    void terminate();
    // The last non-empty line the child wrote to its standard error.
    std::string lastMessage() const;
    // Every non-empty line the child wrote to its standard error.
    std::vector<std::string> messageLines() const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int errFd_ = -1;
    int status_ = 0;
    bool finished_ = false;
};

// A few frames in flight between a pipe and ffhost's frame loop: a thread of
// its own reads (or writes) the pipe, so that ffmpeg, the plug-in and the
// encoder work at the same time. Buffers are recycled.
class FrameQueue {
public:
    explicit FrameQueue(size_t capacity) : capacity_(capacity) {}
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Frame> frames;  // full frames, oldest first
    std::vector<Frame> spare;  // empty buffers to reuse
    bool closed = false;       // no more frames will be added
    bool stopped = false;      // the consumer or producer gave up
    bool full() const { return frames.size() >= capacity_; }

private:
    size_t capacity_;
};

// Raw frames of one video input, converted to a size, frame rate and pixel
// size on the way.
class VideoReader {
public:
    VideoReader(const std::string& path, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                const std::string& frameRate);
    ~VideoReader();
    // The next frame, or false at the end. Throws Failure(kExitInput) when
    // ffmpeg reports a decoding error.
    bool next(Frame& frame);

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
    std::string videoCodec;   // -c:v, empty for ffmpeg's choice
    std::string pixelFormat;  // -pix_fmt, empty for the default of the format
    std::string audioFrom;    // a video input whose audio is copied along, or empty
};

// Encodes raw frames into `path` (the container chosen by `formatOf`'s extension).
class VideoWriter {
public:
    VideoWriter(const std::string& path, const std::string& formatOf, uint32_t width, uint32_t height,
                uint32_t bytesPerPixel, const std::string& frameRate, const EncoderOptions& options);
    ~VideoWriter();
    // Throws Failure(kExitOutput) when ffmpeg stopped accepting frames.
    void write(const Frame& frame);
    // Throws Failure(kExitOutput) when the encoding failed.
    void finish();
    void abort();

private:
    void writeLoop();
    [[noreturn]] void failed();
    Child child_;
    FrameQueue queue_{3};
    std::thread thread_;
    bool writeFailed_ = false;  // guarded by queue_.mutex
    bool done_ = false;
};

}  // namespace ffhost
