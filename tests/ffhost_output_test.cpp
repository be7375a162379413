// SPDX-License-Identifier: MIT
// ffhost's outputs and its handling of video, end to end: every write checked,
// nothing half-made left behind, safe temporary files, metadata carried over,
// and the ffmpeg-style options. Clips are made with ffmpeg in each test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ffhost_support.h"
#include "test_support.h"

// Runs the ffhost executable as a child process and judges it from outside: by its exit code, the
// text on its streams, the names left in a directory, and what ffmpeg and ffprobe read back from
// its output. A test fills its own directory with clip(), starts the program through ffhost() or
// directly through spawn(), and turns the results into hashes, raw frames, packet times or stream
// fields to compare. Exact pixel checks either use a plugin setup that returns its input, or
// compute the expected frame by running the plugin in the test process. Captured streams lie
// beside the directory and not in it, so a listing shows just the fixtures and what the run left.
// Tests skip themselves when ffmpeg or ffprobe cannot be started.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ffhosttest::readFile;
using ffhosttest::waitExit;

// The exit code stays -1 when the program could not be started, so it cannot pass for one of the
// expected codes. `out` stays empty when the caller sent standard output to a file of its own.
struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Standard output of a shell command (fixtures and ffprobe queries).
std::string capture(const std::string& cmd) {
    std::string out;
    // The command's exit status is dropped and a failed popen gives an empty string, so callers
    // notice a failing command by its missing output.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        // The count from fread drives both the loop and the append, so zero bytes in raw video are
        // kept like other bytes.
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// ASSERT_EQ needs a void function. When the command fails it records a fatal failure and leaves
// this helper only; the calling test runs on.
void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// Single quotes keep the shell from interpreting spaces, dollar signs and the like in a path. The
// path itself must not contain a single quote, which would end the quoting early.
std::string quoted(const fs::path& p) {
    std::string q = p.string();
    q.insert(q.begin(), '\'');
    q.push_back('\'');
    return q;
}

// Both programs must start and exit with 0, since the fixtures come from ffmpeg and many checks
// from ffprobe.
bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0; }

// Starts argv[0], looked up through PATH if it has no slash, with its three standard streams bound
// to files. Returns the process id, which the caller has to wait for, or -1 after recording a
// non-fatal failure.
pid_t spawn(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
            const std::string& err) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    // O_TRUNC drops the text of an earlier run in the same test, so a check sees the output of the
    // latest run alone.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // posix_spawnp wants mutable char pointers. They point into the strings of argv, which outlive
    // the call, and a null pointer has to end the list.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns the error number instead of setting errno, so the message is made from
    // rc.
    if (rc != 0) ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    return rc == 0 ? pid : -1;
}

std::string fixture(const char* name) { return std::string(VEK_FIXTURE_DIR) + "/" + name; }

// Counts newline characters, so a last line without one is not counted and an empty string gives
// 0.
int lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

class FfhostOutputTest : public testing::Test {
protected:
    // Absolute or relative as testing::TempDir() gives it. Names made by appending a suffix to
    // this path, such as ".err", are siblings of the directory and stay out of listing().
    fs::path dir;

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep tests that run side by side apart. What an
        // earlier process with the same id left there is removed first, because many checks
        // compare the complete listing.
        dir = fs::path(testing::TempDir()) /
              ("ffhost_out_" + std::string(info->name()) + "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // A failed test keeps its directory for inspection; the stream and progress files beside
        // it go either way. Removing a file that does not exist is no error for fs::remove.
        if (!HasFailure()) fs::remove_all(dir);
        for (const char* extra : {".out", ".err", ".progress"}) fs::remove(dir.string() + extra);
    }

    fs::path at(const std::string& name) const { return dir / name; }

    // ffhost with its standard streams in files beside the folder under test;
    // `prefix` runs it through a shell command first (ulimit, umask).
    Result ffhost(std::vector<std::string> args, const std::string& stdoutTo = "",
                  const std::string& prefix = "") const {
        args.insert(args.begin(), FFHOST_PATH);
        // With sh -c, the first argument after the script becomes $0 and the rest "$@", so the
        // path of ffhost and its arguments pass through without being split or expanded again.
        // exec puts ffhost in the shell's place: it keeps the process id that is waited for and
        // inherits the limit or umask just set.
        if (!prefix.empty()) args.insert(args.begin(), {"/bin/sh", "-c", prefix + "; exec \"$0\" \"$@\""});
        const std::string out = stdoutTo.empty() ? dir.string() + ".out" : stdoutTo;
        const pid_t pid = spawn(args, "/dev/null", out, dir.string() + ".err");
        Result r;
        if (pid < 0) return r;
        r.exitCode = waitExit(pid);
        // Standard output is read back only from the default file. A caller's target may be
        // /dev/full, which yields zero bytes without end when read.
        if (stdoutTo.empty()) r.out = readFile(out);
        r.err = readFile(dir.string() + ".err");
        return r;
    }

    // The names in the folder, sorted (hidden ones too).
    std::vector<std::string> listing(const fs::path& folder = {}) const {
        std::vector<std::string> names;
        // directory_iterator leaves out "." and ".." but reports hidden entries, in no specified
        // order; the sort makes the result comparable with a fixed list.
        for (const auto& e : fs::directory_iterator(folder.empty() ? dir : folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A clip made by ffmpeg from lavfi sources: `source` is the -i argument(s).
    void clip(const std::string& name, const std::string& source, const std::string& options) const {
        // `source` and `options` go to the shell unquoted, so they may hold several arguments and
        // carry their own quoting. With -y a fixture can be made again under the same name.
        sh("ffmpeg -v error -y " + source + " " + options + " " + quoted(at(name)));
    }
};

// The md5 of every frame of a video as raw BGRA, in order.
std::vector<std::string> frameHashes(const fs::path& video) {
    std::vector<std::string> hashes;
    // The passthrough mode keeps ffmpeg from repeating or dropping frames to reach a constant
    // rate, so the number of hashes is the number of frames decoded.
    std::istringstream in(
        capture("ffmpeg -v error -i " + quoted(video) + " -fps_mode passthrough -pix_fmt bgra -f framemd5 -"));
    for (std::string line; std::getline(in, line);) {
        // Lines that start with # are the header of the framemd5 format and describe the stream,
        // not a frame.
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last field, after a comma and a space, so + 2 skips both: from "0, 4, 4,
        // 1, 3072, 9f..." it takes "9f...".
        hashes.push_back(line.substr(line.find_last_of(',') + 2));
    }
    return hashes;
}

// Raw BGRA frames of a video.
std::vector<std::vector<uint8_t>> rawFrames(const fs::path& video, size_t frameBytes) {
    const std::string bytes =
        capture("ffmpeg -v error -i " + quoted(video) + " -fps_mode passthrough -f rawvideo -pix_fmt bgra -");
    std::vector<std::vector<uint8_t>> frames;
    // Cuts the byte stream into frames of width * height * 4 bytes, for example 3072 for 32x24. An
    // incomplete frame at the end is dropped, so callers check the number of frames before they
    // index.
    for (size_t off = 0; off + frameBytes <= bytes.size(); off += frameBytes)
        frames.emplace_back(bytes.begin() + off, bytes.begin() + off + frameBytes);
    return frames;
}

// One value of ffprobe about the first stream of a type ("v" or "a").
std::string probe(const fs::path& file, const std::string& stream, const std::string& entry) {
    // csv=p=0 prints the bare values without a section name, and the loop below trims the newline
    // and any trailing comma. A file without such a stream gives an empty string, which the audio
    // test uses to mean "no audio".
    std::string v = capture("ffprobe -v error -select_streams " + stream + ":0 -show_entries stream=" + entry +
                            " -of csv=p=0 " + quoted(file));
    while (!v.empty() && (v.back() == '\n' || v.back() == ',')) v.pop_back();
    return v;
}

// Presentation times of the first video stream in seconds. The tests also use the size of the
// result as a frame count, as their encoders store one frame in one packet.
std::vector<double> packetTimes(const fs::path& file) {
    std::vector<double> times;
    std::istringstream in(
        capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " + quoted(file)));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) times.push_back(std::atof(line.c_str()));
    // Packets are listed in the order they are stored. With B-frames that is decoding order, where
    // presentation times jump back and forth, so they are sorted into display order.
    std::sort(times.begin(), times.end());
    return times;
}

// The luma key's result for one frame with one input, where image 1, image 2
// and the key are that frame.
std::vector<uint8_t> lumaKey(const std::vector<uint8_t>& frame, uint32_t w, uint32_t h, float brightness) {
    const vekhost::Plugin& plugin = vektest::loadPlugin("VekKeyLuma1");
    vekhost::Instance inst(plugin, w, h, FF_DEPTH_32);
    // Parameter 2 is the one the command line calls Brightness; one of the tests below sets it by
    // both spellings.
    inst.setParameter(2, brightness);
    // The result is taken from the input buffer, which the plugin overwrites, and not from
    // `output`. Working on a copy leaves the caller's frame as it was.
    std::vector<uint8_t> work = frame, output(frame.size());
    vekhost::MultiFrame mf;
    mf.addInput(work.data(), w, h, 4);
    mf.addOutput(output.data(), w, h, 4);
    EXPECT_EQ(inst.processMulti(mf.record()), FF_SUCCESS);
    return work;
}

// With one input the luma key gives that input back unchanged (image 2 is
// image 1): runs through it show what ffhost did to the frames.
const char kIdentity[] = "VekKeyLuma1";

// A still image of three vertical stripes: red, green, blue, each w wide.
void writeStripes(const fs::path& p, int w, int h) {
    std::vector<uint8_t> px(size_t(3 * w) * h * 3);
    // x / w is the number of the stripe and also the index of the colour channel set to 255; the
    // other two stay 0. With w = 20, x = 25 gives 1, which is green.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) px[(size_t(y) * 3 * w + x) * 3 + size_t(x / w)] = 255;
    ASSERT_TRUE(stbi_write_png(p.c_str(), 3 * w, h, 3, px.data(), 3 * w * 3));
}

// ---------------------------------------------------------------------------
// Every write is checked; a failed output leaves nothing behind.

TEST_F(FfhostOutputTest, WriteErrorsEndWithExitFiveAndLeaveNoFile) {
    // GTEST_SKIP returns from the test body, so nothing after it runs without ffmpeg. It has to
    // stand in the test itself: inside a helper it would only leave the helper.
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Noise: neither PNG nor FFV1 can make it small.
    const auto noise = vektest::randomBytes(96 * 96 * 4, 5);
    ASSERT_TRUE(stbi_write_png(at("noise.png").c_str(), 96, 96, 4, noise.data(), 96 * 4));
    clip("noise.mkv", "-f lavfi -i \"nullsrc=s=96x96:r=10,geq=lum='random(0)*255':cb='random(0)*255':cr=128\"",
         "-frames:v 10 -c:v ffv1");
    // Taken after the fixtures are made and before the first run. Comparing against it later
    // catches partial outputs and hidden temporary files alike.
    const std::vector<std::string> inputs = listing();
    // The limit is inherited by ffhost and by the encoder it starts. A write beyond it raises
    // SIGXFSZ, which ends a process by default, and fails with EFBIG only if the signal is ignored
    // or handled; exit code 5 with "File too large" therefore shows that the error was reported
    // and the process not killed by it.
    const std::string limit = "ulimit -f 40";  // 40 KiB
    // Writes to /dev/full fail with "No space left on device", which covers text on standard
    // output and an image written to a device. The limited cases cover images as well as videos in
    // two containers.
    const struct {
        std::vector<std::string> args;
        std::string stdoutTo, prefix;
        const char* says;
    } cases[] = {
        {{"list"}, "/dev/full", "", "cannot write standard output (No space left on device)"},
        {{"--help"}, "/dev/full", "", "cannot write standard output (No space left on device)"},
        {{"run", kIdentity, "-i", at("noise.png"), "-o", "/dev/full", "-f", "png"}, "", "", "No space left on device"},
        {{"run", kIdentity, "-i", at("noise.png"), "-o", at("big.png")}, "", limit, "File too large"},
        {{"run", kIdentity, "-i", at("noise.png"), "-o", at("big.bmp")}, "", limit, "File too large"},
        {{"run", kIdentity, "-i", at("noise.mkv"), "-o", at("big.mkv"), "-c:v", "ffv1"}, "", limit, "File too large"},
        {{"run", kIdentity, "-i", at("noise.mkv"), "-o", at("big.mp4"), "-c:v", "libx264", "-crf", "0"}, "", limit,
         "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 6 ? c.args[6] : "") + " " + c.prefix);
        const Result r = ffhost(c.args, c.stdoutTo, c.prefix);
        // The exit codes seen in these tests: 1 for unusable arguments, 3 for an input that cannot
        // be found, 4 for an output that exists without -y, and 5 for an output that could not be
        // written.
        EXPECT_EQ(r.exitCode, 5) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(listing(), inputs);
    }

    // A full file system, where one can be mounted.
    const fs::path small = at("small");
    fs::create_directories(small);
    // Mounting usually needs root. Where it is refused the test ends here without failing, and the
    // cases above have already counted.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
        std::printf("(no tmpfs can be mounted here: the full file system case is left out)\n");
        return;
    }
    for (const char* out : {"full.png", "full.mkv"}) {
        SCOPED_TRACE(out);
        // The file system holds 16 KiB, less than the 96 * 96 * 4 = 36864 random bytes of the
        // image, so neither output fits.
        const Result r = ffhost({"run", kIdentity, "-i", at(std::string(out) == "full.png" ? "noise.png" : "noise.mkv"),
                                 "-o", (small / out).string(), "-c:v", "ffv1"});
        EXPECT_EQ(r.exitCode, 5) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_TRUE(listing(small).empty());
    }
    // Has to run before TearDown, because remove_all cannot remove a directory that is a mount
    // point. The checks in the loop are EXPECTs for that reason: an ASSERT would return with the
    // file system still mounted.
    umount(small.c_str());
}

TEST_F(FfhostOutputTest, AnEncoderThatWritesFewerFramesIsAnError) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // -fs makes ffmpeg stop at a file size and still exit with 0.
    clip("noise.mkv", "-f lavfi -i \"nullsrc=s=64x64:r=10,geq=lum='random(0)*255':cb=128:cr=128\"",
         "-frames:v 40 -c:v ffv1");
    // The luma alone is 64 * 64 = 4096 noisy bytes a frame, roughly 160 KB for 40 frames, so the
    // limit of 20000 bytes is reached early in the clip. As ffmpeg itself reports success, the
    // missing frames are the only sign of the cut.
    const Result r = ffhost({"run", kIdentity, "-i", at("noise.mkv"), "-o", at("cut.avi"), "-c:v", "ffv1",
                             "--encoder-option", "fs=20000"});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    // However far ffhost got before ffmpeg stopped reading.
    EXPECT_NE(r.err.find("encoding failed: the encoder wrote "), std::string::npos) << r.err;
    // The shortened file is removed as well, although ffmpeg considered it finished.
    EXPECT_EQ(listing(), std::vector<std::string>{"noise.mkv"});
}

TEST_F(FfhostOutputTest, TheAudioIsCutToTheVideoNeverTheVideoToTheAudio) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // 2 s of video with 0.5 s of sound, and 1 s of video with 5 s of sound.
    clip("short_audio.mp4", "-f lavfi -i testsrc=s=32x24:r=10:d=2 -f lavfi -i sine=d=0.5", "-c:v libx264 -c:a aac");
    clip("long_audio.mkv", "-f lavfi -i testsrc=s=32x24:r=10:d=1 -f lavfi -i sine=d=5", "-c:v libx264 -c:a libmp3lame");
    // The video's frame count comes from its own length, 2 s * 10 = 20 and 1 s * 10 = 10. The
    // sound is expected to end at the shorter of the two lengths.
    const struct {
        const char* in;
        int frames;
        double audioEnd;
    } cases[] = {{"short_audio.mp4", 20, 0.5}, {"long_audio.mkv", 10, 1.0}};
    for (const auto& c : cases)
        for (const char* ext : {"mp4", "mkv"}) {
            SCOPED_TRACE(std::string(c.in) + " -> " + ext);
            const fs::path out = at(std::string("out.") + ext);
            // -y is needed because the second input writes to the same two names as the first.
            const Result r = ffhost({"run", kIdentity, "-i", at(c.in), "-o", out, "-y"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(int(packetTimes(out).size()), c.frames);
            const std::string last = capture("ffprobe -v error -select_streams a:0 -show_entries "
                                             "packet=pts_time,duration_time -of csv=p=0 " + quoted(out) + " | tail -1");
            double pts = 0, duration = 0;
            // Start plus duration of the last audio packet is the end of the sound. Asking for two
            // converted numbers catches an empty answer or "N/A", which would otherwise leave
            // zeros to compare.
            ASSERT_EQ(std::sscanf(last.c_str(), "%lf,%lf", &pts, &duration), 2) << last;
            // Audio can be cut only between packets. A packet of 1024 AAC samples at 44.1 kHz
            // lasts about 23 ms and one of 1152 MP3 samples about 26 ms, so 50 ms leaves room for
            // one of them.
            EXPECT_NEAR(pts + duration, c.audioEnd, 0.05);
        }
}

TEST_F(FfhostOutputTest, AKilledRunLeavesNothingAndTakesItsEncoderAlong) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto px = vektest::randomBytes(8 * 8 * 4, 1);
    ASSERT_TRUE(stbi_write_png(at("a.png").c_str(), 8, 8, 4, px.data(), 32));
    fs::create_directories(at("seq"));
    // Lies beside the directory, so the progress report does not show up in the listings compared
    // below.
    const fs::path report = dir.string() + ".progress";
    struct Case {
        std::string output;
        int signal;
    };
    // SIGKILL cannot be caught, so those runs get no chance to clean up by a handler or at exit.
    // The cases cover two containers and a numbered image sequence, whose frames are separate
    // files.
    for (const Case& c : {Case{at("o.mkv"), SIGKILL}, Case{at("o.mp4"), SIGQUIT}, Case{at("seq/%03d.ppm"), SIGKILL}}) {
        SCOPED_TRACE(c.output + " " + strsignal(c.signal));
        // Without this, the report of the previous case would make the new run look started before
        // it has made a frame.
        fs::remove(report);
        // 50 ms a frame: the run is well under way when it is killed.
        const pid_t pid = spawn({FFHOST_PATH, "run", fixture("TestInvert.so"), "-i", at("a.png"), "-o", c.output,
                                 "--frames", "200", "-p", "Delay=0.05", "-progress", report.string()},
                                "/dev/null", dir.string() + ".out", dir.string() + ".err");
        ASSERT_GT(pid, 0);
        bool started = false;
        for (int i = 0; i < 1000 && !started; ++i) {
            const std::string blocks = readFile(report);
            // The report grows block by block, so the last "frame=" is the newest count, and + 6
            // steps over the key. "total_frames=" does not match because of its s.
            const size_t last = blocks.rfind("frame=");
            started = last != std::string::npos && std::atoi(blocks.c_str() + last + 6) >= 2;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(started);
        std::vector<pid_t> children;
        // Linux lists children under the thread that created them, so the children files of all
        // threads are read. This has to happen before the kill, since the entries under /proc
        // disappear with the process.
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            std::istringstream in(readFile(task.path() / "children"));
            for (pid_t child; in >> child;) children.push_back(child);
        }
        EXPECT_FALSE(children.empty());
        kill(pid, c.signal);
        // A death by signal is expected as 128 plus its number, as shells report it: 137 for
        // SIGKILL and 131 for SIGQUIT. A normal exit with an error code would not match.
        EXPECT_EQ(waitExit(pid), 128 + c.signal);
        // The encoder dies with ffhost, before it could finish a file.
        for (pid_t child : children) {
            bool gone = false;
            for (int i = 0; i < 400 && !gone; ++i) {
                const std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
                // The process counts as gone once its stat entry is empty, or shows state Z behind
                // the name in parentheses: a zombie has ended and merely waits to be collected.
                // The loop allows about 2 s for that.
                gone = stat.empty() || stat.find(") Z") != std::string::npos;
                if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(gone) << "child " << child << " outlived ffhost";
        }
        // For a single output file the directory must look as it did before the run. The empty
        // "seq" folder was made by the test itself.
        if (c.output.find("seq") == std::string::npos) {
            EXPECT_EQ(listing(), (std::vector<std::string>{"a.png", "seq"}));
        } else {
            // Frames made so far lie in a hidden folder, never under their names...
            const auto left = listing(at("seq"));
            ASSERT_EQ(left.size(), 1u);
            // rfind with position 0 can match only at the start, which makes this a test for the
            // prefix.
            EXPECT_EQ(left[0].rfind(".ffhost-", 0), 0u) << left[0];
            // ...which the next run of the same output removes.
            const Result r =
                ffhost({"run", fixture("TestInvert.so"), "-i", at("a.png"), "-o", c.output, "--frames", "3"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(listing(at("seq")), (std::vector<std::string>{"001.ppm", "002.ppm", "003.ppm"}));
        }
    }
}

TEST_F(FfhostOutputTest, TheRampFollowsTheFramesOfAVariableRateVideo) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Ten frames at 0, 0.1, ... 0.4, then every 0.3 s: 0.7, 1.0, 1.3, 1.6, 1.9.
    const std::string source = "-f lavfi -i testsrc=s=32x24:r=10";
    // The source counts in tenths of a second and frames after number 4 are moved by (N - 4) * 2:
    // frame 5 goes from 5 to 7, which is 0.7 s, and frame 9 from 9 to 19, which is 1.9 s. The
    // commas are escaped because a bare comma separates filters, and passthrough keeps ffmpeg from
    // filling the gaps with repeated frames.
    const std::string vfr = "-frames:v 10 -vf \"setpts=PTS+gt(N\\,4)*(N-4)*2\" -fps_mode passthrough";
    clip("vfr.mkv", source, vfr + " -c:v ffv1 -pix_fmt bgra");
    clip("vfr.mp4", source, vfr + " -c:v libx264");
    const std::vector<double> times = {0, 0.1, 0.2, 0.3, 0.4, 0.7, 1.0, 1.3, 1.6, 1.9};
    for (const char* in : {"vfr.mkv", "vfr.mp4"}) {
        ASSERT_EQ(packetTimes(at(in)).size(), times.size()) << in;
        for (const char* ext : {"mkv", "mp4"}) {
            SCOPED_TRACE(std::string(in) + " -> " + ext);
            const fs::path out = at(std::string("out.") + ext);
            // Pixels are compared only where input and output are both lossless BGRA. The other
            // three combinations pass through H.264 or a colour conversion, so for them the times
            // alone are checked.
            const bool exact = std::string(in) == "vfr.mkv" && std::string(ext) == "mkv";
            std::vector<std::string> args = {"run", kIdentity, "-i", at(in), "-o", out, "-y", "-p", "Brightness=0:1"};
            if (exact) args.insert(args.end(), {"-c:v", "ffv1", "-pix_fmt", "bgra"});
            const Result r = ffhost(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(r.err.find(": 10 frames"), std::string::npos) << r.err;
            const std::vector<double> got = packetTimes(out);
            ASSERT_EQ(got.size(), times.size());
            // Containers round times to their own units, Matroska for example to whole
            // milliseconds, hence the 2 ms.
            for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(got[i], times[i], 0.002) << i;
            if (!exact) continue;
            // Frame k has the ramp's value k / 9: the last frame gets 1.
            const auto src = rawFrames(at(in), 32 * 24 * 4);
            const auto res = rawFrames(out, 32 * 24 * 4);
            ASSERT_EQ(res.size(), times.size());
            // The ramp goes by frame number and not by time: frame 5, shown at 0.7 s of 1.9 s, is
            // expected to use 5 / 9 = 0.56 and not 0.7 / 1.9 = 0.37.
            for (size_t k = 0; k < res.size(); ++k)
                EXPECT_EQ(res[k], lumaKey(src[k], 32, 24, float(k) / 9.0f)) << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Safe output files.

TEST_F(FfhostOutputTest, PermissionsOfAReplacedFileAreKeptAndNewFilesFollowTheUmask) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto px = vektest::randomBytes(8 * 8 * 4, 2);
    ASSERT_TRUE(stbi_write_png(at("a.png").c_str(), 8, 8, 4, px.data(), 32));
    // A file only its owner may read, and one nobody may write.
    for (const auto& [name, mode] : {std::pair<const char*, unsigned>{"secret.png", 0600}, {"locked.mkv", 0444}}) {
        SCOPED_TRACE(name);
        std::ofstream(at(name)) << "old";
        // The mode is set after the old text is written, as 0444 would stop an ordinary user from
        // opening the file for writing. Replacing the file by a rename asks for write permission
        // on the folder instead, so even the locked file can be replaced.
        ASSERT_EQ(chmod(at(name).c_str(), mode), 0);
        // A PNG output holds a single picture, so it gets one frame; the video gets two.
        const Result r = ffhost({"run", kIdentity, "-i", at("a.png"), "-o", at(name), "-y", "--frames",
                                 std::string(name).find(".png") != std::string::npos ? "1" : "2"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(readFile(at(name)), "old");
        struct stat st;
        ASSERT_EQ(stat(at(name).c_str(), &st), 0);
        // The mask removes the file type from st_mode and leaves the permission bits with the
        // set-id and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    for (const char* name : {"new.png", "new.mkv"}) {
        SCOPED_TRACE(name);
        const Result r = ffhost({"run", kIdentity, "-i", at("a.png"), "-o", at(name), "--frames",
                                 std::string(name).find(".png") != std::string::npos ? "1" : "2"},
                                "", "umask 027");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat st;
        ASSERT_EQ(stat(at(name).c_str(), &st), 0);
        // 0666 without the bits of umask 027 is 0640. A file left with the private 0600 mode
        // common for temporary files would fail here.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

TEST_F(FfhostOutputTest, FifosAndDevicesAreWrittenNotReplaced) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto px = vektest::randomBytes(8 * 8 * 4, 3);
    ASSERT_TRUE(stbi_write_png(at("a.png").c_str(), 8, 8, 4, px.data(), 32));
    for (const char* name : {"pipe.png", "pipe.mkv"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(mkfifo(at(name).c_str(), 0644), 0);
        std::string received;
        // Opening a FIFO blocks until the other end is opened too, so the reader needs a thread of
        // its own while ffhost runs.
        std::thread reader([&] { received = readFile(at(name)); });
        // No -y: writing into a FIFO replaces nothing.
        const Result r = ffhost({"run", kIdentity, "-i", at("a.png"), "-o", at(name), "--frames",
                                 std::string(name) == "pipe.png" ? "1" : "3", "-c:v", "ffv1"});
        // Joined before the first ASSERT that follows: returning with a joinable thread would end
        // the whole test program, and `received` may be read only once the thread is done.
        reader.join();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat st;
        // lstat looks at the name itself, so a regular file or a link put in the FIFO's place
        // would be noticed.
        ASSERT_EQ(lstat(at(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        if (std::string(name) == "pipe.png") {
            int w = 0, h = 0, c = 0;
            stbi_uc* img = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(received.data()),
                                                 int(received.size()), &w, &h, &c, 4);
            ASSERT_NE(img, nullptr);
            EXPECT_EQ(w, 8);
            stbi_image_free(img);
        } else {
            // The received bytes are saved to a regular file so that ffmpeg can count their
            // frames, and removed again so that the last listing holds only the input.
            std::ofstream(at("received.mkv"), std::ios::binary) << received;
            EXPECT_EQ(frameHashes(at("received.mkv")).size(), 3u);
            fs::remove(at("received.mkv"));
        }
        fs::remove(at(name));
    }
    // /dev/null has no extension to choose a format by, so -f names it. The checks after it make
    // sure the device is still a device.
    const Result r =
        ffhost({"run", kIdentity, "-i", at("a.png"), "-o", "/dev/null", "-f", "matroska", "--frames", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(listing(), std::vector<std::string>{"a.png"});
}

TEST_F(FfhostOutputTest, NamesWithColonsLongNamesLinksAndPlantedLinks) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    clip("in:put.mkv", "-f lavfi -i testsrc=s=16x8:r=5", "-frames:v 3 -c:v ffv1 -pix_fmt bgra");
    const auto source = frameHashes(at("in:put.mkv"));
    ASSERT_EQ(source.size(), 3u);
    // Links planted under the names of hidden temporary files point at a
    // file that must stay as it is: they are neither followed nor removed.
    std::ofstream(at("victim")) << "precious";
    for (const char* planted : {".ffhost-00000000-aaaaaa", ".out.mkv.ffhost-1.part.mkv"})
        fs::create_symlink(at("victim"), at(planted));
    // With its extension the name has 244 bytes, close to the 255 that common Linux file systems
    // allow. A temporary name built by adding a longer suffix to it would not fit.
    const std::string longName(240, 'n');
    for (const std::string& name : {std::string("out:put.mkv"), std::string("out:put.png"), longName + ".mkv",
                                    longName + ".png"}) {
        SCOPED_TRACE(name.substr(0, 20));
        // The names end in .mkv or .png, so the last letter tells video from still image. A still
        // is expected to hold the first source frame alone.
        const bool still = name.back() == 'g';
        std::vector<std::string> args = {"run", kIdentity, "-i", at("in:put.mkv"), "-o", at(name), "-c:v", "ffv1",
                                         "-pix_fmt", "bgra"};
        if (still) args.insert(args.end(), {"--frames", "1"});
        const Result r = ffhost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(frameHashes(at(name)), still ? std::vector<std::string>{source[0]} : source);
    }
    EXPECT_EQ(readFile(at("victim")), "precious");
    EXPECT_TRUE(fs::is_symlink(at(".ffhost-00000000-aaaaaa")));
    // An output through a link replaces the file it names and keeps the link.
    fs::create_symlink(at("out:put.png"), at("link.png"));
    // At 5 frames a second, 0.4 s is frame 2, so the replaced file must show source[2]. Being
    // different from the frame 0 written before, it proves that the link's target really was
    // rewritten.
    const Result r = ffhost({"run", kIdentity, "-i", at("in:put.mkv"), "-o", at("link.png"), "-y", "-ss", "0.4",
                             "--frames", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(at("link.png")));
    EXPECT_EQ(frameHashes(at("out:put.png")), std::vector<std::string>{source[2]});
    // One byte more than a file name may have.
    const Result tooLong = ffhost({"run", kIdentity, "-i", at("in:put.mkv"), "-o", at(std::string(252, 'n') + ".png"),
                                   "--frames", "1"});
    EXPECT_EQ(tooLong.exitCode, 5) << tooLong.err;
    EXPECT_NE(tooLong.err.find("File name too long"), std::string::npos) << tooLong.err;
}

TEST_F(FfhostOutputTest, AnUnknownFormatIsNamedByItsExtension) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    clip("in.mkv", "-f lavfi -i testsrc=s=16x8:r=5", "-frames:v 2 -c:v ffv1");
    Result r = ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", at("out.xyz")});
    EXPECT_EQ(r.exitCode, 5);
    // The whole message has to fit one line, so ffmpeg's own complaints may not follow it.
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(at("out.xyz").string() + ": ffmpeg knows no output format for the extension .xyz"),
              std::string::npos)
        << r.err;
    // These fragments belong to temporary names and internal steps, which would mean nothing to a
    // user who asked for out.xyz.
    for (const char* inner : {".ffhost", "/proc/", "trial"}) EXPECT_EQ(r.err.find(inner), std::string::npos) << r.err;
    // -f names the format where the extension does not.
    r = ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", at("out.xyz"), "-f", "matroska", "-c:v", "ffv1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(frameHashes(at("out.xyz")).size(), 2u);
}

// ---------------------------------------------------------------------------
// Metadata kept.

TEST_F(FfhostOutputTest, FramesComeOutUprightAndKeepTheirShape) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // A phone clip: stored 32x24, shown a quarter turn round.
    clip("stored.mp4", "-f lavfi -i testsrc=s=32x24:r=10", "-frames:v 3 -c:v libx264 -qp 0 -pix_fmt yuv444p");
    for (const char* rotate : {"90", "270"}) {
        SCOPED_TRACE(rotate);
        // -c copy leaves the stored picture untouched and adds only the rotation to the metadata.
        // The 32x24 frames can come out as 24x32 only if ffhost honours that entry.
        sh("ffmpeg -v error -y -i " + quoted(at("stored.mp4")) + " -c copy -metadata:s:v rotate=" + rotate + " " +
           quoted(at("phone.mp4")));
        const Result r = ffhost({"run", kIdentity, "-i", at("phone.mp4"), "-o", at("upright.mkv"), "-y", "-c:v", "ffv1",
                                 "-pix_fmt", "bgra"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(probe(at("upright.mkv"), "v", "width,height"), "24,32");
        // As ffmpeg shows it, turned upright.
        EXPECT_EQ(frameHashes(at("upright.mkv")), frameHashes(at("phone.mp4")));
    }
    // Anamorphic: 64x36 stored, pixels 4:3 wide.
    clip("wide.mkv", "-f lavfi -i testsrc=s=64x36:r=10", "-frames:v 2 -vf setsar=4/3 -c:v ffv1");
    for (const char* ext : {"mkv", "mp4"}) {
        const fs::path out = at(std::string("wide_out.") + ext);
        Result r = ffhost({"run", kIdentity, "-i", at("wide.mkv"), "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(probe(out, "v", "sample_aspect_ratio"), "4:3") << ext;
    }
    // -s gives square pixels.
    Result r = ffhost({"run", kIdentity, "-i", at("wide.mkv"), "-o", at("square.mp4"), "-s", "96x36"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(probe(at("square.mp4"), "v", "width,height,sample_aspect_ratio"), "96,36,1:1");
}

TEST_F(FfhostOutputTest, ColoursAreReadAndWrittenWithTheVideosMatrix) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Green 220 in HD (1280 wide, so short to stay quick), encoded with
    // BT.709, once tagged and once not; and SD green untagged (BT.601).
    const std::string green = "-f lavfi -i color=c=0x00DC00:s=";
    // qp 0 makes x264 lossless and yuv444p keeps full colour resolution, so apart from rounding
    // only the choice of matrix and range can move the colour.
    const std::string lossless = "-frames:v 2 -c:v libx264 -qp 0 -pix_fmt yuv444p";
    clip("hd_tagged.mp4", green + "1280x16:r=10",
         "-vf scale=out_color_matrix=bt709:out_range=tv,setparams=colorspace=bt709:color_primaries=bt709:"
         "color_trc=bt709:range=tv " + lossless);
    clip("hd_untagged.mp4", green + "1280x16:r=10", "-vf scale=out_color_matrix=bt709:out_range=tv " + lossless);
    clip("sd_untagged.mp4", green + "320x16:r=10", "-vf scale=out_color_matrix=bt601:out_range=tv " + lossless);
    clip("hd_full.mp4", green + "1280x16:r=10",
         "-vf scale=out_color_matrix=bt709:out_range=pc,setparams=colorspace=bt709:range=pc " + lossless);
    // The untagged clips differ in width: 1280 is expected to be taken as BT.709 and 320 as
    // BT.601. The last two columns tell ffmpeg how to decode the output, so the check does not
    // depend on its own guess.
    const struct {
        const char* in;
        const char* tags;  // range, matrix, transfer, primaries of the output
        const char* matrix;
        const char* range;
    } cases[] = {
        {"hd_tagged.mp4", "tv,bt709,bt709,bt709", "bt709", "tv"},
        {"hd_untagged.mp4", "tv,bt709,bt709,bt709", "bt709", "tv"},
        {"sd_untagged.mp4", "tv,smpte170m,unknown,unknown", "bt601", "tv"},
        {"hd_full.mp4", "pc,bt709,bt709,bt709", "bt709", "pc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const Result r = ffhost({"run", kIdentity, "-i", at(c.in), "-o", at("out.mp4"), "-y", "-qp", "0"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(probe(at("out.mp4"), "v", "color_range,color_space,color_transfer,color_primaries"), c.tags);
        // Read back as its tags say, the green is still 220.
        const std::string rgb = capture("ffmpeg -v error -i " + quoted(at("out.mp4")) +
                                        " -frames:v 1 -vf scale=in_color_matrix=" + c.matrix + ":in_range=" + c.range +
                                        " -f rawvideo -pix_fmt rgb24 -");
        // Guards against an empty answer from ffmpeg, for which the loop below would find no error
        // at all. The frames themselves are larger than this minimum.
        ASSERT_GE(rgb.size(), 3u * 16 * 16);
        long maxError = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            // char may be signed, in which case 220 would read as -36; the cast to uint8_t gives
            // the true level.
            const long g = uint8_t(rgb[i + 1]);
            // Red and blue should be 0, so their values are the error themselves; green is
            // measured by its distance from 220. The limit of 3 levels leaves room for rounding in
            // the conversions.
            maxError = std::max({maxError, long(uint8_t(rgb[i])), long(uint8_t(rgb[i + 2])), std::abs(g - 220)});
        }
        EXPECT_LE(maxError, 3);
    }
}

TEST_F(FfhostOutputTest, AudioIsCopiedWhereItFitsEncodedWhereNotAndLeftOutOfGif) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    clip("mp3.mkv", "-f lavfi -i testsrc=s=16x16:r=10:d=1 -f lavfi -i sine=d=1", "-c:v ffv1 -c:a libmp3lame");
    clip("pcm.mkv", "-f lavfi -i testsrc=s=16x16:r=10:d=1 -f lavfi -i sine=d=1", "-c:v ffv1 -c:a pcm_s16le");
    // The audio packets' hashes: copied packets are the source's, the last
    // ones perhaps cut off with the video's end.
    auto audioPackets = [](const fs::path& f) {
        std::vector<std::string> hashes;
        // With -c copy the packets are hashed as they are stored, without decoding. Audio that was
        // encoded again would give other hashes even with the same codec.
        std::istringstream in(capture("ffmpeg -v error -i " + quoted(f) + " -map 0:a -c copy -f framemd5 -"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.find_last_of(',') + 2));
        return hashes;
    };
    const auto mp3Packets = audioPackets(at("mp3.mkv")), pcmPackets = audioPackets(at("pcm.mkv"));
    // The cases cover a codec that the container takes, one that it does not, an explicit codec,
    // audio turned off, and a format without sound.
    const struct {
        const char* in;
        const char* out;
        std::vector<std::string> options;
        const char* codec;  // of the output's audio; "" for none
        bool copied;
    } cases[] = {
        {"mp3.mkv", "o.mp4", {}, "mp3", true},
        {"pcm.mkv", "o.mkv", {}, "pcm_s16le", true},
        {"pcm.mkv", "o.mp4", {}, "aac", false},  // no PCM in MP4: encoded for it
        {"mp3.mkv", "o.mkv", {"-c:a", "flac"}, "flac", false},
        {"mp3.mkv", "o.mkv", {"-an"}, "", false},
        {"mp3.mkv", "o.gif", {}, "", false},  // GIF has no audio at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out + (c.options.empty() ? "" : " " + c.options[0]));
        std::vector<std::string> args = {"run", kIdentity, "-i", at(c.in), "-o", at(c.out), "-y"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = ffhost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(probe(at(c.out), "a", "codec_name"), c.codec);
        EXPECT_EQ(int(packetTimes(at(c.out)).size()), 10);
        if (c.copied) {
            const auto& source = std::string(c.in) == "mp3.mkv" ? mp3Packets : pcmPackets;
            const auto copied = audioPackets(at(c.out));
            // Up to a tenth of the packets may be missing at the end, where the sound is cut to
            // the video.
            ASSERT_GE(copied.size(), source.size() * 9 / 10);
            // Compares as many packets as were copied, counted from the start. This form of
            // std::equal does not check the second range, so the source must have at least that
            // many.
            EXPECT_TRUE(std::equal(copied.begin(), copied.end(), source.begin()));
        }
        if (std::string(c.out) == "o.gif") {
            EXPECT_NE(r.err.find("the audio of"), std::string::npos) << r.err;
        }
    }
}

TEST_F(FfhostOutputTest, TheFrameRateIsKept) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const char* rate : {"30000/1001", "24"}) {
        SCOPED_TRACE(rate);
        clip("in.mkv", std::string("-f lavfi -i testsrc=s=16x16:r=") + rate, "-frames:v 12 -c:v ffv1");
        for (const char* ext : {"mp4", "mkv"}) {
            const fs::path out = at(std::string("out.") + ext);
            const Result r = ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", out, "-y"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // ffprobe prints rates as fractions, so "24" is expected back as "24/1". 30000/1001 is
            // about 29.97 and would show a rate rounded to 30.
            const std::string want = std::string(rate).find('/') == std::string::npos ? std::string(rate) + "/1" : rate;
            EXPECT_EQ(probe(out, "v", "r_frame_rate"), want) << ext;
            EXPECT_EQ(packetTimes(out).size(), 12u) << ext;
        }
    }
}

// ---------------------------------------------------------------------------
// Options with ffmpeg's spelling.

TEST_F(FfhostOutputTest, SeekAndDurationPerInputAndForTheOutput) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    clip("ten.mkv", "-f lavfi -i testsrc=s=32x24:r=10", "-frames:v 10 -c:v ffv1 -pix_fmt bgra");
    const auto source = frameHashes(at("ten.mkv"));
    ASSERT_EQ(source.size(), 10u);
    const std::string in = at("ten.mkv");
    const struct {
        // At 10 frames a second, 0.3 s is frame 3 and a length of 0.4 s is four frames. Options
        // before -i apply to that input and those after it to the output, and the two starts add
        // up: 0.2 + 0.3 gives frame 5. Where -t and --frames both limit the output, the shorter
        // wins: 0.5 s is five frames, fewer than 7.
        std::vector<std::string> args;
        std::vector<int> frames;  // of the source, in order
    } cases[] = {
        {{"-ss", "0.3", "-t", "0.4", "-i", in}, {3, 4, 5, 6}},
        {{"-i", in, "-ss", "0.2", "-t", "0.3"}, {2, 3, 4}},
        {{"-ss", "0.2", "-i", in, "-ss", "0.3"}, {5, 6, 7, 8, 9}},
        {{"-i", in, "-t", "0.5", "--frames", "7"}, {0, 1, 2, 3, 4}},
        {{"-ss", "00:00:00.8", "-i", in}, {8, 9}},
        {{"-t", "300ms", "-i", in, "--frames", "5"}, {0, 1, 2, 2, 2}},  // held after its end
    };
    for (const auto& c : cases) {
        std::string all;
        for (const auto& a : c.args) all += a + " ";
        SCOPED_TRACE(all);
        std::vector<std::string> args = {"run",  kIdentity, "-o",       at("out.mkv"), "-y",
                                         "-c:v", "ffv1",    "-pix_fmt", "bgra"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = ffhost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> expected;
        // The expected hashes are picked from the source by number, so a repeated number stands
        // for a held frame.
        for (int f : c.frames) expected.push_back(source[size_t(f)]);
        EXPECT_EQ(frameHashes(at("out.mkv")), expected);
    }
    // Two inputs, each from its own start: input 2 is the key of the luma key.
    const Result r = ffhost({"run", "VekKeyLuma1", "-i", in, "-ss", "0.5", "-i", in, "-o", at("two.mkv"), "-y", "-c:v",
                             "ffv1", "-pix_fmt", "bgra", "--frames", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto src = rawFrames(at("ten.mkv"), 32 * 24 * 4);
    const auto out = rawFrames(at("two.mkv"), 32 * 24 * 4);
    ASSERT_EQ(out.size(), 3u);
    const vekhost::Plugin& plugin = vektest::loadPlugin("VekKeyLuma1");
    for (size_t k = 0; k < 3; ++k) {
        vekhost::Instance inst(plugin, 32, 24, FF_DEPTH_32);
        const auto res = vektest::runMulti(inst, {src[k], src[k + 5]}, std::vector<uint8_t>(src[k].size()));
        EXPECT_EQ(out[k], vektest::resultOf(res, VEK_RESULT_IMAGE_1, false)) << k;
    }
    // A negative time, a word, too many fields and an unknown unit are refused as bad arguments,
    // with exit code 1.
    for (const char* bad : {"-1", "abc", "1:2:3:4", "5x"}) {
        const Result b = ffhost({"run", kIdentity, "-ss", bad, "-i", in, "-o", at("bad.mkv")});
        EXPECT_EQ(b.exitCode, 1) << bad;
    }
}

TEST_F(FfhostOutputTest, OutputSizeWithStretchLetterboxAndCrop) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Red, green and blue stripes, 60x20, into 20x20.
    writeStripes(at("stripes.png"), 20, 20);
    // -loop 1 repeats the still so that a two-frame video comes out. The same cases then run on an
    // image and on a video input.
    sh("ffmpeg -v error -y -loop 1 -i " + quoted(at("stripes.png")) + " -frames:v 2 -c:v ffv1 -pix_fmt bgra " +
       quoted(at("stripes.mkv")));
    // Colour (blue, green, red, alpha) at (x, y) of the fitted 20x20 frame.
    struct Probe {
        int x, y;
        uint8_t bgra[4];
    };
    // In BGRA order blue comes first, so red is {0, 0, 255, 255} and blue {255, 0, 0, 255}.
    const uint8_t black[4] = {0, 0, 0, 255}, red[4] = {0, 0, 255, 255}, green[4] = {0, 255, 0, 255},
                  blue[4] = {255, 0, 0, 255};
    // An array member cannot be initialised from a pointer, so the four channels are copied one by
    // one.
    auto probeAt = [](int x, int y, const uint8_t* c) { return Probe{x, y, {c[0], c[1], c[2], c[3]}}; };
    const struct {
        const char* fit;
        // The points keep away from the borders between stripes, where scaling mixes colours:
        // stretched to 20 pixels, a stripe is about 6.7 wide, and x = 1, 10 and 18 lie well inside
        // the three.
        std::vector<Probe> probes;
    } cases[] = {
        {"stretch", {probeAt(1, 0, red), probeAt(10, 10, green), probeAt(18, 19, blue)}},
        // 60x20 in 20x20: a 20x7 picture, six or seven rows of black above and below.
        {"letterbox", {probeAt(10, 0, black), probeAt(10, 5, black), probeAt(1, 10, red), probeAt(10, 10, green),
                       probeAt(18, 10, blue), probeAt(10, 19, black)}},
        // The middle 20x20 of 60x20: green only.
        {"crop", {probeAt(0, 0, green), probeAt(19, 19, green), probeAt(10, 10, green)}},
    };
    for (const char* in : {"stripes.png", "stripes.mkv"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(in) + " " + c.fit);
            const Result r = ffhost({"run", kIdentity, "-i", at(in), "-o", at("fit.mkv"), "-y", "-s", "20x20", "--fit",
                                     c.fit, "-c:v", "ffv1", "-pix_fmt", "bgra", "--frames", "1"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto frames = rawFrames(at("fit.mkv"), 20 * 20 * 4);
            ASSERT_EQ(frames.size(), 1u);
            // Pixel (x, y) starts at byte (y * 20 + x) * 4, so (10, 5) starts at 440. A difference
            // of 4 levels is allowed for scaling and rounding.
            for (const Probe& p : c.probes)
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(frames[0][size_t(p.y * 20 + p.x) * 4 + size_t(ch)], p.bgra[ch], 4)
                        << "at " << p.x << "," << p.y << " channel " << ch;
        }
    EXPECT_EQ(ffhost({"run", kIdentity, "-i", at("stripes.png"), "-o", at("x.png"), "--fit", "zoom"}).exitCode, 1);
    EXPECT_EQ(ffhost({"run", kIdentity, "-i", at("stripes.png"), "-o", at("x.png"), "-s", "20y20"}).exitCode, 1);
}

TEST_F(FfhostOutputTest, EncoderOptionsArePassedOn) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    clip("in.mkv", "-f lavfi -i testsrc2=s=64x48:r=10", "-frames:v 10 -c:v ffv1");
    Result r =
        ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", at("best.mp4"), "-crf", "0", "-preset", "ultrafast"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", at("worst.mp4"), "-crf", "51"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 0 and 51 are the two ends of x264's usual crf scale, so the sizes lie far apart and a factor
    // of 2 is a cautious margin. Equal sizes would mean that the option never reached the encoder.
    EXPECT_GT(fs::file_size(at("best.mp4")), 2 * fs::file_size(at("worst.mp4")));
    // Any other option: every frame a keyframe.
    r = ffhost(
        {"run", kIdentity, "-i", at("in.mkv"), "-o", at("intra.mp4"), "--encoder-option", "g=1", "-b:v", "200k"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string flags = capture("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                                      quoted(at("intra.mp4")));
    // ffprobe marks a keyframe packet with K. With a group size of 1, each of the ten frames has
    // to carry the mark.
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 'K'), 10) << flags;
    // What ffhost decides itself cannot be given this way; ffmpeg's refusals are output errors.
    for (const char* reserved : {"map=0:a", "f=null", "vf=hflip", "ss=1", "c:v=ffv1", "novalue"})
        EXPECT_EQ(
            ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", at("x.mp4"), "--encoder-option", reserved}).exitCode, 1)
            << reserved;
    r = ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", at("x.mp4"), "-preset", "no-such-preset"});
    // The unknown preset counts as an output error, 5, and not as a bad argument, 1, because it is
    // ffmpeg that refuses it.
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_FALSE(fs::exists(at("x.mp4")));
}

TEST_F(FfhostOutputTest, NumberedImagesInAndOut) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    fs::create_directories(at("in"));
    fs::create_directories(at("out"));
    // ffmpeg numbers images from 1 by default; -start_number 0 makes the first one 0000.png, which
    // the next line confirms.
    clip("in/%04d.png", "-f lavfi -i testsrc=s=16x8:r=10", "-frames:v 5 -start_number 0");
    ASSERT_TRUE(fs::exists(at("in/0000.png")));
    // In: numbered from 0, at the rate -framerate gives.
    Result r = ffhost({"run", kIdentity, "-framerate", "5", "-i", at("in/%04d.png"), "-o", at("seq.mkv"), "-c:v",
                       "ffv1", "-pix_fmt", "bgra"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The images carry no rate of their own, so 5/1 can come only from -framerate.
    EXPECT_EQ(probe(at("seq.mkv"), "v", "r_frame_rate"), "5/1");
    std::vector<std::string> source;
    for (int i = 0; i < 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "in/%04d.png", i);
        // One hash for each image, taken from the files themselves, serves as the reference for
        // both directions.
        source.push_back(frameHashes(at(name))[0]);
    }
    EXPECT_EQ(frameHashes(at("seq.mkv")), source);
    // Out: numbered from 1, written by ffhost (PNG) or by ffmpeg (PPM).
    for (const char* pattern : {"out/%03d.png", "out/f%d.ppm"}) {
        SCOPED_TRACE(pattern);
        r = ffhost({"run", kIdentity, "-i", at("seq.mkv"), "-o", at(pattern)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (int i = 1; i <= 5; ++i) {
            char name[32];
            // substr(4) drops "out/" from the pattern: "out/f%d.ppm" with i = 3 becomes "f3.ppm".
            std::snprintf(name, sizeof name, std::string(pattern).substr(4).c_str(), i);
            ASSERT_TRUE(fs::exists(at("out") / name)) << name;
            EXPECT_EQ(frameHashes(at("out") / name), std::vector<std::string>{source[size_t(i - 1)]});
        }
        // Frame 1 exists now: kept without -y.
        r = ffhost({"run", kIdentity, "-i", at("seq.mkv"), "-o", at(pattern)});
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_EQ(ffhost({"run", kIdentity, "-i", at("seq.mkv"), "-o", at(pattern), "-y"}).exitCode, 0);
    }
    // Two patterns with five images each. A temporary folder or file left behind would raise the
    // count.
    EXPECT_EQ(listing(at("out")).size(), 10u);
    r = ffhost({"run", kIdentity, "-i", at("in/%04d.jpg"), "-o", at("x.mkv")});
    EXPECT_EQ(r.exitCode, 3) << r.err;
}

TEST_F(FfhostOutputTest, StandardOutputNeedsAFormat) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    clip("in.mkv", "-f lavfi -i testsrc=s=16x8:r=10", "-frames:v 4 -c:v ffv1 -pix_fmt bgra");
    // Standard output goes straight into piped.mkv, so the video is compared as written, without
    // passing through a string first.
    Result r = ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", "-", "-f", "matroska", "-c:v", "ffv1", "-pix_fmt",
                       "bgra"},
                      at("piped.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(frameHashes(at("piped.mkv")), frameHashes(at("in.mkv")));
    r = ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", "-", "-f", "png", "--frames", "1"}, at("piped.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(frameHashes(at("piped.png")), std::vector<std::string>{frameHashes(at("in.mkv"))[0]});
    // "-" has no extension to derive a format from, so leaving out -f is a usage error with exit
    // code 1.
    r = ffhost({"run", kIdentity, "-i", at("in.mkv"), "-o", "-"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("needs -f FORMAT"), std::string::npos) << r.err;
}

TEST_F(FfhostOutputTest, KeyframedParameters) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    clip("in.mkv", "-f lavfi -i testsrc=s=32x24:r=10", "-frames:v 7 -c:v ffv1 -pix_fmt bgra");
    // Points may mix the units s and ms. Two points at the same time, 0.5s and 500ms, make a step,
    // and the later one holds from that moment on.
    const Result r = ffhost({"run", "VekKeyLuma1", "-i", at("in.mkv"), "-o", at("out.mkv"), "-c:v", "ffv1", "-pix_fmt",
                             "bgra", "-p", "Brightness=0.1s:0.2,0.5s:0.8,500ms:0.4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Held before 0.1 s, linear to 0.8 at 0.5 s, then a step to 0.4.
    const float expected[] = {0.2f, 0.2f, 0.35f, 0.5f, 0.65f, 0.4f, 0.4f};
    const auto src = rawFrames(at("in.mkv"), 32 * 24 * 4);
    const auto out = rawFrames(at("out.mkv"), 32 * 24 * 4);
    ASSERT_EQ(out.size(), 7u);
    for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], lumaKey(src[k], 32, 24, expected[k])) << k;
    // Refused are times that run backwards, an empty last point, a value that is no number, and a
    // ramp with too many parts.
    for (const char* bad : {"Brightness=1s:0.2,0.5s:0.8", "Brightness=0s:0.2,", "Brightness=0s:x", "Brightness=1:2:3"})
        EXPECT_EQ(ffhost({"run", "VekKeyLuma1", "-i", at("in.mkv"), "-o", at("bad.mkv"), "-p", bad}).exitCode, 1)
            << bad;
}

TEST_F(FfhostOutputTest, QuietVerboseProgressHelpAndAParameterGivenTwice) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    clip("in.mkv", "-f lavfi -i testsrc=s=16x8:r=10", "-frames:v 4 -c:v ffv1");
    const std::string in = at("in.mkv");
    // A warning (out of 0..1, given twice) and the summary, or nothing at all.
    Result r = ffhost({"run", kIdentity, "-i", in, "-o", at("a.mkv"), "-p", "Brightness=0.5", "-p", "2=1.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: Brightness is given twice (-p Brightness=0.5, -p 2=1.5); the last one counts"),
              std::string::npos)
        << r.err;
    r = ffhost({"run", kIdentity, "-i", in, "-o", at("b.mkv"), "-p", "2=1.5", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = ffhost({"run", kIdentity, "-i", in, "-o", at("c.mkv"), "-v", "quiet"});
    EXPECT_EQ(r.err, "");
    // c.mkv exists from the run just before, so without -y this one must fail with 4, and its
    // message must appear in spite of -q.
    r = ffhost({"run", kIdentity, "-i", in, "-o", at("c.mkv"), "-q"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("exists"), std::string::npos) << "errors are shown even with -q";
    r = ffhost({"run", kIdentity, "-i", in, "-o", at("d.mkv"), "-v"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("running: ffmpeg"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("encoder: format matroska"), std::string::npos) << r.err;

    // -progress: key=value blocks, the last one the end.
    const fs::path report = dir.string() + ".progress";
    r = ffhost({"run", kIdentity, "-i", in, "-o", at("e.mkv"), "-progress", report.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string blocks = readFile(report);
    // Blocks are appended to the report, so the last "frame=" begins the final one. Checking from
    // there keeps an earlier block from satisfying the keys.
    const size_t last = blocks.rfind("frame=");
    ASSERT_NE(last, std::string::npos) << blocks;
    const std::string end = blocks.substr(last);
    // Four frames at 10 a second last 0.4 s, which is 400000 microseconds. The newline in each key
    // makes the value match in full, so "frame=4" cannot match "frame=40".
    for (const char* key : {"frame=4\n", "total_frames=4\n", "out_time_us=400000\n", "out_time=00:00:00.400000\n",
                            "progress=end\n"})
        EXPECT_NE(end.find(key), std::string::npos) << key << " in " << end;
    // pipe:1 sends the report to standard output, where ffhost() captures it in r.out; -q does not
    // silence it.
    r = ffhost({"run", kIdentity, "-i", in, "-o", at("f.mkv"), "-progress", "pipe:1", "-q"});
    EXPECT_NE(r.out.find("progress=end"), std::string::npos) << r.out;

    // The run command's help, both ways, complete and only about run.
    const Result help1 = ffhost({"run", "--help"}), help2 = ffhost({"help", "run"});
    EXPECT_EQ(help1.exitCode, 0);
    EXPECT_EQ(help1.out, help2.out);
    // The list mixes short and long spellings and value formats, so an option dropped from the
    // help text is noticed here.
    for (const char* option : {"-ss TIME", "-framerate", "-s WxH", "--fit stretch|letterbox|crop", "-crf", "-b:v",
                               "-preset", "--encoder-option", "-c:a", "-f FORMAT", "-progress", "-q, --quiet",
                               "-v, --verbose", "TIME:VALUE", "%04d"})
        EXPECT_NE(help1.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help1.out.find("ffhost gallery"), std::string::npos);
    EXPECT_EQ(ffhost({"help", "frobnicate"}).exitCode, 1);
}

}  // namespace
