// SPDX-License-Identifier: MIT
// The fold keys through plugMain: worked examples, the wave tables as they
// show through the fold tables, the edge cases of the fold index and the
// scaled channel, image roles, and random frames against a per-pixel
// reference written from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// floor(n / 256), written out rather than as a shift.
int floorDiv256(int n) { return n >= 0 ? n / 256 : -((-n + 255) / 256); }

int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// (sin(i * 2 pi / size) + 1) * 128 truncated and clamped: the exact formula.
std::vector<int> exactWave(int size) {
    std::vector<int> w(size);
    for (int i = 0; i < size; ++i) w[i] = clampByte(int((std::sin(i * M_PI / (size / 2)) + 1.0) * 128.0));
    return w;
}

// The 384-entry wave as the plug-in builds it: the exact formula except two
// entries whose accumulated angles land just past pi and 7 pi / 6.
std::vector<int> wave384() {
    std::vector<int> w = exactWave(384);
    w[192] = 127;
    w[224] = 63;
    return w;
}

int multiplier(float value) { return int((value - 0.5f) * 512.0f); }
int foldCount(float value) { return int(value * 128.0f); }

int scaled(int a, int m1) {
    const int v = floorDiv256(a * m1);
    return v < 0 ? v + 255 : v;
}

int mixed(int v, int b, int t) { return v + floorDiv256(t * (b - v)); }

// Input indices of image 1, image 2 and the key by input count and switch.
std::array<int, 3> roles(size_t n, bool switched) {
    if (n == 1) return {0, 0, 0};
    const int key = n >= 3 ? 2 : (switched ? 0 : 1);
    return switched ? std::array<int, 3>{1, 0, key} : std::array<int, 3>{0, 1, key};
}

// A key pixel whose blue + green + red is `sum`.
void sumPixel(uint8_t* p, int sum) {
    p[0] = uint8_t(std::min(255, sum));
    p[1] = uint8_t(std::min(255, sum - p[0]));
    p[2] = uint8_t(sum - p[0] - p[1]);
}

struct FoldsFixture : testing::Test {
    // Runs one code-16 frame of w x h pixels and returns all inputs afterwards.
    std::vector<Bytes> run(const char* plugin, const vektest::NamedValues& params, const std::vector<Bytes>& inputs,
                           uint32_t w, uint32_t h, uint32_t bpp) {
        vekhost::Instance inst(vektest::loadPlugin(plugin), w, h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
        EXPECT_TRUE(inst.valid());
        vektest::setParameters(inst, params);
        const Bytes out(size_t(w) * h * bpp, 0xEE);
        auto r = vektest::runMulti(inst, inputs, out);
        EXPECT_EQ(r.status, FF_SUCCESS);
        EXPECT_EQ(r.output, out);  // the output slot is never written
        return r.inputs;
    }
};

// ---- VekKeyFoldsRGB1 ------------------------------------------------------------

struct Rgb1Params {
    float folds = 0.4f, switchInputs = 0.0f, blend = 1.0f, in1 = 0.0f;
    vektest::NamedValues values() const {
        return {{"Nr Folds", folds}, {"Switch Inputs", switchInputs}, {"Multiply Blend", blend}, {"Multiply IN 1", in1}};
    }
};

// Image 1 after one frame, pixel by pixel from the formulas.
std::vector<Bytes> referenceRgb1(const Rgb1Params& p, const std::vector<Bytes>& inputs, uint32_t bpp) {
    const std::vector<int> wave = wave384();
    const int n = foldCount(p.folds), mB = multiplier(p.blend), m1 = multiplier(p.in1);
    const auto [i1, i2, ik] = roles(inputs.size(), p.switchInputs > 0.5f);
    std::vector<Bytes> out = inputs;
    for (size_t o = 0; o < inputs[0].size(); o += bpp) {
        const uint8_t* k = &inputs[ik][o];
        int j = floorDiv256(((k[0] + k[1] + k[2]) / 2) * mB);
        if (j < 0) j += 384;
        const int t = wave[(j * n) % 384];
        for (int ch = 0; ch < 3; ++ch) out[i1][o + ch] = uint8_t(mixed(scaled(inputs[i1][o + ch], m1), inputs[i2][o + ch], t));
    }
    return out;
}

TEST_F(FoldsFixture, Rgb1WorkedExample) {
    for (uint32_t bpp : {3u, 4u}) {
        Bytes a = {10, 100, 200, 77}, b = {50, 60, 70, 9};
        a.resize(bpp), b.resize(bpp);
        auto after = run("VekKeyFoldsRGB1", Rgb1Params{}.values(), {a, b}, 1, 1, bpp);
        Bytes want = {176, 121, 60, 77};
        want.resize(bpp);
        EXPECT_EQ(after[0], want) << bpp;
        EXPECT_EQ(after[1], b);
    }
}

// With one fold, "Multiply Blend" 1.0 and "Multiply IN 1" 1.0, image 1 at 255
// and image 2 at 0, every byte becomes 255 - waveTable[s]: the whole table shows.
TEST_F(FoldsFixture, Rgb1WaveTableShowsThrough) {
    const uint32_t w = 383;
    Bytes white(w * 4, 255), black(w * 4, 0), key(w * 4, 0);
    for (uint32_t s = 0; s < w; ++s) sumPixel(&key[4 * s], int(2 * s));
    Rgb1Params p;
    p.folds = 1.0f / 128, p.blend = 1.0f, p.in1 = 1.0f;
    const Bytes after = run("VekKeyFoldsRGB1", p.values(), {white, black, key}, w, 1, 4)[0];
    std::vector<int> table(384);
    for (uint32_t s = 0; s < w; ++s) table[s] = 255 - after[4 * s];
    // "Multiply Blend" 0.0 indexes 384 - s: s = 1 reaches entry 383.
    p.blend = 0.0f;
    table[383] = 255 - run("VekKeyFoldsRGB1", p.values(), {white, black, key}, w, 1, 4)[0][4];

    const struct {
        int first, last, value;
    } telling[] = {{0, 0, 128},   {1, 1, 130},     {48, 48, 218},   {89, 103, 255}, {192, 192, 127},
                   {193, 193, 125}, {224, 224, 63}, {281, 295, 0},   {383, 383, 125}};
    for (const auto& e : telling)
        for (int i = e.first; i <= e.last; ++i) EXPECT_EQ(table[i], e.value) << "entry " << i;
    EXPECT_EQ(table, wave384());
}

TEST_F(FoldsFixture, Rgb1EdgeCases) {
    struct Case {
        const char* what;
        Rgb1Params p;
        std::array<uint8_t, 3> a, b;
        int keySum;
        std::array<uint8_t, 3> want;
    };
    auto params = [](float folds, float blend, float in1) {
        Rgb1Params p;
        p.folds = folds, p.blend = blend, p.in1 = in1;
        return p;
    };
    const Case cases[] = {
        // mB = 0: t = 128 whatever the key and the fold count; v = 255 - A.
        {"mB 0", params(0.4f, 0.5f, 0.0f), {10, 1, 0}, {50, 0, 255}, 700, {147, 127, 127}},
        {"mB 0, other key", params(0.9f, 0.5f, 0.0f), {10, 1, 0}, {50, 0, 255}, 3, {147, 127, 127}},
        // N = 0: every entry is 128.
        {"N 0", params(0.0f, 1.0f, 0.0f), {10, 1, 0}, {50, 0, 255}, 300, {147, 127, 127}},
        // N = 128 cycles 128, 238, 17: 255 - t with v = A = 255 and B = 0.
        {"N 128, s 0", params(1.0f, 1.0f, 1.0f), {255, 255, 255}, {0, 0, 0}, 0, {127, 127, 127}},
        {"N 128, s 1", params(1.0f, 1.0f, 1.0f), {255, 255, 255}, {0, 0, 0}, 2, {17, 17, 17}},
        {"N 128, s 2", params(1.0f, 1.0f, 1.0f), {255, 255, 255}, {0, 0, 0}, 4, {238, 238, 238}},
        {"N 128, s 3", params(1.0f, 1.0f, 1.0f), {255, 255, 255}, {0, 0, 0}, 7, {127, 127, 127}},
        // mB = -256: index 384 - s for s >= 1, 0 for a black key.
        {"mB -256, black key", params(1.0f / 128, 0.0f, 1.0f), {255, 255, 255}, {0, 0, 0}, 0, {127, 127, 127}},
        {"mB -256, s 160", params(1.0f / 128, 0.0f, 1.0f), {255, 255, 255}, {0, 0, 0}, 320, {192, 192, 192}},
        // "Multiply IN 1" 0.5: v = 0; t = 255 (entry 96) and B = 255 give 254.
        {"t 255, v 0", params(1.0f / 128, 1.0f, 0.5f), {255, 17, 0}, {255, 255, 255}, 192, {254, 254, 254}},
        // t = 0 (entry 281) leaves v.
        {"t 0", params(1.0f / 128, 1.0f, 1.0f), {9, 99, 199}, {255, 0, 77}, 562, {9, 99, 199}},
    };
    for (const Case& c : cases) {
        for (uint32_t bpp : {3u, 4u}) {
            Bytes a(bpp, 0x5A), b(bpp, 0x33), k(bpp, 0x44);
            std::copy(c.a.begin(), c.a.end(), a.begin());
            std::copy(c.b.begin(), c.b.end(), b.begin());
            sumPixel(k.data(), c.keySum);
            const Bytes after = run("VekKeyFoldsRGB1", c.p.values(), {a, b, k}, 1, 1, bpp)[0];
            Bytes want(c.want.begin(), c.want.end());
            if (bpp == 4) want.push_back(0x5A);
            EXPECT_EQ(after, want) << c.what << ", bpp " << bpp;
        }
    }
}

// ---- VekKeyFoldsRGB2 ------------------------------------------------------------

struct Rgb2Params {
    float red = 0.1f, green = 0.1f, blue = 0.1f, switchInputs = 0.0f, blend = 1.0f, in1 = 0.0f;
    vektest::NamedValues values() const {
        return {{"Nr Red Folds", red},           {"Nr Green Folds", green}, {"Nr Blue Folds", blue},
                {"Switch Inputs", switchInputs}, {"Multiply Blend", blend}, {"Multiply IN 1", in1}};
    }
};

std::vector<Bytes> referenceRgb2(const Rgb2Params& p, const std::vector<Bytes>& inputs, uint32_t bpp) {
    const std::vector<int> wave = exactWave(256);
    const int counts[3] = {foldCount(p.blue), foldCount(p.green), foldCount(p.red)};
    const int mB = multiplier(p.blend), m1 = multiplier(p.in1);
    const auto [i1, i2, ik] = roles(inputs.size(), p.switchInputs > 0.5f);
    std::vector<Bytes> out = inputs;
    for (size_t o = 0; o < inputs[0].size(); o += bpp) {
        for (int ch = 0; ch < 3; ++ch) {
            int j = floorDiv256(inputs[ik][o + ch] * mB);
            if (j < 0) j += 255;
            const int t = wave[(j * counts[ch]) % 256];
            out[i1][o + ch] = uint8_t(mixed(scaled(inputs[i1][o + ch], m1), inputs[i2][o + ch], t));
        }
    }
    return out;
}

TEST_F(FoldsFixture, Rgb2WorkedExample) {
    for (uint32_t bpp : {3u, 4u}) {
        Bytes a = {10, 100, 200, 77}, b = {50, 60, 70, 9};
        a.resize(bpp), b.resize(bpp);
        auto after = run("VekKeyFoldsRGB2", Rgb2Params{}.values(), {a, b}, 1, 1, bpp);
        Bytes want = {66, 151, 69, 77};
        want.resize(bpp);
        EXPECT_EQ(after[0], want) << bpp;
        EXPECT_EQ(after[1], b);
    }
}

// One fold per channel: each byte becomes 255 - waveTable[K] of its own channel.
TEST_F(FoldsFixture, Rgb2WaveTableShowsThrough) {
    const uint32_t w = 256;
    Bytes white(w * 4, 255), black(w * 4, 0), key(w * 4, 0);
    for (uint32_t i = 0; i < w; ++i) key[4 * i] = uint8_t(i), key[4 * i + 1] = uint8_t(255 - i), key[4 * i + 2] = uint8_t(i * 7);
    Rgb2Params p;
    p.red = p.green = p.blue = 1.0f / 128, p.in1 = 1.0f;
    const Bytes after = run("VekKeyFoldsRGB2", p.values(), {white, black, key}, w, 1, 4)[0];
    std::vector<int> table(256, -1);
    for (uint32_t i = 0; i < 4 * w; ++i) {
        if (i % 4 == 3) continue;
        const int t = 255 - after[i];
        if (table[key[i]] >= 0) {
            ASSERT_EQ(table[key[i]], t) << "entry " << int(key[i]) << " differs between channels";
        }
        table[key[i]] = t;
    }
    const struct {
        int first, last, value;
    } telling[] = {{0, 0, 128},     {1, 1, 131},     {32, 32, 218},   {59, 69, 255}, {127, 127, 131},
                   {128, 128, 128}, {129, 129, 124}, {160, 160, 37},  {187, 197, 0}, {255, 255, 124}};
    for (const auto& e : telling)
        for (int i = e.first; i <= e.last; ++i) EXPECT_EQ(table[i], e.value) << "entry " << i;
    EXPECT_EQ(table, exactWave(256));
}

TEST_F(FoldsFixture, Rgb2EdgeCases) {
    struct Case {
        const char* what;
        Rgb2Params p;
        std::array<uint8_t, 3> key, want;
    };
    // v = A = 255 and B = 0 throughout, so each byte is 255 - t.
    auto params = [](float red, float green, float blue, float blend) {
        Rgb2Params p;
        p.red = red, p.green = green, p.blue = blue, p.blend = blend, p.in1 = 1.0f;
        return p;
    };
    const Case cases[] = {
        // 128 folds: a constant half mix; 64 folds cycle 128, 255, 128, 0; 0 folds: 128.
        {"128 folds", params(1.0f, 1.0f, 1.0f, 1.0f), {0, 1, 77}, {127, 127, 127}},
        {"64 folds", params(0.5f, 0.5f, 0.5f, 1.0f), {1, 2, 3}, {0, 127, 255}},
        {"0 folds", params(0.0f, 0.0f, 0.0f, 1.0f), {1, 100, 200}, {127, 127, 127}},
        // Blue 1 fold, green 64, red 128: one grey key, three weights (131, 255, 128).
        {"grey key", params(1.0f, 0.5f, 1.0f / 128, 1.0f), {1, 1, 1}, {124, 0, 127}},
        // mB = 0: every index is 0.
        {"mB 0", params(1.0f / 128, 0.5f, 0.3f, 0.5f), {200, 100, 50}, {127, 127, 127}},
        // mB = -256: index 255 - K for K >= 1 (128 -> 127, 60 -> 195), 0 for K = 0.
        {"mB -256", params(1.0f / 128, 1.0f / 128, 1.0f / 128, 0.0f), {0, 128, 60}, {127, 124, 255}},
    };
    for (const Case& c : cases) {
        for (uint32_t bpp : {3u, 4u}) {
            Bytes a(bpp, 255), b(bpp, 0), k(bpp, 0x44);
            std::copy(c.key.begin(), c.key.end(), k.begin());
            const Bytes after = run("VekKeyFoldsRGB2", c.p.values(), {a, b, k}, 1, 1, bpp)[0];
            Bytes want(c.want.begin(), c.want.end());
            if (bpp == 4) want.push_back(255);
            EXPECT_EQ(after, want) << c.what << ", bpp " << bpp;
        }
    }
    // "Multiply IN 1" 0.0: v = 255 - A for A >= 1 but 0 for A = 0 (here with t = 128 toward B = 0).
    Rgb2Params half;
    half.blend = 0.5f;
    EXPECT_EQ(run("VekKeyFoldsRGB2", half.values(), {{0, 1, 255}, {0, 0, 0}, {9, 9, 9}}, 1, 1, 3)[0], (Bytes{0, 127, 0}));
}

// ---- Both: random frames against the reference ---------------------------------

struct Shape {
    uint32_t w, h;
};
// Odd widths, one row, one column, and enough rows for the row loop to run on a team.
const Shape kShapes[] = {{37, 19}, {1, 40}, {53, 1}, {16, 16}, {7, 15}};

std::vector<Bytes> randomInputs(size_t n, size_t bytes, uint32_t seed) {
    std::vector<Bytes> in;
    for (size_t i = 0; i < n; ++i) in.push_back(vektest::randomBytes(bytes, seed + uint32_t(i)));
    return in;
}

TEST_F(FoldsFixture, Rgb1RandomFramesMatchTheFormula) {
    auto params = [](float folds, float blend, float in1) {
        Rgb1Params p;
        p.folds = folds, p.blend = blend, p.in1 = in1;
        return p;
    };
    const Rgb1Params sets[] = {{}, params(0.0f, 0.3f, 0.77f), params(1.0f, 0.0f, 1.0f), params(0.13f, 0.5f, 0.5f),
                               params(0.77f, 0.21f, 0.33f), params(1.0f / 128, 0.9f, 0.05f)};
    uint32_t seed = 1;
    for (Rgb1Params p : sets)
        for (uint32_t bpp : {3u, 4u})
            for (size_t n : {1, 2, 3})
                for (float sw : {0.0f, 1.0f})
                    for (const Shape& s : kShapes) {
                        p.switchInputs = sw;
                        const auto inputs = randomInputs(n, size_t(s.w) * s.h * bpp, seed += 7);
                        ASSERT_EQ(run("VekKeyFoldsRGB1", p.values(), inputs, s.w, s.h, bpp), referenceRgb1(p, inputs, bpp))
                            << "folds " << p.folds << " blend " << p.blend << " in1 " << p.in1 << " switch " << sw << " bpp "
                            << bpp << " inputs " << n << " shape " << s.w << "x" << s.h;
                    }
}

TEST_F(FoldsFixture, Rgb2RandomFramesMatchTheFormula) {
    auto params = [](float r, float g, float b, float blend, float in1) {
        Rgb2Params p;
        p.red = r, p.green = g, p.blue = b, p.blend = blend, p.in1 = in1;
        return p;
    };
    const Rgb2Params sets[] = {{}, params(1.0f, 0.5f, 0.0f, 0.3f, 0.8f), params(0.3f, 0.7f, 0.9f, 0.0f, 1.0f),
                               params(0.05f, 0.6f, 0.25f, 0.5f, 0.5f), params(0.55f, 0.01f, 0.99f, 0.74f, 0.19f)};
    uint32_t seed = 1000;
    for (Rgb2Params p : sets)
        for (uint32_t bpp : {3u, 4u})
            for (size_t n : {1, 2, 3})
                for (float sw : {0.0f, 1.0f})
                    for (const Shape& s : kShapes) {
                        p.switchInputs = sw;
                        const auto inputs = randomInputs(n, size_t(s.w) * s.h * bpp, seed += 7);
                        ASSERT_EQ(run("VekKeyFoldsRGB2", p.values(), inputs, s.w, s.h, bpp), referenceRgb2(p, inputs, bpp))
                            << "blend " << p.blend << " in1 " << p.in1 << " switch " << sw << " bpp " << bpp << " inputs " << n
                            << " shape " << s.w << "x" << s.h;
                    }
}

// Two inputs, switched: the key and the target come from input 1, the result
// lands in input 2, and input 1 is left as it was.
TEST_F(FoldsFixture, SwitchWritesIntoTheSecondInput) {
    const Bytes in1 = {10, 100, 200, 1}, in2 = {50, 60, 70, 2};
    Rgb1Params p;
    p.switchInputs = 1.0f;
    auto after = run("VekKeyFoldsRGB1", p.values(), {in1, in2}, 1, 1, 4);
    EXPECT_EQ(after[0], in1);
    // s = 155, j = 155, t = waveTable[155 * 51 mod 384 = 225] = 62; v = 255 - A.
    const int t = wave384()[225];
    EXPECT_EQ(t, 62);
    EXPECT_EQ(after[1], (Bytes{uint8_t(mixed(205, 10, t)), uint8_t(mixed(195, 100, t)), uint8_t(mixed(185, 200, t)), 2}));
}

}  // namespace
