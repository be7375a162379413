// SPDX-License-Identifier: MIT
// The luma RGB key from the inside: the scalar form (through its weight
// tables) against the per-byte definition, and every fast path against the
// scalar form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "effects/luma/luma_rgb_key.h"
#include "fast_path_harness.h"

namespace {

using vek::LumaRgbKeyJob;
using vek::LumaRgbSettings;
using vek::SimdLevel;
using vektest::Alias;
using vektest::Frames;

// Called with a SIMD level and a job, it runs the key at that level; SimdLevel::Scalar is the
// yardstick for the others.
const auto kForms = vektest::formsOf(vek::kLumaRgbKeyKernels);

// Settings and their weight tables, as a frame makes them from parameters.
struct KeySetup {
    // Declared before the weights because the constructor body fills the tables from it.
    LumaRgbSettings settings;
    uint8_t weights[3][256];
    explicit KeySetup(const std::array<float, 7>& params) : settings(vek::lumaRgbSettings(params.data())) {
        vek::lumaRgbWeights(settings, weights);
    }
    // The job holds pointers to this object's tables and settings, not copies, so the setup must
    // outlive each job made from it. Inverse is an argument here, which lets one setup serve both
    // cases.
    LumaRgbKeyJob job(uint8_t* d, const uint8_t* s, const uint8_t* k, size_t pixels, uint32_t bpp, bool inverse) const {
        return {d, s, k, pixels, bpp, inverse, weights, &settings};
    }
    // The job over image 1, image 2 and the key.
    auto builder(size_t pixels, uint32_t bpp, bool inverse) const {
        // Sizes and flags are captured by value but the setup by pointer, so the builder too must
        // not outlive it.
        return [=, this](uint8_t* d, const uint8_t* s, const uint8_t* k) { return job(d, s, k, pixels, bpp, inverse); };
    }
};

// In about half of the draws the second edge end is pulled to a tenth of its distance from the
// first: 0.2 and 0.8 become 0.2 and 0.26. Either end may be the larger.
std::array<float, 7> randomParams(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::array<float, 7> p;
    for (float& v : p) v = u(rng);
    // Narrow edges are likelier than the uniform draw makes them.
    if (rng() % 2) p[1] = p[0] + (p[1] - p[0]) * 0.1f;
    return p;
}

// The corners of the edge: one step wide at the bottom and at the top, the full byte range, two
// steps, and ends given high to low. Both the scalar and the fast path tests go through them.
const std::array<float, 7> kEdgeParams[] = {
    {0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 0, 0},  // defaults: lo 0, hi 51
    {0.0f, 0.0f, 0.3f, 0.6f, 0.9f, 0, 0},  // lo = hi = 0
    {1.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0, 0},  // lo = hi = 255: every weight 255
    {0.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0, 0},  // span 256
    {0.4f, 0.404f, 0.2f, 0.7f, 0.1f, 0, 0},  // span 2
    {0.9f, 0.1f, 0.0f, 0.0f, 0.0f, 0, 0},  // reversed ends
};

// ---- The scalar form against the definition ----

int referenceWeight(int keyByte, int level, int lo, int hi) {
    const int x = std::abs(keyByte - level);
    if (x < lo) return 255;
    if (x > hi) return 0;
    return 255 - 256 * (x - lo) / (hi - lo + 1);
}

TEST(LumaRgbScalar, EveryKeyByteOfEveryChannelGetsTheDefinedWeight) {
    std::mt19937 rng(3);
    std::vector<std::array<float, 7>> sets(std::begin(kEdgeParams), std::end(kEdgeParams));
    for (int i = 0; i < 20; ++i) sets.push_back(randomParams(rng));
    for (const auto& params : sets) {
        const KeySetup setup(params);
        const LumaRgbSettings& s = setup.settings;
        // Key bytes 0..255 in every channel; image 1 all 0 and image 2 all 255,
        // so that the result shows the weight: floor(255 w / 256).
        for (uint32_t bpp : {3u, 4u}) {
            const size_t pixels = 256;
            std::vector<uint8_t> d(pixels * bpp, 0), s2(pixels * bpp, 255), k(pixels * bpp, 0x33);
            // 256 pixels take each channel through every byte value. The shift of 85 per channel
            // gives a pixel three different key bytes, so mixed-up channels would show.
            for (size_t i = 0; i < pixels; ++i)
                for (int ch = 0; ch < 3; ++ch) k[i * bpp + ch] = static_cast<uint8_t>((i + 85 * ch) & 255);
            // Without inverse, so that the target stays 255 and the result follows the weight.
            vek::lumaRgbKeyScalar(setup.job(d.data(), s2.data(), k.data(), pixels, bpp, false));
            for (size_t i = 0; i < pixels; ++i)
                for (int ch = 0; ch < 3; ++ch) {
                    const int w = referenceWeight(k[i * bpp + ch], s.level[ch], s.lo, s.hi);
                    // For weights from 1 to 255 this is w - 1: a weight of 142 shows as 141.
                    ASSERT_EQ(d[i * bpp + ch], 255 * w / 256) << "key " << int(k[i * bpp + ch]) << " channel " << ch;
                }
        }
    }
}

// ---- Fast paths against the scalar form ----

Frames randomFrames(size_t bytes, std::mt19937& rng) {
    // Three buffers in the order the jobs take them: image 1, image 2, key.
    Frames f(bytes);
    for (int i = 0; i < 3; ++i)
        for (size_t j = 0; j < bytes; ++j) f[i].data()[j] = static_cast<uint8_t>(rng());
    return f;
}

// Sizes just below, at and just above 8, 16 and 32 reach both the grouped loops and their
// remainders; 1029 is a long run with 5 pixels past 1024.
const size_t kPixelCounts[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 1029};

TEST(LumaRgbFastPath, MatchesScalarOnOddSizesAliasingAndRandomSettings) {
    for (const auto& path : vektest::fastLevels()) {
        // Seeded anew for each path, so every path meets the same settings and frames.
        std::mt19937 rng(20261223);
        for (uint32_t bpp : {3u, 4u})
            for (bool inverse : {false, true})
                for (const Alias& alias : vektest::kAliases)
                    for (size_t pixels : kPixelCounts) {
                        SCOPED_TRACE(std::string(path.name) + " pixels " + std::to_string(pixels) + " bpp " + std::to_string(bpp) +
                                     " inverse " + std::to_string(inverse));
                        const KeySetup setup(randomParams(rng));
                        const Frames frames = randomFrames(pixels * bpp, rng);
                        const Frames fast = vektest::expectSameAsScalar(kForms, path.level, setup.builder(pixels, bpp, inverse), frames, alias);
                        if (bpp == 4) {
                            // The fourth byte of image 1 has to come through as it went in, with
                            // any of the aliasings.
                            for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(fast[0].data()[4 * i + 3], frames[0].data()[4 * i + 3]) << i;
                        }
                    }
    }
}

// Every key byte in every channel, with the edge settings and every span.
TEST(LumaRgbFastPath, MatchesScalarForEveryKeyByteAndSpan) {
    std::vector<std::array<float, 7>> sets(std::begin(kEdgeParams), std::end(kEdgeParams));
    for (int span = 1; span <= 256; span += 5) {
        // Centres the edge in the byte range. Span 6 gives 125 / 255 and 130.5 / 255; the extra
        // half keeps the upper end from dropping a step when it is truncated back to a byte.
        const float lo = float(256 - span) / 2 / 255.0f, hi = (float(256 - span) / 2 + float(span - 1) + 0.5f) / 255.0f;
        sets.push_back({lo, hi, 0.1f * float(span % 10), 0.5f, 1.0f - float(span) / 256.0f, 0, 0});
    }
    for (const auto& path : vektest::fastLevels()) {
        std::mt19937 rng(77);
        for (const auto& params : sets) {
            const KeySetup setup(params);
            for (uint32_t bpp : {3u, 4u})
                for (bool inverse : {false, true}) {
                    const size_t pixels = 256 * 3 + 1;
                    std::vector<uint8_t> d(pixels * bpp), s(pixels * bpp), k(pixels * bpp);
                    for (size_t i = 0; i < pixels * bpp; ++i) {
                        d[i] = static_cast<uint8_t>(rng());
                        s[i] = static_cast<uint8_t>(rng());
                        // With 3-byte pixels i / 3 is the pixel number, so the channels of a pixel
                        // share one key byte and 256 pixels pass through every value. The 769
                        // pixels do so three times with one left over.
                        k[i] = static_cast<uint8_t>(i / 3);
                    }
                    // Copied before either run, since both write image 1 in place.
                    std::vector<uint8_t> expected = d;
                    kForms(SimdLevel::Scalar, setup.job(expected.data(), s.data(), k.data(), pixels, bpp, inverse));
                    kForms(path.level, setup.job(d.data(), s.data(), k.data(), pixels, bpp, inverse));
                    ASSERT_EQ(d, expected) << path.name << " lo " << setup.settings.lo << " hi " << setup.settings.hi << " bpp " << bpp;
                }
        }
    }
}

// The last pixel is the critical one: a 4-byte load at a final 3-byte pixel would reach one byte
// past the frame. Hence both pixel sizes and all the remainder sizes.
TEST(LumaRgbFastPath, NeverTouchesTheByteAfterTheFrame) {
    for (const auto& path : vektest::fastLevels()) {
        std::mt19937 rng(12);
        for (uint32_t bpp : {3u, 4u})
            for (size_t pixels : kPixelCounts) {
                SCOPED_TRACE(std::string(path.name) + " pixels " + std::to_string(pixels) + " bpp " + std::to_string(bpp));
                const KeySetup setup(randomParams(rng));
                vektest::expectSameAsScalarAtPageEnd(kForms, path.level, setup.builder(pixels, bpp, true), pixels * bpp,
                                                     [&](int, uint8_t* p, size_t bytes) {
                                                         // Draws from the same generator as the settings, so
                                                         // the contents depend on the order in which the
                                                         // harness fills its buffers.
                                                         for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(rng());
                                                     });
            }
    }
}

TEST(LumaRgbFastPath, DispatchAtEveryLevelMatchesScalar) {
    std::mt19937 rng(6);
    const KeySetup setup(kEdgeParams[0]);
    const Frames frames = randomFrames(1031 * 4, rng);
    vektest::expectDispatchMatchesScalar(vek::kLumaRgbKeyKernels, setup.builder(1031, 4, false), frames);
    // The frames are such that the key changes image 1.
    Frames keyed(frames);
    kForms(SimdLevel::Scalar, setup.job(keyed[0].data(), keyed[1].data(), keyed[2].data(), 1031, 4, false));
    // Guards the comparison above: if the key left these frames alone, a level that did nothing
    // would match too.
    EXPECT_NE(keyed[0].bytes(), frames[0].bytes());
}

}  // namespace
