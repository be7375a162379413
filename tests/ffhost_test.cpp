// SPDX-License-Identifier: MIT
// ffhost end to end: the program is started as a user would start it, on
// small generated PNGs and videos, and its output is compared with a direct
// call of the plug-in through the host wrapper.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ffhost_support.h"
#include "test_support.h"

// Each test builds small inputs in a folder of its own, starts the ffhost program as a child
// process and checks the exit code, the two output streams and the files left behind. The expected
// pixels come from running the same plug-in inside the test process, so program and wrapper have
// to agree byte for byte. Both sides are compared in the plug-ins' blue-first order, into which
// PNG pixels are converted and ffmpeg decodes videos. Videos that are compared by their pixels use
// a lossless codec, and the tests that need ffmpeg are skipped when it is not installed.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ffhosttest::RunResult;
using ffhosttest::readFile;
using ffhosttest::waitExit;

// Starts a program with an argument vector and extra environment entries,
// which replace inherited ones of the same name.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& outFile,
            const fs::path& errFile) {
    // The child reads /dev/null, so it can never wait for typed input. Its output goes to files
    // rather than pipes, because the parent first waits for the exit and reads afterwards; a full
    // pipe would block both for good.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so an extra entry "HOME=/x" replaces the inherited "HOME=..."
        // but not one such as "HOMEPAGE=...". An inherited entry without '=' gives an empty name,
        // which matches every extra entry: it is dropped when there are extras and kept when there
        // are none.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }))
            envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    // These arrays point into the strings of argv and envStrings, so neither vector may change
    // between here and the spawn call. Both arrays must end in a null pointer, which is how the
    // system finds their length.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // The call reports failure through its return value, not through errno. The caller gets -1 in
    // that case and has to check for it before waiting, since waitpid(-1) would wait for any
    // child.
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The fixture gives each test an empty folder and the means to run ffhost against it. Tests that
// start the child through spawn() themselves must place its output files outside the folder, or
// listing() would report them.
class FfhostTest : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Suite name, test name and process ID together keep tests that run in parallel apart. A
        // folder of the same name may still be there from an earlier failed run with a reused
        // process ID, so it is emptied first.
        dir = fs::path(testing::TempDir()) / ("ffhost_" + std::string(info->test_suite_name()) + "_" + info->name() +
                                              "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // After a failure the folder stays on disk, so that the images and videos that caused it
        // can be looked at.
        if (!HasFailure()) fs::remove_all(dir);
    }

    fs::path at(const std::string& name) const { return dir / name; }

    // The argument vector is taken by value because the program's path is put in front of it. A
    // program that cannot be started gives exit code -1 and empty output; one that ran never gives
    // -1, as waitExit() returns zero or more.
    RunResult ffhost(std::vector<std::string> args, const std::vector<std::string>& env = {}) const {
        args.insert(args.begin(), FFHOST_PATH);
        const pid_t pid = spawn(args, env, at("stdout.txt"), at("stderr.txt"));
        RunResult r;
        if (pid < 0) return r;
        r.exitCode = waitExit(pid);
        r.out = readFile(at("stdout.txt"));
        r.err = readFile(at("stderr.txt"));
        // The captured streams are removed before returning. Tests compare listing() with an exact
        // set of names, and these two files would otherwise appear in it.
        fs::remove(at("stdout.txt"));
        fs::remove(at("stderr.txt"));
        return r;
    }

    // The names in the folder, but for the harness's own files.
    std::vector<std::string> listing() const {
        // A directory iterator promises no order, so the names are sorted; callers compare them
        // with lists written in alphabetical order. Subfolders are listed by name but not entered.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// An RGBA image as stored in a file, and its pixels in the plug-ins' order.
struct Rgba {
    int w, h;
    std::vector<uint8_t> px;  // r, g, b, a
};

// The cast makes the whole product a size_t, not an int. Alpha is random too, so an error in the
// fourth channel shows up as well as one in the colours.
Rgba randomRgba(int w, int h, uint32_t seed) { return {w, h, vektest::randomBytes(size_t(w) * h * 4, seed)}; }

// An ASSERT inside a helper ends only the helper. The test that called it goes on, but is already
// marked as failed.
void writePng(const fs::path& p, const Rgba& img) {
    ASSERT_TRUE(stbi_write_png(p.c_str(), img.w, img.h, 4, img.px.data(), img.w * 4));
}

// Reads a PNG as RGBA (alpha 255 where the file has none); `channels` tells
// how many the file has.
Rgba readPng(const fs::path& p, int* channels = nullptr) {
    int w = 0, h = 0, c = 0;
    // The last argument asks for four channels whatever the file has, while c still receives the
    // file's own count. If decoding fails, data is null and px stays empty; freeing null
    // afterwards does nothing.
    stbi_uc* data = stbi_load(p.c_str(), &w, &h, &c, 4);
    Rgba img{w, h, {}};
    if (data) img.px.assign(data, data + size_t(w) * h * 4);
    stbi_image_free(data);
    if (channels) *channels = c;
    return img;
}

// Red and blue change places, and at 3 bytes per pixel alpha is left out. The pixel r=10, g=20,
// b=30, a=40 becomes 30, 20, 10, 40 at bpp 4 and 30, 20, 10 at bpp 3. Rows follow each other
// without padding.
std::vector<uint8_t> toPlugin(const Rgba& img, uint32_t bpp) {
    std::vector<uint8_t> out(size_t(img.w) * img.h * bpp);
    for (size_t i = 0; i < size_t(img.w) * img.h; ++i) {
        out[i * bpp + 0] = img.px[i * 4 + 2];
        out[i * bpp + 1] = img.px[i * 4 + 1];
        out[i * bpp + 2] = img.px[i * 4 + 0];
        if (bpp == 4) out[i * bpp + 3] = img.px[i * 4 + 3];
    }
    return out;
}

// An output PNG is compared in the plug-ins' order, not in its own, so the conversion runs the
// same way as for the inputs.
std::vector<uint8_t> fromPng(const Rgba& img, uint32_t bpp) { return toPlugin(img, bpp); }

// One parameter setting for the direct call. Entries are applied in list order before the frame is
// processed.
struct DirectParam {
    uint32_t index;
    float value;
};

// The plug-in's result for one frame, through code 16 and the host wrapper.
std::vector<uint8_t> directMulti(const std::string& name, uint32_t w, uint32_t h, uint32_t bpp,
                                 const std::vector<std::vector<uint8_t>>& inputs, const std::vector<DirectParam>& params) {
    // There must be at least one input, and each must hold w * h * bpp bytes, because the result's
    // size is taken from the first one.
    const vekhost::Plugin& plugin = vektest::loadPlugin(name);
    vekhost::Instance inst(plugin, w, h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
    for (const auto& p : params) inst.setParameter(p.index, p.value);
    // A plug-in may leave its result in an input image, so it works on copies and the caller's
    // frames stay usable for later comparisons. The frame record is given raw pointers into these
    // buffers, which must not be resized until the result has been read.
    std::vector<std::vector<uint8_t>> work = inputs;
    std::vector<uint8_t> output(inputs[0].size(), 0);
    vekhost::MultiFrame mf;
    for (auto& in : work) mf.addInput(in.data(), w, h, bpp);
    mf.addOutput(output.data(), w, h, bpp);
    // EXPECT is used here because ASSERT returns without a value and so does not compile in a
    // function that returns a vector.
    EXPECT_EQ(inst.processMulti(mf.record()), FF_SUCCESS);
    // Where the result lies depends on the plug-in: in the output buffer or in one of the inputs.
    // The unique ID selects the place, and the bytes are copied out while the instance and the
    // buffers still exist.
    auto loc = vekhost::resultLocation(plugin.uniqueId());
    EXPECT_TRUE(loc.has_value());
    const auto* r = static_cast<const uint8_t*>(vekhost::resultData(*loc, *mf.record(), inst));
    return std::vector<uint8_t>(r, r + inputs[0].size());
}

std::string fixture(const char* name) { return std::string(VEK_FIXTURE_DIR) + "/" + name; }

// Both programs have to run, since && passes on the first failure. Each call starts a shell.
bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0; }

// Only newline characters count: "a\nb" gives 1. A check for exactly one line therefore also
// demands that the message ends in a newline, if it has no other.
int lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

// ---------------------------------------------------------------------------
// Still images: every plug-in, one to three inputs, both depths, switched and
// not, against the direct code-16 call.

struct StillCase {
    // One combination of input count, bytes per pixel (4 or 3, passed on as --depth 32 or 24) and
    // whether the plug-in's switch parameter is turned on.
    size_t inputs;
    uint32_t bpp;
    bool switched;
};

TEST_F(FfhostTest, StillImagesGiveThePluginsResultInFileByteOrder) {
    const StillCase cases[] = {{1, 4, false}, {2, 4, false}, {2, 4, true}, {3, 4, false},
                               {3, 4, true},  {2, 3, false}, {3, 3, true}};
    // At 24 bits a row takes 13 * 3 = 39 bytes, which is no multiple of four. A row stride rounded
    // up anywhere on the way would shift the rows below it and fail the comparison.
    const int w = 13, h = 7;  // odd sizes: no row padding anywhere
    std::vector<Rgba> images;
    for (int i = 0; i < 3; ++i) {
        images.push_back(randomRgba(w, h, 100 + i));
        writePng(at("in" + std::to_string(i) + ".png"), images.back());
    }
    for (const auto& desc : vektest::allPlugins()) {
        for (const StillCase& c : cases) {
            if (c.switched && desc.switchParam < 0) continue;  // a plug-in without "Switch Inputs"
            SCOPED_TRACE(std::string(desc.name) + " inputs " + std::to_string(c.inputs) + " bpp " +
                         std::to_string(c.bpp) + (c.switched ? " switched" : ""));
            // All cases write the same out.png, so -y is needed from the second one on; without it
            // ffhost would refuse with exit code 4.
            std::vector<std::string> args = {"run", desc.name, "-o", at("out.png"), "-y",
                                             "--depth", c.bpp == 4 ? "32" : "24"};
            std::vector<std::vector<uint8_t>> direct;
            for (size_t i = 0; i < c.inputs; ++i) {
                // The command line and the direct call get the images in the same order, as the
                // plug-in's result depends on which input comes first.
                args.insert(args.end(), {"-i", at("in" + std::to_string(i) + ".png")});
                direct.push_back(toPlugin(images[i], c.bpp));
            }
            std::vector<DirectParam> params;
            if (c.switched && desc.switchParam < 0) continue;  // nothing to switch
            if (c.switched) {
                // By index, with the value written as a user would.
                args.insert(args.end(), {"-p", std::to_string(desc.switchParam) + "=1"});
                params.push_back({uint32_t(desc.switchParam), 1.0f});
            }
            const RunResult r = ffhost(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            int channels = 0;
            const Rgba out = readPng(at("out.png"), &channels);
            ASSERT_EQ(out.w, w);
            ASSERT_EQ(out.h, h);
            // The channel count is checked separately because the pixel comparison cannot see it:
            // readPng() fills in a missing alpha, and toPlugin() drops alpha again at 3 bytes per
            // pixel.
            EXPECT_EQ(channels, c.bpp == 4 ? 4 : 3);
            EXPECT_EQ(fromPng(out, c.bpp), directMulti(desc.name, w, h, c.bpp, direct, params));
        }
    }
}

TEST_F(FfhostTest, ParametersByNameInAnyCaseAndClampedValues) {
    const Rgba a = randomRgba(9, 5, 7), b = randomRgba(9, 5, 8);
    writePng(at("a.png"), a);
    writePng(at("b.png"), b);
    // "bRiGhTnEsS" is parameter 2 of the luma key; 1.7 is clamped to 1 by the plug-in.
    RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at("a.png"), "-i", at("b.png"), "-o", at("o.png"), "-p",
                          "bRiGhTnEsS=0.3", "-p", "smooth max=1.7"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: Smooth Max = 1.7 lies outside 0..1"), std::string::npos) << r.err;
    EXPECT_EQ(fromPng(readPng(at("o.png")), 4),
              directMulti("VekKeyLuma1", 9, 5, 4, {toPlugin(a, 4), toPlugin(b, 4)}, {{2, 0.3f}, {1, 1.0f}}));
    // The same by index, the later -p winning.
    r = ffhost({"run", "VekKeyLuma1", "-i", at("a.png"), "-i", at("b.png"), "-o", at("o2.png"), "-p", "2=0.9", "-p",
                "2=0.3", "-p", "1=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(at("o.png")), readFile(at("o2.png")));
}

TEST_F(FfhostTest, StandardCallsOnRequestAndForForeignPlugins) {
    const Rgba a = randomRgba(6, 4, 3), b = randomRgba(6, 4, 4);
    writePng(at("a.png"), a);
    writePng(at("b.png"), b);
    // One of the pack through processFrame and processFrameCopy: one input, image 1 = image 2 = key.
    for (const char* call : {"frame", "copy"}) {
        SCOPED_TRACE(call);
        const RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at("a.png"), "-o", at(std::string(call) + ".png"),
                                    "--call", call, "-p", "Brightness=0.1"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The comma matters: "processFrame" alone is also the beginning of "processFrameCopy" and
        // would be found whichever call was made.
        EXPECT_NE(r.err.find(std::string(call) == "frame" ? "processFrame," : "processFrameCopy"), std::string::npos);
        EXPECT_EQ(fromPng(readPng(at(std::string(call) + ".png")), 4),
                  directMulti("VekKeyLuma1", 6, 4, 4, {toPlugin(a, 4)}, {{2, 0.1f}}));
    }
    // A foreign plug-in gets processFrameCopy with as many frames as it declares (two).
    RunResult r = ffhost({"run", fixture("TestInvert.so"), "-i", at("a.png"), "-i", at("b.png"), "-o", at("avg.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Rgba avg = readPng(at("avg.png"));
    // The bytes are promoted to int before the addition, so 200 + 100 gives 150 and does not wrap;
    // halves are cut off, 3 and 4 giving 3. Alpha is averaged like the colours. All channels are
    // treated alike, so no change of byte order is needed.
    for (size_t i = 0; i < a.px.size(); ++i) ASSERT_EQ(avg.px[i], (a.px[i] + b.px[i]) / 2) << i;
    r = ffhost({"run", fixture("TestInvert.so"), "-i", at("a.png"), "-o", at("inv.png"), "--call", "frame"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Rgba inv = readPng(at("inv.png"));
    // Every fourth byte is alpha and must come through unchanged, while a colour value v becomes
    // 255 - v: 10 turns into 245.
    for (size_t i = 0; i < a.px.size(); ++i) ASSERT_EQ(inv.px[i], i % 4 == 3 ? a.px[i] : 255 - a.px[i]) << i;
}

TEST_F(FfhostTest, OtherSizesAreScaledToTheFirstInputAndSaidSo) {
    writePng(at("a.png"), randomRgba(8, 6, 1));
    writePng(at("big.png"), randomRgba(16, 12, 2));
    const RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at("a.png"), "-i", at("big.png"), "-o", at("o.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The message counts inputs from one, so the second -i is "input 2". Only the note and the
    // output size are checked here, not the scaled pixels.
    EXPECT_NE(r.err.find("input 2 (" + at("big.png").string() + ", 16x12) is scaled to 8x6"), std::string::npos)
        << r.err;
    const Rgba out = readPng(at("o.png"));
    EXPECT_EQ(out.w, 8);
    EXPECT_EQ(out.h, 6);
}

// ---------------------------------------------------------------------------
// Video.

// Raw frames of a video, decoded by ffmpeg into the plug-ins' byte order.
std::vector<std::vector<uint8_t>> decodeFrames(const fs::path& video, const fs::path& raw, size_t frameBytes,
                                               const char* pixFmt) {
    // The command passes through a shell, and the single quotes let paths hold spaces; a path must
    // not hold a single quote itself. pixFmt and frameBytes have to belong together: bgra needs
    // width * height * 4.
    const std::string cmd = "ffmpeg -v error -y -i '" + video.string() + "' -f rawvideo -pix_fmt " + pixFmt + " '" +
                            raw.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string bytes = readFile(raw);
    std::vector<std::vector<uint8_t>> frames;
    // Only whole frames are taken. A 32x24 frame in bgra is 3072 bytes, so five frames need 15360;
    // bytes left over are not turned into a frame but fail the check below.
    for (size_t off = 0; off + frameBytes <= bytes.size(); off += frameBytes)
        frames.emplace_back(bytes.begin() + off, bytes.begin() + off + frameBytes);
    EXPECT_EQ(bytes.size() % frameBytes, 0u);
    return frames;
}

void makeTestVideo(const fs::path& p, const char* source, int w, int h, int frames) {
    // FFV1 in bgra is lossless, so decoding returns the exact bytes that ffhost is given. The
    // source is the name of a generator in ffmpeg that accepts a size and a rate.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i " + std::string(source) + "=size=" + std::to_string(w) +
                            "x" + std::to_string(h) + ":rate=5 -frames:v " + std::to_string(frames) +
                            " -c:v ffv1 -pix_fmt bgra '" + p.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST_F(FfhostTest, VideoFramesAreKeyedOneByOneWithAStillAShortVideoAndARamp) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const int w = 32, h = 24;
    const size_t bytes = size_t(w) * h * 4;
    makeTestVideo(at("long.mkv"), "testsrc", w, h, 5);
    makeTestVideo(at("short.mkv"), "testsrc2", w, h, 2);
    const Rgba still = randomRgba(w, h, 9);
    writePng(at("key.png"), still);
    // The three inputs differ in length on purpose: five frames, two frames and a still. The
    // longest decides the length of the output, which is stored losslessly so that it can be
    // compared byte for byte.
    const RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at("long.mkv"), "-i", at("short.mkv"), "-i", at("key.png"),
                                "-o", at("out.mkv"), "-c:v", "ffv1", "-pix_fmt", "bgra", "-p", "Brightness=0:1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;  // the summary, no progress when stderr is a file
    EXPECT_NE(r.err.find("VekKeyLuma1: 5 frames of 32x24"), std::string::npos) << r.err;

    const auto src = decodeFrames(at("long.mkv"), at("long.raw"), bytes, "bgra");
    const auto second = decodeFrames(at("short.mkv"), at("short.raw"), bytes, "bgra");
    const auto out = decodeFrames(at("out.mkv"), at("out.raw"), bytes, "bgra");
    ASSERT_EQ(src.size(), 5u);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(out.size(), 5u);
    for (size_t f = 0; f < out.size(); ++f) {
        SCOPED_TRACE(f);
        // The ramp reaches its end value on the last frame, so the divisor is the frame count less
        // one. The five frames get 0, 0.25, 0.5, 0.75 and 1. The sum is done in double and
        // narrowed once at the end.
        const float brightness = float(0.0 + 1.0 * double(f) / 4.0);
        // The short video holds its last frame; the still is every frame's key.
        const auto expected = directMulti("VekKeyLuma1", w, h, 4,
                                          {src[f], second[std::min<size_t>(f, 1)], toPlugin(still, 4)},
                                          {{2, brightness}});
        EXPECT_EQ(out[f], expected);
    }
}

TEST_F(FfhostTest, GreenScreenVideoKeyedOverABackgroundVideo) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const int w = 40, h = 30;
    const size_t bytes = size_t(w) * h * 4;
    // A moving test pattern in front of a green screen, and a background of another size.
    const std::string screen = "ffmpeg -v error -y -f lavfi -i color=c=0x22CC44:s=40x30:r=5 -f lavfi -i "
                               "testsrc=s=16x12:r=5 -filter_complex \"[0][1]overlay=x='4+4*n':y=9\" -frames:v 4 "
                               "-c:v ffv1 -pix_fmt bgra '" + at("screen.mkv").string() + "'";
    ASSERT_EQ(std::system(screen.c_str()), 0) << screen;
    makeTestVideo(at("background.mkv"), "testsrc2", w, h, 6);
    const RunResult r = ffhost({"run", "VekKeyChroma2", "-i", at("screen.mkv"), "-i", at("background.mkv"), "-o",
                                at("keyed.mkv"), "-c:v", "ffv1", "-pix_fmt", "bgra", "-p", "Key Red=0.13", "-p",
                                "Key Green=0.8", "-p", "Key Blue=0.27"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto fg = decodeFrames(at("screen.mkv"), at("screen.raw"), bytes, "bgra");
    const auto bg = decodeFrames(at("background.mkv"), at("background.raw"), bytes, "bgra");
    const auto out = decodeFrames(at("keyed.mkv"), at("keyed.raw"), bytes, "bgra");
    ASSERT_EQ(fg.size(), 4u);
    ASSERT_EQ(out.size(), 6u);  // the longer video decides; the screen holds its last frame
    size_t keyedOut = 0;
    for (size_t f = 0; f < out.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(out[f], directMulti("VekKeyChroma2", w, h, 4, {fg[std::min<size_t>(f, 3)], bg[f]},
                                      {{0, 0.13f}, {1, 0.8f}, {2, 0.27f}}));
        // A pixel counts as keyed out when its three colour bytes equal the background's and
        // differ from the foreground's. The second condition leaves out places where both videos
        // happen to have the same colour. Alpha is not looked at, as the ranges end before the
        // fourth byte.
        for (size_t i = 0; i < bytes; i += 4)
            keyedOut += std::equal(&out[f][i], &out[f][i + 3], &bg[f][i]) &&
                        !std::equal(&out[f][i], &out[f][i + 3], &fg[std::min<size_t>(f, 3)][i]);
    }
    // The limit is 6 * 40 * 30 / 2 = 3600 pixels. The pattern covers 192 of the 1200 pixels in a
    // frame, so a working key clears it with room to spare, while one that lets the foreground
    // through fails even if both sides of the comparison above agree.
    EXPECT_GT(keyedOut, out.size() * w * h / 2);  // the background shows through most of the screen
}

TEST_F(FfhostTest, FramesOptionCutsAVideoAndMakesAStillFromIt) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    makeTestVideo(at("v.mkv"), "testsrc", 16, 8, 4);
    // Four frames do not fit into a PNG, so ffhost must refuse and leave nothing behind: the next
    // run writes the same name without -y and would end with exit code 4 if the file existed.
    RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at("v.mkv"), "-o", at("one.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("give a video output"), std::string::npos) << r.err;
    r = ffhost({"run", "VekKeyLuma1", "-i", at("v.mkv"), "-o", at("one.png"), "--frames", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto first = decodeFrames(at("v.mkv"), at("v.raw"), 16 * 8 * 4, "bgra");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(fromPng(readPng(at("one.png")), 4), directMulti("VekKeyLuma1", 16, 8, 4, {first[0]}, {}));
    // This output is not given a pixel format, so only the number of frames is checked, not their
    // bytes.
    r = ffhost({"run", "VekKeyLuma1", "-i", at("v.mkv"), "-o", at("two.mkv"), "--frames", "2", "-c:v", "ffv1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodeFrames(at("two.mkv"), at("two.raw"), 16 * 8 * 4, "bgra").size(), 2u);
}

TEST_F(FfhostTest, ProgressLineOnATerminal) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    writePng(at("a.png"), randomRgba(8, 8, 1));
    int master = -1, slave = -1;
    // The progress line is drawn only when stderr is a terminal, so the child gets the slave end
    // of a pseudo-terminal and the test reads the master end.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, slave, 2);
    posix_spawn_file_actions_addclose(&fa, master);
    // A still repeated for 12 frames, each held up for 60 ms, keeps the run going for about 0.7
    // seconds, long enough for the progress line to be drawn before the end.
    const std::vector<std::string> argv = {FFHOST_PATH, "run", fixture("TestInvert.so"), "-i", at("a.png"), "-o",
                                           at("o.mkv"), "--frames", "12", "-p", "Delay=0.06", "-c:v", "ffv1"};
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its own copy of the slave. As long as one is open, the read below
    // would never see the end and the test would hang.
    close(slave);
    std::string screen;
    char buf[512];
    // Reading comes before waiting, because a terminal's buffer is small and the child would block
    // once it is full. When the last slave is closed, Linux reports an error instead of an end of
    // file, so the loop stops at either.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) screen.append(buf, size_t(n));
    close(master);
    EXPECT_EQ(waitExit(pid), 0) << screen;
    // Redrawn in place: frames done of all, frames per second, time left; then the summary.
    EXPECT_NE(screen.find("\r\033[Kframe "), std::string::npos) << screen;
    EXPECT_NE(screen.find("/12  "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" fps  0:0"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" left"), std::string::npos) << screen;
    EXPECT_NE(screen.find("TestInvert: 12 frames of 8x8"), std::string::npos) << screen;
}

// ---------------------------------------------------------------------------
// Output files and failures.

TEST_F(FfhostTest, AnExistingOutputIsKeptWithoutDashY) {
    writePng(at("a.png"), randomRgba(4, 4, 1));
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before ffhost looks at it.
    std::ofstream(at("o.png")) << "precious";
    RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at("a.png"), "-o", at("o.png")});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(readFile(at("o.png")), "precious");
    // The exact list also shows that the refused run left no temporary file beside the old output.
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.png", "o.png"}));
    r = ffhost({"run", "VekKeyLuma1", "-i", at("a.png"), "-o", at("o.png"), "-y"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readPng(at("o.png")).w, 4);
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.png", "o.png"}));
}

// The -progress report outside the folder under test tells when frames flow.
bool waitForProgress(const fs::path& report) {
    // It polls for at least five seconds (1000 times 5 ms) before giving up. A report that does
    // not exist yet reads as an empty string, so polling may start before ffmpeg has created it.
    for (int i = 0; i < 1000; ++i) {
        if (readFile(report).find("frame=") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(FfhostTest, OutputAppearsOnlyWhenComplete) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    writePng(at("a.png"), randomRgba(8, 8, 1));
    // The report and the captured streams are named after the folder but lie beside it. Inside,
    // they would appear in listing(), which must show the input alone while the video is being
    // written.
    const fs::path report = dir.string() + ".progress";
    // 30 frames of 50 ms each: long enough to look at the folder meanwhile.
    const pid_t pid = spawn({FFHOST_PATH, "run", fixture("TestInvert.so"), "-i", at("a.png"), "-o", at("o.mkv"),
                             "--frames", "30", "-p", "Delay=0.05", "-c:v", "ffv1", "-progress", report.string()},
                            {}, dir.string() + ".out", dir.string() + ".err");
    // The folder has to be looked at while the child runs, which is why this test uses spawn() and
    // not ffhost(), which returns only after the child has ended.
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForProgress(report));
    // Being written, the output has no name at all.
    EXPECT_EQ(listing(), std::vector<std::string>{"a.png"});
    EXPECT_EQ(waitExit(pid), 0) << readFile(dir.string() + ".err");
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.png", "o.mkv"}));
    // These files lie outside the test folder, so TearDown() does not remove them.
    for (const char* extra : {".progress", ".out", ".err"}) fs::remove(dir.string() + extra);
}

TEST_F(FfhostTest, AFailedOrInterruptedRunLeavesNoFile) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    writePng(at("a.png"), randomRgba(8, 8, 1));
    // Frame 4 fails: exit code 7, and the three frames already encoded vanish.
    RunResult r = ffhost({"run", fixture("TestInvert.so"), "-i", at("a.png"), "-o", at("o.mkv"), "--frames", "10",
                          "-p", "Fail After=0.035", "-c:v", "ffv1"});
    EXPECT_EQ(r.exitCode, 7);
    // The whole of stderr is compared, not a part of it, so a message from the encoder or a second
    // line from ffhost would fail here.
    EXPECT_EQ(r.err, "ffhost: TestInvert failed frame 4 (processFrameCopy returned FF_FAIL)\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"a.png"});

    // SIGTERM halfway: exit 128 + 15, nothing left.
    const fs::path report = dir.string() + ".progress";
    const pid_t pid = spawn({FFHOST_PATH, "run", fixture("TestInvert.so"), "-i", at("a.png"), "-o", at("o.mkv"),
                             "--frames", "100", "-p", "Delay=0.02", "-c:v", "ffv1", "-progress", report.string()},
                            {}, dir.string() + ".out", dir.string() + ".err");
    ASSERT_GT(pid, 0);
    // The signal is sent only once frames have reached the encoder, so there is unfinished output
    // to clean up. At 20 ms a frame, the 100 frames take about two seconds, which leaves time to
    // interrupt them.
    ASSERT_TRUE(waitForProgress(report));
    kill(pid, SIGTERM);
    // The value is 143 whether the child was ended by the signal itself or caught it, cleaned up
    // and exited with that code; waitExit() maps both to the same number.
    EXPECT_EQ(waitExit(pid), 128 + SIGTERM);
    EXPECT_EQ(listing(), std::vector<std::string>{"a.png"});
    for (const char* extra : {".progress", ".out", ".err"}) fs::remove(dir.string() + extra);
}

TEST_F(FfhostTest, EveryErrorIsOneLineAndADocumentedExitCode) {
    writePng(at("a.png"), randomRgba(4, 4, 1));
    std::ofstream(at("garbage.png")) << "this is no image";
    std::ofstream(at("text.so")) << "no library";
    std::ofstream(at("exists.png")) << "x";
    const std::string a = at("a.png");
    // Each case gives the arguments, extra environment entries, the expected exit code and a piece
    // of text the message must contain. The undecodable image appears twice: with ffprobe
    // available it is bad input (3), and with a path where no ffprobe exists the missing tool is
    // the error (6).
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int code;
        const char* says;
    } cases[] = {
        {{"frobnicate"}, {}, 1, "unknown command 'frobnicate'"},
        {{"run", "VekKeyLuma1", "-i", a, "-o", at("o.png"), "--bogus"}, {}, 1, "unknown option '--bogus'"},
        {{"run", "VekKeyLuma1", "-i", a, "-o"}, {}, 1, "option -o needs a value"},
        {{"run", "VekKeyLuma1", "-o", at("o.png")}, {}, 1, "no input given"},
        {{"run", "VekKeyLuma1", "-i", a, "-i", a, "-i", a, "-i", a, "-o", at("o.png")}, {}, 1, "at most 3 inputs"},
        {{"run", "VekKeyLuma1", "-i", a, "-o", at("o.png"), "-p", "Brightnes=1"}, {}, 1,
         "has no parameter 'Brightnes'; it has 0 'Smooth Min', 1 'Smooth Max', 2 'Brightness', 3 'Switch Inputs', "
         "4 'Inverse'"},
        {{"run", "VekKeyLuma1", "-i", a, "-o", at("o.png"), "-p", "Brightness=bright"}, {}, 1, "must be a number"},
        {{"run", "VekKeyLuma1", "-i", a, "-o", at("o.png"), "--depth", "16"}, {}, 1, "--depth takes 24 or 32"},
        {{"run", "VekKeyLuma1", "-i", a, "-i", a, "-o", at("o.png"), "--call", "frame"}, {}, 1,
         "processFrame takes one frame"},
        {{"run", "NoSuchPlugin", "-i", a, "-o", at("o.png")}, {}, 2, "no plug-in named 'NoSuchPlugin'"},
        {{"run", at("text.so"), "-i", a, "-o", at("o.png")}, {}, 2, "not a FreeFrame plug-in"},
        {{"run", fixture("not_a_plugin.so"), "-i", a, "-o", at("o.png")}, {}, 2, "not a FreeFrame plug-in"},
        {{"run", fixture("TestInvert.so"), "-i", a, "-o", at("o.png"), "--call", "multi"}, {}, 2,
         "function code 16 means nothing known"},
        {{"run", "VekKeyLuma1", "-i", at("missing.png"), "-o", at("o.png")}, {}, 3, "cannot be read"},
        {{"run", "VekKeyLuma1", "-i", at("garbage.png"), "-o", at("o.png")}, {"FFHOST_FFPROBE=ffprobe"}, 3,
         "not an image or a video that can be decoded"},
        {{"run", "VekKeyLuma1", "-i", a, "-o", at("exists.png")}, {}, 4, "exists; give -y to overwrite it"},
        {{"run", "VekKeyLuma1", "-i", a, "-o", at("nofolder/o.png")}, {}, 5, "does not exist"},
        {{"run", "VekKeyLuma1", "-i", a, "-o", at("o.mp4"), "-c:v", "no_such_codec"}, {}, 5, "encoding failed"},
        {{"run", "VekKeyLuma1", "-i", at("garbage.png"), "-o", at("o.png")},
         {"FFHOST_FFPROBE=" + at("no-ffprobe").string()}, 6, "cannot be started"},
        {{"run", "VekKeyLuma1", "-i", a, "-o", at("o.mp4")}, {"FFHOST_FFMPEG=" + at("no-ffmpeg").string()}, 6,
         "install ffmpeg"},
        {{"run", fixture("TestInvert.so"), "-i", a, "-o", at("o.png"), "-p", "Fail After=0.001"}, {}, 7,
         "TestInvert failed frame 1"},
    };
    for (const auto& c : cases) {
        std::string all;
        for (const auto& s : c.args) all += s + " ";
        SCOPED_TRACE(all);
        // Just these two cases need a working ffmpeg or ffprobe. The other cases run without them,
        // including those for code 6, whose paths name programs that do not exist.
        if (c.code == 5 && c.args.back() == "no_such_codec" && !haveFfmpeg()) continue;
        if (c.code == 3 && !c.env.empty() && !haveFfmpeg()) continue;
        const RunResult r = ffhost(c.args, c.env);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with "ffhost: ".
        EXPECT_EQ(r.err.rfind("ffhost: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A file left by one case would also disturb the later ones: they write the same names
        // without -y and would get exit code 4 instead of their own.
        EXPECT_FALSE(fs::exists(at("o.png")));
        EXPECT_FALSE(fs::exists(at("o.mp4")));
    }
    // Nothing but the fixtures is left in the folder: no temporary files.
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.png", "exists.png", "garbage.png", "text.so"}));
}

// ---------------------------------------------------------------------------
// list, info, gallery, help.

TEST_F(FfhostTest, ListAndInfoShowEveryPlugin) {
    RunResult r = ffhost({"list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& desc : vektest::allPlugins()) {
        const std::string line = std::string(desc.name) + ".so";
        const size_t at = r.out.find(line);
        ASSERT_NE(at, std::string::npos) << r.out;
        // The row runs from the file name to the end of its line, so the checks below cannot be
        // met by the text of another plug-in's row.
        const std::string row = r.out.substr(at, r.out.find('\n', at) - at);
        // The spaces on both sides make the ID a column of its own and keep it from matching
        // inside a longer word.
        EXPECT_NE(row.find(std::string(" ") + desc.uniqueId + " "), std::string::npos) << row;
        EXPECT_NE(row.find("3." + std::to_string(desc.minorVersion)), std::string::npos) << row;
        EXPECT_NE(row.find(desc.description), std::string::npos) << row;

        const RunResult info = ffhost({"info", desc.name});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        for (size_t i = 0; i < desc.params.size(); ++i) {
            std::string index = std::to_string(i);
            // Padding with spaces puts the name at a fixed column: index 0 followed by "Smooth
            // Min" is expected as "  0     Smooth Min".
            index.resize(6, ' ');  // the index column is five wide
            EXPECT_NE(info.out.find("  " + index + desc.params[i].name), std::string::npos) << info.out;
        }
        // Where the result lies in the first image, the text depends on the switch: a plug-in with
        // a switch parameter can have it in the second input, one without always has it in slot 0.
        if (desc.result == VEK_RESULT_IMAGE_1) {
            EXPECT_NE(info.out.find(desc.switchParam >= 0 ? "(input 2 when switched)" : "in image 1 (input slot 0)"),
                      std::string::npos)
                << info.out;
        }
        // Looked up by unique ID as well.
        EXPECT_EQ(ffhost({"info", desc.uniqueId}).out, info.out);
    }
    EXPECT_EQ(int(std::count(r.out.begin(), r.out.end(), '\n')), int(vektest::allPlugins().size()));

    // Other folders on request; files that are no plug-ins are passed over.
    r = ffhost({"list", VEK_FIXTURE_DIR});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The folder also holds not_a_plugin.so, which must not get a row, so a single line is left.
    EXPECT_EQ(lines(r.out), 1) << r.out;
    EXPECT_NE(r.out.find("TestInvert.so"), std::string::npos);
    EXPECT_NE(r.out.find("Tfx1"), std::string::npos);
}

// The per-user folder comes after the folder beside ffhost: its plug-ins are
// found, but a name that both have resolves to the one beside ffhost.
TEST_F(FfhostTest, PerUserFolderIsSearchedLast) {
    const fs::path user = at("home/.local/lib/freeframe");
    fs::create_directories(user);
    fs::copy_file(fs::path(VEK_FIXTURE_DIR) / "TestInvert.so", user / "TestInvert.so");
    // The test plug-in is copied under the name of one in the pack. If the per-user folder won,
    // info would print the name TestInvert, so the name line shows which file was loaded.
    fs::copy_file(fs::path(VEK_FIXTURE_DIR) / "TestInvert.so", user / "VekKeyLuma1.so");
    const std::vector<std::string> home = {"HOME=" + at("home").string()};
    RunResult r = ffhost({"info", "Tfx1"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The expected path is made canonical because ffhost prints it with links resolved, and the
    // temporary folder may be reached through one.
    EXPECT_NE(r.out.find("File:            " + fs::canonical(user).string() + "/TestInvert.so"), std::string::npos)
        << r.out;
    r = ffhost({"info", "VekKeyLuma1"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Name:            VekKeyLuma1"), std::string::npos) << r.out;
    r = ffhost({"list"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both copies are listed, the one with the name already taken too: precedence matters for
    // looking up a name, not for the list.
    EXPECT_EQ(lines(r.out), int(vektest::allPlugins().size()) + 2) << r.out;
    EXPECT_NE(r.err.find(fs::canonical(user).string()), std::string::npos) << r.err;
    // Without a home, only the folder beside ffhost.
    r = ffhost({"list"}, {"HOME="});
    EXPECT_EQ(lines(r.out), int(vektest::allPlugins().size())) << r.out;
}

TEST_F(FfhostTest, GalleryDrawsOneRowPerPlugin) {
    const RunResult one = ffhost({"gallery", "-o", at("one.png"), VEK_FIXTURE_DIR});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const RunResult pack = ffhost({"gallery", "-o", at("pack.png")});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    const int n = int(vektest::allPlugins().size());
    EXPECT_NE(pack.err.find("gallery of " + std::to_string(n) + " plug-in"), std::string::npos) << pack.err;
    const RunResult both = ffhost({"gallery", "-o", at("both.png"), VEK_PLUGIN_DIR, VEK_FIXTURE_DIR});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    const Rgba a = readPng(at("one.png")), b = readPng(at("pack.png")), c = readPng(at("both.png"));
    ASSERT_GT(a.h, 0);
    EXPECT_EQ(a.w, c.w);
    // One row more per plug-in, all rows of one height.
    const int row = c.h - b.h;
    EXPECT_GT(row, 90);
    EXPECT_EQ(c.h - a.h, n * row);
    // The same rule for an existing file as for run.
    EXPECT_EQ(ffhost({"gallery", "-o", at("pack.png")}).exitCode, 4);
}

// The last row is the green-screen chain, run through the shipped preset and
// --then as ffhost run does: it needs the preset and five of the plug-ins.
TEST_F(FfhostTest, GalleryShowsTheGreenScreenChain) {
    const RunResult r = ffhost({"gallery", "-o", at("chain.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A successful exit alone does not show that the chain was drawn, so the summary has to
    // mention it and must not say that anything was left out.
    EXPECT_NE(r.err.find(std::to_string(vektest::allPlugins().size()) + " plug-ins and the green-screen chain"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("left out"), std::string::npos) << r.err;
}

TEST_F(FfhostTest, HelpDocumentsEveryOptionAndExitCode) {
    const RunResult r = ffhost({"--help"});
    ASSERT_EQ(r.exitCode, 0);
    for (const char* option : {"-i FILE", "-o FILE", "-p NAME=VALUE", "-p NAME=A:B", "--depth 24|32",
                               "--call multi|copy|frame", "--frames N", "-c:v", "-pix_fmt", "-an", "-y", "list",
                               "info", "gallery", "FFHOST_PLUGIN_PATH", "FFHOST_FFMPEG"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // Each code must stand at the start of a line, after two spaces and before four, so a digit
    // elsewhere in the help text does not count. Codes 1 to 7 are the ones the error table above
    // provokes.
    for (int code = 0; code <= 7; ++code)
        EXPECT_NE(r.out.find("\n  " + std::to_string(code) + "    "), std::string::npos) << code;
}

}  // namespace
