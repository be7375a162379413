// SPDX-License-Identifier: MIT
// The luma key's fast paths against its plain scalar form, and the scalar form
// (through the weight table) against a direct per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/luma/luma_key.h"
#include "framework/simd.h"
#include "fast_path_harness.h"

namespace {

using vek::LumaKeyJob;
using vek::SimdLevel;
using vektest::Alias;
using vektest::Frames;

// A key pixel whose blue + green + red is `sum` (0..765).
void keyPixel(std::mt19937& rng, uint8_t* p, int sum) {
    int b = std::uniform_int_distribution<int>(std::max(0, sum - 510), std::min(255, sum))(rng);
    int rest = sum - b;
    int g = std::uniform_int_distribution<int>(std::max(0, rest - 255), std::min(255, rest))(rng);
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(rest - g);
}

// Random bytes, with the key's colour sums swept over their whole range so that
// every luma (and so every table entry) occurs in longer frames.
void fillFrame(std::mt19937& rng, uint8_t* p, size_t pixels, uint32_t bpp) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < pixels * bpp; ++i) p[i] = static_cast<uint8_t>(byte(rng));
    for (size_t i = 0; i < pixels; i += 2) keyPixel(rng, p + i * bpp, static_cast<int>((i * 389) % 766));
}

Frames filledFrames(size_t pixels, uint32_t bpp, std::mt19937& rng) {
    Frames f(pixels * bpp);
    for (int i = 0; i < 3; ++i) fillFrame(rng, f[i].data(), pixels, bpp);
    return f;
}

// The job over image 1, image 2 and the key.
auto lumaJob(size_t pixels, uint32_t bpp, bool inverse, const uint8_t* weights) {
    return [=](uint8_t* image1, const uint8_t* image2, const uint8_t* key) { return LumaKeyJob{image1, image2, key, pixels, bpp, inverse, weights}; };
}

const auto kForms = vektest::formsOf(vek::kLumaKeyKernels);

// Every frame of 1 to 65 pixels (each tail of the 64-pixel step, and with
// 3-byte pixels every phase of their channels in its 64-byte vectors), then
// around two steps and a longer frame.
const std::vector<size_t> kPixelCounts = [] {
    std::vector<size_t> n;
    for (size_t i = 1; i <= 65; ++i) n.push_back(i);
    for (size_t i : {127, 128, 129, 1029}) n.push_back(i);
    return n;
}();

std::vector<uint8_t> randomWeights(std::mt19937& rng) {
    std::vector<uint8_t> w(192);
    for (auto& v : w) v = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
    return w;
}

std::vector<uint8_t> paramWeights(float smoothMin, float smoothMax, float brightness) {
    const float params[5] = {smoothMin, smoothMax, brightness, 0.0f, 0.0f};
    std::vector<uint8_t> w(192);
    vek::lumaKeyWeights(params, w.data());
    return w;
}

// The fast path against the scalar form on one set of frames; the fourth
// bytes of 4-byte pixels stay as they were.
void expectSameAsScalar(SimdLevel level, size_t pixels, uint32_t bpp, bool inverse, const Alias& alias, const std::vector<uint8_t>& weights,
                        std::mt19937& rng) {
    SCOPED_TRACE("pixels=" + std::to_string(pixels) + " bpp=" + std::to_string(bpp) + (inverse ? " inverse" : " plain"));
    const Frames frames = filledFrames(pixels, bpp, rng);
    const Frames fast = vektest::expectSameAsScalar(kForms, level, lumaJob(pixels, bpp, inverse, weights.data()), frames, alias);
    if (bpp == 4) {
        for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(fast[0].data()[4 * i + 3], frames[0].data()[4 * i + 3]) << "alpha of pixel " << i;
    }
}

TEST(LumaFastPath, MatchesScalarOnOddSizesAliasingAndRandomTables) {
    for (const auto& path : vektest::fastLevels()) {
        SCOPED_TRACE(path.name);
        std::mt19937 rng(20261222);
        for (uint32_t bpp : {3u, 4u})
            for (bool inverse : {false, true})
                for (const Alias& alias : vektest::kAliases)
                    for (size_t pixels : kPixelCounts) expectSameAsScalar(path.level, pixels, bpp, inverse, alias, randomWeights(rng), rng);
    }
}

// Tables as the parameters make them: all-zero, all-255 and one-step edges
// stress the extremes of the mix that random tables rarely hit together.
TEST(LumaFastPath, MatchesScalarWithParameterTables) {
    const std::vector<std::vector<uint8_t>> tables = {
        paramWeights(0.0f, 0.2f, 0.5f),  paramWeights(0.0f, 0.0f, 0.3f),   paramWeights(1.0f, 1.0f, 1.0f),
        paramWeights(0.5f, 0.1f, 0.7f),  paramWeights(0.0f, 1.0f, 0.0f),   std::vector<uint8_t>(192, 0),
        std::vector<uint8_t>(192, 255),
    };
    for (const auto& path : vektest::fastLevels()) {
        SCOPED_TRACE(path.name);
        std::mt19937 rng(7);
        for (const auto& weights : tables)
            for (uint32_t bpp : {3u, 4u})
                for (bool inverse : {false, true}) expectSameAsScalar(path.level, 1037, bpp, inverse, vektest::kAliases[1], weights, rng);
    }
}

// Extreme bytes: image 1 all 0 or 255 against image 2 all 255 or 0, every weight.
TEST(LumaFastPath, MatchesScalarOnExtremeBytes) {
    for (const auto& path : vektest::fastLevels())
        for (uint32_t bpp : {3u, 4u})
            for (bool inverse : {false, true})
                for (int dv : {0, 255})
                    for (int sv : {0, 255}) {
                        const size_t pixels = 192 * 4 + 5;
                        std::vector<uint8_t> d(pixels * bpp, static_cast<uint8_t>(dv)), s(pixels * bpp, static_cast<uint8_t>(sv));
                        std::vector<uint8_t> k(pixels * bpp, 0);
                        std::mt19937 rng(dv * 3 + sv);
                        for (size_t i = 0; i < pixels; ++i) keyPixel(rng, &k[i * bpp], static_cast<int>(i % 766));
                        std::vector<uint8_t> weights(192);
                        for (int i = 0; i < 192; ++i) weights[i] = static_cast<uint8_t>(255 - (i * 4 / 3));
                        std::vector<uint8_t> d2 = d;
                        const auto job = lumaJob(pixels, bpp, inverse, weights.data());
                        kForms(path.level, job(d.data(), s.data(), k.data()));
                        kForms(SimdLevel::Scalar, job(d2.data(), s.data(), k.data()));
                        EXPECT_EQ(d, d2) << path.name << " bpp " << bpp << " inverse " << inverse << " d " << dv << " s " << sv;
                    }
}

TEST(LumaFastPath, NeverTouchesTheByteAfterTheFrame) {
    for (const auto& path : vektest::fastLevels()) {
        std::mt19937 rng(11);
        for (uint32_t bpp : {3u, 4u})
            for (bool inverse : {false, true})
                for (size_t pixels : kPixelCounts) {
                    SCOPED_TRACE(std::string(path.name) + " pixels=" + std::to_string(pixels) + " bpp=" + std::to_string(bpp));
                    const std::vector<uint8_t> weights = randomWeights(rng);
                    vektest::expectSameAsScalarAtPageEnd(kForms, path.level, lumaJob(pixels, bpp, inverse, weights.data()), pixels * bpp,
                                                         [&](int, uint8_t* p, size_t) { fillFrame(rng, p, pixels, bpp); });
                }
    }
}

// The kernel table at every level the processor has takes a path that gives
// the scalar bytes.
TEST(LumaFastPath, DispatchAtEveryLevelMatchesScalar) {
    const std::vector<uint8_t> weights = paramWeights(0.1f, 0.4f, 0.6f);
    std::mt19937 rng(100);
    for (uint32_t bpp : {3u, 4u})
        for (bool inverse : {false, true}) {
            SCOPED_TRACE("bpp " + std::to_string(bpp));
            vektest::expectDispatchMatchesScalar(vek::kLumaKeyKernels, lumaJob(1031, bpp, inverse, weights.data()), filledFrames(1031, bpp, rng));
        }
}

// ---- The scalar form through the weight table, against the per-pixel rule ----

struct LumaParams {
    float smoothMin, smoothMax, brightness;
};

// The key weight of one key pixel, straight from the definition: the luma is
// the colour sum over 4, its distance to the level is ramped down over
// lo..hi by 256 (x - lo) / span.
int referenceWeight(const uint8_t* key, const LumaParams& p) {
    const int a = static_cast<int>(p.smoothMin * 192.0f);
    const int b = static_cast<int>(p.smoothMax * 192.0f);
    const int level = static_cast<int>(p.brightness * 192.0f);
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    const int span = hi - lo + 1;
    const int luma = (key[0] + key[1] + key[2]) / 4;
    const int x = luma > level ? luma - level : level - luma;
    if (x < lo) return 255;
    if (x > hi) return 0;
    return 255 - (256 * (x - lo)) / span;
}

// d + floor((t - d) w / 256), with the floor taken explicitly.
int referenceMix(int d, int t, int w) {
    const int num = (t - d) * w;
    const int q = num >= 0 ? num / 256 : -((-num + 255) / 256);
    return d + q;
}

void referenceLumaKey(uint8_t* image1, const uint8_t* image2, const uint8_t* key, size_t pixels, uint32_t bpp, bool inverse,
                      const LumaParams& p) {
    for (size_t i = 0; i < pixels; ++i) {
        const size_t o = i * bpp;
        const int w = referenceWeight(key + o, p);
        for (int ch = 0; ch < 3; ++ch) {
            const int t = inverse ? 255 - image2[o + ch] : image2[o + ch];
            image1[o + ch] = static_cast<uint8_t>(referenceMix(image1[o + ch], t, w));
        }
    }
}

TEST(LumaReference, AgreesWithTheWorkedExamples) {
    const LumaParams defaults{0.0f, 0.2f, 0.5f};
    const uint8_t sum384[3] = {128, 128, 128}, sum300[3] = {100, 100, 100};
    const uint8_t justBelow[3] = {77, 77, 77} /* L 57 */, atEdge[3] = {78, 77, 77} /* L 58 */;
    const uint8_t justAbove[3] = {180, 180, 180} /* L 135 */, atTop[3] = {179, 179, 178} /* L 134 */;
    EXPECT_EQ(referenceWeight(sum384, defaults), 255);
    EXPECT_EQ(referenceWeight(sum300, defaults), 118);
    EXPECT_EQ(referenceWeight(justBelow, defaults), 0);
    EXPECT_GT(referenceWeight(atEdge, defaults), 0);
    EXPECT_EQ(referenceWeight(justAbove, defaults), 0);
    EXPECT_GT(referenceWeight(atTop, defaults), 0);
    EXPECT_EQ(referenceMix(0, 255, 255), 254);
    EXPECT_EQ(referenceMix(255, 0, 255), 0);
    EXPECT_EQ(referenceMix(10, 0, 1), 9);  // the floor of -10/256 is -1
}

class LumaScalarVsReference : public testing::TestWithParam<LumaParams> {};

TEST_P(LumaScalarVsReference, EveryPathGivesTheReferenceBytes) {
    const LumaParams p = GetParam();
    const float params[5] = {p.smoothMin, p.smoothMax, p.brightness, 0.0f, 0.0f};
    uint8_t weights[192];
    vek::lumaKeyWeights(params, weights);
    std::mt19937 rng(static_cast<unsigned>(p.brightness * 1000 + p.smoothMin * 100 + p.smoothMax * 10));
    const size_t pixels = 2 * 766 + 3;
    for (uint32_t bpp : {3u, 4u})
        for (bool inverse : {false, true}) {
            std::vector<uint8_t> d(pixels * bpp), s(pixels * bpp), k(pixels * bpp);
            fillFrame(rng, d.data(), pixels, bpp);
            fillFrame(rng, s.data(), pixels, bpp);
            fillFrame(rng, k.data(), pixels, bpp);
            for (size_t i = 0; i < pixels; ++i) keyPixel(rng, &k[i * bpp], static_cast<int>(i % 766));
            std::vector<uint8_t> expected = d;
            referenceLumaKey(expected.data(), s.data(), k.data(), pixels, bpp, inverse, p);
            for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
                std::vector<uint8_t> got = d;
                vek::kLumaKeyKernels.at(level > vek::supportedSimdLevel() ? SimdLevel::Scalar : level)(LumaKeyJob{got.data(), s.data(), k.data(), pixels, bpp, inverse, weights});
                EXPECT_EQ(got, expected) << "bpp " << bpp << " inverse " << inverse << " level " << static_cast<int>(level);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(ParameterSets, LumaScalarVsReference,
                         testing::Values(LumaParams{0.0f, 0.2f, 0.5f},     // defaults: lo 0, hi 38, level 96
                                         LumaParams{0.5f, 0.1f, 0.5f},     // reversed ends: lo 19, hi 96
                                         LumaParams{0.0f, 0.0f, 0.25f},    // zero-width edge
                                         LumaParams{0.3f, 0.3f, 1.0f},     // lo = hi, level 192
                                         LumaParams{0.0f, 1.0f, 0.0f},     // widest edge from level 0
                                         LumaParams{0.37f, 0.81f, 0.66f},  // products that truncate
                                         LumaParams{1.0f, 1.0f, 0.0f}));   // everything below lo

}  // namespace
