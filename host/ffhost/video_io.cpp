#include "video_io.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "commands.h"
#include "failure.h"

extern char** environ;

namespace ffhost {

namespace {

std::string programFrom(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    return (v && *v) ? v : fallback;
}

double parseRate(const std::string& rate) {
    const size_t slash = rate.find('/');
    const double num = std::atof(rate.substr(0, slash).c_str());
    const double den = slash == std::string::npos ? 1.0 : std::atof(rate.substr(slash + 1).c_str());
    return (den > 0 && num > 0) ? num / den : 0.0;
}

std::string pixFmt(uint32_t bytesPerPixel) { return bytesPerPixel == 4 ? "bgra" : "bgr24"; }

}  // namespace

std::string ffmpegProgram() { return programFrom("FFHOST_FFMPEG", "ffmpeg"); }
std::string ffprobeProgram() { return programFrom("FFHOST_FFPROBE", "ffprobe"); }

Child::Child(const std::vector<std::string>& argv, Pipe direction) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(kExitOutput, std::string("cannot create a pipe: ") + std::strerror(errno));
    // The child's messages go to an unlinked temporary file, read when it fails.
    const char* tmp = std::getenv("TMPDIR");
    std::string errName = std::string(tmp && *tmp ? tmp : "/tmp") + "/ffhost-ffmpeg-XXXXXX";
    errFd_ = ::mkostemp(errName.data(), O_CLOEXEC);
    if (errFd_ >= 0) ::unlink(errName.c_str());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int childEnd = direction == Pipe::FromChild ? fds[1] : fds[0];
    posix_spawn_file_actions_adddup2(&actions, childEnd, direction == Pipe::FromChild ? 1 : 0);
    if (direction == Pipe::FromChild)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errFd_ >= 0) posix_spawn_file_actions_adddup2(&actions, errFd_, 2);

    // The child gets default signal handling back (ffhost ignores SIGPIPE).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(childEnd);
    fd_ = direction == Pipe::FromChild ? fds[0] : fds[1];
    // Frames are megabytes: a larger pipe lets ffmpeg run ahead of the plug-in
    // instead of waiting for every 64 KiB (best effort; the limit may be lower).
    ::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
    if (rc != 0) {
        ::close(fd_);
        fd_ = -1;
        if (errFd_ >= 0) ::close(errFd_);
        errFd_ = -1;
        pid_ = -1;
        fail(kExitNoFfmpeg, argv[0] + ": cannot be started (" + std::strerror(rc) +
                                "); install ffmpeg, which ffhost needs for video");
    }
}

Child::~Child() {
    if (!finished_ && pid_ > 0) kill();
    if (errFd_ >= 0) ::close(errFd_);
}

bool Child::readExactly(uint8_t* data, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd_, data + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool Child::writeAll(const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd_, data + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

int Child::finish() {
    if (finished_) return status_;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    finished_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
}

void Child::kill() {
    terminate();
    finish();
}

void Child::terminate() {
    if (pid_ > 0 && !finished_) ::kill(pid_, SIGKILL);
}

std::string Child::lastMessage() const {
    const std::vector<std::string> lines = messageLines();
    return lines.empty() ? std::string() : lines.back();
}

std::vector<std::string> Child::messageLines() const {
    std::vector<std::string> result;
    if (errFd_ < 0) return result;
    std::string text;
    char buf[4096];
    ssize_t r;
    off_t off = 0;
    while ((r = ::pread(errFd_, buf, sizeof buf, off)) > 0) {
        text.append(buf, static_cast<size_t>(r));
        off += r;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) result.push_back(line);
    }
    return result;
}

VideoInfo probeVideo(const std::string& path) {
    Child probe({ffprobeProgram(), "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=width,height,r_frame_rate,avg_frame_rate,nb_frames:format=duration", "-of",
                 "default=noprint_wrappers=1", "--", path},
                Child::Pipe::FromChild);
    std::string out;
    uint8_t c;
    while (probe.readExactly(&c, 1)) out.push_back(static_cast<char>(c));
    const int status = probe.finish();
    VideoInfo info;
    std::string avgRate;
    double duration = 0.0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "width") info.width = static_cast<uint32_t>(std::atol(value.c_str()));
        if (key == "height") info.height = static_cast<uint32_t>(std::atol(value.c_str()));
        if (key == "r_frame_rate") info.frameRate = value;
        if (key == "avg_frame_rate") avgRate = value;
        if (key == "nb_frames" && !value.empty() && value != "N/A") info.frameCount = std::atoll(value.c_str());
        if (key == "duration" && value != "N/A") duration = std::atof(value.c_str());
    }
    if (status != 0 || info.width == 0 || info.height == 0) {
        std::string why = probe.lastMessage();
        if (why.empty()) why = "no video stream";
        fail(kExitInput, path + ": not an image or a video that can be decoded (" + why + ")");
    }
    info.fps = parseRate(info.frameRate);
    if (info.fps <= 0 || info.fps > 1000) {
        info.frameRate = avgRate;
        info.fps = parseRate(avgRate);
    }
    if (info.fps <= 0) {
        info.frameRate = "25";
        info.fps = 25.0;
    }
    if (info.frameCount < 0 && duration > 0) info.frameCount = std::llround(duration * info.fps);
    return info;
}

VideoReader::VideoReader(const std::string& path, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                         const std::string& frameRate)
    : path_(path), width_(width), height_(height), bpp_(bytesPerPixel),
      child_({ffmpegProgram(), "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-vf",
              "fps=" + frameRate + ",scale=" + std::to_string(width) + ":" + std::to_string(height) +
                  ":flags=bicubic",
              "-f", "rawvideo", "-pix_fmt", pixFmt(bytesPerPixel), "pipe:1"},
             Child::Pipe::FromChild) {
    thread_ = std::thread([this] { readLoop(); });
}

VideoReader::~VideoReader() {
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        queue_.stopped = true;
    }
    queue_.changed.notify_all();
    child_.terminate();  // a read blocked on the pipe returns
    if (thread_.joinable()) thread_.join();
}

void VideoReader::readLoop() {
    for (;;) {
        Frame f;
        {
            std::unique_lock<std::mutex> lock(queue_.mutex);
            queue_.changed.wait(lock, [&] { return queue_.stopped || !queue_.full(); });
            if (queue_.stopped) return;
            if (!queue_.spare.empty()) {
                f = std::move(queue_.spare.back());
                queue_.spare.pop_back();
            }
        }
        if (f.bytes() != size_t(width_) * height_ * bpp_) f = Frame(width_, height_, bpp_);
        const bool ok = child_.readExactly(f.pixels.data(), f.bytes());
        {
            std::lock_guard<std::mutex> lock(queue_.mutex);
            if (ok)
                queue_.frames.push_back(std::move(f));
            else
                queue_.closed = true;
        }
        queue_.changed.notify_all();
        if (!ok) return;
    }
}

bool VideoReader::next(Frame& frame) {
    if (ended_) return false;
    {
        std::unique_lock<std::mutex> lock(queue_.mutex);
        queue_.changed.wait(lock, [&] { return !queue_.frames.empty() || queue_.closed; });
        if (!queue_.frames.empty()) {
            if (frame.bytes() == size_t(width_) * height_ * bpp_) queue_.spare.push_back(std::move(frame));
            frame = std::move(queue_.frames.front());
            queue_.frames.pop_front();
            lock.unlock();
            queue_.changed.notify_all();
            return true;
        }
    }
    ended_ = true;
    thread_.join();
    if (child_.finish() != 0) {
        std::string why = child_.lastMessage();
        fail(kExitInput, path_ + ": decoding failed" + (why.empty() ? std::string() : " (" + why + ")"));
    }
    return false;
}

namespace {

std::vector<std::string> encoderArgs(const std::string& path, const std::string& formatOf, uint32_t width,
                                     uint32_t height, uint32_t bytesPerPixel, const std::string& frameRate,
                                     const EncoderOptions& o) {
    std::vector<std::string> a = {ffmpegProgram(), "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                                  pixFmt(bytesPerPixel), "-s", std::to_string(width) + "x" + std::to_string(height),
                                  "-framerate", frameRate, "-i", "pipe:0"};
    if (!o.audioFrom.empty()) {
        a.insert(a.end(), {"-i", o.audioFrom, "-map", "0:v", "-map", "1:a?", "-shortest"});
    }
    if (!o.videoCodec.empty()) a.insert(a.end(), {"-c:v", o.videoCodec});
    std::string fmt = o.pixelFormat;
    if (fmt.empty()) {
        // Players expect 4:2:0 from the usual lossy formats; ffmpeg would keep 4:4:4.
        const size_t dot = formatOf.find_last_of('.');
        std::string ext = dot == std::string::npos ? "" : formatOf.substr(dot + 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (o.videoCodec.empty() && (ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "mkv" || ext == "webm"))
            fmt = "yuv420p";
    }
    if (!fmt.empty()) a.insert(a.end(), {"-pix_fmt", fmt});
    a.insert(a.end(), {"-y", path});
    return a;
}

}  // namespace

VideoWriter::VideoWriter(const std::string& path, const std::string& formatOf, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel, const std::string& frameRate, const EncoderOptions& options)
    : child_(encoderArgs(path, formatOf, width, height, bytesPerPixel, frameRate, options), Child::Pipe::ToChild) {
    setCleanupChild(child_.pid());
    thread_ = std::thread([this] { writeLoop(); });
}

VideoWriter::~VideoWriter() {
    if (!done_) abort();
}

void VideoWriter::writeLoop() {
    for (;;) {
        Frame f;
        {
            std::unique_lock<std::mutex> lock(queue_.mutex);
            queue_.changed.wait(lock, [&] { return queue_.stopped || queue_.closed || !queue_.frames.empty(); });
            if (queue_.stopped || (queue_.frames.empty() && queue_.closed)) return;
            f = std::move(queue_.frames.front());
            queue_.frames.pop_front();
        }
        queue_.changed.notify_all();
        const bool ok = child_.writeAll(f.pixels.data(), f.bytes());
        {
            std::lock_guard<std::mutex> lock(queue_.mutex);
            queue_.spare.push_back(std::move(f));
            if (!ok) writeFailed_ = queue_.stopped = true;
        }
        queue_.changed.notify_all();
        if (!ok) return;
    }
}

void VideoWriter::failed() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    child_.finish();
    setCleanupChild(0);
    std::string why = child_.lastMessage();
    fail(kExitOutput, "encoding failed" + (why.empty() ? std::string() : " (" + why + ")"));
}

void VideoWriter::write(const Frame& frame) {
    {
        std::unique_lock<std::mutex> lock(queue_.mutex);
        queue_.changed.wait(lock, [&] { return queue_.stopped || !queue_.full(); });
        if (!writeFailed_) {
            Frame copy;
            if (!queue_.spare.empty()) {
                copy = std::move(queue_.spare.back());
                queue_.spare.pop_back();
            }
            if (copy.bytes() == frame.bytes()) {
                std::copy(frame.pixels.begin(), frame.pixels.end(), copy.pixels.begin());
                copy.width = frame.width;
                copy.height = frame.height;
                copy.bytesPerPixel = frame.bytesPerPixel;
            } else {
                copy = frame;
            }
            queue_.frames.push_back(std::move(copy));
            lock.unlock();
            queue_.changed.notify_all();
            return;
        }
    }
    failed();
}

void VideoWriter::finish() {
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        queue_.closed = true;
    }
    queue_.changed.notify_all();
    thread_.join();
    bool writeFailed;
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        writeFailed = writeFailed_;
    }
    if (writeFailed) failed();
    done_ = true;
    const int status = child_.finish();
    setCleanupChild(0);
    if (status != 0) {
        std::string why = child_.lastMessage();
        fail(kExitOutput, "encoding failed" + (why.empty() ? std::string() : " (" + why + ")"));
    }
}

void VideoWriter::abort() {
    done_ = true;
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        queue_.stopped = true;
    }
    queue_.changed.notify_all();
    child_.terminate();  // a write blocked on the pipe returns
    if (thread_.joinable()) thread_.join();
    child_.kill();
    setCleanupChild(0);
}

}  // namespace ffhost
