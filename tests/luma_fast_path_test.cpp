// The luma key's fast paths against its plain scalar form, and the scalar form
// (through the weight table) against a direct per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/luma/luma_key.h"
#include "framework/simd.h"
#include "guarded_buffers.h"

namespace {

using vek::LumaKeyJob;
using vek::SimdLevel;
using vektest::GuardedBuffer;
using vektest::PageEndBuffer;

// Which images of the job share one buffer, as the image roles allow.
enum class Alias {
    None,            // three inputs
    KeyIsImage2,     // two inputs
    KeyIsImage1,     // two inputs, switched
    Image2IsImage1,  // three inputs, input 1 given twice
    AllOne,          // one input
};

const char* aliasName(Alias a) {
    switch (a) {
        case Alias::None: return "distinct";
        case Alias::KeyIsImage2: return "key==image2";
        case Alias::KeyIsImage1: return "key==image1";
        case Alias::Image2IsImage1: return "image2==image1";
        case Alias::AllOne: return "all one buffer";
    }
    return "?";
}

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

// Three buffers and the job over them for one alias pattern.
struct Frames {
    GuardedBuffer a, b, c;
    LumaKeyJob job;

    Frames(size_t pixels, uint32_t bpp, bool inverse, Alias alias, const uint8_t* weights, std::mt19937& rng)
        : a(pixels * bpp, 1), b(pixels * bpp, 3), c(pixels * bpp, 6) {
        fillFrame(rng, a.data(), pixels, bpp);
        fillFrame(rng, b.data(), pixels, bpp);
        fillFrame(rng, c.data(), pixels, bpp);
        uint8_t* image2 = b.data();
        uint8_t* key = c.data();
        switch (alias) {
            case Alias::None: break;
            case Alias::KeyIsImage2: key = image2; break;
            case Alias::KeyIsImage1: key = a.data(); break;
            case Alias::Image2IsImage1: image2 = a.data(); break;
            case Alias::AllOne: image2 = key = a.data(); break;
        }
        job = LumaKeyJob{a.data(), image2, key, pixels, bpp, inverse, weights};
    }
    Frames(const Frames& o) : a(o.a), b(o.b), c(o.c), job(o.job) { rebase(o); }

private:
    uint8_t* moved(const Frames& o, const uint8_t* p) {
        if (p == o.a.data()) return a.data();
        if (p == o.b.data()) return b.data();
        return c.data();
    }
    void rebase(const Frames& o) {
        job.image1 = moved(o, o.job.image1);
        job.image2 = moved(o, o.job.image2);
        job.key = moved(o, o.job.key);
    }
};

struct FastPath {
    const char* name;
    SimdLevel needs;
    void (*run)(const LumaKeyJob&);
};

// Every fast path, called directly.
const FastPath kFastPaths[] = {
    {"avx2", SimdLevel::Avx2, vek::lumaKeyAvx2},
    {"sse2", SimdLevel::Sse2, vek::lumaKeySse2},
};

const size_t kPixelCounts[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 1029};
const Alias kAliases[] = {Alias::None, Alias::KeyIsImage2, Alias::KeyIsImage1, Alias::Image2IsImage1, Alias::AllOne};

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

// Runs `path` and the scalar form on identical frames; every buffer must come
// out identical and every guard byte untouched.
void expectSameAsScalar(const FastPath& path, size_t pixels, uint32_t bpp, bool inverse, Alias alias,
                        const std::vector<uint8_t>& weights, std::mt19937& rng) {
    SCOPED_TRACE(std::string(path.name) + " pixels=" + std::to_string(pixels) + " bpp=" + std::to_string(bpp) +
                 (inverse ? " inverse" : " plain") + " " + aliasName(alias));
    Frames fast(pixels, bpp, inverse, alias, weights.data(), rng);
    Frames scalar(fast);
    const std::vector<uint8_t> before = fast.a.bytes();
    vek::lumaKeyScalar(scalar.job);
    path.run(fast.job);
    EXPECT_EQ(fast.a.bytes(), scalar.a.bytes());
    EXPECT_EQ(fast.b.bytes(), scalar.b.bytes());
    EXPECT_EQ(fast.c.bytes(), scalar.c.bytes());
    EXPECT_TRUE(fast.a.guardsIntact() && fast.b.guardsIntact() && fast.c.guardsIntact());
    if (bpp == 4) {
        for (size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(fast.a.data()[4 * i + 3], before[4 * i + 3]) << "alpha of pixel " << i;
        }
    }
}

bool available(const FastPath& path) { return static_cast<int>(vek::supportedSimdLevel()) >= static_cast<int>(path.needs); }

TEST(LumaFastPath, MatchesScalarOnOddSizesAliasingAndRandomTables) {
    for (const FastPath& path : kFastPaths) {
        if (!available(path)) {
            std::printf("skipping %s: not supported by this processor\n", path.name);
            continue;
        }
        std::mt19937 rng(20261222);
        for (uint32_t bpp : {3u, 4u})
            for (bool inverse : {false, true})
                for (Alias alias : kAliases)
                    for (size_t pixels : kPixelCounts) expectSameAsScalar(path, pixels, bpp, inverse, alias, randomWeights(rng), rng);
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
    for (const FastPath& path : kFastPaths) {
        if (!available(path)) continue;
        std::mt19937 rng(7);
        for (const auto& weights : tables)
            for (uint32_t bpp : {3u, 4u})
                for (bool inverse : {false, true}) expectSameAsScalar(path, 1037, bpp, inverse, Alias::KeyIsImage2, weights, rng);
    }
}

// Extreme bytes: image 1 all 0 or 255 against image 2 all 255 or 0, every weight.
TEST(LumaFastPath, MatchesScalarOnExtremeBytes) {
    for (const FastPath& path : kFastPaths) {
        if (!available(path)) continue;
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
                        path.run(LumaKeyJob{d.data(), s.data(), k.data(), pixels, bpp, inverse, weights.data()});
                        vek::lumaKeyScalar(LumaKeyJob{d2.data(), s.data(), k.data(), pixels, bpp, inverse, weights.data()});
                        EXPECT_EQ(d, d2) << path.name << " bpp " << bpp << " inverse " << inverse << " d " << dv << " s " << sv;
                    }
    }
}

TEST(LumaFastPath, NeverTouchesTheByteAfterTheFrame) {
    for (const FastPath& path : kFastPaths) {
        if (!available(path)) continue;
        std::mt19937 rng(11);
        for (uint32_t bpp : {3u, 4u})
            for (bool inverse : {false, true})
                for (size_t pixels : kPixelCounts) {
                    SCOPED_TRACE(std::string(path.name) + " pixels=" + std::to_string(pixels) + " bpp=" + std::to_string(bpp));
                    const size_t bytes = pixels * bpp;
                    PageEndBuffer d(bytes), s(bytes), k(bytes);
                    ASSERT_TRUE(d.data() && s.data() && k.data());
                    fillFrame(rng, d.data(), pixels, bpp);
                    fillFrame(rng, s.data(), pixels, bpp);
                    fillFrame(rng, k.data(), pixels, bpp);
                    std::vector<uint8_t> expected(d.data(), d.data() + bytes);
                    const std::vector<uint8_t> weights = randomWeights(rng);
                    vek::lumaKeyScalar(LumaKeyJob{expected.data(), s.data(), k.data(), pixels, bpp, inverse, weights.data()});
                    path.run(LumaKeyJob{d.data(), s.data(), k.data(), pixels, bpp, inverse, weights.data()});
                    EXPECT_EQ(std::vector<uint8_t>(d.data(), d.data() + bytes), expected);
                }
    }
}

// The kernel table at every level the processor has takes a path that gives the
// scalar bytes.
TEST(LumaFastPath, DispatchAtEveryLevelMatchesScalar) {
    const std::vector<uint8_t> weights = paramWeights(0.1f, 0.4f, 0.6f);
    const SimdLevel before = vek::simdLevel();
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2}) {
        vek::setSimdLevelForTesting(level);
        std::mt19937 rng(static_cast<unsigned>(level) + 100);
        for (uint32_t bpp : {3u, 4u})
            for (bool inverse : {false, true}) {
                SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " bpp " + std::to_string(bpp));
                Frames run(1031, bpp, inverse, Alias::KeyIsImage2, weights.data(), rng);
                Frames scalar(run);
                vek::kLumaKeyKernels.run(run.job);
                vek::lumaKeyScalar(scalar.job);
                EXPECT_EQ(run.a.bytes(), scalar.a.bytes());
            }
    }
    vek::setSimdLevelForTesting(before);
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
            for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2}) {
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
