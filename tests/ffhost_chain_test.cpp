// SPDX-License-Identifier: MIT
// ffhost chains (--then), presets (--preset) and pick, end to end: the
// program is run as a user runs it, on small images and videos made by
// ffmpeg, and a chain is checked against its stages run one by one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ffhost_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using ffhosttest::RunResult;
using ffhosttest::readFile;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0; }

class ChainTest : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (the tests make and read their images with it)";
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(testing::TempDir()) / ("ffhost_chain_" + std::string(info->name()) + "_" +
                                              std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!HasFailure() && !dir.empty()) fs::remove_all(dir);
    }

    std::string at(const std::string& name) const { return (dir / name).string(); }

    RunResult ffhost(const std::vector<std::string>& args, const std::string& env = "") const {
        std::string cmd = "cd " + quoted(dir.string()) + " && " + env + " " + quoted(FFHOST_PATH);
        for (const std::string& a : args) cmd += " " + quoted(a);
        cmd += " </dev/null >" + quoted(at("out.txt")) + " 2>" + quoted(at("err.txt"));
        const int st = std::system(cmd.c_str());
        RunResult r;
        r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = readFile(at("out.txt"));
        r.err = readFile(at("err.txt"));
        return r;
    }

    void ok(const std::vector<std::string>& args) const {
        const RunResult r = ffhost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    void ffmpeg(const std::string& args) const {
        const std::string cmd = "cd " + quoted(dir.string()) + " && ffmpeg -v error -y -nostdin " + args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // A PNG with exactly these RGBA pixels.
    void writeRgba(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba) const {
        std::ofstream(at(name + ".rgba"), std::ios::binary)
            .write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
        ffmpeg("-f rawvideo -pix_fmt rgba -s " + std::to_string(w) + "x" + std::to_string(h) + " -i " + name +
               ".rgba -frames:v 1 " + name);
    }

    // Every frame of an image or video as RGBA bytes, one string.
    std::string rgbaOf(const std::string& name) const {
        ffmpeg("-i " + quoted(name) + " -f rawvideo -pix_fmt rgba decoded.rgba");
        return readFile(at("decoded.rgba"));
    }

    // A keyed subject on a green screen, with partial alpha where the two
    // meet after a key, and a background; both 61x37 (odd sizes).
    void makeStills() const {
        ffmpeg("-f lavfi -i color=c=0x22B04A:s=61x37,format=rgba,"
               "drawbox=x=18:y=6:w=25:h=26:color=0xC88A64:t=fill,drawbox=x=24:y=12:w=9:h=9:color=0x304080:t=fill "
               "-frames:v 1 fg.png");
        ffmpeg("-f lavfi -i testsrc=s=61x37,format=rgba -frames:v 1 bg.png");
    }
};

// A chain gives exactly the bytes of its stages run one after the other,
// each as its own ffhost run over the previous one's PNG: chroma keys (their
// result in an output frame), in-place keys with further inputs, standard
// calls of a plug-in from elsewhere, 24- and 32-bit frames.
TEST_F(ChainTest, EqualsItsStagesRunOneByOne) {
    makeStills();
    ffmpeg("-f lavfi -i color=c=0x808080:s=61x37,format=rgba,drawbox=x=0:y=0:w=30:h=37:color=0xF0F0F0:t=fill "
           "-frames:v 1 key.png");
    const std::string invert = std::string(VEK_FIXTURE_DIR) + "/TestInvert.so";
    struct Stage {
        std::vector<std::string> args;  // plug-in, then its -i and -p
    };
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<Stage> stages;
    };
    const std::vector<Case> cases = {
        {"chroma key, then a luma key over a background",
         {},
         {{{"VekKeyChroma3", "-i", "fg.png", "-p", "Ramp Start=0.3"}},
          {{"VekKeyLuma1", "-i", "bg.png", "-p", "Brightness=0.3", "-p", "Smooth Max=0.4"}}}},
        {"three stages, the same plug-in twice with its own values, one with two further inputs",
         {},
         {{{"VekKeyLuma1", "-i", "fg.png", "-i", "bg.png", "-p", "Brightness=0.2"}},
          {{"VekKeyLumaRGB1", "-i", "bg.png", "-i", "key.png", "-p", "Red Val=0.9"}},
          {{"VekKeyLuma1", "-i", "key.png", "-p", "Brightness=0.8", "-p", "Inverse=1"}}}},
        {"a plug-in from elsewhere through processFrameCopy between two of the pack's",
         {},
         {{{"VekKeyChroma2", "-i", "fg.png", "-p", "Key Green=0.7", "-p", "Key Red=0.13"}},
          {{invert}},
          {{"VekKeyBumpMap1"}}}},
        {"neighbourhoods: a key, despill, the matte choked 1 and feathered 2 pixels, over a background",
         {},
         {{{"VekKeyChroma3", "-i", "fg.png"}},
          {{"VekDespill1"}},
          {{"VekMatte1", "-p", "Choke=0.53125", "-p", "Feather=0.0625"}},
          {{"VekOver1", "-i", "bg.png"}}}},
        {"24-bit frames",
         {"--depth", "24"},
         {{{"VekKeyDifferenc1", "-i", "fg.png", "-i", "bg.png", "-i", "key.png"}},
          {{"VekKeyXOR1", "-i", "bg.png", "-p", "Blend=0.6"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> chain = {"run"};
        std::string previous;
        for (size_t s = 0; s < c.stages.size(); ++s) {
            const std::vector<std::string>& a = c.stages[s].args;
            if (s > 0) chain.push_back("--then");
            chain.insert(chain.end(), a.begin(), a.end());
            // The stage alone: the previous result as its image 1.
            std::vector<std::string> alone = {"run", a[0]};
            if (s > 0) alone.insert(alone.end(), {"-i", previous});
            alone.insert(alone.end(), a.begin() + 1, a.end());
            alone.insert(alone.end(), c.options.begin(), c.options.end());
            previous = "stage" + std::to_string(s) + ".png";
            alone.insert(alone.end(), {"-o", previous, "-y"});
            ASSERT_NO_FATAL_FAILURE(ok(alone));
        }
        chain.insert(chain.end(), c.options.begin(), c.options.end());
        chain.insert(chain.end(), {"-o", "chain.png", "-y"});
        ASSERT_NO_FATAL_FAILURE(ok(chain));
        const std::string expected = rgbaOf(previous);
        ASSERT_EQ(expected.size(), 61u * 37u * 4u);
        EXPECT_TRUE(rgbaOf("chain.png") == expected);
    }
}

// On video: every frame of a chain over a moving subject and a still
// background equals the stages run one by one through lossless videos.
TEST_F(ChainTest, VideoFramesEqualItsStagesRunOneByOne) {
    makeStills();
    ffmpeg("-f lavfi -i color=c=0x22B04A:s=48x32:r=5 -vf "
           "drawbox=x='t*20':y=8:w=14:h=14:color=0xC88A64:t=fill -frames:v 4 -c:v ffv1 -pix_fmt bgra fg.mkv");
    const std::vector<std::string> lossless = {"-c:v", "ffv1", "-pix_fmt", "bgra", "-an", "-y"};
    auto with = [&](std::vector<std::string> a) {
        a.insert(a.end(), lossless.begin(), lossless.end());
        return a;
    };
    ASSERT_NO_FATAL_FAILURE(ok(with({"run", "VekKeyChroma3", "-i", "fg.mkv", "-o", "s1.mkv"})));
    ASSERT_NO_FATAL_FAILURE(
        ok(with({"run", "VekKeyLuma1", "-i", "s1.mkv", "-i", "bg.png", "-p", "Brightness=0.1:0.9", "-o", "s2.mkv"})));
    ASSERT_NO_FATAL_FAILURE(ok(with({"run", "VekKeyChroma3", "-i", "fg.mkv", "--then", "VekKeyLuma1", "-i", "bg.png",
                                     "-p", "Brightness=0.1:0.9", "-o", "chain.mkv"})));
    const std::string expected = rgbaOf("s2.mkv");
    ASSERT_EQ(expected.size(), 4u * 48u * 32u * 4u);
    EXPECT_TRUE(rgbaOf("chain.mkv") == expected);
}

// The run command's help carries the chain's and the preset's options, and
// pick has its own part.
TEST_F(ChainTest, HelpTellsOfChainsPresetsAndPick) {
    const RunResult run = ffhost({"help", "run"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("--then PLUGIN"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--preset NAME"), std::string::npos) << run.out;
    const RunResult pick = ffhost({"pick", "--help"});
    ASSERT_EQ(pick.exitCode, 0) << pick.err;
    EXPECT_NE(pick.out.find("ffhost pick IMAGE X,Y[,RADIUS] | auto"), std::string::npos) << pick.out;
}

TEST_F(ChainTest, BadChainsAreRefusedWithAReason) {
    makeStills();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"run", "VekKeyLuma1", "-i", "fg.png", "--then"}, 1, "--then needs a value"},
        {{"run", "VekKeyLuma1", "-i", "fg.png", "--then", "-p", "Brightness=1", "-o", "o.png"}, 1,
         "--then needs a plug-in"},
        {{"run", "VekKeyLuma1", "-i", "fg.png", "--then", "NoSuchPlugin", "-o", "o.png"}, 2, "NoSuchPlugin"},
        // A later stage's -p is checked against its own plug-in.
        {{"run", "VekKeyLuma1", "-i", "fg.png", "--then", "VekKeyChroma3", "-p", "Brightness=1", "-o", "o.png"}, 1,
         "VekKeyChroma3 has no parameter 'Brightness'"},
        // The previous result and three more inputs are four.
        {{"run", "VekKeyLuma1", "-i", "fg.png", "--then", "VekKeyLuma1", "-i", "bg.png", "-i", "bg.png", "-i",
          "bg.png", "-o", "o.png"},
         1, "at most 3 inputs, 4 given"},
        {{"run", "VekKeyLuma1", "-i", "fg.png", "--then", "VekKeyLuma1", "--call", "frame", "-i", "bg.png", "-o",
          "o.png"},
         1, "processFrame takes one frame, 2 inputs given"},
        {{"run", "VekKeyLuma1", "--then", "VekKeyLuma1", "-i", "bg.png", "-o", "o.png"}, 1,
         "the first stage has no input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const RunResult r = ffhost(c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(at("o.png")));
    }
}

// The shipped presets key what they are named for: the screen becomes
// transparent and the subject stays opaque; on white, the backdrop takes on
// the background (given first) and the subject stays.
TEST_F(ChainTest, ShippedPresetsKeyTheirScreens) {
    auto subjectOn = [&](const std::string& screen) {
        ffmpeg("-f lavfi -i color=c=" + screen +
               ":s=40x30,format=rgba,drawbox=x=12:y=8:w=16:h=14:color=0x7A4A30:t=fill -frames:v 1 in.png");
    };
    auto pixel = [](const std::string& px, int x, int y, int ch) { return int(uint8_t(px[(size_t(y) * 40 + x) * 4 + ch])); };
    for (const char* preset : {"green screen", "Blue_Screen"}) {
        SCOPED_TRACE(preset);
        subjectOn(std::string(preset)[0] == 'g' ? "0x2AB040" : "0x2040C0");
        ASSERT_NO_FATAL_FAILURE(ok({"run", "--preset", preset, "-i", "in.png", "-o", "out.png", "-y"}));
        const std::string px = rgbaOf("out.png");
        ASSERT_EQ(px.size(), 40u * 30u * 4u);
        EXPECT_EQ(pixel(px, 2, 2, 3), 0);  // the screen
        EXPECT_EQ(pixel(px, 37, 27, 3), 0);
        EXPECT_GE(pixel(px, 20, 15, 3), 254);  // the subject (the chroma keys stop at 254)
    }
    subjectOn("0xF4F4F4");
    ffmpeg("-f lavfi -i color=c=0xC02010:s=40x30,format=rgba -frames:v 1 bg.png");
    ASSERT_NO_FATAL_FAILURE(ok({"run", "--preset", "luma key on white", "-i", "bg.png", "-i", "in.png", "-o", "out.png", "-y"}));
    const std::string px = rgbaOf("out.png");
    ASSERT_EQ(px.size(), 40u * 30u * 4u);
    for (const auto& [x, y, r, g, b] : {std::array<int, 5>{2, 2, 0xC0, 0x20, 0x10}, std::array<int, 5>{37, 27, 0xC0, 0x20, 0x10},
                                        std::array<int, 5>{20, 15, 0x7A, 0x4A, 0x30}}) {
        EXPECT_NEAR(pixel(px, x, y, 0), r, 1) << x << "," << y;
        EXPECT_NEAR(pixel(px, x, y, 1), g, 1) << x << "," << y;
        EXPECT_NEAR(pixel(px, x, y, 2), b, 1) << x << "," << y;
    }
}

// A preset's values, overridden by -p given with it, with the chain's later
// stages from the preset and from --then; found by path and by name in
// $FFHOST_PRESET_PATH.
TEST_F(ChainTest, PresetValuesAndOverrides) {
    makeStills();
    fs::create_directories(at("presets"));
    std::ofstream(at("presets/My_Key.preset")) << "# a key and a finish\n"
                                                  "plugin = VekKeyChroma3\n"
                                                  "Ramp Start = 0.3\n"
                                                  "  ramp stop=0.6  \n"
                                                  "\n"
                                                  "then = VekKeyLuma1\n"
                                                  "Brightness = 0.7\n"
                                                  "Smooth Max = 0.3\n";
    ASSERT_NO_FATAL_FAILURE(ok({"run", "VekKeyChroma3", "-i", "fg.png", "-p", "Ramp Start=0.3", "-p",
                                "Ramp Stop=0.45", "--then", "VekKeyLuma1", "-p", "Brightness=0.2", "-p",
                                "Smooth Max=0.3", "--then", "VekKeyLuma1", "-i", "bg.png", "-o", "explicit.png"}));
    // -p before --then replaces the preset's value in the first stage that
    // has the parameter; PLUGIN may be given when it is the preset's.
    for (const std::vector<std::string>& preset :
         {std::vector<std::string>{"--preset", at("presets/My_Key.preset")},
          std::vector<std::string>{"--preset", "my key", "VekKeyChroma3"}}) {
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), preset.begin(), preset.end());
        args.insert(args.end(), {"-i", "fg.png", "-p", "Brightness=0.2", "-p", "ramp stop=0.45", "--then",
                                 "VekKeyLuma1", "-i", "bg.png", "-o", "preset.png", "-y"});
        const RunResult r = ffhost(args, "FFHOST_PRESET_PATH=" + quoted(at("presets")));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("twice"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(at("preset.png")), readFile(at("explicit.png")));
    }
    // A preset without a plugin line sets values of the command line's plug-in.
    std::ofstream(at("values.preset")) << "Brightness = 0.2\n";
    ASSERT_NO_FATAL_FAILURE(ok({"run", "VekKeyLuma1", "-i", "fg.png", "-p", "Brightness=0.2", "-o", "a.png"}));
    ASSERT_NO_FATAL_FAILURE(ok({"run", "VekKeyLuma1", "--preset", "./values.preset", "-i", "fg.png", "-o", "b.png"}));
    EXPECT_EQ(readFile(at("a.png")), readFile(at("b.png")));
}

TEST_F(ChainTest, BadPresetsAreRefusedWithAReason) {
    makeStills();
    std::ofstream(at("noeq.preset")) << "plugin = VekKeyLuma1\nBrightness 0.5\n";
    std::ofstream(at("late.preset")) << "Brightness = 0.5\nplugin = VekKeyLuma1\n";
    std::ofstream(at("unknown.preset")) << "plugin = VekKeyLuma1\nKey Green = 0.5\n";
    std::ofstream(at("empty.preset")) << "# nothing\n";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--preset", "no such preset"}, "no preset named 'no such preset'; there are blue-screen, green-screen"},
        {{"--preset", "./noeq.preset"}, "noeq.preset, line 2: a line is 'name = value'"},
        {{"--preset", "./late.preset"}, "line 2: 'plugin' names the first stage and comes first"},
        {{"--preset", "./unknown.preset"}, "VekKeyLuma1 has no parameter 'Key Green'"},
        {{"--preset", "./empty.preset"}, "names no plug-in and no parameter"},
        {{"--preset", "green screen", "VekKeyLuma1"}, "is for VekKeyChroma2, not VekKeyLuma1"},
        {{"--preset", "green screen", "-p", "Brightness=1"}, "has 'Brightness'; VekKeyChroma2 has 0 'Key Red'"},
        {{"--preset", "luma key on white", "-p", "Key Red=1"}, "VekKeyLuma1 has no parameter 'Key Red'"},
        {{"--preset", "green screen", "--preset", "blue screen"}, "--preset is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-i", "fg.png", "-o", "o.png"});
        const RunResult r = ffhost(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(at("o.png")));
    }
}

// The -p lines pick prints for a plug-in: "Plugin: -p "A=v" -p "B=v" -p "C=v"".
std::vector<std::pair<std::string, std::string>> pickedValues(const std::string& out, const std::string& plugin) {
    std::vector<std::pair<std::string, std::string>> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(plugin + ": ", 0) != 0) continue;
        size_t pos = 0;
        while ((pos = line.find("-p \"", pos)) != std::string::npos) {
            const size_t end = line.find('"', pos + 4);
            const std::string item = line.substr(pos + 4, end - pos - 4);
            values.emplace_back(item.substr(0, item.find('=')), item.substr(item.find('=') + 1));
            pos = end;
        }
    }
    return values;
}

// The plug-ins' conversion of a colour channel: the float product truncated.
int channelByte(const std::string& value) { return static_cast<int>(std::strtof(value.c_str(), nullptr) * 255.0f); }

// A patch's mean, rounded to the nearest byte with halves up, cut at the
// image's edges; the printed values give exactly its bytes.
TEST_F(ChainTest, PickPrintsAPatchMeanAsParameterValues) {
    const int w = 9, h = 7;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    const std::vector<uint8_t> noise = vektest::randomBytes(rgba.size(), 17);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i % 4 == 3) ? 255 : noise[i];
    auto px = [&](int x, int y, int ch) -> uint8_t& { return rgba[(size_t(y) * w + x) * 4 + ch]; };
    // The 2x2 corner patch at 0,0 radius 1: red 10, 11, 11, 11 (mean 10.75 -> 11),
    // green 0, 0, 1, 1 (0.5 -> 1), blue 255 everywhere.
    px(0, 0, 0) = 10, px(1, 0, 0) = 11, px(0, 1, 0) = 11, px(1, 1, 0) = 11;
    px(0, 0, 1) = 0, px(1, 0, 1) = 0, px(0, 1, 1) = 1, px(1, 1, 1) = 1;
    px(0, 0, 2) = px(1, 0, 2) = px(0, 1, 2) = px(1, 1, 2) = 255;
    ASSERT_NO_FATAL_FAILURE(writeRgba("pick.png", w, h, rgba));

    auto expectBytes = [&](const RunResult& r, int red, int green, int blue) {
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto v = pickedValues(r.out, "VekKeyChroma2");
        ASSERT_EQ(v.size(), 3u) << r.out;
        EXPECT_EQ(v[0].first, "Key Red");
        EXPECT_EQ(v[2].first, "Key Blue");
        EXPECT_EQ(channelByte(v[0].second), red) << v[0].second;
        EXPECT_EQ(channelByte(v[1].second), green) << v[1].second;
        EXPECT_EQ(channelByte(v[2].second), blue) << v[2].second;
        EXPECT_LE(v[0].second.size(), 8u);
    };
    expectBytes(ffhost({"pick", "pick.png", "0,0,1"}), 11, 1, 255);
    // One pixel, for every pixel: the values round-trip every byte they meet.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            expectBytes(ffhost({"pick", "pick.png", std::to_string(x) + "," + std::to_string(y)}), px(x, y, 0),
                        px(x, y, 1), px(x, y, 2));
        }
    // The whole image from its middle; the mean computed here.
    uint64_t sum[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) sum[ch] += px(x, y, ch);
    const uint64_t n = uint64_t(w) * h;
    auto mean = [&](int ch) { return int(std::floor(double(sum[ch]) / double(n) + 0.5)); };
    expectBytes(ffhost({"pick", "pick.png", "4,3,10"}), mean(0), mean(1), mean(2));

    for (const std::string bad : {"9,0", "0,-1", "1", "1,2,3,4", "a,b", "1,2,-1"}) {
        const RunResult r = ffhost({"pick", "pick.png", bad});
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_NE(r.err.find("pick: "), std::string::npos) << r.err;
    }
    EXPECT_EQ(ffhost({"pick", "missing.png", "auto"}).exitCode, 3);
    EXPECT_EQ(ffhost({"pick", "pick.png"}).exitCode, 1);
}

// pick auto finds the key colour VekKeyChroma3 finds: VekKeyChroma2 with the
// printed values and the same ramp keys the frame to the same bytes.
TEST_F(ChainTest, PickAutoFindsTheAutoKeysColour) {
    // Channels whose most frequent values come from different pixels, and
    // a tie in red (40 and 200, as often each), which goes to the lower value.
    const int w = 16, h = 8;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    const std::vector<uint8_t> noise = vektest::randomBytes(rgba.size(), 5);
    for (int i = 0; i < w * h; ++i) {
        rgba[i * 4 + 0] = i < 20 ? 200 : (i < 40 ? 40 : noise[i * 4]);
        rgba[i * 4 + 1] = i % 3 ? 150 : noise[i * 4 + 1];
        rgba[i * 4 + 2] = i >= 64 ? 60 : noise[i * 4 + 2];
        rgba[i * 4 + 3] = 255;
    }
    ASSERT_NO_FATAL_FAILURE(writeRgba("auto.png", w, h, rgba));
    const RunResult r = ffhost({"pick", "auto.png", "auto"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("red 40, green 150, blue 60 (#28963C)"), std::string::npos) << r.out;
    std::vector<std::string> chroma2 = {"run", "VekKeyChroma2", "-i", "auto.png"};
    for (const auto& [name, value] : pickedValues(r.out, "VekKeyChroma2"))
        chroma2.insert(chroma2.end(), {"-p", name + "=" + value});
    ASSERT_EQ(chroma2.size(), 10u) << r.out;
    const std::vector<std::string> ramp = {"-p", "Ramp Start=0.2", "-p", "Ramp Stop=0.9"};
    chroma2.insert(chroma2.end(), ramp.begin(), ramp.end());
    chroma2.insert(chroma2.end(), {"-o", "two.png"});
    std::vector<std::string> chroma3 = {"run", "VekKeyChroma3", "-i", "auto.png"};
    chroma3.insert(chroma3.end(), ramp.begin(), ramp.end());
    chroma3.insert(chroma3.end(), {"-o", "three.png"});
    ASSERT_NO_FATAL_FAILURE(ok(chroma2));
    ASSERT_NO_FATAL_FAILURE(ok(chroma3));
    const std::string keyed = rgbaOf("three.png");
    size_t transparent = 0;
    for (size_t i = 3; i < keyed.size(); i += 4) transparent += keyed[i] == 0;
    EXPECT_GT(transparent, 0u);  // something was keyed
    EXPECT_TRUE(rgbaOf("two.png") == keyed);
}

}  // namespace
