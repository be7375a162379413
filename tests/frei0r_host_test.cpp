// SPDX-License-Identifier: MIT
// The frei0r modules in real hosts: MLT's melt mixing two generated clips
// through a mixer, and ffmpeg's frei0r filter running a filter on a generated
// clip. Each host writes raw BGRA frames, which must be exactly what the
// FreeFrame twin makes of the same input frames. A host program that is not
// installed skips its test.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <dirent.h>
#include <sys/wait.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "frei0r_host.h"
#include "frei0r_table.h"
#include "test_support.h"

extern char** environ;

namespace {

constexpr unsigned kWidth = 64, kHeight = 48;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

// A folder for the running test's files, of this process alone.
std::string workDir() {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const std::string dir = std::string(VEK_HOST_WORK_DIR) + "/" + name + "." + std::to_string(::getpid());
    ::mkdir(VEK_HOST_WORK_DIR, 0755);
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

constexpr int kTimedOut = -2;

// Runs a program with an argument vector (no shell), with FREI0R_PATH pointing
// at the built modules, `extraEnv` added, and the program's output in `log`. Returns its exit
// status, -1 when it could not be started or did not exit normally, or
// kTimedOut when it was still running after 20 seconds and was killed.
int run(const std::vector<std::string>& args, const std::string& log, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "FREI0R_PATH=", 12) != 0 && std::strncmp(*e, "LD_PRELOAD=", 11) != 0 &&
            std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("FREI0R_PATH=") + VEK_FREI0R_DIR);
    // A sanitizer build's modules need the sanitizer runtimes loaded first;
    // what the host program itself leaks is not ours to report.
    if (*VEK_SANITIZER_PRELOAD) {
        env.push_back(std::string("LD_PRELOAD=") + VEK_SANITIZER_PRELOAD);
        env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 200) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return kTimedOut;
        }
        ::usleep(100 * 1000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> readBytes(const std::string& path) {
    const std::string s = readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A binary PPM of random pixels, and the same picture as 32-bit BGRA frames
// with opaque alpha, which is what a host decodes it to.
std::vector<uint8_t> writeRandomPpm(const std::string& path, uint32_t seed) {
    const auto rgb = vektest::randomBytes(size_t(kWidth) * kHeight * 3, seed);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    std::vector<uint8_t> bgra(kFrameBytes);
    for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
        bgra[j] = rgb[i + 2];
        bgra[j + 1] = rgb[i + 1];
        bgra[j + 2] = rgb[i];
        bgra[j + 3] = 255;
    }
    return bgra;
}

// Splits raw frames and checks each against the expected one.
void expectFrames(const std::vector<uint8_t>& raw, size_t count, const std::vector<std::vector<uint8_t>>& expected) {
    ASSERT_EQ(raw.size(), count * kFrameBytes);
    for (size_t f = 0; f < count; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const std::vector<uint8_t> frame(raw.begin() + f * kFrameBytes, raw.begin() + (f + 1) * kFrameBytes);
        const auto& want = expected[f % expected.size()];
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < kFrameBytes; ++i)
            if (frame[i] != want[i] && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << "first difference at pixel " << first / 4 << " byte " << first % 4 << ": got "
                                 << int(frame[first]) << ", expected " << int(want[first]);
    }
}

// One melt run: a mixer with parameters set by name, as melt's command line
// gives them, and the values the module gets (a colour's red, green, blue).
struct Setting {
    const char* name;
    const char* text;
    std::vector<float> values;
};
struct MeltCase {
    const char* plugin;
    std::vector<Setting> settings;
};
void PrintTo(const MeltCase& c, std::ostream* os) { *os << c.plugin; }

const MeltCase kMeltCases[] = {
    {"VekKeyLuma1", {{"Smooth Max", "0.6", {0.6f}}, {"Brightness", "0.3", {0.3f}}}},
    {"VekKeyLuma1", {{"Brightness", "0.55", {0.55f}}, {"Switch Inputs", "1", {1.0f}}, {"Inverse", "1", {1.0f}}}},
    {"VekKeyFoldsRGB1", {{"Folds", "0.05", {0.05f}}, {"Image 1 Scale", "0.8", {0.8f}}}},
    {"VekKeyDifferenc1", {{"Blend", "0.7", {0.7f}}, {"Inverse", "0", {0.0f}}, {"Key Against", "0.2", {0.2f}}}},
    // The result goes to the output frame, alpha included; melt passes a
    // colour's channels as byte / 255.
    {"VekKeyChroma2",
     {{"Key Colour", "#33994d", {0x33 / 255.0f, 0x99 / 255.0f, 0x4d / 255.0f}}, {"Ramp Stop", "0.5", {0.5f}}}},
};

class MeltTest : public testing::TestWithParam<MeltCase> {};

TEST_P(MeltTest, MixesTwoClipsThroughAMixer) {
    if (std::string(VEK_MELT).empty()) GTEST_SKIP() << "melt is not installed";
    const MeltCase& c = GetParam();
    const auto& table = vektest::allPlugins();
    const auto desc =
        std::find_if(table.begin(), table.end(), [&](const auto& p) { return p.name == std::string(c.plugin); });
    ASSERT_NE(desc, table.end()) << c.plugin;
    const std::string dir = workDir();
    std::ofstream(dir + "/profile") << "description=64x48 test\nframe_rate_num=5\nframe_rate_den=1\nwidth=" << kWidth
                                    << "\nheight=" << kHeight
                                    << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                       "display_aspect_num=4\ndisplay_aspect_den=3\ncolorspace=709\n";
    const auto a = writeRandomPpm(dir + "/a.ppm", 21);
    const auto b = writeRandomPpm(dir + "/b.ppm", 22);

    // The lower track (a) is input 1, the upper track (b) input 2.
    std::vector<std::string> args = {VEK_MELT, "-quiet", "-profile", dir + "/profile", dir + "/a.ppm", "out=2",
                                     "-track", dir + "/b.ppm", "out=2", "-transition",
                                     std::string("frei0r.") + c.plugin + "_mixer", "in=0", "out=2", "a_track=0",
                                     "b_track=1"};
    for (const Setting& s : c.settings) args.push_back(std::string(s.name) + "=" + s.text);
    args.insert(args.end(), {"-consumer", "avformat:" + dir + "/mixed.raw", "f=rawvideo", "pix_fmt=bgra", "an=1"});
    // On a busy machine melt now and then stops before its first frame, exits
    // with 0 and leaves an empty file, or never stops (with its own transitions
    // too). Such a run, and only such a run, is tried again.
    for (int attempt = 1;; ++attempt) {
        const int status = run(args, dir + "/melt.log");
        const bool noFrames = (status == 0 && readFile(dir + "/mixed.raw").empty()) || status == kTimedOut;
        if (!noFrames || attempt == 3) {
            ASSERT_EQ(status, 0) << readFile(dir + "/melt.log");
            break;
        }
        std::fprintf(stderr, "melt gave no frames (attempt %d, status %d); again\n", attempt, status);
    }

    // The twin gets each setting on the rows the mixer's parameter sets.
    vekhost::Instance twin(vektest::loadPlugin(c.plugin), kWidth, kHeight, FF_DEPTH_32);
    bool switched = false;
    const auto& mixer = vektest::frei0rFace(c.plugin).mixer;
    for (const Setting& s : c.settings) {
        const auto p = std::find_if(mixer.begin(), mixer.end(), [&](const auto& m) { return m.name == std::string(s.name); });
        ASSERT_NE(p, mixer.end()) << s.name;
        ASSERT_EQ(p->rows.size(), s.values.size()) << s.name;
        for (size_t k = 0; k < s.values.size(); ++k) {
            ASSERT_TRUE(twin.setParameter(uint32_t(p->rows[k]), s.values[k]));
            if (p->rows[k] == desc->switchParam) switched = s.values[k] > 0.5f;
        }
    }
    const auto r = vektest::runMulti(twin, {a, b}, std::vector<uint8_t>(kFrameBytes));
    ASSERT_EQ(r.status, FF_SUCCESS);
    const auto& expected = vektest::resultOf(r, desc->result, switched);
    ASSERT_NE(expected, switched ? b : a) << "the parameters must key some pixels for this test to mean anything";
    expectFrames(readBytes(dir + "/mixed.raw"), 3, {expected});
}

INSTANTIATE_TEST_SUITE_P(RealHosts, MeltTest, testing::ValuesIn(kMeltCases),
                         [](const testing::TestParamInfo<MeltCase>& info) {
                             return std::string(info.param.plugin) + "_" + std::to_string(info.index);
                         });

// melt -query shows the pack's MLT metadata for every module: a data folder
// like the installed one, the system's with the descriptions added to its
// frei0r folder, given to melt as MLT_DATA.
class MeltQueryTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(VEK_MELT).empty() || std::string(VEK_MLT_DATA).empty())
            GTEST_SKIP() << "melt or its data folder is not installed";
        dir_ = workDir();
        const std::string data = dir_ + "/mlt";
        ::mkdir(data.c_str(), 0755);
        ::mkdir((data + "/frei0r").c_str(), 0755);
        linkEntries(VEK_MLT_DATA, data, "frei0r");
        linkEntries(std::string(VEK_MLT_DATA) + "/frei0r", data + "/frei0r", "");
        linkEntries(std::string(VEK_DESCRIPTIONS_DIR) + "/mlt/frei0r", data + "/frei0r", "");
        env_ = {"MLT_DATA=" + data};
    }

    // Symbolic links in `to` to every entry of `from` but `except`.
    static void linkEntries(const std::string& from, const std::string& to, const std::string& except) {
        DIR* d = ::opendir(from.c_str());
        ASSERT_NE(d, nullptr) << from;
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || name == except) continue;
            ::symlink((from + "/" + name).c_str(), (to + "/" + name).c_str());
        }
        ::closedir(d);
    }

    std::string query(const std::string& what) {
        const std::string log = dir_ + "/query.log";
        EXPECT_EQ(run({VEK_MELT, "-query", what}, log, env_), 0) << readFile(log);
        return readFile(log);
    }

    std::string dir_;
    std::vector<std::string> env_;
};

TEST_F(MeltQueryTest, ShowsTheTitlesOfEveryModule) {
    for (const auto& face : vektest::allFrei0rFaces()) {
        for (bool mixer : {false, true}) {
            const std::string service = std::string("frei0r.") + face.plugin + (mixer ? "_mixer" : "_filter");
            SCOPED_TRACE(service);
            const std::string out = query((mixer ? "transition=" : "filter=") + service);
            const std::string title = std::string("title: Vek ") + face.title + (mixer ? " Mix" : "") + "\n";
            EXPECT_NE(out.find(title), std::string::npos) << out;
            // Only the description file has a language; the metadata melt
            // makes up from a module has none.
            EXPECT_NE(out.find("language: en"), std::string::npos) << out;
        }
    }
}

TEST_F(MeltQueryTest, ShowsTheKeyColourAndSwitchesOfTheChromaKey) {
    const std::string out = query("filter=frei0r.VekKeyChroma2_filter");
    EXPECT_NE(out.find("title: Vek Chroma Key\n"), std::string::npos) << out;
    EXPECT_NE(out.find("title: Key Colour\n"), std::string::npos) << out;
    EXPECT_NE(out.find("type: color\n"), std::string::npos) << out;
    EXPECT_NE(out.find("type: boolean\n"), std::string::npos) << out;
    EXPECT_NE(out.find("widget: checkbox\n"), std::string::npos) << out;
}

// One ffmpeg run: a filter with its parameters in index order as the frei0r
// filter's filter_params text (a colour as r/g/b, a boolean as y or n), and
// the values the module gets, one list per parameter (empty: not given). The
// result must be what the module itself makes of the same frames, which the
// frei0r tests compare with the FreeFrame twin.
struct FfmpegCase {
    const char* plugin;
    const char* params;
    std::vector<std::vector<double>> values;
};
void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << c.plugin; }

const FfmpegCase kFfmpegCases[] = {
    // Smooth Min, Smooth Max, Brightness, Invert Matte: the mid-tones kept.
    {"VekKeyLuma1", "0.05|0.3|0.45|y", {{0.05}, {0.3}, {0.45}, {1}}},
    // Distance Min, Distance Max: the relief of the clip itself.
    {"VekKeyBumpMap1", "0.1|0.5", {{0.1}, {0.5}}},
    // Smooth Min, Smooth Max, Key Levels, Switch Inputs, Inverse, Target Colour.
    {"VekKeyLumaRGB1", "0|0.3|0.8/0.4/0.2|n|y|0.1/0.7/0.9",
     {{0}, {0.3}, {0.8f, 0.4f, 0.2f}, {0}, {1}, {0.1f, 0.7f, 0.9f}}},
    // Ramp Start, Ramp Stop, Ramp Sine, Key Channel: green-dominant pixels keyed out of the alpha.
    {"VekKeyChroma1", "0|0.28|y|0.5", {{0}, {0.28}, {1}, {0.5}}},
    // Key Colour by name, Ramp Start, Ramp Stop.
    {"VekKeyChroma2", "Green|0|0.4", {{0, 128 / 255.0f, 0}, {0}, {0.4}}},
    // Clip Black, Clip White, Gamma, Choke, Soft Choke, Feather, Invert: the clip's opaque alpha inverted.
    {"VekMatte1", "0|1|0.5|0.5|n|0.2|y", {{0}, {1}, {0.5}, {0.5}, {0}, {0.2f}, {1}}},
};

std::string ffmpegSource() {
    return "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=5";
}

// Runs ffmpeg on three frames of the generated clip with `filters`, raw BGRA
// into `out` in `dir`; the exit status.
int runFfmpeg(const std::string& dir, const std::string& filters, const std::string& out) {
    return run({VEK_FFMPEG, "-nostdin", "-v", "error", "-f", "lavfi", "-i", ffmpegSource(), "-frames:v", "3", "-vf",
                filters, "-f", "rawvideo", "-pix_fmt", "bgra", "-y", dir + "/" + out},
               dir + "/" + out + ".log");
}

// What the filter module makes of each frame of `clip`, with `values` set
// first (empty: the defaults).
std::vector<std::vector<uint8_t>> moduleFrames(const std::string& plugin, const std::vector<uint8_t>& clip,
                                               const std::vector<std::vector<double>>& values) {
    std::string error;
    auto module = vekhost::Frei0rModule::load(std::string(VEK_FREI0R_DIR) + "/" + plugin + "_filter.so", &error);
    if (!module) throw std::runtime_error(error);
    vekhost::Frei0rInstance inst(*module, kWidth, kHeight);
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].size() == 3)
            inst.setColour(int(i), {float(values[i][0]), float(values[i][1]), float(values[i][2])});
        else if (values[i].size() == 1)
            inst.setParam(int(i), values[i][0]);
    }
    std::vector<std::vector<uint8_t>> frames;
    for (size_t f = 0; f * kFrameBytes < clip.size(); ++f) {
        std::vector<uint8_t> out(kFrameBytes);
        inst.update(clip.data() + f * kFrameBytes, out.data());
        frames.push_back(out);
    }
    return frames;
}

class FfmpegTest : public testing::TestWithParam<FfmpegCase> {};

TEST_P(FfmpegTest, RunsAFilterOnAGeneratedClip) {
    if (std::string(VEK_FFMPEG).empty()) GTEST_SKIP() << "ffmpeg is not installed";
    const FfmpegCase& c = GetParam();
    const std::string dir = workDir();
    ASSERT_EQ(runFfmpeg(dir, "format=bgra", "clip.raw"), 0) << readFile(dir + "/clip.raw.log");
    const std::string filter =
        std::string("format=bgra,frei0r=filter_name=") + c.plugin + "_filter:filter_params=" + c.params;
    ASSERT_EQ(runFfmpeg(dir, filter, "keyed.raw"), 0) << readFile(dir + "/keyed.raw.log");

    const auto clip = readBytes(dir + "/clip.raw");
    ASSERT_EQ(clip.size(), 3 * kFrameBytes);
    const auto expected = moduleFrames(c.plugin, clip, c.values);
    for (size_t f = 0; f < 3; ++f)
        ASSERT_NE(expected[f], std::vector<uint8_t>(clip.begin() + f * kFrameBytes, clip.begin() + (f + 1) * kFrameBytes))
            << "the parameters must key some pixels for this test to mean anything";
    expectFrames(readBytes(dir + "/keyed.raw"), 3, expected);
}

INSTANTIATE_TEST_SUITE_P(RealHosts, FfmpegTest, testing::ValuesIn(kFfmpegCases),
                         [](const testing::TestParamInfo<FfmpegCase>& info) {
                             return std::string(info.param.plugin) + "_" + std::to_string(info.index);
                         });

// Every filter does something at its defaults that a one-input host shows:
// the frames come out changed, and as the module makes them.
class FfmpegDefaultsTest : public testing::TestWithParam<vektest::PluginSpec> {};

TEST_P(FfmpegDefaultsTest, ChangesTheClipAtItsDefaults) {
    if (std::string(VEK_FFMPEG).empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // The clip is opaque: a plug-in that works on alpha alone leaves it as it
    // is at its neutral defaults (FfmpegTest runs the matte finisher with
    // settings), so its frames need only be the module's.
    const bool changes = !GetParam().keepsThreeByteFrames;
    const std::string plugin = GetParam().name;
    const std::string dir = workDir();
    ASSERT_EQ(runFfmpeg(dir, "format=bgra", "clip.raw"), 0) << readFile(dir + "/clip.raw.log");
    ASSERT_EQ(runFfmpeg(dir, "format=bgra,frei0r=filter_name=" + plugin + "_filter", "keyed.raw"), 0)
        << readFile(dir + "/keyed.raw.log");
    const auto clip = readBytes(dir + "/clip.raw");
    const auto keyed = readBytes(dir + "/keyed.raw");
    ASSERT_EQ(clip.size(), 3 * kFrameBytes);
    ASSERT_EQ(keyed.size(), clip.size());
    for (size_t f = 0; f < 3 && changes; ++f) {
        size_t changed = 0;
        for (size_t i = f * kFrameBytes; i < (f + 1) * kFrameBytes; ++i) changed += clip[i] != keyed[i];
        EXPECT_GT(changed, kFrameBytes / 100) << "frame " << f << ": " << changed << " bytes changed";
    }
    expectFrames(keyed, 3, moduleFrames(plugin, clip, {}));
}

INSTANTIATE_TEST_SUITE_P(RealHosts, FfmpegDefaultsTest, testing::ValuesIn(vektest::allPlugins()),
                         [](const testing::TestParamInfo<vektest::PluginSpec>& info) { return info.param.name; });

}  // namespace
