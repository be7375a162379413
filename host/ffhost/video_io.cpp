// SPDX-License-Identifier: MIT
#include "video_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "failure.h"
#include "output_file.h"

namespace ffhost {

namespace {

// A variable that is set but empty counts as unset, so an empty FFHOST_FFMPEG still gives
// "ffmpeg".
std::string programFrom(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    return (v && *v) ? v : fallback;
}

// Reads "30000/1001", "16:15" or a plain "25" (denominator 1). Whatever has no positive numerator
// and denominator, such as ffprobe's "0/0" or an empty text, becomes 0/1, so callers test `num >
// 0` to see whether there was a value.
Rational parseRational(const std::string& text) {
    const size_t sep = text.find_first_of("/:");
    Rational r;
    char* end = nullptr;
    r.num = std::strtoll(text.c_str(), &end, 10);
    r.den = sep == std::string::npos ? 1 : std::strtoll(text.c_str() + sep + 1, &end, 10);
    if (r.den <= 0 || r.num <= 0) return {0, 1};
    return r;
}

std::string pixFmt(uint32_t bytesPerPixel) { return bytesPerPixel == 4 ? "bgra" : "bgr24"; }

// Fixed notation with six decimals, never an exponent: 0.2 becomes "0.200000".
std::string secondsText(double s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", s);
    return buf;
}

// For display: the children get the argument vector itself, not this text. An empty argument is
// quoted as well, or it would vanish from the line.
std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        const bool plain = !a.empty() && a.find_first_of(" \t'\"\\$`!*?;&|<>()[]{}") == std::string::npos;
        line += (line.empty() ? "" : " ") + (plain ? a : "'" + a + "'");
    }
    return line;
}

void showCommand(const std::vector<std::string>& argv) {
    if (gVerbosity >= 2) note("running: " + commandLine(argv));
}

// Hands its argument through, so that a command can be logged inside a constructor's initialiser
// list before the child starts. The result refers to the argument: with a temporary it is valid
// until the end of the full expression.
const std::vector<std::string>& shown(const std::vector<std::string>& argv) {
    showCommand(argv);
    return argv;
}

// The ffmpeg log level for children: errors marked as such, so that the
// reason of a failure can be told from other lines.
std::string childLogLevel() { return "level+error"; }

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced again
// without end. An empty `from` would match at every position, hence the early return.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// With start position 0, rfind can match nowhere but at the beginning, so the rest of the string
// is not searched.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Matches by prefix, so "yuv" covers yuv420p, yuv444p10le and the like, and "nv" covers nv12. A
// format in neither this list nor the RGB one, such as gray, gets no colour tags from
// encoderFilters().
bool isYuvPixelFormat(const std::string& f) {
    for (const char* p : {"yuv", "yuva", "nv", "p010", "p016", "p210", "p216", "p410", "p416", "y210", "y212",
                          "uyv", "yuyv", "yvyu", "ayuv", "vuya", "vuyx", "v210", "xv3", "y41"})
        if (startsWith(f, p)) return true;
    return false;
}

// The same prefix test for RGB layouts, planar "gbrp" included. These have no YUV matrix, so
// encoderFilters() gives them primaries and transfer but no matrix or range.
bool isRgbPixelFormat(const std::string& f) {
    for (const char* p : {"rgb", "bgr", "gbr", "argb", "abgr", "0rgb", "0bgr", "x2rgb", "x2bgr"})
        if (startsWith(f, p)) return true;
    return false;
}

namespace {

// The scale filter's name for a colour matrix ffprobe names.
std::string matrixForScale(const std::string& colorSpace) {
    if (colorSpace == "bt709") return "bt709";
    // Both names stand for the same BT.601 coefficients.
    if (colorSpace == "smpte170m" || colorSpace == "bt470bg") return "bt601";
    if (colorSpace == "bt2020nc" || colorSpace == "bt2020c") return "bt2020";
    if (colorSpace == "fcc") return "fcc";
    if (colorSpace == "smpte240m") return "smpte240m";
    // Empty means no known matrix: scaleMatrix() then goes by the picture size, and
    // encoderFilters() leaves out the matrix option.
    return {};
}

}  // namespace

std::string ffmpegProgram() { return programFrom("FFHOST_FFMPEG", "ffmpeg"); }
std::string ffprobeProgram() { return programFrom("FFHOST_FFPROBE", "ffprobe"); }

// The "file:" prefix makes ffmpeg take the rest as a file name; without it "a:b.mp4" would be read
// as a protocol "a". A lone "-" stays as it is, since ffmpeg takes it for standard input or
// output.
std::string ffmpegFile(const std::string& path) { return path == "-" ? path : "file:" + path; }

// ffmpeg applies options to the input that follows them, so the seek, the duration and the demuxer
// must all come before -i. A seek or duration of 0 means no limit and adds nothing.
std::vector<std::string> ffmpegInputArgs(const InputSpec& inSpec, bool trimmed) {
    std::vector<std::string> a;
    if (trimmed && inSpec.seek > 0) a.insert(a.end(), {"-ss", secondsText(inSpec.seek)});
    if (trimmed && inSpec.duration > 0) a.insert(a.end(), {"-t", secondsText(inSpec.duration)});
    // Numbered images carry no rate of their own. The fallback of 25 must agree with the one in
    // probeVideo(), or the frame times would not fit the probed rate.
    if (inSpec.sequence)
        a.insert(a.end(), {"-f", "image2", "-framerate", inSpec.frameRate.empty() ? "25" : inSpec.frameRate});
    a.insert(a.end(), {"-i", ffmpegFile(inSpec.path)});
    return a;
}

// Either side alone is enough: 1024x576 is still SD, 1280x720 is HD, and so is 640x720 because of
// its height.
bool isHd(uint32_t width, uint32_t height) { return width > 1024 || height > 576; }

// A matrix named by the file wins. Untagged or unrecognised ones are guessed by size, BT.709 for
// HD and BT.601 below.
std::string scaleMatrix(const VideoInfo& info) {
    const std::string m = matrixForScale(info.colorSpace);
    if (!m.empty()) return m;
    return isHd(info.width, info.height) ? "bt709" : "bt601";
}

namespace {

// Where the container states no frame count (Matroska, WebM, MPEG-TS), the
// packets' times are read (no decoding): they give the count, and show a
// variable frame rate that the stream's rates do not.
void scanFrameTimes(const InputSpec& inSpec, VideoInfo& info) {
    // `info.frameRate` must be positive on entry, because the frame step is its inverse. If
    // ffprobe fails or gives no times, `info` is left as it was.
    const std::vector<std::string> argv = {ffprobeProgram(), "-v", "error", "-select_streams", "v:0",
                                           "-show_entries", "packet=pts_time", "-of", "csv=p=0",
                                           ffmpegFile(inSpec.path)};
    showCommand(argv);
    Child scan(argv, Child::Pipe::FromChild);
    std::vector<double> times;
    std::istringstream lines(scan.readAll());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-'))
            times.push_back(std::atof(line.c_str()));
    if (scan.finish() != 0 || times.empty()) return;
    // Packets come in decoding order, which differs from display order where there are B-frames;
    // unsorted, the gaps between neighbours would mean nothing.
    std::sort(times.begin(), times.end());
    info.frameCount = static_cast<long long>(times.size());
    const double step = 1.0 / info.frameRate.value();
    // A gap may be off by a quarter of a frame, but by at least 2 ms, which leaves room for
    // containers that round times to milliseconds. At 25 fps the step is 0.04 s and the tolerance
    // 0.01 s; the 2 ms floor takes over above 125 fps.
    for (size_t i = 1; i < times.size(); ++i)
        if (std::fabs(times[i] - times[i - 1] - step) > std::max(0.25 * step, 0.002)) {
            info.variableRate = true;
            break;
        }
    // Two different times are needed, or the average would divide by zero.
    if (info.variableRate && times.size() > 1 && times.back() > times.front()) {
        // There is one interval fewer than there are frames: 5 frames from 0 to 0.2 s give 4 / 0.2
        // = 20 fps, kept as 20000/1000. The lower bound of 1 keeps an extremely slow stream from
        // rounding to a rate of 0.
        const double average = double(times.size() - 1) / (times.back() - times.front());
        info.frameRate = {std::max(1LL, std::llround(average * 1000)), 1000};
    }
}

}  // namespace

// Runs ffprobe once, collects the properties of the first video stream and the codec of the first
// audio stream, then settles rate, count and duration in that order, as each step builds on the
// one before. Where ffprobe gives no count, a second ffprobe run may follow.
VideoInfo probeVideo(const InputSpec& inSpec) {
    std::vector<std::string> argv = {ffprobeProgram(), "-v", "error"};
    if (inSpec.sequence)
        argv.insert(argv.end(), {"-f", "image2", "-framerate", inSpec.frameRate.empty() ? "25" : inSpec.frameRate});
    argv.insert(argv.end(),
                {"-show_entries",
                 "stream=codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,nb_frames,duration,"
                 "sample_aspect_ratio,pix_fmt,color_space,color_primaries,color_transfer,color_range:"
                 "stream_side_data=rotation:format=duration",
                 "-of", "default", ffmpegFile(inSpec.path)});
    showCommand(argv);
    Child probe(argv, Child::Pipe::FromChild);
    // The pipe is read to its end before finish() waits for the child; a child blocked on a full
    // pipe would not exit.
    const std::string out = probe.readAll();
    const int status = probe.finish();

    VideoInfo info;
    std::string rRate, avgRate, streamDuration;
    // Negative stands for "not stated", so the duration checks below treat it as missing.
    double formatDuration = -1;
    bool haveVideo = false;
    // One section at a time: the keys of a stream come in ffprobe's order,
    // its type among them.
    std::vector<std::pair<std::string, std::string>> fields;
    // Takes in the fields collected for one stream. They are gathered first because ffprobe prints
    // codec_name before codec_type, so the meaning of a field is not known while its line is read.
    auto stream = [&]() {
        std::string type;
        for (const auto& [key, value] : fields)
            if (key == "codec_type") type = value;
        for (const auto& [key, value] : fields) {
            // ffprobe writes "N/A" or "unknown" for a missing value; skipping these keeps the
            // defaults of VideoInfo.
            const bool known = !value.empty() && value != "N/A" && value != "unknown";
            if (type == "audio" && key == "codec_name" && info.audioCodec.empty() && known) info.audioCodec = value;
            // Only the first video stream counts; a later one, such as a cover picture, must not
            // overwrite its size and rate.
            if (type != "video" || haveVideo) continue;
            if (key == "width") info.width = static_cast<uint32_t>(std::atol(value.c_str()));
            if (key == "height") info.height = static_cast<uint32_t>(std::atol(value.c_str()));
            if (key == "r_frame_rate") rRate = value;
            if (key == "avg_frame_rate") avgRate = value;
            if (key == "nb_frames" && known) info.frameCount = std::atoll(value.c_str());
            if (key == "duration" && known) streamDuration = value;
            if (key == "sample_aspect_ratio" && known) {
                const Rational sar = parseRational(value);
                if (sar.num > 0) info.sampleAspect = sar;
            }
            if (key == "pix_fmt" && known) info.pixelFormat = value;
            if (key == "color_space" && known) info.colorSpace = value;
            if (key == "color_primaries" && known) info.colorPrimaries = value;
            if (key == "color_transfer" && known) info.colorTransfer = value;
            if (key == "color_range" && known) info.colorRange = value;
            if (key == "rotation" && known) info.rotation = static_cast<int>(std::lround(std::atof(value.c_str())));
        }
        // Set after the loop: set inside it, the check on `haveVideo` would skip the remaining
        // fields of this very stream.
        if (type == "video") haveVideo = true;
        fields.clear();
    };
    // "duration" appears both in a stream and in the format section, and this flag tells the two
    // apart.
    bool inFormat = false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line == "[/STREAM]") {
            stream();
            continue;
        }
        if (line == "[FORMAT]") inFormat = true;
        if (line == "[/FORMAT]") inFormat = false;
        const size_t eq = line.find('=');
        // Section marks such as [SIDE_DATA] are skipped, but the lines between them are kept, so a
        // nested "rotation=" ends up among the fields of its stream.
        if (line.empty() || line[0] == '[' || eq == std::string::npos) continue;
        // Split at the first "=", so a value that contains one stays whole.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (inFormat) {
            if (key == "duration" && value != "N/A" && !value.empty()) formatDuration = std::atof(value.c_str());
        } else {
            fields.push_back({key, value});
        }
    }
    // A clean exit is not enough: a file with audio alone probes well but has no picture, and a
    // size of 0 would be of no use to any later step.
    if (status != 0 || !haveVideo || info.width == 0 || info.height == 0) {
        std::string why = probe.lastMessage();
        if (why.empty()) why = "no video stream";
        // The message then names the path as it was given, without the "file:" prefix added for
        // ffprobe.
        replaceAll(why, ffmpegFile(inSpec.path), inSpec.path);
        fail(kExitInput, inSpec.path + ": not an image or a video that can be decoded (" + why + ")");
    }
    // ffmpeg turns the frames upright: a quarter turn swaps the sides.
    const int turn = ((info.rotation % 360) + 360) % 360;
    // The turn was first brought into 0 to 359, because the remainder of a negative number is
    // negative in C++: -90 becomes 270. A 1920x1080 stream then counts as 1080x1920, and a sample
    // aspect of 16:15 becomes 15:16.
    if (turn == 90 || turn == 270) {
        std::swap(info.width, info.height);
        std::swap(info.sampleAspect.num, info.sampleAspect.den);
    }

    const Rational r = parseRational(rRate), avg = parseRational(avgRate);
    if (inSpec.sequence) {
        info.frameRate = parseRational(inSpec.frameRate.empty() ? "25" : inSpec.frameRate);
    } else if (r.num > 0 && r.value() <= 1000) {
        // Taken up to 1000 fps; a larger value, such as 90000/1, reflects the clock of the stream
        // rather than its frames and goes to the next branch.
        info.frameRate = r;
        // The nominal rate and the average differ when frames come at
        // varying intervals: then each frame keeps its own time.
        if (avg.num > 0 && std::fabs(avg.value() / r.value() - 1.0) > 0.01) {
            // For example, 30/1 against an average of 24/1 differs by 0.2 and counts as variable,
            // while 30000/1001 against 30/1 differs by 0.001 and stays constant.
            info.variableRate = true;
            info.frameRate = avg;
        }
    } else if (avg.num > 0) {
        info.frameRate = avg;
        // A nominal rate that is present but over 1000 marks the times as irregular. Where there
        // is none at all, the average is taken as constant.
        info.variableRate = r.num > 0;
    }
    // From here on the rate is positive; scanFrameTimes() and the two sums below divide by it or
    // multiply with it.
    if (info.frameRate.num <= 0) info.frameRate = {25, 1};
    // A negative count means none was stated. The scan may also replace the rate, so it must run
    // before count and duration are worked out from each other.
    if (info.frameCount < 0 && !inSpec.sequence) scanFrameTimes(inSpec, info);
    // The stream's own duration goes first, since the one of the whole file may be longer, for
    // example because of its audio.
    info.duration = !streamDuration.empty() ? std::atof(streamDuration.c_str()) : formatDuration;
    // An estimate when neither the file nor the scan gave a count: 10 s at 30000/1001 is 299.7,
    // rounded to 300.
    if (info.frameCount < 0 && info.duration > 0)
        info.frameCount = std::llround(info.duration * info.frameRate.value());
    if (info.duration <= 0 && info.frameCount > 0) info.duration = info.frameCount / info.frameRate.value();
    return info;
}

// ---------------------------------------------------------------------------
// Decoding.

namespace {

// The picture must leave `filters` in the size that VideoReader expects. The one-byte cluster
// limit and the packet flush push each frame down the pipe as it is decoded, rather than holding
// it back to fill a larger cluster.
std::vector<std::string> decoderArgs(const InputSpec& inSpec, const std::string& filters, uint32_t bytesPerPixel) {
    std::vector<std::string> a = {ffmpegProgram(), "-nostdin", "-hide_banner", "-loglevel", childLogLevel()};
    const std::vector<std::string> in = ffmpegInputArgs(inSpec);
    a.insert(a.end(), in.begin(), in.end());
    // Every decoded frame with its own time; raw pixels in a Matroska stream
    // that carries the times.
    a.insert(a.end(), {"-map", "0:v:0", "-vf", filters, "-fps_mode", "passthrough", "-c:v", "rawvideo", "-pix_fmt",
                       pixFmt(bytesPerPixel), "-f", "matroska", "-allow_raw_vfw", "1", "-write_crc32", "0",
                       "-cluster_size_limit", "1", "-flush_packets", "1", "pipe:1"});
    return a;
}

}  // namespace

// `width` and `height` are those after `filters`, not those of the source: they fix the number of
// bytes read for each frame.
VideoReader::VideoReader(const InputSpec& inSpec, const std::string& filters, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel)
    : path_(inSpec.path), width_(width), height_(height), bpp_(bytesPerPixel),
      child_(shown(decoderArgs(inSpec, filters, bytesPerPixel)), Child::Pipe::FromChild) {
    // Started in the body, when the child and the queue that readLoop() uses are already
    // constructed.
    thread_ = std::thread([this] { readLoop(); });
}

// The thread can be waiting in two places: for room in the queue, which the flag and the
// notification end, or on the pipe, which ending the child does. Both must happen before the join,
// or it could wait forever. After next() has met the end, the thread is already joined.
VideoReader::~VideoReader() {
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        queue_.stopped = true;
    }
    queue_.changed.notify_all();
    child_.terminate();  // a read blocked on the pipe returns
    if (thread_.joinable()) thread_.join();
}

// The producing side: takes a used buffer, fills it from the pipe and queues it for next(). The
// lock is not held during the read, so next() can hand out frames meanwhile. The loop ends on a
// stop request or after the first read that yields no frame.
void VideoReader::readLoop() {
    MatroskaFrameReader stream([this](uint8_t* data, size_t n) { return child_.readExactly(data, n); });
    for (;;) {
        Frame f;
        {
            std::unique_lock<std::mutex> lock(queue_.mutex);
            queue_.changed.wait(lock, [&] { return queue_.stopped || !queue_.full(); });
            if (queue_.stopped) return;
            if (!queue_.spare.empty()) {
                // Buffers given back by next() are used again, which saves allocating a full
                // picture for each frame.
                f = std::move(queue_.spare.back());
                queue_.spare.pop_back();
            }
        }
        // True for a new, empty Frame and for a spare of another size. The cast to size_t comes
        // first so that the product is not computed in 32 bits.
        if (f.bytes() != size_t(width_) * height_ * bpp_) f = Frame(width_, height_, bpp_);
        double seconds = 0;
        std::string error;
        const bool ok = stream.next(f.pixels.data(), f.bytes(), seconds, error);
        {
            std::lock_guard<std::mutex> lock(queue_.mutex);
            if (ok) {
                // Frames and times are two queues that must stay in step: both are pushed, and in
                // next() popped, under one lock.
                queue_.frames.push_back(std::move(f));
                queue_.times.push_back(seconds);
            } else {
                // An orderly end closes the queue with an empty error text; next() tells it from a
                // damaged stream by that.
                queue_.closed = true;
                queue_.error = error;
            }
        }
        queue_.changed.notify_all();
        if (!ok) return;
    }
}

// Gives the next frame and its time, or false at the end and on each later call. The buffer passed
// in is traded for the new frame, so a caller that reuses one Frame keeps the same few buffers
// going round.
bool VideoReader::next(Frame& frame, double& seconds) {
    if (ended_) return false;
    std::string error;
    {
        std::unique_lock<std::mutex> lock(queue_.mutex);
        // Queued frames are looked at before `closed`, so what was decoded before the end or an
        // error is still handed out.
        queue_.changed.wait(lock, [&] { return !queue_.frames.empty() || queue_.closed; });
        if (!queue_.frames.empty()) {
            // A buffer of another size is not kept, as readLoop() would have to replace it anyway.
            if (frame.bytes() == size_t(width_) * height_ * bpp_) queue_.spare.push_back(std::move(frame));
            frame = std::move(queue_.frames.front());
            seconds = queue_.times.front();
            queue_.frames.pop_front();
            queue_.times.pop_front();
            // Unlocked before the notification, so that the woken thread does not run straight
            // into a held lock.
            lock.unlock();
            queue_.changed.notify_all();
            return true;
        }
        error = queue_.error;
    }
    // Later calls return at the top; joining the thread a second time would throw.
    ended_ = true;
    thread_.join();
    const int status = child_.finish();
    // Either sign is enough: ffmpeg may report failure after a well-formed stream, or the stream
    // may break off without a failing status.
    if (status != 0 || !error.empty()) {
        // ffmpeg's own message says more about the cause than the stream reader's error, which is
        // used when there is none.
        std::string why = child_.lastMessage();
        if (why.empty()) why = error;
        replaceAll(why, ffmpegFile(path_), path_);
        fail(kExitInput, path_ + ": decoding failed" + (why.empty() ? std::string() : " (" + why + ")"));
    }
    return false;
}

// ---------------------------------------------------------------------------
// Encoding.

namespace {

// The filters between the raw frames and the encoder: the conversion to the
// encoder's pixels with the output's matrix and range, the colour tags and
// the sample aspect ratio.
std::string encoderFilters(const EncoderOptions& o, const std::string& encodedFormat) {
    // The order matters: scale converts the pixels, setparams then merely labels them, and setsar
    // comes last. For yuv420p with bt709 and range tv, no primaries or transfer and square pixels,
    // the result is
    // "scale=out_color_matrix=bt709:out_range=tv,setparams=colorspace=bt709:range=tv,setsar=1/1".
    std::vector<std::string> chain;
    std::string params;
    // Joins key=value pairs with ":" and skips empty values, so an unknown property is left
    // untagged.
    auto add = [&](const char* key, const std::string& value) {
        if (!value.empty()) params += (params.empty() ? "" : ":") + std::string(key) + "=" + value;
    };
    if (isYuvPixelFormat(encodedFormat)) {
        const std::string matrix = matrixForScale(o.colorSpace);
        std::string scale = "scale";
        std::string opts;
        if (!matrix.empty()) opts += "out_color_matrix=" + matrix;
        if (!o.colorRange.empty()) opts += std::string(opts.empty() ? "" : ":") + "out_range=" + o.colorRange;
        if (!opts.empty()) chain.push_back(scale + "=" + opts);
        add("colorspace", o.colorSpace);
        add("range", o.colorRange);
    }
    if (isYuvPixelFormat(encodedFormat) || isRgbPixelFormat(encodedFormat)) {
        add("color_primaries", o.colorPrimaries);
        add("color_trc", o.colorTransfer);
    }
    if (!params.empty()) chain.push_back("setparams=" + params);
    // Added in every case, so the chain is never empty and -vf has an argument.
    chain.push_back("setsar=" + std::to_string(o.sampleAspect.num) + "/" + std::to_string(o.sampleAspect.den));
    std::string vf;
    for (const std::string& f : chain) vf += (vf.empty() ? "" : ",") + f;
    return vf;
}

// The pixel format for the output when none is given: 4:2:0, which players
// expect from the usual lossy formats (ffmpeg would keep 4:4:4).
std::string defaultPixelFormat(const std::string& target, const EncoderOptions& o) {
    // A format that is given is used as it is. With a codec but no format the result is empty,
    // which leaves the choice to ffmpeg, as yuv420p may not suit that codec.
    if (!o.pixelFormat.empty() || !o.videoCodec.empty()) return o.pixelFormat;
    // A format given by name outranks the extension, so the list below holds both extensions
    // ("mkv") and muxer names ("matroska").
    const std::string ext = o.format.empty() ? lowerExtension(target) : o.format;
    for (const char* f : {"mp4", "m4v", "mov", "mkv", "matroska", "webm"})
        if (ext == f) return "yuv420p";
    return {};
}

// The encoder's arguments between the inputs and the output file.
// `videoInput` empty makes the trial: one frame of the output's size and
// pixels from a colour source in place of ffhost's frames.
std::vector<std::string> encoderArgs(const std::string& videoInput, const std::string& target,
                                     const EncoderOptions& o, EncoderPlan::Audio audio,
                                     const std::string& encodedFormat, const std::string& muxer,
                                     const std::string& trialSize = "", uint32_t bytesPerPixel = 4) {
    // The trial logs at info level because tryEncoder() reads the muxer and pixel format from
    // lines that ffmpeg prints at that level.
    std::vector<std::string> a = {ffmpegProgram(), "-nostdin", "-hide_banner", "-loglevel",
                                  videoInput.empty() ? "level+info" : childLogLevel()};
    if (videoInput.empty()) {
        a.insert(a.end(), {"-f", "lavfi", "-i",
                           "color=c=black:s=" + trialSize + ":r=" + o.frameRate.text() + ",format=" +
                               pixFmt(bytesPerPixel)});
    } else {
        a.insert(a.end(), {"-f", "matroska", "-i", videoInput});
    }
    const bool withAudio = audio != EncoderPlan::Audio::None;
    if (withAudio) {
        // A copy, because the duration is changed below and the caller's options must stay as they
        // are.
        InputSpec from = o.audioFrom;
        // A fifth of a second is enough to show whether the audio fits the format. In the real run
        // the shorter limit wins, with 0 meaning none: a range of 10 s with 4 s of video gives 4
        // s.
        if (videoInput.empty()) from.duration = 0.2;
        else if (o.audioDuration > 0)
            from.duration = from.duration > 0 ? std::min(from.duration, o.audioDuration) : o.audioDuration;
        const std::vector<std::string> in = ffmpegInputArgs(from);
        a.insert(a.end(), in.begin(), in.end());
    }
    // Input 0 is the video and input 1 the audio, in the order of the two -i options above.
    a.insert(a.end(), {"-map", "0:v:0"});
    if (withAudio) a.insert(a.end(), {"-map", "1:a:0"});
    // In the trial the encoder's pixel format is not known yet, so there are no filters; the real
    // run passes the format that the trial found.
    if (!videoInput.empty() || !encodedFormat.empty()) a.insert(a.end(), {"-vf", encoderFilters(o, encodedFormat)});
    if (!o.videoCodec.empty()) a.insert(a.end(), {"-c:v", o.videoCodec});
    const std::string pix = defaultPixelFormat(target, o);
    if (!pix.empty()) a.insert(a.end(), {"-pix_fmt", pix});
    // After the codec and pixel format, so that the same option repeated here comes later and
    // takes effect.
    a.insert(a.end(), o.extra.begin(), o.extra.end());
    if (audio == EncoderPlan::Audio::Copy) a.insert(a.end(), {"-c:a", "copy"});
    // Without a named codec, ffmpeg picks its default audio encoder for the format.
    if (audio == EncoderPlan::Audio::Encode && !o.audioCodec.empty() && o.audioCodec != "copy")
        a.insert(a.end(), {"-c:a", o.audioCodec});
    if (videoInput.empty()) {
        a.insert(a.end(), {"-frames:v", "1"});
    } else if (o.variableRate) {
        // Each frame's own time, in milliseconds as the decoder gives them
        // (the encoder would round them to the average frame rate).
        a.insert(a.end(), {"-fps_mode", "passthrough", "-enc_time_base", "1/1000"});
    } else {
        // Frames on the grid of the frame rate: none dropped or repeated.
        a.insert(a.end(), {"-fps_mode", "cfr", "-r", o.frameRate.text()});
    }
    // The muxer found by the trial goes first: the real output may be /proc/self/fd/3 or a pipe,
    // which has no extension to choose a format by.
    const std::string format = !muxer.empty() ? muxer : o.format;
    if (!format.empty()) a.insert(a.end(), {"-f", format});
    return a;
}

// A scratch folder for trial encodes, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ffhost-trial-XXXXXX";
        // mkdtemp() writes the final name over the X's in place, so `path_` holds the real folder
        // from here on.
        if (!::mkdtemp(path_.data()))
            fail(kExitOutput, std::string("cannot make a scratch folder: ") + std::strerror(errno));
        setCleanupFolder(path_);
    }
    // rmdir() removes nothing but an empty folder, so its files are unlinked first. Errors are
    // ignored, as there is nothing useful to do about them in a destructor.
    ~ScratchFolder() {
        setCleanupFolder("");
        if (DIR* d = ::opendir(path_.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    ::unlink((path_ + "/" + e->d_name).c_str());
            ::closedir(d);
        }
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The result of one trial. `muxer` and `pixelFormat` stay empty when the log has no line to read
// them from.
struct Trial {
    bool ok = false;
    std::string muxer, pixelFormat, message, log;
};

// Encodes one frame into the scratch folder with the same codec options as the real run, then
// reads from ffmpeg's log what it chose by itself.
Trial tryEncoder(const std::string& target, const std::string& outName, const std::string& size,
                 uint32_t bytesPerPixel, const EncoderOptions& o, EncoderPlan::Audio audio,
                 const std::string& scratch) {
    std::vector<std::string> argv = encoderArgs("", target, o, audio, "", "", size, bytesPerPixel);
    argv.insert(argv.end(), {"-y", ffmpegFile(scratch + "/" + outName)});
    showCommand(argv);
    Child child(argv, Child::Pipe::None);
    Trial t;
    t.ok = child.finish() == 0;
    t.log = child.messages();
    t.message = child.lastMessage();
    std::istringstream lines(t.log);
    // The log describes the input first, with a "Video: " line of its own; lines count only once
    // the output section has begun.
    bool inOutput = false;
    for (std::string line; std::getline(lines, line);) {
        const size_t out = line.find("Output #0, ");
        if (out != std::string::npos) {
            // "Output #0, " is 11 characters long: "Output #0, mp4, to 'file:...'" gives "mp4".
            const size_t start = out + 11, to = line.find(", to '", start);
            if (to != std::string::npos) t.muxer = line.substr(start, to - start);
            inOutput = true;
            continue;
        }
        const size_t video = line.find("Video: ");
        if (inOutput && t.pixelFormat.empty() && video != std::string::npos) {
            // "Video: h264 (avc1 / 0x31637661), yuv420p(tv, progressive), 16x16 ..."
            const size_t comma = line.find(", ", video);
            // In the example, the first ", " after "Video: " ends the codec part. The text from
            // there to the next "(" or "," is "yuv420p"; without either, the rest of the line is
            // taken.
            if (comma != std::string::npos) {
                size_t end = line.find_first_of("(,", comma + 2);
                t.pixelFormat = line.substr(comma + 2, end == std::string::npos ? std::string::npos : end - comma - 2);
            }
        }
    }
    return t;
}

}  // namespace

// Finds out, before any real frame is encoded, whether the options work and which muxer, pixel
// format and audio handling result. The first trial that succeeds makes the plan; if none does,
// the call ends in fail().
EncoderPlan planEncoder(const OutputFile& out, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                        const EncoderOptions& options) {
    ScratchFolder scratch;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string& target = out.target();
    // The trial output: the target's file name (or pattern), so that ffmpeg
    // chooses the format by the same extension; -f when given.
    std::string name = target == "-" ? "out" : target.substr(target.find_last_of('/') + 1);
    // Keeps the name well under the usual limit of 255 bytes. The tail is what is kept, because it
    // holds the extension: 3 + 40 = 43 characters.
    if (name.size() > 200) name = "out" + name.substr(name.size() - 40);
    using Audio = EncoderPlan::Audio;
    std::vector<Audio> tries;
    // An explicit wish gets a single try, so its failure is reported instead of being quietly
    // replaced. Without one, copying goes first as it loses nothing, then encoding, then no audio.
    if (options.noAudio || options.audioFrom.path.empty()) tries = {Audio::None};
    else if (options.audioCodec == "copy") tries = {Audio::Copy};
    else if (!options.audioCodec.empty()) tries = {Audio::Encode};
    else tries = {Audio::Copy, Audio::Encode, Audio::None};

    Trial last;
    for (size_t i = 0; i < tries.size(); ++i) {
        last = tryEncoder(target, name, size, bytesPerPixel, options, tries[i], scratch.path());
        if (!last.ok) continue;
        EncoderPlan plan;
        plan.muxer = last.muxer;
        plan.pixelFormat = last.pixelFormat;
        plan.audio = tries[i];
        // More than one try means that leaving out the audio was a fallback; when no audio was
        // asked for, there is nothing to tell.
        if (tries[i] == Audio::None && tries.size() > 1)
            note(target + ": the " + (plan.muxer.empty() ? std::string("output") : plan.muxer) +
                 " format carries no audio here; the audio of " + options.audioFrom.path + " is left out");
        else if (tries[i] == Audio::Encode && tries.size() > 1 && gVerbosity >= 2)
            note("the audio (" + options.audioFrom.path + ") does not fit the " + plan.muxer +
                 " format as it is: it is encoded");
        if (gVerbosity >= 2)
            note("encoder: format " + plan.muxer + ", pixels " + plan.pixelFormat + ", audio " +
                 (plan.audio == Audio::Copy ? "copied" : plan.audio == Audio::Encode ? "encoded" : "none"));
        return plan;
    }
    // `last` is the final try. With the full list of three that is the one without audio, so its
    // message is about the video or the format.
    std::string why = last.message;
    if (last.log.find("Unable to find a suitable output format") != std::string::npos) {
        const std::string ext = lowerExtension(name);
        fail(kExitOutput, target + ": ffmpeg knows no output format for " +
                              (ext.empty() ? std::string("a name without an extension") : "the extension ." + ext) +
                              " (give -f FORMAT)");
    }
    // The longer form goes first: the other way round, "file:" would be left standing before the
    // target's name.
    replaceAll(why, ffmpegFile(scratch.path() + "/" + name), target);
    replaceAll(why, scratch.path() + "/" + name, target);
    fail(kExitOutput, "encoding failed (" + why + ")");
}

// Starts the real encode with what the trial found. Frames given to write() are queued and sent by
// writeLoop(); the caller must end with finish(), or the destructor aborts the run.
VideoWriter::VideoWriter(OutputFile& out, const EncoderPlan& plan, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel, const EncoderOptions& options)
    : out_(out), width_(width), height_(height), bpp_(bytesPerPixel), fps_(options.frameRate.value()) {
    std::vector<std::string> argv =
        encoderArgs("pipe:0", out.target(), options, plan.audio, plan.pixelFormat, plan.muxer);
    std::vector<std::pair<int, int>> inherit;
    // ffmpeg writes its progress into this nameless file through descriptor 4, and encodedFrames()
    // reads it back through ours. If it cannot be made, the encoder runs without progress reports.
    progressFd_ = unlinkedTempFile();
    if (progressFd_ >= 0) {
        inherit.push_back({progressFd_, 4});
        argv.insert(argv.end(), {"-progress", "pipe:4"});
    }
    std::string url;
    switch (out.kind()) {
        case OutputFile::Kind::Regular:
            if (out.childPath().empty()) {
                // The unnamed file, inherited as descriptor 3.
                inherit.push_back({out.descriptor(), 3});
                url = "file:/proc/self/fd/3";
            } else {
                url = ffmpegFile(out.childPath());
            }
            break;
        case OutputFile::Kind::Direct:
        case OutputFile::Kind::Sequence: url = ffmpegFile(out.childPath()); break;
        case OutputFile::Kind::Stdout:
            inherit.push_back({STDOUT_FILENO, 1});
            url = "pipe:1";
            break;
    }
    // -y because the output may exist already, and with -nostdin ffmpeg cannot ask.
    argv.insert(argv.end(), {"-y", url});
    showCommand(argv);
    child_ = std::make_unique<Child>(argv, Child::Pipe::ToChild, inherit);
    // Last, as writeLoop() uses `child_` from its first lines.
    thread_ = std::thread([this] { writeLoop(); });
}

// `done_` is set by finish(), failed() and abort(); without it the encoder is still running and
// must be stopped. The progress file is closed after that.
VideoWriter::~VideoWriter() {
    if (!done_) abort();
    if (progressFd_ >= 0) ::close(progressFd_);
}

// The consuming side: sends the stream header once, then for each frame a small header with its
// time and the raw pixels. A failed write means that the child no longer reads, and ends the loop.
void VideoWriter::writeLoop() {
    const std::vector<uint8_t> header = matroskaStreamHeader(width_, height_, bpp_, fps_);
    bool ok = child_->writeAll(header.data(), header.size());
    while (ok) {
        Frame f;
        double seconds;
        {
            std::unique_lock<std::mutex> lock(queue_.mutex);
            queue_.changed.wait(lock, [&] { return queue_.stopped || queue_.closed || !queue_.frames.empty(); });
            // A closed queue is emptied before the thread leaves, while a stop drops what is still
            // waiting.
            if (queue_.stopped || (queue_.frames.empty() && queue_.closed)) return;
            f = std::move(queue_.frames.front());
            seconds = queue_.times.front();
            queue_.frames.pop_front();
            queue_.times.pop_front();
        }
        queue_.changed.notify_all();
        // The time is passed in microseconds: 0.04 s becomes 40000.
        const std::vector<uint8_t> head = matroskaFrameHeader(std::llround(seconds * 1e6), f.bytes());
        ok = child_->writeAll(head.data(), head.size()) && child_->writeAll(f.pixels.data(), f.bytes());
        {
            std::lock_guard<std::mutex> lock(queue_.mutex);
            // The buffer goes back to write() for its next copy, whether or not the child took the
            // data.
            queue_.spare.push_back(std::move(f));
        }
        queue_.changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        // `stopped` wakes a write() that waits for room, and `writeFailed_` tells it that the
        // child is the cause. Both change under one lock, so neither is seen without the other.
        writeFailed_ = queue_.stopped = true;
    }
    queue_.changed.notify_all();
}

// The child's last message, with its name for the output (a descriptor path or another file name)
// put back to the name the user gave.
std::string VideoWriter::reason() const {
    std::string why = child_->lastMessage();
    replaceAll(why, "file:/proc/self/fd/3", out_.target());
    replaceAll(why, "/proc/self/fd/3", out_.target());
    if (!out_.childPath().empty()) {
        replaceAll(why, ffmpegFile(out_.childPath()), out_.target());
        replaceAll(why, out_.childPath(), out_.target());
    }
    return why;
}

long long VideoWriter::encodedFrames() const {
    // The encoder's own count of the frames it wrote, from its last progress report.
    const std::string progress = readWholeFile(progressFd_);
    // ffmpeg appends a new report each time, so the last "frame=" is the final count.
    const size_t at = progress.rfind("frame=");
    // The key must start a line, or it could be the tail of a longer key. -1 means that the count
    // is unknown.
    if (at == std::string::npos || (at > 0 && progress[at - 1] != '\n')) return -1;
    return std::atoll(progress.c_str() + at + 6);
}

// The common end after the child stopped reading. `done_` is set first so that the destructor does
// not abort a run already wound up, and child and thread are finished before their messages are
// read. ffmpeg's message is preferred, then the frame counts, then `why`.
void VideoWriter::failed(const std::string& why) {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    child_->finish();
    std::string message = reason();
    const long long encoded = encodedFrames();
    if (message.empty() && encoded >= 0)
        fail(kExitOutput, "encoding failed: the encoder wrote " + std::to_string(encoded) + " of " +
                              std::to_string(sent_) + " frames");
    if (message.empty()) message = why;
    fail(kExitOutput, "encoding failed" + (message.empty() ? std::string() : " (" + message + ")"));
}

// Queues a copy, so the caller may change `frame` at once. Blocks while the queue is full, which
// keeps a fast source from filling the memory when the encoder is slow.
void VideoWriter::write(const Frame& frame, double seconds) {
    {
        std::unique_lock<std::mutex> lock(queue_.mutex);
        queue_.changed.wait(lock, [&] { return queue_.stopped || !queue_.full(); });
        if (!writeFailed_) {
            Frame copy;
            if (!queue_.spare.empty()) {
                copy = std::move(queue_.spare.back());
                queue_.spare.pop_back();
            }
            // Equal byte counts allow copying into the old buffer without a new allocation. The
            // shape is set separately, since 4x2 and 2x4 pixels take the same number of bytes.
            if (copy.bytes() == frame.bytes()) {
                std::copy(frame.pixels.begin(), frame.pixels.end(), copy.pixels.begin());
                copy.width = frame.width;
                copy.height = frame.height;
                copy.bytesPerPixel = frame.bytesPerPixel;
            } else {
                copy = frame;
            }
            queue_.frames.push_back(std::move(copy));
            queue_.times.push_back(seconds);
            // Counts frames queued, not yet encoded; finish() compares it with what the encoder
            // reports.
            ++sent_;
            lock.unlock();
            queue_.changed.notify_all();
            return;
        }
    }
    failed("ffmpeg stopped reading frames");
}

// Lets the queue drain, waits for the encoder and checks the result against the frames sent. Call
// it once, after the last write(): joining the thread again would throw.
void VideoWriter::finish() {
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        // `closed`, not `stopped`: the frames still waiting are sent first.
        queue_.closed = true;
    }
    queue_.changed.notify_all();
    thread_.join();
    bool writeFailed;
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        writeFailed = writeFailed_;
    }
    if (writeFailed) failed("ffmpeg stopped reading frames");
    // From here the destructor has nothing left to abort, even if one of the checks below fails.
    done_ = true;
    const int status = child_->finish();
    // ffmpeg exits with 0 even when writing the output failed (a full disk):
    // any error it reported counts.
    if (status != 0 || !child_->lastError().empty()) {
        const std::string why = reason();
        fail(kExitOutput, "encoding failed" + (why.empty() ? std::string() : " (" + why + ")"));
    }
    // A muxer or encoder that stopped early is an error, not a short file.
    long long encoded = encodedFrames();
    // For a sequence the files themselves are counted: with 100 frames sent and 98 files found,
    // the error says 98 of 100 whatever the encoder reported.
    if (out_.kind() == OutputFile::Kind::Sequence && out_.sequenceFiles() != sent_) encoded = out_.sequenceFiles();
    // A negative count is unknown and proves nothing, so it is not held against the run.
    if (encoded >= 0 && encoded != sent_)
        fail(kExitOutput, "encoding failed: the encoder wrote " + std::to_string(encoded) + " of " +
                              std::to_string(sent_) + " frames");
}

// Gives up the run and drops the queued frames. The flag frees a thread that waits for frames, and
// terminate() one that is blocked in a write; both must come before the join.
void VideoWriter::abort() {
    done_ = true;
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        queue_.stopped = true;
    }
    queue_.changed.notify_all();
    child_->terminate();  // a write blocked on the pipe returns
    if (thread_.joinable()) thread_.join();
    child_->kill();
}

}  // namespace ffhost
