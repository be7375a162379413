// SPDX-License-Identifier: MIT
// ffhost run: one plug-in over still images and videos.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "chain.h"
#include "commands.h"
#include "failure.h"
#include "fit.h"
#include "image_io.h"
#include "input.h"
#include "output_file.h"
#include "param_setting.h"
#include "plugin_dirs.h"
#include "processor.h"
#include "still_decode.h"
#include "video_io.h"

namespace ffhost {

namespace {

// What `ffhost run` was asked to do. parseRun fills it in one pass over the arguments and
// commandRun then only reads it. Several fields use an impossible value to mean "not given": a
// negative outDuration or frames, a width or height of 0, an empty format. Code that adds an
// option needs such a mark too wherever the default depends on the inputs.
struct RunOptions {
    std::string plugin;
    std::vector<InputSpec> inputs;
    std::string output;
    double outSeek = 0, outDuration = -1;  // -ss / -t of the output
    std::vector<std::string> params;
    uint32_t bytesPerPixel = 4;
    std::string call;
    // A negative value means no --frames: the length then comes from the inputs. The parser
    // refuses 0, so a given value is at least 1.
    long long frames = -1;
    // Both are 0 or both are set, since the parser takes them as one value and refuses sides below
    // 1. commandRun relies on that when it tests width alone to choose the output's aspect ratio.
    uint32_t width = 0, height = 0;  // -s
    Fit fit = Fit::Stretch;
    EncoderOptions encoder;
    bool overwrite = false;
    std::string progress;  // -progress URL
    uint64_t maxPixels = kDefaultMaxPixels;
};

// Encoder options passed to ffmpeg as they are, each with one value.
const char* const kEncoderOptions[] = {"-crf",   "-b:v",    "-maxrate", "-minrate",     "-bufsize",     "-preset",
                                       "-tune",  "-profile:v", "-level", "-g",          "-bf",          "-q:v",
                                       "-qscale:v", "-b:a", "-ar",     "-ac",         "-movflags",    "-x264-params",
                                       "-x265-params", "-tag:v", "-threads", "-qp"};

// Names --encoder-option may not give: they would change what is read,
// written or mapped, which ffhost decides.
bool reservedEncoderOption(const std::string& name) {
    // Whole names are compared here, without the leading '-': "t" is refused while "threads"
    // passes.
    for (const char* r : {"i", "f", "y", "n", "map", "vf", "af", "filter", "filter_complex", "lavfi", "progress",
                          "ss", "sseof", "t", "to", "an", "vn", "sn", "dn", "shortest", "fps_mode", "vsync", "r",
                          "s", "pix_fmt", "c", "codec", "c:v", "c:a", "vcodec", "acodec", "frames", "frames:v",
                          "vframes", "stats_period", "loglevel", "v", "nostdin", "filter:v", "filter:a"})
        if (name == r) return true;
    // rfind with position 0 is a starts-with test, so names built on these two words, such as
    // map_metadata or filter_threads, are refused as well.
    return name.rfind("map", 0) == 0 || name.rfind("filter", 0) == 0;
}

// Walks the arguments once, left to right. A repeated single-valued option overwrites the earlier
// one, while -i, -p and the encoder options accumulate in the order given. Checks on one value
// happen where it is read; checks that involve several options wait until the end, when the order
// they came in no longer matters. Errors leave through fail with the usage exit code.
RunOptions parseRun(const Args& args) {
    RunOptions o;
    // -ss, -t and -framerate apply to the next -i or -o, as in ffmpeg; what
    // follows the last file applies to the output.
    double pendingSeek = 0, pendingDuration = -1;
    std::string pendingRate;
    // Hands the pending times to the output. It runs at each -o and once more after the last
    // argument, so it copies only values that were really given: with "-ss 5 -o out.mp4" the
    // second call finds nothing pending and must not reset the 5 to 0. A pending -framerate is an
    // error here because only an input can use it.
    auto attachToOutput = [&](const std::string& where) {
        if (!pendingRate.empty()) fail(kExitUsage, "-framerate applies to an input: give it before that -i" + where);
        if (pendingSeek > 0) o.outSeek = pendingSeek;
        if (pendingDuration > 0) o.outDuration = pendingDuration;
        pendingSeek = 0;
        pendingDuration = -1;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and moves i past it, so the loop does not
        // read the value as an option. Call it once per value: a second call would consume another
        // argument.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) fail(kExitUsage, "option " + a + " needs a value");
            return args[++i];
        };
        if (a == "-i") {
            InputSpec in;
            in.path = value();
            in.seek = pendingSeek;
            in.duration = pendingDuration;
            in.frameRate = pendingRate;
            o.inputs.push_back(in);
            // The pending settings belong to one input only; without this reset the next -i would
            // inherit them.
            pendingSeek = 0;
            pendingDuration = -1;
            pendingRate.clear();
        } else if (a == "-o") {
            o.output = value();
            attachToOutput("");
        } else if (a == "-ss" || a == "-t") {
            const std::string& v = value();
            double s = 0;
            // A seek to 0 is harmless, but a length of 0 would ask for no output, so only -t
            // refuses it.
            if (!parseTime(v, s) || s < 0 || (a == "-t" && s == 0))
                fail(kExitUsage, a + " takes a time (seconds, or [HH:]MM:SS[.frac]), not '" + v + "'");
            (a == "-ss" ? pendingSeek : pendingDuration) = s;
        } else if (a == "-framerate") {
            const std::string& v = value();
            const size_t slash = v.find('/');
            // A rate is a number or a fraction: "30000/1001" gives 30000 / 1001, about 29.97. A
            // denominator of 0 makes the quotient infinite or not a number, which the test below
            // turns away.
            const double den = slash == std::string::npos ? 1.0 : std::atof(v.c_str() + slash + 1);
            const double r = std::atof(v.c_str()) / den;
            if (v.find_first_not_of("0123456789./") != std::string::npos || !(r > 0) || !std::isfinite(r))
                fail(kExitUsage, "-framerate takes a rate such as 25 or 30000/1001, not '" + v + "'");
            // The text is kept, not the quotient, so a fraction such as 30000/1001 reaches the
            // input unrounded.
            pendingRate = v;
        } else if (a == "-p") {
            o.params.push_back(value());
        } else if (a == "--depth") {
            const std::string& d = value();
            if (d == "24") o.bytesPerPixel = 3;
            else if (d == "32") o.bytesPerPixel = 4;
            else fail(kExitUsage, "--depth takes 24 or 32, not '" + d + "'");
        } else if (a == "--call") {
            o.call = value();
            if (o.call != "multi" && o.call != "copy" && o.call != "frame")
                fail(kExitUsage, "--call takes multi, copy or frame, not '" + o.call + "'");
        } else if (a == "--frames" || a == "-frames:v" || a == "-frames") {
            const std::string& v = value();
            char* end = nullptr;
            const long long n = std::strtoll(v.c_str(), &end, 10);
            // strtoll stops at the first character it cannot use, so *end is non-zero for input
            // such as "10x".
            if (v.empty() || *end || n < 1)
                fail(kExitUsage, a + " takes a whole number of at least 1, not '" + v + "'");
            o.frames = n;
        } else if (a == "-s") {
            const std::string& v = value();
            const size_t x = v.find('x');
            char* end = nullptr;
            // For "1280x720" the 'x' is at index 4 and the width must end exactly there, which
            // refuses "12a80x720". The height is parsed only if that held, and must run to the end
            // of the text, which refuses "1280x720p". Without an 'x' wOk is false and the
            // remaining tests are not reached.
            const long w = x == std::string::npos ? 0 : std::strtol(v.c_str(), &end, 10);
            const bool wOk = x != std::string::npos && end == v.c_str() + x;
            const long h = wOk ? std::strtol(v.c_str() + x + 1, &end, 10) : 0;
            if (!wOk || *end || w < 1 || h < 1 || w > 65536 || h > 65536)
                fail(kExitUsage, "-s takes WIDTHxHEIGHT such as 1280x720, not '" + v + "'");
            o.width = static_cast<uint32_t>(w);
            o.height = static_cast<uint32_t>(h);
        } else if (a == "--fit") {
            const std::string& v = value();
            if (v == "stretch") o.fit = Fit::Stretch;
            else if (v == "letterbox") o.fit = Fit::Letterbox;
            else if (v == "crop") o.fit = Fit::Crop;
            else fail(kExitUsage, "--fit takes stretch, letterbox or crop, not '" + v + "'");
        } else if (a == "-f") {
            o.encoder.format = value();
        } else if (a == "-c:v" || a == "-vcodec") {
            o.encoder.videoCodec = value();
        } else if (a == "-c:a" || a == "-acodec") {
            o.encoder.audioCodec = value();
        } else if (a == "-pix_fmt") {
            o.encoder.pixelFormat = value();
        } else if (std::find_if(std::begin(kEncoderOptions), std::end(kEncoderOptions),
                                [&](const char* e) { return a == e; }) != std::end(kEncoderOptions)) {
            // Option and value are appended as two neighbouring entries, the form in which ffmpeg
            // takes them on its command line.
            const std::string v = value();
            o.encoder.extra.insert(o.encoder.extra.end(), {a, v});
        } else if (a == "--encoder-option") {
            const std::string& v = value();
            // Only the first '=' separates name and value, so the value may hold more of them:
            // "x264-params=keyint=30:bframes=2" becomes "-x264-params" and "keyint=30:bframes=2".
            // The name is given without its '-', which is added when the pair is stored.
            const size_t eq = v.find('=');
            const std::string name = v.substr(0, eq);
            if (eq == std::string::npos || name.empty() || name[0] == '-' ||
                name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:.-") !=
                    std::string::npos)
                fail(kExitUsage, "--encoder-option takes NAME=VALUE (an ffmpeg output option without its '-'), not '" +
                                     v + "'");
            if (reservedEncoderOption(name))
                fail(kExitUsage, "--encoder-option " + name + ": ffhost sets this itself" +
                                     (name == "c:v" || name == "c:a" || name == "pix_fmt" || name == "s" || name == "f"
                                          ? " (use -" + name + ")"
                                          : ""));
            o.encoder.extra.insert(o.encoder.extra.end(), {"-" + name, v.substr(eq + 1)});
        } else if (a == "-an") {
            o.encoder.noAudio = true;
        } else if (a == "-y") {
            o.overwrite = true;
        } else if (a == "--max-pixels") {
            const std::string& v = value();
            if (!parseMaxPixels(v, o.maxPixels))
                fail(kExitUsage, "--max-pixels takes a number of pixels or WIDTHxHEIGHT, not '" + v + "'");
        } else if (a == "-q" || a == "--quiet") {
            gVerbosity = 0;
        } else if (a == "-v" || a == "--verbose" || a == "-loglevel") {
            // ffmpeg's level names are taken too: -v quiet / error / info / verbose.
            static const char* const quiet[] = {"quiet", "panic", "fatal", "error"};
            static const char* const normal[] = {"warning", "info"};
            static const char* const loud[] = {"verbose", "debug", "trace"};
            // The level is optional after -v and --verbose: alone they mean 2. The following
            // argument is only looked at, and is consumed if it is a known level name; otherwise
            // it stays for the next round, so "-v -i a.png" still works. -loglevel has no such
            // default and requires a name.
            int level = 2;
            bool named = false;
            if (i + 1 < args.size()) {
                const std::string& next = args[i + 1];
                // The comma expression sets the level as a side effect of a match and yields true
                // for `named`.
                for (const char* n : quiet) named |= next == n && (level = 0, true);
                for (const char* n : normal) named |= next == n && (level = 1, true);
                for (const char* n : loud) named |= next == n && (level = 2, true);
            }
            if (named) ++i;
            else if (a == "-loglevel") fail(kExitUsage, "-loglevel takes quiet, error, warning, info or verbose");
            gVerbosity = level;
        } else if (a == "-progress") {
            o.progress = value();
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            fail(kExitUsage, "run: unknown option '" + a + "' (ffhost run --help lists the options)");
        } else if (o.plugin.empty()) {
            o.plugin = a;
        } else {
            fail(kExitUsage, "run: unexpected argument '" + a + "' (inputs are given with -i)");
        }
    }
    attachToOutput(" (it was given after the last input)");
    if (o.plugin.empty()) fail(kExitUsage, "usage: ffhost run PLUGIN -i IN1 [-i IN2 [-i IN3]] -o OUT [options]");
    if (o.inputs.empty()) fail(kExitUsage, "run: no input given (-i FILE)");
    if (o.output.empty()) fail(kExitUsage, "run: no output given (-o FILE)");
    // Standard input can be read through only once, so two inputs cannot both take it.
    if (std::count_if(o.inputs.begin(), o.inputs.end(), [](const InputSpec& in) { return in.path == "-"; }) > 1)
        fail(kExitUsage, "run: standard input (-i -) can be only one of the inputs");
    // Standard output has no file extension to tell the format from.
    if (o.output == "-" && o.encoder.format.empty())
        fail(kExitUsage, "run: -o - (standard output) needs -f FORMAT, such as -f png or -f matroska");
    // Both would write to descriptor 1, and the report's text would end up between the bytes of
    // the picture or video.
    if (o.output == "-" && (o.progress == "-" || o.progress == "pipe:1" || o.progress == "pipe:"))
        fail(kExitUsage, "run: -progress cannot share standard output with -o -");
    return o;
}

// One input while the job runs. A still has `current` set from the start and never uses the
// reader. A video is read one frame ahead: `current` is the frame on show and `pending` the one
// after it. That look-ahead tells when the next frame is due, and reveals the end of the stream as
// soon as the last frame is promoted.
struct Input {
    InputSpec inSpec;
    // Declared before `reader`, so it is destroyed after it: members go in reverse order, and the
    // reader's ffmpeg may still be using what the source provides.
    std::unique_ptr<InputSource> source;  // what the decoders read
    bool video = false;
    VideoInfo info;
    std::unique_ptr<VideoReader> reader;
    Frame current;  // pristine: the still image, or the video frame shown now
    Frame pending;  // the video's next frame
    double currentTime = 0, pendingTime = 0;
    bool hasCurrent = false, hasPending = false, eof = false;
    double end = 0;  // when its last frame stops showing (known at eof)
    long long frames = 0;

    // Reads the next frame into `pending`. At the end of the stream, `end` is the time of the
    // frame on show plus one nominal frame length: a last frame at 0.08 s in a 25 fps video ends
    // at 0.12 s.
    void fetch() {
        hasPending = reader->next(pending, pendingTime);
        if (!hasPending) {
            eof = true;
            end = currentTime + 1.0 / info.frameRate.value();
        }
    }
    // Puts the pending frame on show and reads the one after it. Call it only while hasPending is
    // true. The swap avoids copying the pixels and leaves the old frame's buffer to be filled
    // again. currentTime has to be set before fetch, which computes `end` from it and overwrites
    // pendingTime.
    void promote() {
        std::swap(current, pending);
        currentTime = pendingTime;
        hasCurrent = true;
        ++frames;
        fetch();
    }
    // Shows the latest frame due at `t` (within `slack`); the first frame
    // until then.
    void advanceTo(double t, double slack) {
        // The first frame is shown whatever its time, so a stream that starts late still has a
        // picture at time 0. The loop below then drops frames of a faster video and repeats the
        // current one of a slower video. With 25 fps output, slack is 0.02 s: at t = 0.04 a 60 fps
        // input moves on through 0.033 to 0.05, and its frame at 0.067 waits.
        if (!hasCurrent) {
            if (!hasPending) fetch();
            if (!hasPending) fail(kExitInput, inSpec.path + ": has no video frames");
            promote();
        }
        while (hasPending && pendingTime <= t + slack) promote();
    }
    // Until the last frame has been promoted the end is not known, and the input counts as active.
    bool active(double t, double slack) const { return !eof || t + slack < end; }
};

std::string sizeText(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Rounds to whole seconds and shows hours only when there are some: 75 gives "1:15" and 3725 gives
// "1:02:05". Values with no sensible clock time, such as infinity, become "0:00".
std::string clock(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long long s = std::llround(seconds);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

// The progress line on a terminal, and -progress's key=value blocks.
class Progress {
public:
    // The terminal line and the -progress report are independent: either can be on without the
    // other. An empty url leaves fd_ at -1, which turns the report off.
    Progress(long long total, const std::string& url) : total_(total), tty_(::isatty(STDERR_FILENO) && gVerbosity > 0) {
        if (url.empty()) return;
        if (url == "-" || url == "pipe:" || url == "pipe:1") {
            fd_ = STDOUT_FILENO;
        } else if (url.rfind("pipe:", 0) == 0) {
            fd_ = std::atoi(url.c_str() + 5);
            // F_GETFD changes nothing and fails on a descriptor that is not open, so a wrong
            // number is reported before any frame is made. The descriptor came from the caller, so
            // own_ stays false and the destructor leaves it open.
            if (fd_ < 0 || ::fcntl(fd_, F_GETFD) < 0) fail(kExitUsage, "-progress " + url + ": no such descriptor");
        } else {
            const std::string path = url.rfind("file:", 0) == 0 ? url.substr(5) : url;
            // O_CLOEXEC keeps programs that ffhost starts from inheriting the report file.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd_ < 0) fail(kExitUsage, "-progress " + url + ": cannot be opened (" + std::strerror(errno) + ")");
            own_ = true;
        }
    }
    ~Progress() {
        if (own_) ::close(fd_);
    }
    // Called after each frame, but limits its own output: a report at most every 0.5 s and a
    // terminal line at most every 0.2 s. `last` forces the final report, and the terminal line is
    // also drawn whenever done reaches the total.
    void update(long long done, double outSeconds, bool last = false) {
        const double t = elapsed();
        if (fd_ >= 0 && (last || t - lastReport_ >= 0.5)) {
            lastReport_ = t;
            report(done, outSeconds, last);
        }
        if (!tty_) return;
        if (done != total_ && t - lastShown_ < 0.2) return;
        lastShown_ = t;
        const double fps = t > 0 ? done / t : 0.0;
        std::string line = std::string("frame ") + std::to_string(done);
        if (total_ > 0) line += std::string("/") + std::to_string(total_);
        char buf[64];
        std::snprintf(buf, sizeof buf, "  %.1f fps", fps);
        line += buf;
        // Time left is the remaining frames over the average speed so far: 75 frames to go at 50
        // fps is 1.5 s, shown as "0:02". It is left out once done exceeds the total, which is an
        // estimate and can be too low.
        if (total_ > 0 && fps > 0 && done <= total_) line += std::string("  ") + clock((total_ - done) / fps) + " left";
        // Returns to the start of the line and erases it first, so that a shorter text leaves no
        // remains of a longer one.
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        shown_ = true;
    }
    // Erases the line so that a message printed next does not run into it. Does nothing if no line
    // is showing.
    void clear() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    void report(long long done, double outSeconds, bool last) {
        if (failed_) return;
        const double t = elapsed();
        // Everything in out_time is cut from this one count of microseconds, so the fields agree:
        // 3,725,500,000 gives 01:02:05.500000.
        const long long us = std::llround(std::max(0.0, outSeconds) * 1e6);
        char block[512];
        const int n = std::snprintf(
            block, sizeof block,
            "frame=%lld\ntotal_frames=%s\nfps=%.2f\nout_time_us=%lld\nout_time=%02lld:%02lld:%02lld.%06lld\n"
            "speed=%.3gx\nprogress=%s\n",
            done, total_ > 0 ? std::to_string(total_).c_str() : "N/A", t > 0 ? done / t : 0.0, us,
            us / 3600000000LL, (us / 60000000LL) % 60, (us / 1000000LL) % 60, us % 1000000LL,
            t > 0 ? outSeconds / t : 0.0, last ? "end" : "continue");
        const char* p = block;
        size_t left = static_cast<size_t>(std::max(n, 0));
        // write may take only part of the block, as pipes do, so the rest is offered again; a call
        // interrupted by a signal is simply repeated.
        while (left > 0) {
            const ssize_t w = ::write(fd_, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // The run goes on; the report is not the output.
                warn(std::string("-progress: cannot be written (") + std::strerror(w < 0 ? errno : EIO) +
                     "); no more progress reports");
                // Later reports return at once, so the warning appears a single time.
                failed_ = true;
                return;
            }
            p += w;
            left -= static_cast<size_t>(w);
        }
    }

    // Zero or less means the number of frames is not known.
    long long total_;
    bool tty_;
    bool shown_ = false;
    int fd_ = -1;
    bool own_ = false, failed_ = false;
    // Starting at -1 makes the first update pass both time limits, so progress shows from the
    // first frame.
    double lastShown_ = -1, lastReport_ = -1;
    // Runs from construction. commandRun builds the object after probing, opening the chain and
    // setting up the writer, so the speeds shown leave that preparation out.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};


}  // namespace

// Runs the job in a fixed order: parse, claim the output, open the inputs, settle size, rate and
// length, fit the inputs, open the chain and the encoder, then make frames one by one. Each stage
// needs results of those before it; the chain, for example, cannot open until the frame size is
// known. The output is committed only after the last frame and the encoder have succeeded.
int commandRun(const Args& args) {
    const ChainArgs chainArgs = splitChain(args);
    const RunOptions o = parseRun(chainArgs.run);
    Chain chain(chainArgs, o.plugin, o.call, o.params, o.inputs.size(), o.bytesPerPixel);
    const std::string name = chain.name();
    const std::vector<ParamSetting> settings = chainSettings(chain);

    // A still is written by ffhost itself; anything else is encoded by ffmpeg.
    const std::string stillFmt = stillFormat(o.encoder.format.empty() ? lowerExtension(o.output) : o.encoder.format);
    const bool stillOutput = !stillFmt.empty();
    for (const InputSpec& in : o.inputs)
        if (in.path == o.output && o.output != "-") fail(kExitUsage, o.output + " is both an input and the output");
    // Checked before any decoding starts, so that nothing is wasted.
    OutputFile out(o.output, o.overwrite);
    const bool sequenceOutput = out.kind() == OutputFile::Kind::Sequence;

    // Inputs: the first decides the frame size, the first video the frame rate.
    std::vector<Input> inputs(o.inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        Input& in = inputs[i];
        in.inSpec = o.inputs[i];
        // An -ss of the output moves every input forward by that much, on top of its own: an input
        // with -ss 3 in a job with -ss 2 for the output starts at 5 s.
        in.inSpec.seek += o.outSeek;
        const std::string& path = in.inSpec.path;
        // An existing file whose name merely looks like a pattern is opened as that file.
        if (isSequencePattern(path) && ::access(path.c_str(), F_OK) != 0) {
            // Numbered images, the first numbered 0 to 4 as ffmpeg looks for it.
            in.inSpec.sequence = true;
            bool found = false;
            for (int n = 0; n < 5 && !found; ++n) found = ::access(sequenceName(path, n).c_str(), R_OK) == 0;
            if (!found)
                fail(kExitInput, path + ": no file of the sequence exists (such as " + sequenceName(path, 1) + ")");
            in.video = true;
            in.info = probeVideo(in.inSpec);
            continue;
        }
        // Numbered sequences have already gone on to the next input by here, so any rate still
        // found belongs to a still or an ordinary video.
        if (!in.inSpec.frameRate.empty()) fail(kExitUsage, "-framerate applies to image sequences (such as %04d.png)");
        OpenedInput opened = openInput(path, o.bytesPerPixel, o.maxPixels);
        in.source = std::move(opened.source);
        if (!opened.video) {
            in.current = std::move(opened.still);
            in.hasCurrent = true;
        } else {
            // ffmpeg reads what openInput read: the file, or the copy of a pipe.
            in.inSpec.path = in.source->url();
            in.video = true;
            in.info = probeVideo(in.inSpec);
        }
    }
    auto shapeOf = [](const Input& in) { return in.video ? in.info.sampleAspect : Rational{1, 1}; };
    // `first`, and `master` below, refer into the vector, so inputs must not grow or shrink from
    // here on.
    const Input& first = inputs[0];
    const uint32_t width = o.width ? o.width : (first.video ? first.info.width : first.current.width);
    const uint32_t height = o.height ? o.height : (first.video ? first.info.height : first.current.height);
    // Without -s the output keeps the first input's sample aspect ratio;
    // with -s its pixels are square.
    const Rational outAspect = o.width ? Rational{1, 1} : shapeOf(first);

    const Input* master = nullptr;
    for (const Input& in : inputs)
        if (in.video) {
            master = &in;
            break;
        }
    // Stills have no rate of their own, so a job without video counts time at 25 fps.
    const Rational rate = master ? master->info.frameRate : Rational{25, 1};
    const double fps = rate.value();
    const bool variable = master && master->info.variableRate;
    const double slack = 0.5 / fps;  // a frame is due within half an output frame

    // The number of frames, where it can be known beforehand: for ramps, the
    // progress line and the audio's length.
    long long total = o.frames;
    bool anyVideo = master != nullptr;
    if (o.frames < 0 && !anyVideo) total = 1;
    if (o.frames < 0 && anyVideo) {
        total = 0;
        for (const Input& in : inputs) {
            if (!in.video) continue;
            // frameCount describes the complete file, so it can be used only if nothing is cut off
            // by a seek or a length.
            const bool whole = in.inSpec.seek <= 0 && in.inSpec.duration <= 0;
            long long count = -1;
            if (whole && in.info.frameCount > 0)
                count = &in == master && variable
                            ? in.info.frameCount
                            : std::llround(double(in.info.frameCount) * fps / in.info.frameRate.value());
            else if (in.info.duration > 0 || in.inSpec.duration > 0) {
                // What remains after the seek, limited by -t: 10 s with -ss 4 and -t 3 leaves
                // min(6, 3) = 3 s, or 75 frames at 25 fps. A seek past the end gives a negative
                // length, which becomes 0 frames.
                double d = in.info.duration > 0 ? in.info.duration - in.inSpec.seek : in.inSpec.duration;
                if (in.inSpec.duration > 0) d = std::min(d, in.inSpec.duration);
                count = std::max(0LL, std::llround(d * fps));
            }
            // One video of unknown length makes the whole job's length unknown, as it might be the
            // longest.
            if (count < 0) {
                total = -1;
                break;
            }
            total = std::max(total, count);
        }
        if (o.outDuration > 0) {
            // Rounded up because a frame that starts before the limit is still made: at 25 fps
            // 2.01 s is 50.25, so 51 frames. The small subtraction keeps a product that should be
            // whole, such as 50, from rounding up to 51 through floating-point error.
            const long long cap = static_cast<long long>(std::ceil(o.outDuration * fps - 1e-6));
            total = total < 0 ? cap : std::min(total, cap);
        }
    }
    if (stillOutput && !sequenceOutput && (anyVideo || total > 1) && o.frames != 1)
        fail(kExitUsage, o.output + " is a still image, but the job makes " +
                             (total > 0 ? std::to_string(total) + " frames" : std::string("many frames")) +
                             ": give a video output (such as .mp4), a numbered sequence (such as %04d.png) "
                             "or --frames 1");
    // A ramp spreads its values over the whole job, so it cannot be computed without a total.
    for (const ParamSetting& p : settings)
        if (p.kind == ParamSetting::Kind::Ramp && total < 0)
            fail(kExitUsage, "-p " + p.arg + ": the number of frames is not known; give --frames N to ramp");

    // Every input fitted into the output frame; videos by their ffmpeg.
    for (size_t i = 0; i < inputs.size(); ++i) {
        Input& in = inputs[i];
        const uint32_t w = in.video ? in.info.width : in.current.width;
        const uint32_t h = in.video ? in.info.height : in.current.height;
        const Placement placement = place(w, h, shapeOf(in), width, height, outAspect, o.fit);
        if (w != width || h != height || placement.cropped() || placement.scaledW != width ||
            placement.scaledH != height)
            note("input " + std::to_string(i + 1) + " (" + in.inSpec.path + ", " + sizeText(w, h) + ") is " +
                 (o.fit == Fit::Stretch     ? "scaled to "
                  : o.fit == Fit::Letterbox ? "letterboxed into "
                                            : "cropped to ") +
                 sizeText(width, height));
        if (!in.video) {
            // A still is fitted once, here, and the result serves for all frames. Videos get the
            // same placement as filters in their own ffmpeg, so their frames arrive at the output
            // size.
            in.current = fitted(in.current, placement);
            continue;
        }
        std::string range;
        // The range is passed on only where it is known and applies; otherwise it stays empty.
        if (isYuvPixelFormat(in.info.pixelFormat) && (in.info.colorRange == "tv" || in.info.colorRange == "pc"))
            range = in.info.colorRange;
        in.reader = std::make_unique<VideoReader>(in.inSpec, fitFilters(placement, scaleMatrix(in.info), range), width,
                                                  height, o.bytesPerPixel);
    }

    chain.open(width, height);

    std::unique_ptr<VideoWriter> writer;
    if (!stillOutput) {
        EncoderOptions enc = o.encoder;
        enc.frameRate = rate;
        enc.variableRate = variable;
        enc.sampleAspect = outAspect;
        // The output is encoded and tagged with the first video's colours;
        // untagged HD (and RGB sources) as BT.709, smaller as BT.601.
        const VideoInfo none;
        const VideoInfo& c = master ? master->info : none;
        const bool yuvSource = isYuvPixelFormat(c.pixelFormat);
        // "gbr" marks data stored as RGB, so it names no matrix a YUV output could use.
        const bool taggedMatrix = yuvSource && c.colorSpace != "" && c.colorSpace != "gbr";
        const bool hd = isHd(width, height);
        enc.colorSpace = taggedMatrix ? c.colorSpace : (hd ? "bt709" : "smpte170m");
        enc.colorRange = yuvSource && (c.colorRange == "tv" || c.colorRange == "pc") ? c.colorRange : "tv";
        enc.colorPrimaries = !c.colorPrimaries.empty() ? c.colorPrimaries : (hd ? "bt709" : "");
        enc.colorTransfer = !c.colorTransfer.empty() ? c.colorTransfer : (hd ? "bt709" : "");
        // The first video's audio, cut to the video's length.
        if (master && !master->inSpec.sequence && !master->info.audioCodec.empty()) {
            enc.audioFrom = master->inSpec;
            if (total > 0) enc.audioDuration = double(total) / fps;
        }
        const EncoderPlan plan = planEncoder(out, width, height, o.bytesPerPixel, enc);
        writer = std::make_unique<VideoWriter>(out, plan, width, height, o.bytesPerPixel, enc);
    }

    Progress progress(total, o.progress);
    std::vector<Frame> work(inputs.size());
    Frame result(width, height, o.bytesPerPixel);
    std::vector<uint8_t> encoded;
    long long done = 0;
    double t = 0, lastT = -1;
    // `master` is const, but the loop has to advance that video, so the same element is reached
    // again through its index.
    Input* m = master ? &inputs[size_t(master - inputs.data())] : nullptr;
    try {
        for (;; ++done) {
            // The breaks come before ++done, so after the loop `done` is the number of frames
            // made.
            if (o.frames > 0 && done >= o.frames) break;
            if (!anyVideo && o.frames < 0 && done >= 1) break;
            // The frame's time: on the frame rate's grid, or a variable-rate
            // first video's own frame times (then after its end, the grid).
            if (variable) {
                // Reads the first frame ahead, on the first round only. Its time must be taken
                // before promote, which fetches the following frame and overwrites pendingTime.
                if (!m->hasCurrent && !m->hasPending) m->fetch();
                if (m->hasPending) {
                    t = m->pendingTime;
                    m->promote();
                } else {
                    t = lastT + 1.0 / fps;
                }
                // Output times must keep rising. Two source frames both at 2.000 s come out at
                // 2.000 and 2.001.
                if (done > 0 && t <= lastT) t = lastT + 1e-3;
            } else {
                // Computed from the frame number, not by adding up steps, so rounding errors do
                // not build up: at 30000/1001 fps frame 30000 falls at 1001 s.
                t = double(done) * double(rate.den) / double(rate.num);
            }
            if (o.outDuration > 0 && t >= o.outDuration - 1e-9) break;
            bool anyActive = false;
            for (Input& in : inputs) {
                if (!in.video) continue;
                // A variable-rate first video was already moved on above; advancing it again could
                // skip frames that are each meant to be output.
                if (&in != m || !variable) in.advanceTo(t, slack);
                else if (!in.hasCurrent) fail(kExitInput, in.inSpec.path + ": has no video frames");
                // The tolerance here is a quarter of an output frame, 0.01 s at 25 fps. A video
                // ending at 0.12 s is still active at 0.08 and no longer at 0.12, even if rounding
                // shifts either time slightly.
                anyActive |= in.active(t, 0.5 * slack);
            }
            // With --frames the job goes on past the end of the videos, repeating their last
            // frames until the number is reached.
            if (anyVideo && o.frames < 0 && !anyActive) break;
            // Set only once the frame is certain to be attempted, so after the loop it is the time
            // of the last frame, not of the one that ended the loop.
            lastT = t;
            // Parameters are set before the frame is processed, so that a ramp's value belongs to
            // this very frame.
            for (const ParamSetting& p : settings)
                chain.instance(p.stage).setParameter(static_cast<uint32_t>(p.index), p.at(done, total, t));
            // Each frame starts from fresh copies: a still or a held video frame is needed again
            // later, and must not carry over what processing did to it.
            for (size_t i = 0; i < inputs.size(); ++i) work[i] = inputs[i].current;
            const uint8_t* r = chain.process(work, done);
            std::copy(r, r + result.bytes(), result.pixels.begin());
            if (writer) {
                writer->write(result, t);
            } else {
                std::string error;
                if (!encodeStill(stillFmt, result, true, encoded, error)) fail(kExitOutput, o.output + ": " + error);
                // Files of a sequence are numbered from 1, while `done` counts from 0.
                if (sequenceOutput) out.writeFrame(done + 1, encoded);
                else out.write(encoded.data(), encoded.size());
            }
            progress.update(done + 1, t + 1.0 / fps);
        }
        // Possible when the first frame already lies past the output's -t, such as a variable-rate
        // video starting at 0.5 s with -t 0.2. Failing inside the try block also shuts the encoder
        // down.
        if (done == 0) fail(kExitInput, "the inputs give no frame to make");
        // finish belongs inside the try block: if the encoder fails at the very end, the writer is
        // aborted and commit is not reached.
        if (writer) writer->finish();
    } catch (...) {
        progress.clear();
        if (writer) writer->abort();
        throw;
    }
    out.commit();
    // Sent after commit, so "progress=end" tells a reader that the output is complete. The time is
    // the end of the last frame, not its start.
    progress.update(done, lastT + 1.0 / fps, true);
    progress.clear();
    const double seconds = progress.elapsed();
    char line[512];
    std::snprintf(line, sizeof line, "%s: %lld frame%s of %s, %d-bit, %s, in %.2f s (%.1f fps) -> %s", name.c_str(),
                  done, done == 1 ? "" : "s", sizeText(width, height).c_str(), int(o.bytesPerPixel * 8),
                  chain.callText().c_str(), seconds, seconds > 0 ? done / seconds : 0.0, o.output.c_str());
    note(line);
    return kExitOk;
}

}  // namespace ffhost
