// ffhost run: one plug-in over still images and videos.
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "chain.h"
#include "commands.h"
#include "failure.h"
#include "image_io.h"
#include "plugin_dirs.h"
#include "processor.h"
#include "video_io.h"

namespace ffhost {

namespace {

struct ParamSetting {
    std::string arg;  // as given, for messages
    size_t stage = 0;  // in the chain
    int index = -1;
    float from = 0, to = 0;
    bool ramp = false;
};

struct RunOptions {
    std::string plugin;
    std::vector<std::string> inputs;
    std::string output;
    std::vector<std::string> params;
    uint32_t bytesPerPixel = 4;
    std::string call;
    long long frames = -1;
    EncoderOptions encoder;
    bool noAudio = false;
    bool overwrite = false;
};

RunOptions parseRun(const Args& args) {
    RunOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) fail(kExitUsage, "option " + a + " needs a value");
            return args[++i];
        };
        if (a == "-i") {
            o.inputs.push_back(value());
        } else if (a == "-o") {
            o.output = value();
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
            if (v.empty() || *end || n < 1) fail(kExitUsage, a + " takes a whole number of at least 1, not '" + v + "'");
            o.frames = n;
        } else if (a == "-c:v" || a == "-vcodec") {
            o.encoder.videoCodec = value();
        } else if (a == "-pix_fmt") {
            o.encoder.pixelFormat = value();
        } else if (a == "-an") {
            o.noAudio = true;
        } else if (a == "-y") {
            o.overwrite = true;
        } else if (!a.empty() && a[0] == '-') {
            fail(kExitUsage, "run: unknown option '" + a + "' (ffhost --help lists the options)");
        } else if (o.plugin.empty()) {
            o.plugin = a;
        } else {
            fail(kExitUsage, "run: unexpected argument '" + a + "' (inputs are given with -i)");
        }
    }
    if (o.plugin.empty()) fail(kExitUsage, "usage: ffhost run PLUGIN -i IN1 [-i IN2 [-i IN3]] -o OUT [options]");
    if (o.inputs.empty()) fail(kExitUsage, "run: no input given (-i FILE)");
    if (o.output.empty()) fail(kExitUsage, "run: no output given (-o FILE)");
    return o;
}

bool parseFloat(const std::string& s, float& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtof(s.c_str(), &end);
    return *end == 0 && std::isfinite(out);
}

ParamSetting parseParam(const vekhost::Plugin& plugin, const std::string& arg) {
    ParamSetting p;
    p.arg = arg;
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        fail(kExitUsage, "-p takes NAME=VALUE or NAME=FROM:TO, not '" + arg + "'");
    const std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    p.index = findParameter(plugin, name);
    if (p.index < 0)
        fail(kExitUsage, plugin.name() + " has no parameter '" + name + "'; it has " + parameterNames(plugin));
    const size_t colon = value.find(':');
    bool ok;
    if (colon == std::string::npos) {
        ok = parseFloat(value, p.from);
        p.to = p.from;
    } else {
        p.ramp = true;
        ok = parseFloat(value.substr(0, colon), p.from) && parseFloat(value.substr(colon + 1), p.to);
    }
    if (!ok) fail(kExitUsage, "-p " + arg + ": the value must be a number, or FROM:TO");
    const std::string pname = plugin.parameterName(static_cast<uint32_t>(p.index));
    for (float v : {p.from, p.to})
        if (v < 0.0f || v > 1.0f) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", v);
            warn(pname + " = " + buf + " lies outside 0..1; the plug-in clamps it");
            break;
        }
    return p;
}

struct Input {
    std::string path;
    bool video = false;
    VideoInfo info;
    std::unique_ptr<VideoReader> reader;
    Frame current;   // pristine: the still image, or the video's latest frame
    Frame incoming;  // the buffer the next video frame is read into
    bool ended = false;
    long long frames = 0;  // decoded so far
};

std::string sizeText(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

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

class Progress {
public:
    explicit Progress(long long total) : total_(total), tty_(::isatty(STDERR_FILENO)) {}
    void update(long long done) {
        if (!tty_) return;
        const double t = elapsed();
        if (done != total_ && t - lastShown_ < 0.2) return;
        lastShown_ = t;
        const double fps = t > 0 ? done / t : 0.0;
        std::string line = std::string("frame ") + std::to_string(done);
        if (total_ > 0) line += std::string("/") + std::to_string(total_);
        char buf[64];
        std::snprintf(buf, sizeof buf, "  %.1f fps", fps);
        line += buf;
        if (total_ > 0 && fps > 0 && done <= total_) line += std::string("  ") + clock((total_ - done) / fps) + " left";
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        shown_ = true;
    }
    void clear() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    long long total_;
    bool tty_;
    bool shown_ = false;
    double lastShown_ = -1;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int commandRun(const Args& args) {
    const ChainArgs chainArgs = splitChain(args);
    const RunOptions o = parseRun(chainArgs.run);
    Chain chain(chainArgs, o.plugin, o.call, o.params, o.inputs.size(), o.bytesPerPixel);
    const std::string name = chain.name();
    std::vector<ParamSetting> settings;
    for (size_t s = 0; s < chain.size(); ++s)
        for (const std::string& arg : chain.params(s)) {
            settings.push_back(parseParam(chain.plugin(s), arg));
            settings.back().stage = s;
        }

    const bool stillOutput = isStillExtension(o.output);
    for (const std::string& in : o.inputs)
        if (in == o.output) fail(kExitUsage, o.output + " is both an input and the output");
    // Checked before any decoding starts, so that nothing is wasted.
    OutputFile out(o.output, o.overwrite);

    // Inputs: the first decides the frame size, the first video the frame rate.
    std::vector<Input> inputs(o.inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        Input& in = inputs[i];
        in.path = o.inputs[i];
        if (::access(in.path.c_str(), R_OK) != 0)
            fail(kExitInput, in.path + ": cannot be read (" + std::strerror(errno) + ")");
        uint32_t w, h;
        if (probeStill(in.path, w, h)) {
            std::string error;
            if (!loadStill(in.path, o.bytesPerPixel, in.current, error))
                fail(kExitInput, in.path + ": cannot be decoded (" + error + ")");
        } else {
            in.video = true;
            in.info = probeVideo(in.path);
        }
    }
    const uint32_t width = inputs[0].video ? inputs[0].info.width : inputs[0].current.width;
    const uint32_t height = inputs[0].video ? inputs[0].info.height : inputs[0].current.height;
    std::string rate = "25";
    double fps = 25.0;
    for (const Input& in : inputs)
        if (in.video) {
            rate = in.info.frameRate;
            fps = in.info.fps;
            break;
        }
    long long total = o.frames;
    bool anyVideo = false, totalKnown = true;
    for (size_t i = 0; i < inputs.size(); ++i) {
        Input& in = inputs[i];
        const uint32_t w = in.video ? in.info.width : in.current.width;
        const uint32_t h = in.video ? in.info.height : in.current.height;
        if (w != width || h != height)
            note("input " + std::to_string(i + 1) + " (" + in.path + ", " + sizeText(w, h) + ") is scaled to " +
                 sizeText(width, height));
        if (!in.video) {
            if (w != width || h != height) in.current = scaled(in.current, width, height);
            continue;
        }
        anyVideo = true;
        in.reader = std::make_unique<VideoReader>(in.path, width, height, o.bytesPerPixel, rate);
        if (o.frames < 0) {
            if (in.info.frameCount < 0)
                totalKnown = false;
            else
                total = std::max(total, std::llround(in.info.frameCount * fps / in.info.fps));
        }
    }
    if (!anyVideo && o.frames < 0) total = 1;
    if (!totalKnown && o.frames < 0) total = -1;
    if (stillOutput && (anyVideo || total > 1) && o.frames != 1)
        fail(kExitUsage, o.output + " is a still image, but the job makes " +
                             (total > 0 ? std::to_string(total) + " frames" : std::string("many frames")) +
                             ": give a video output (such as .mp4) or --frames 1");
    for (const ParamSetting& p : settings)
        if (p.ramp && total < 0)
            fail(kExitUsage, "-p " + p.arg + ": the number of frames is not known; give --frames N to ramp");

    chain.open(width, height);
    EncoderOptions enc = o.encoder;
    if (!o.noAudio)
        for (const Input& in : inputs)
            if (in.video) {
                enc.audioFrom = in.path;
                break;
            }
    std::unique_ptr<VideoWriter> writer;
    if (!stillOutput)
        writer = std::make_unique<VideoWriter>(out.temporaryPath(), o.output, width, height, o.bytesPerPixel, rate, enc);

    Progress progress(total);
    std::vector<Frame> work(inputs.size());
    Frame result(width, height, o.bytesPerPixel);
    long long done = 0;
    try {
        for (;; ++done) {
            if (o.frames > 0 && done >= o.frames) break;
            if (!anyVideo && o.frames < 0 && done >= 1) break;
            bool fresh = false;
            for (Input& in : inputs) {
                if (!in.video || in.ended) continue;
                if (in.reader->next(in.incoming)) {
                    std::swap(in.current, in.incoming);
                    ++in.frames;
                    fresh = true;
                } else {
                    in.ended = true;
                    if (in.frames == 0) fail(kExitInput, in.path + ": has no video frames");
                }
            }
            if (anyVideo && !fresh && o.frames < 0) break;  // every video has ended
            for (const ParamSetting& p : settings) {
                const double t = (p.ramp && total > 1) ? std::min(1.0, double(done) / double(total - 1)) : 0.0;
                chain.instance(p.stage).setParameter(static_cast<uint32_t>(p.index),
                                                  static_cast<float>(p.from + (p.to - p.from) * t));
            }
            for (size_t i = 0; i < inputs.size(); ++i) work[i] = inputs[i].current;
            const uint8_t* r = chain.process(work, done);
            std::copy(r, r + result.bytes(), result.pixels.begin());
            if (writer)
                writer->write(result);
            else {
                std::string error;
                if (!saveStill(out.temporaryPath(), o.output, result, true, error)) fail(kExitOutput, error);
            }
            progress.update(done + 1);
        }
        if (writer) writer->finish();
    } catch (...) {
        progress.clear();
        if (writer) writer->abort();
        throw;
    }
    out.commit();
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
