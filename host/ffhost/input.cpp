// SPDX-License-Identifier: MIT
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "failure.h"
#include "child.h"
#include "still_decode.h"
#include "video_io.h"

namespace ffhost {

namespace {

// The text describes errno at the moment of the call, so a call in between that may set errno,
// such as close, can change the answer.
std::string errnoText() { return std::strerror(errno); }

// Copies everything that can be read from `from` into an unnamed temporary file.
int spool(int from, const std::string& name) {
    // The caller owns the returned descriptor, which stands at the start of the copy. `from` is
    // left open on success and on failure alike, and openSource closes it in both cases.
    const int to = unlinkedTempFile();
    if (to < 0) fail(kExitInput, name + ": cannot make a temporary copy of the input (" + errnoText() + ")");
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t r = ::read(from, buf.data(), buf.size());
        // An interrupted read has delivered nothing, so it can be repeated without losing bytes.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            // The reason is saved before close, which may overwrite errno.
            const std::string why = errnoText();
            ::close(to);
            fail(kExitInput, name + ": cannot be read (" + why + ")");
        }
        // Zero means the end of the input. An empty input thus gives an empty copy, and it is left
        // to the decoders to refuse it.
        if (r == 0) break;
        // One write may take less than it was offered: of 65536 bytes read, a write of 40000
        // leaves 25536 for the next round.
        for (ssize_t done = 0; done < r;) {
            const ssize_t w = ::write(to, buf.data() + done, size_t(r - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes ends the copy as well, because `done` would not advance and
            // the loop would not end.
            if (w <= 0) {
                const std::string why = errnoText();
                ::close(to);
                fail(kExitInput, name + ": cannot make a temporary copy of the input (" + why + ")");
            }
            done += w;
        }
    }
    ::lseek(to, 0, SEEK_SET);
    return to;
}

// The default limit is shown as a square size, other limits as a plain count: a limit given as
// 4000x3000 appears as 12000000.
std::string pixelsText(uint64_t n) { return n == kDefaultMaxPixels ? "16384x16384" : std::to_string(n); }

// The switch in openInput has no break after this call, so it relies on [[noreturn]]: if this
// function came back, control would fall into the Corrupt case.
[[noreturn]] void tooLarge(const std::string& name, const std::string& format, uint64_t w, uint64_t h,
                           uint64_t maxPixels) {
    fail(kExitInput, name + ": " + format + " image of " + std::to_string(w) + "x" + std::to_string(h) +
                         " pixels, more than the limit of " + pixelsText(maxPixels) +
                         " (--max-pixels raises it)");
}

// A message of ffmpeg or ffprobe without its "[decoder @ 0x...] " prefix and
// with the user's name of the input instead of the descriptor path.
std::string cleaned(std::string message, const InputSource& source) {
    // Several prefixes in a row are removed. "[gif @ 0x55d0] bad data" has its "] " at index 13,
    // so 15 characters go and "bad data" stays. A bracket without " @ 0x" before its end is part
    // of the message and stops the loop.
    while (message.size() > 2 && message[0] == '[') {
        const size_t close = message.find("] ");
        if (close == std::string::npos || message.find(" @ 0x") > close) break;
        message.erase(0, close + 2);
    }
    // The ffmpegFile form is replaced before the plain url, so that if it contains the url, no
    // remainder of it is left in front of the name.
    for (const std::string& url : {ffmpegFile(source.url()), source.url()}) {
        if (url == source.name()) continue;
        // The search resumes after the inserted name. If it resumed at the same place, a name that
        // contains the url would be replaced again without end.
        for (size_t at = 0; (at = message.find(url, at)) != std::string::npos; at += source.name().size())
            message.replace(at, url.size(), source.name());
    }
    return message;
}

// What ffmpeg or ffprobe said about the fault: its first message that is
// not one of the generic lines that follow every decoding error.
std::string fault(const Child& child, const InputSource& source) {
    static const char* const kGeneric[] = {"Error while decoding stream", "Cannot determine format of input",
                                           "Error marking filters", "Conversion failed", "Error while filtering",
                                           "Error reinitializing filters", "Error configuring filter"};
    std::vector<std::string> lines;
    std::istringstream text(child.messages());
    for (std::string line; std::getline(text, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    for (const std::string& line : lines) {
        const std::string m = cleaned(line, source);
        bool generic = false;
        // rfind with position 0 can match at the start alone, so this is a prefix test. It has to
        // run on the cleaned line, because a decoder prefix would hide the phrase.
        for (const char* g : kGeneric) generic |= m.rfind(g, 0) == 0;
        if (!generic) return m;
    }
    // When every line is generic, the last one is still better than no reason. An empty result
    // means that the child printed nothing but blank lines, and decodeWithFfmpeg relies on that to
    // accept a frame.
    return lines.empty() ? std::string() : cleaned(lines.back(), source);
}

// The table holds codec names whose upper case would not be the usual name, such as "targa" or
// "mjpeg". Others are upper-cased, so "vp8" becomes "VP8", and an empty codec stays empty.
std::string formatName(const std::string& codec) {
    static const struct {
        const char* codec;
        const char* name;
    } kNames[] = {{"bmp", "BMP"},  {"targa", "TGA"}, {"tiff", "TIFF"}, {"gif", "GIF"},   {"png", "PNG"},
                  {"apng", "PNG"}, {"mjpeg", "JPEG"}, {"webp", "WebP"}, {"psd", "PSD"},   {"ppm", "PNM"},
                  {"pgm", "PNM"},  {"pbm", "PNM"},   {"pam", "PNM"},   {"qoi", "QOI"},   {"hdr", "Radiance HDR"},
                  {"sgi", "SGI"},  {"pcx", "PCX"},   {"xbm", "XBM"},   {"xpm", "XPM"},   {"dpx", "DPX"},
                  {"exr", "OpenEXR"}, {"jpeg2000", "JPEG 2000"}, {"jpegls", "JPEG-LS"}};
    for (const auto& n : kNames)
        if (codec == n.codec) return n.name;
    std::string s = codec;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ffmpeg's demuxers for single images and image files: their inputs are
// stills unless they hold more than one frame.
bool imageDemuxer(const std::string& format) {
    // The length test keeps n - 5 from wrapping below zero for short names and asks for something
    // before the suffix: "png_pipe" has n = 8 and is compared from index 3.
    const size_t n = format.size();
    return format == "image2" || format == "gif" || format == "apng" || format == "webp" ||
           (n > 5 && format.compare(n - 5, 5, "_pipe") == 0);
}

// Zero sizes mean that no usable video stream was reported. A packet count of -1 means that it was
// not asked for or not available.
struct Probe {
    std::string format, codec;
    uint32_t width = 0, height = 0;
    long long packets = -1;
};

// Returns only when ffprobe succeeded and gave a nonzero width and height; every other outcome
// ends in a failure. Counting packets makes ffprobe read through the stream, so openInput first
// probes without it and repeats the probe for image formats alone.
Probe probe(const InputSource& source, uint64_t maxPixels, bool countPackets) {
    std::vector<std::string> argv = {ffprobeProgram(), "-v", "error", "-max_pixels", std::to_string(maxPixels)};
    if (countPackets) argv.push_back("-count_packets");
    argv.insert(argv.end(), {"-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,width,height,nb_read_packets:format=format_name", "-of",
                             "default=noprint_wrappers=1", "--", ffmpegFile(source.url())});
    Child child(argv, Child::Pipe::FromChild);
    // The output is read to its end before finish collects the status, since a child blocked on a
    // full pipe could not exit.
    std::istringstream lines(child.readAll());
    const int status = child.finish();
    Probe p;
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The split is at the first '=', so "width=640" gives "width" and "640", and a value may
        // itself contain '='.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "format_name") p.format = value;
        if (key == "codec_name") p.codec = value;
        if (key == "width") p.width = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "height") p.height = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "nb_read_packets" && !value.empty() && value != "N/A") p.packets = std::atoll(value.c_str());
    }
    if (status == 0 && p.width > 0 && p.height > 0) return p;
    const std::string why = fault(child, source);
    // ffmpeg checks the header's size against -max_pixels before it allocates.
    unsigned long w = 0, h = 0;
    // Both phrases and both numbers have to be found before the fault counts as a size problem.
    // From "Picture size 20000x20000 exceeds specified max pixel count" w and h become 20000; a
    // message of another shape goes on to the general reports below.
    const size_t at = why.find("Picture size ");
    if (why.find("exceeds specified max pixel count") != std::string::npos && at != std::string::npos &&
        std::sscanf(why.c_str() + at, "Picture size %lux%lu", &w, &h) == 2)
        tooLarge(source.name(), formatName(p.codec), w, h, maxPixels);
    // image2 knows a format by the file's extension only: the file may be anything.
    if (p.format == "image2" && !p.codec.empty())
        fail(kExitInput, source.name() + ": not an image or a video that can be decoded (taken for " +
                             formatName(p.codec) + " by its extension: " + (why.empty() ? "no picture" : why) + ")");
    // This test has to follow the one for image2, which imageDemuxer accepts too. The demuxers
    // left here do not go by the extension alone, so the file may be called corrupt instead of
    // unrecognised.
    if (!p.codec.empty() && imageDemuxer(p.format))
        fail(kExitInput, source.name() + ": corrupt " + formatName(p.codec) + " image" +
                             (why.empty() ? std::string() : " (" + why + ")"));
    fail(kExitInput, source.name() + ": not an image or a video that can be decoded (" +
                         (why.empty() ? std::string("no video stream") : why) + ")");
}

// One frame decoded by ffmpeg at its own size; anything ffmpeg reports, a
// short frame or more than one frame's bytes means a damaged file.
Frame decodeWithFfmpeg(const InputSource& source, const Probe& p, uint32_t bytesPerPixel, uint64_t maxPixels) {
    // The whole frame is allocated from the probed size, for example 1920 x 1080 x 4 = 8294400
    // bytes. If that throws bad_alloc, openInput turns it into a message with the size.
    Frame frame(p.width, p.height, bytesPerPixel);
    Child child({ffmpegProgram(), "-nostdin", "-v", "error", "-max_pixels", std::to_string(maxPixels), "-i",
                 ffmpegFile(source.url()), "-map", "0:v:0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                 bytesPerPixel == 4 ? "bgra" : "bgr24", "pipe:1"},
                Child::Pipe::FromChild);
    const bool whole = child.readExactly(frame.pixels.data(), frame.bytes());
    uint8_t extra;
    // One byte past the frame is asked for: if it arrives, the decoded picture is larger than the
    // header said. After a short frame there is no point in asking.
    const bool more = whole && child.readExactly(&extra, 1);
    const int status = child.finish();
    const std::string why = fault(child, source);
    // A message alone is enough to refuse the frame, because ffmpeg can report damage, fill in the
    // missing part and still exit with 0.
    if (!whole || more || status != 0 || !why.empty())
        fail(kExitInput, source.name() + ": corrupt " + formatName(p.codec) + " image (" +
                             (!why.empty() ? why : !whole ? std::string("image data ends early")
                                                          : std::string("the decoded size differs from the header")) +
                             ")");
    return frame;
}

// Gives two ways to the same bytes: the InputSource, whose url the children open, and readFd,
// which the caller must close and which the in-process decoder reads.
std::unique_ptr<InputSource> openSource(const std::string& path, int& readFd) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? std::string("standard input") : path;
    // Standard input is duplicated to a descriptor of 3 or more, so closing fd later leaves
    // descriptor 0 itself open. Close-on-exec keeps both kinds from leaking into the children.
    int fd = standardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(kExitInput, name + ": cannot be read (" + errnoText() + ")");
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const std::string why = errnoText();
        ::close(fd);
        fail(kExitInput, name + ": cannot be read (" + why + ")");
    }
    // Opening a folder for reading succeeds, so it has to be recognised here; otherwise the first
    // read would fail with a less helpful reason.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail(kExitInput, name + ": is a folder");
    }
    // A regular file named by a path is opened again by the children, which
    // keeps its extension for the formats ffmpeg knows by extension only
    // (TGA). ffhost's own descriptors (/dev/stdin, /proc/self/fd/N, and
    // /dev/fd/N from <(...)) mean something else in a child: the children
    // open ffhost's descriptor as /proc/PID/fd/N instead.
    const bool ownDescriptor = path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
    if (S_ISREG(st.st_mode) && !standardInput && !ownDescriptor) {
        // The descriptor passes to the caller, and the source gets -1 because it has nothing to
        // close.
        readFd = fd;
        return std::make_unique<InputSource>(name, path, -1);
    }
    int keep;
    if (S_ISREG(st.st_mode)) {
        // A regular file redirected to standard input can be read again, so it serves as it is,
        // without a copy.
        keep = fd;
    } else {
        // A pipe, FIFO, terminal or device gives its bytes once: keep them.
        try {
            keep = spool(fd, name);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
    // The decoder gets a duplicate because fclose in openInput closes it, while `keep` must stay
    // open for the children. Duplicates share one file offset, hence the seek to the start below.
    readFd = ::fcntl(keep, F_DUPFD_CLOEXEC, 3);
    if (readFd < 0) {
        ::close(keep);
        fail(kExitInput, name + ": cannot be read (" + errnoText() + ")");
    }
    ::lseek(readFd, 0, SEEK_SET);
    return std::make_unique<InputSource>(
        name, "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(keep), keep);
}

}  // namespace

// After this the /proc url no longer leads to the input, so the source has to outlive every child
// that opens it. A source with -1 is a plain path and owns no descriptor.
InputSource::~InputSource() {
    if (fd_ >= 0) ::close(fd_);
}

// "1000000" gives 1000000 and "4096x2160" gives 8847360. On false, `out` is left unchanged.
bool parseMaxPixels(const std::string& text, uint64_t& out) {
    const size_t x = text.find_first_of("xX");
    auto number = [](const std::string& s, uint64_t& v) {
        // The digit test refuses signs and spaces, which strtoull would accept, and twelve digits
        // keep one number well within 64 bits.
        if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        v = std::strtoull(s.c_str(), nullptr, 10);
        return v > 0;
    };
    uint64_t a = 0, b = 1;
    // A plain count leaves b at 1. "4x" fails on its empty second part and "1x2x3" on the 'x' left
    // in "2x3".
    if (x == std::string::npos ? !number(text, a) : !(number(text.substr(0, x), a) && number(text.substr(x + 1), b)))
        return false;
    out = a * b;
    return true;
}

// The in-process decoder gets the first try and settles most outcomes; only NotOurs and Animated
// go on to ffprobe. `still` and `format` are filled for stills, while a video returns with just
// its source and the flag.
OpenedInput openInput(const std::string& path, uint32_t bytesPerPixel, uint64_t maxPixels) {
    OpenedInput in;
    int readFd = -1;
    in.source = openSource(path, readFd);
    const InputSource& source = *in.source;

    std::FILE* file = ::fdopen(readFd, "rb");
    if (!file) {
        ::close(readFd);
        fail(kExitInput, source.name() + ": cannot be read (" + errnoText() + ")");
    }
    const StillDecode d = decodeStill(file, bytesPerPixel, maxPixels, in.still);
    // The error flag has to be fetched before fclose ends the stream, which also closes readFd.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    using Status = StillDecode::Status;
    // A failed read can look like a truncated or unknown file, so it is reported first. A picture
    // that was decoded all the same is kept.
    if (readError && d.status != Status::Decoded) fail(kExitInput, source.name() + ": cannot be read");
    switch (d.status) {
        case Status::Decoded: in.format = d.format; return in;
        case Status::TooLarge: tooLarge(source.name(), d.format, d.width, d.height, maxPixels);
        case Status::Corrupt: fail(kExitInput, source.name() + ": corrupt " + d.format + " image (" + d.fault + ")");
        case Status::NoMemory:
            fail(kExitInput, source.name() + ": not enough memory for a " + d.format + " image of " +
                                 std::to_string(d.width) + "x" + std::to_string(d.height) + " pixels");
        case Status::NotOurs:
        case Status::Animated: break;
    }

    // Every other format: ffprobe tells what it is, ffmpeg decodes it.
    Probe p = probe(source, maxPixels, false);
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the
    // limit.
    if (uint64_t(p.width) * p.height > maxPixels) tooLarge(source.name(), formatName(p.codec), p.width, p.height, maxPixels);
    if (imageDemuxer(p.format)) {
        // An image file: one frame is a still, more (GIF, animated PNG) a video.
        const Probe counted = probe(source, maxPixels, true);
        // An unavailable count stays at -1 and is therefore treated as a still. With two packets
        // or more, control leaves the block and the input becomes a video.
        if (counted.packets <= 1) {
            // Set before decoding because the handler below names the format.
            in.format = formatName(p.codec);
            try {
                in.still = decodeWithFfmpeg(source, p, bytesPerPixel, maxPixels);
            } catch (const std::bad_alloc&) {
                fail(kExitInput, source.name() + ": not enough memory for a " + in.format + " image of " +
                                     std::to_string(p.width) + "x" + std::to_string(p.height) + " pixels");
            }
            return in;
        }
    }
    in.video = true;
    return in;
}

}  // namespace ffhost
