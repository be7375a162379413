// SPDX-License-Identifier: MIT
// The despill through plugMain: worked pixels, the screen channel of set and
// found screen colours, the scope, and random frames of both pixel sizes
// against a reference written from the README's formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "finishing_support.h"

namespace {

using vektest::Bytes;

struct DespillParams {
    float screenAuto = 1.0f, red = 0.0f, green = 1.0f, blue = 0.0f, limit = 0.0f, amount = 1.0f, restore = 0.0f,
          scope = 0.0f;
};

vektest::NamedValues named(const DespillParams& p) {
    return {{"Screen Auto", p.screenAuto}, {"Screen Red", p.red}, {"Screen Green", p.green}, {"Screen Blue", p.blue},
            {"Limit", p.limit}, {"Amount", p.amount}, {"Luma Restore", p.restore}, {"Scope", p.scope}};
}

// The screen colour (blue, green, red): the set one, or each channel's most
// frequent value over the pixels with alpha below 255 (every pixel when none
// is) of every eighth row, the smallest value on ties.
std::array<int, 3> referenceScreen(const DespillParams& p, const Bytes& frame, uint32_t w, uint32_t bpp) {
    if (p.screenAuto < 0.5f) return {int(p.blue * 255.0f), int(p.green * 255.0f), int(p.red * 255.0f)};
    // Rows 0, 8, 16, ... count; of them only pixels with alpha below 255, if there are any.
    auto counted = [&](size_t i) { return (i / bpp / w) % 8 == 0; };
    bool anyTranslucent = false;
    for (size_t i = 0; bpp == 4 && i < frame.size(); i += 4) anyTranslucent |= counted(i) && frame[i + 3] < 255;
    std::array<int, 3> screen{};
    for (int c = 0; c < 3; ++c) {
        std::array<size_t, 256> count{};
        for (size_t i = 0; i < frame.size(); i += bpp)
            if (counted(i) && (!anyTranslucent || frame[i + 3] < 255)) ++count[frame[i + c]];
        screen[c] = int(std::max_element(count.begin(), count.end()) - count.begin());
    }
    return screen;
}

// The largest channel of the screen colour; of equal ones green, then blue, then red.
int referenceChannel(const std::array<int, 3>& screen) {
    for (int c : {1, 0, 2})
        if (screen[c] == std::max({screen[0], screen[1], screen[2]})) return c;
    return 1;
}

Bytes referenceDespill(const DespillParams& p, const Bytes& in, uint32_t w, uint32_t bpp) {
    const int s = referenceChannel(referenceScreen(p, in, w, bpp));
    const int u = s == 0 ? 1 : 0, v = s == 2 ? 1 : 2;
    const int amount = int(p.amount * 255.0f), restore = int(p.restore * 256.0f);
    const int weight[3] = {19, 183, 54};
    Bytes out = in;
    for (size_t o = 0; o < in.size(); o += bpp) {
        const int alpha = bpp == 4 ? in[o + 3] : 255;
        if (p.scope >= 0.5f && alpha == 255) continue;
        const int x = in[o + s], y = in[o + u], z = in[o + v];
        const int limit = p.limit < 1.0f / 3.0f ? (y + z) / 2 : p.limit < 2.0f / 3.0f ? std::max(y, z) : std::min(y, z);
        const int removed = (std::max(0, x - limit) * amount + 127) / 255;
        const int lift = removed * weight[s] * restore / 65536;
        out[o + s] = uint8_t(std::min(255, x - removed + lift));
        out[o + u] = uint8_t(std::min(255, y + lift));
        out[o + v] = uint8_t(std::min(255, z + lift));
    }
    return out;
}

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

struct PixelCase {
    const char* what;
    DespillParams params;
    Pixel in, out;
};

// Screen colours set (Screen Auto off) unless the case says otherwise.
const PixelCase kPixelCases[] = {
    {"green screen, average limit: green to (40 + 60) / 2", {0, 0, 1, 0}, {40, 200, 60, 255}, {40, 50, 60, 255}},
    {"maximum limit", {0, 0, 1, 0, 0.4f}, {40, 200, 60, 255}, {40, 60, 60, 255}},
    {"minimum limit", {0, 0, 1, 0, 0.7f}, {40, 200, 60, 255}, {40, 40, 60, 255}},
    {"limit bounds go up: 1/3 is the maximum", {0, 0, 1, 0, 1.0f / 3.0f}, {40, 200, 60, 255}, {40, 60, 60, 255}},
    {"no spill: green below the limit stays", {0, 0, 1, 0}, {90, 70, 100, 255}, {90, 70, 100, 255}},
    // 150 x 128 / 255 = 75.29: 75 taken away.
    {"half amount", {0, 0, 1, 0, 0, 0.5f}, {40, 200, 60, 255}, {40, 125, 60, 255}},
    // 150 taken from green; 150 x 183 x 256 / 65536 = 107.2: 107 onto every channel.
    {"luma restore", {0, 0, 1, 0, 0, 1, 1}, {40, 200, 60, 255}, {147, 157, 167, 255}},
        // 30 taken from green, 21 onto every channel: red saturates.
    {"luma restore saturates at 255", {0, 0, 1, 0, 0, 1, 1}, {200, 255, 250, 128}, {221, 246, 255, 128}},
    {"blue screen: blue to the average of green and red", {0, 0.1f, 0.2f, 0.9f}, {230, 50, 70, 255}, {60, 50, 70, 255}},
    {"red screen: red is limited", {0, 1, 0, 0}, {10, 20, 250, 255}, {10, 20, 15, 255}},
    {"green and blue tie: green", {0, 0, 0.8f, 0.8f}, {240, 240, 0, 255}, {240, 120, 0, 255}},
    {"blue and red tie: blue", {0, 0.8f, 0, 0.8f}, {240, 0, 240, 255}, {120, 0, 240, 255}},
    {"scope: opaque pixels stay", {0, 0, 1, 0, 0, 1, 0, 0.5f}, {40, 200, 60, 255}, {40, 200, 60, 255}},
    {"scope: alpha 254 is despilled", {0, 0, 1, 0, 0, 1, 0, 0.5f}, {40, 200, 60, 254}, {40, 50, 60, 254}},
    {"scope: alpha 0 is despilled", {0, 0, 1, 0, 0, 1, 0, 1.0f}, {40, 200, 60, 0}, {40, 50, 60, 0}},
    {"amount 0", {0, 0, 1, 0, 0, 0}, {40, 200, 60, 255}, {40, 200, 60, 255}},
    // One pixel: the found screen colour is the pixel itself, whose largest channel is red.
    {"found screen of one pixel", {1, 0, 1, 0}, {10, 20, 250, 9}, {10, 20, 15, 9}},
};

TEST(Despill, WorkedPixels) {
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(c.what);
        const Bytes in(c.in.begin(), c.in.end()), want(c.out.begin(), c.out.end());
        EXPECT_EQ(referenceDespill(c.params, in, 1, 4), want);
        EXPECT_EQ(vektest::runOneInput("VekDespill1", named(c.params), in, 1, 1, 4), want);
    }
}

// The found screen colour is the most frequent value of each channel: on a
// frame of mostly blue screen, blue is limited even though the set colour
// (green) says otherwise; with Screen Auto off the set colour holds.
TEST(Despill, FoundScreenColourPicksTheChannel) {
    const uint32_t w = 20, h = 3;
    Bytes frame;
    for (uint32_t i = 0; i < w * h; ++i) {
        const Pixel screen{220, 60, 30, 0}, subject{200, 190, 120, 255};
        const Pixel& p = i % 5 == 1 ? subject : screen;
        frame.insert(frame.end(), p.begin(), p.end());
    }
    const Bytes found = vektest::runOneInput("VekDespill1", {}, frame, w, h, 4);
    EXPECT_EQ(found[0], 45);  // the screen's blue to (60 + 30) / 2
    EXPECT_EQ(found[1], 60);
    EXPECT_EQ(found[4], 155);  // the subject's blue to (190 + 120) / 2
    const Bytes set = vektest::runOneInput("VekDespill1", {{"Screen Auto", 0.0f}}, frame, w, h, 4);
    EXPECT_EQ(set[0], 220);
    EXPECT_EQ(set[1], 60);    // green below the average of blue and red
    EXPECT_EQ(set[4 + 1], 160);  // the subject's green to (200 + 120) / 2
}

// The found screen is what the key made transparent: a frame mostly of an
// opaque blue subject with a few transparent green-screen pixels is
// despilled in green; once every pixel is opaque, all of them count.
TEST(Despill, FoundScreenComesFromTranslucentPixels) {
    const Pixel subject{200, 150, 90, 255}, screen{40, 180, 50, 0};
    Bytes frame;
    for (int i = 0; i < 10; ++i) {
        const Pixel& p = i < 7 ? subject : screen;
        frame.insert(frame.end(), p.begin(), p.end());
    }
    Bytes got = vektest::runOneInput("VekDespill1", {}, frame, 10, 1, 4);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{200, 145, 90, 255}));  // green to (200 + 90) / 2
    EXPECT_EQ(got, referenceDespill({}, frame, 10, 4));
    for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
    got = vektest::runOneInput("VekDespill1", {}, frame, 10, 1, 4);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{120, 150, 90, 255}));  // blue to (150 + 90) / 2
    EXPECT_EQ(got, referenceDespill({}, frame, 10, 4));
}

// With Luma Restore 1 the brightness (19 b + 183 g + 54 r) / 256 comes back to
// within one level, wherever no channel reached 255.
TEST(Despill, LumaRestoreKeepsTheBrightness) {
    std::mt19937 rng(4141);
    for (float limit : {0.0f, 0.5f, 0.9f}) {
        const Bytes in = vektest::randomKeyedFrame(4096, 4, rng);
        const DespillParams p{0, 0.2f, 0.9f, 0.1f, limit, 1.0f, 1.0f, 0.0f};
        const Bytes out = vektest::runOneInput("VekDespill1", named(p), in, 64, 64, 4);
        int changed = 0;
        for (size_t o = 0; o < in.size(); o += 4) {
            if (out[o] == 255 || out[o + 1] == 255 || out[o + 2] == 255) continue;
            const int before = 19 * in[o] + 183 * in[o + 1] + 54 * in[o + 2];
            const int after = 19 * out[o] + 183 * out[o + 1] + 54 * out[o + 2];
            ASSERT_LE(std::abs(after - before), 256) << o / 4;
            changed += out[o + 1] != in[o + 1];
        }
        EXPECT_GT(changed, 1000);
    }
}

// Only rows 0, 8, 16, ... are counted: rows 1..7 of blue screen do not outvote
// rows 0 and 8 of green screen.
TEST(Despill, FoundScreenCountsEveryEighthRow) {
    const uint32_t w = 4, h = 9;
    Bytes frame;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Pixel p = y % 8 == 0 ? Pixel{60, 200, 50, 0} : Pixel{210, 40, 30, 0};
            frame.insert(frame.end(), p.begin(), p.end());
        }
    const Bytes got = vektest::runOneInput("VekDespill1", {}, frame, w, h, 4);
    EXPECT_EQ(got[1], 55);        // green screen: green to (60 + 50) / 2
    EXPECT_EQ(got[4 * w], 210);   // the blue rows keep their blue
    EXPECT_EQ(got, referenceDespill({}, frame, w, 4));
}

DespillParams randomParams(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    DespillParams p{u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)};
    if (rng() % 3 == 0) p.amount = 1.0f;
    return p;
}

// Random frames and settings, 4-byte and 3-byte pixels. A 3-byte pixel counts
// as alpha 255: with the scope on, a 24-bit frame stays as it is.
TEST(Despill, RandomFramesMatchTheReference) {
    std::mt19937 rng(4040);
    for (uint32_t bpp : {4u, 3u})
        for (const auto& size : vektest::kFinishingSizes)
            for (int n = 0; n < 12; ++n) {
                const DespillParams p = randomParams(rng);
                SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " bpp " + std::to_string(bpp) +
                             " case " + std::to_string(n));
                Bytes in = vektest::randomKeyedFrame(size_t(size.w) * size.h, bpp, rng);
                // A frame of mostly one screen colour half the time, so that the found colour is not noise.
                if (n % 2)
                    for (size_t i = 0; i + bpp <= in.size(); i += bpp)
                        if (rng() % 3) in[i] = 30, in[i + 1] = 170, in[i + 2] = 50;
                const Bytes got = vektest::runOneInput("VekDespill1", named(p), in, size.w, size.h, bpp);
                ASSERT_EQ(got, referenceDespill(p, in, size.w, bpp));
                if (bpp == 3 && p.scope >= 0.5f) {
                    ASSERT_EQ(got, in);
                }
            }
}

}  // namespace
