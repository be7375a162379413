// SPDX-License-Identifier: MIT
// The garbage matte through plugMain: random shapes (on, across and off the
// frame, soft borders 0 to 32) on random frames of both pixel sizes against a
// reference that tests every pixel against every grown shape, the coverage
// ramp of a soft border, and which mode wins where shapes overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "finishing_support.h"

namespace {

using vektest::Bytes;

// One shape's seven parameters, in the plug-in's order.
struct ShapeParams {
    float ellipse = 0.0f, mode = 0.0f, x = 0.5f, y = 0.5f, width = 0.5f, height = 0.5f, soft = 0.0f;
};
using Shapes = std::array<ShapeParams, 4>;

vektest::NamedValues named(const Shapes& shapes) {
    vektest::NamedValues v;
    for (int n = 0; n < 4; ++n) {
        const std::string s = "Shape " + std::to_string(n + 1) + " ";
        const ShapeParams& p = shapes[n];
        v.insert(v.end(), {{s + "Ellipse", p.ellipse}, {s + "Mode", p.mode}, {s + "X", p.x}, {s + "Y", p.y},
                           {s + "Width", p.width}, {s + "Height", p.height}, {s + "Soft", p.soft}});
    }
    return v;
}

constexpr float kOff = 0.0f, kInside = 0.3f, kOutside = 0.5f, kHole = 0.9f;

// 0 off, 1 inside, 2 outside, 3 hole.
int modeOf(float v) { return v >= 0.75f ? 3 : v >= 0.5f ? 2 : v >= 0.25f ? 1 : 0; }

// The coverage of pixel (x, y): 255 (soft + 1 - t) / (soft + 1) for the
// smallest t of 0..soft whose shape grown by t pixels on every side takes the
// pixel's centre in, 0 when there is none.
int referenceCoverage(const ShapeParams& p, uint32_t fw, uint32_t fh, int64_t x, int64_t y) {
    const int64_t w = int64_t(p.width * float(fw)), h = int64_t(p.height * float(fh));
    const int64_t left = int64_t(p.x * float(fw)) - w / 2, top = int64_t(p.y * float(fh)) - h / 2;
    const int soft = int(p.soft * 32.0f);
    for (int t = 0; t <= soft; ++t) {
        bool inside;
        if (p.ellipse < 0.5f) {
            inside = x >= left - t && x < left + w + t && y >= top - t && y < top + h + t;
        } else {
            // The ellipse inscribed in the grown box, in doubled coordinates from
            // its centre; the test's frames are small enough for doubles to be exact.
            const double a = double(w + 2 * t), b = double(h + 2 * t), dx = double(2 * x + 1 - 2 * left - w),
                         dy = double(2 * y + 1 - 2 * top - h);
            inside = a > 0 && b > 0 && dx * dx * b * b + dy * dy * a * a <= a * a * b * b;
        }
        if (inside) return 255 * (soft + 1 - t) / (soft + 1);
    }
    return 0;
}

Bytes referenceGarbage(const Shapes& shapes, const Bytes& in, uint32_t w, uint32_t h, uint32_t bpp) {
    Bytes out = in;
    bool anyOutside = false;
    for (const ShapeParams& p : shapes) anyOutside |= modeOf(p.mode) == 2;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            int keep = anyOutside ? 0 : 255, hole = 0, opaque = 0;
            for (const ShapeParams& p : shapes) {
                const int mode = modeOf(p.mode);
                if (mode == 0) continue;
                const int c = referenceCoverage(p, w, h, x, y);
                if (mode == 1) opaque = std::max(opaque, c);
                if (mode == 2) keep = std::max(keep, c);
                if (mode == 3) hole = std::max(hole, c);
            }
            const int limit = std::min(keep, 255 - hole);
            uint8_t* o = &out[(size_t(y) * w + x) * bpp];
            if (bpp == 4) {
                o[3] = uint8_t(std::max(std::min<int>(o[3], limit), opaque));
            } else {
                const int m = std::max(limit, opaque);
                for (int c = 0; c < 3; ++c) o[c] = uint8_t((o[c] * m + 127) / 255);
            }
        }
    return out;
}

Shapes randomShapes(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    Shapes s;
    for (ShapeParams& p : s) {
        p = {u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)};
        switch (rng() % 6) {
            case 0: p.soft = 0.0f; break;
            case 1: p.soft = 1.0f; break;                   // 32 pixels
            case 2: p.x = u(rng) < 0.5f ? 0.0f : 1.0f; break;  // centred on an edge: half off the frame
            case 3: p.width = p.height = 0.0f; break;       // only the soft border, if any
            default: break;
        }
    }
    return s;
}

TEST(GarbageMatte, RandomShapesMatchTheReference) {
    std::mt19937 rng(4343);
    std::vector<vektest::FrameSize> sizes(std::begin(vektest::kFinishingSizes), std::end(vektest::kFinishingSizes));
    sizes.push_back({4100, 2});  // rows longer than the runs the limits are built in
    sizes.push_back({3, 90});
    for (uint32_t bpp : {4u, 3u})
        for (const auto& size : sizes)
            for (int n = 0; n < 10; ++n) {
                SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " bpp " + std::to_string(bpp) +
                             " case " + std::to_string(n));
                const Shapes shapes = randomShapes(rng);
                const Bytes in = vektest::randomKeyedFrame(size_t(size.w) * size.h, bpp, rng);
                ASSERT_EQ(vektest::runOneInput("VekGarbage1", named(shapes), in, size.w, size.h, bpp),
                          referenceGarbage(shapes, in, size.w, size.h, bpp));
            }
}

// One instance through a run of frames whose shapes change one field at a
// time (the instance keeps what it worked out of the shapes from frame to
// frame), on frames short and tall; the tallest is beyond what it keeps a
// table for and works out every row.
TEST(GarbageMatte, OneInstanceFollowsChangingShapes) {
    std::mt19937 rng(4344);
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    const vektest::FrameSize sizes[] = {{1, 1}, {300, 1}, {37, 41}, {2, 45000}};
    for (uint32_t bpp : {4u, 3u})
        for (const auto& size : sizes) {
            vekhost::Instance inst(vektest::loadPlugin("VekGarbage1"), size.w, size.h,
                                   bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
            ASSERT_TRUE(inst.valid());
            Shapes shapes = randomShapes(rng);
            for (int frame = 0; frame < (size.h > 1000 ? 4 : 30); ++frame) {
                ShapeParams& p = shapes[rng() % 4];
                float* fields[] = {&p.ellipse, &p.mode, &p.x, &p.y, &p.width, &p.height, &p.soft};
                *fields[rng() % 7] = std::clamp(u(rng), 0.0f, 1.0f);
                SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " bpp " + std::to_string(bpp) +
                             " frame " + std::to_string(frame));
                vektest::setParameters(inst, named(shapes));
                const Bytes in = vektest::randomKeyedFrame(size_t(size.w) * size.h, bpp, rng);
                const vektest::MultiResult r = vektest::runMulti(inst, {in}, Bytes(in.size(), 0xEE));
                ASSERT_EQ(r.status, FF_SUCCESS);
                ASSERT_EQ(r.inputs[0], referenceGarbage(shapes, in, size.w, size.h, bpp));
            }
        }
}

// A rectangle of one pixel in the middle of a 9-pixel row with a soft border
// of 3: 255, then 255 x 3 / 4, 2 / 4, 1 / 4, then 0.
TEST(GarbageMatte, SoftBorderRamp) {
    Shapes s;
    s[0] = {0.0f, kOutside, 4.5f / 9.0f, 0.5f, 1.0f / 9.0f + 1e-4f, 1.0f, 3.0f / 32.0f};
    const Bytes in(9 * 4, 255);
    const Bytes out = vektest::runOneInput("VekGarbage1", named(s), in, 9, 1, 4);
    const int want[9] = {0, 63, 127, 191, 255, 191, 127, 63, 0};
    for (int x = 0; x < 9; ++x) EXPECT_EQ(out[4 * x + 3], want[x]) << x;
    for (int x = 0; x < 9; ++x) EXPECT_EQ(Bytes(out.begin() + 4 * x, out.begin() + 4 * x + 3), Bytes(3, 255));
    // The same as Inside over a transparent frame, and as a hole in an opaque one.
    s[0].mode = kInside;
    const Bytes inside = vektest::runOneInput("VekGarbage1", named(s), Bytes(9 * 4, 0), 9, 1, 4);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(inside[4 * x + 3], want[x]) << x;
    s[0].mode = kHole;
    const Bytes hole = vektest::runOneInput("VekGarbage1", named(s), in, 9, 1, 4);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(hole[4 * x + 3], 255 - want[x]) << x;
}

// Where shapes overlap, Inside wins over a hole and a hole over what an
// Outside shape keeps; Outside shapes together keep what any of them covers.
TEST(GarbageMatte, OverlappingModes) {
    const uint32_t w = 8, h = 1;
    const Bytes in = {1, 2, 3, 100, 1, 2, 3, 100, 1, 2, 3, 100, 1, 2, 3, 100,
                      1, 2, 3, 100, 1, 2, 3, 100, 1, 2, 3, 100, 1, 2, 3, 100};
    Shapes s;
    s[0] = {0, kOutside, 2.0f / 8, 0.5f, 4.0f / 8, 1, 0};  // keeps columns 0..3
    s[1] = {0, kOutside, 7.0f / 8, 0.5f, 2.0f / 8, 1, 0};  // and 6..7
    s[2] = {0, kHole, 3.0f / 8, 0.5f, 2.0f / 8, 1, 0};     // cuts 2..3
    s[3] = {0, kInside, 3.0f / 8, 0.5f, 0.01f + 1.0f / 8, 1, 0};  // forces 3 opaque
    const Bytes out = vektest::runOneInput("VekGarbage1", named(s), in, w, h, 4);
    const int want[8] = {100, 100, 0, 255, 0, 0, 100, 100};
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(out[4 * x + 3], want[x]) << x;
    EXPECT_EQ(referenceGarbage(s, in, w, h, 4), out);
}

TEST(GarbageMatte, ShapesOffTheFrameAndAllOff) {
    const Bytes in = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    Shapes s;
    EXPECT_EQ(vektest::runOneInput("VekGarbage1", named(s), in, 3, 1, 4), in);  // every shape off
    s[0] = {1, kInside, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};  // only a soft border, at the corner
    s[0].x = -0.0f;
    s[1] = {0, kHole, 1.0f, 1.0f, 0.1f, 0.1f, 0.0f};  // beyond the bottom right
    const Bytes none = vektest::runOneInput("VekGarbage1", named(s), in, 3, 1, 4);
    EXPECT_EQ(none, referenceGarbage(s, in, 3, 1, 4));
    // An Outside shape wholly off the frame leaves nothing: every alpha 0;
    // a 24-bit frame goes black.
    s = Shapes{};
    s[0] = {0, kOutside, 1.0f, 1.0f, 0.1f, 0.1f, 0.0f};
    const Bytes gone = vektest::runOneInput("VekGarbage1", named(s), in, 3, 1, 4);
    EXPECT_EQ(gone, (Bytes{10, 20, 30, 0, 50, 60, 70, 0, 90, 100, 110, 0}));
    EXPECT_EQ(vektest::runOneInput("VekGarbage1", named(s), Bytes(9, 200), 3, 1, 3), Bytes(9, 0));
}

}  // namespace
