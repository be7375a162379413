// SPDX-License-Identifier: MIT
// The chroma keys' fast paths against the plain scalar form, and the scalar
// form against a direct per-pixel reference of the key rules and the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "effects/chroma/chroma_key.h"
#include "framework/simd.h"
#include "fast_path_harness.h"

namespace {

using vek::ChromaJob;
using vek::ChromaRule;
using vek::SimdLevel;
using vektest::Alias;
using vektest::Frames;

struct RuleSetting {
    const char* name;
    ChromaRule rule;
    uint8_t channel;
    uint8_t blue, green, red;
};

const RuleSetting kRules[] = {
    {"dominance blue", ChromaRule::Dominance, 0, 0, 0, 0},
    {"dominance green", ChromaRule::Dominance, 1, 0, 0, 0},
    {"dominance red", ChromaRule::Dominance, 2, 0, 0, 0},
    {"distance to blue", ChromaRule::Distance, 0, 255, 0, 0},
    {"distance to black", ChromaRule::Distance, 0, 0, 0, 0},
    {"distance to white", ChromaRule::Distance, 0, 255, 255, 255},
    {"distance to (37, 140, 201)", ChromaRule::Distance, 0, 37, 140, 201},
};

ChromaJob jobFor(const RuleSetting& r, const uint8_t* keyed, const uint8_t* background, uint8_t* out, size_t pixels,
                 const int32_t* ramp) {
    ChromaJob job{};
    job.keyed = keyed;
    job.background = background;
    job.output = out;
    job.pixels = pixels;
    job.ramp = ramp;
    job.rule = r.rule;
    job.keyChannel = r.channel;
    job.keyBlue = r.blue;
    job.keyGreen = r.green;
    job.keyRed = r.red;
    return job;
}

// Random pixels, a quarter of them with two equal colour channels (ties of
// the dominance rule), some at the key colour and its neighbours, and alpha
// 0 and 255 among the random alphas.
void fillFrame(std::mt19937& rng, uint8_t* p, size_t pixels, const RuleSetting& r) {
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 7);
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        for (int ch = 0; ch < 4; ++ch) p[ch] = static_cast<uint8_t>(byte(rng));
        switch (kind(rng)) {
            case 0: p[1] = p[0]; break;
            case 1: p[2] = p[1]; break;
            case 2: p[0] = r.blue, p[1] = r.green, p[2] = static_cast<uint8_t>(r.red ^ (byte(rng) & 1)); break;
            case 3: p[3] = 255; break;
            case 4: p[3] = 0; break;
            default: break;
        }
    }
}

std::vector<int32_t> randomRamp(std::mt19937& rng) {
    std::vector<int32_t> t(vek::kRampSize);
    for (auto& v : t) v = std::uniform_int_distribution<int>(0, 255)(rng);
    return t;
}

std::vector<int32_t> builtRamp(bool linear, float start, float stop) {
    std::vector<int32_t> t(vek::kRampSize);
    vek::buildRampTable(t.data(), linear, start, stop);
    return t;
}

// The job writing `out` from `keyed` over `background`: the harness's aliasing
// set then gives one input (background == keyed), the output in place of
// either input, and one input in place.
auto chromaJob(const RuleSetting& r, size_t pixels, const int32_t* ramp, bool oneInput = false) {
    return [=](uint8_t* out, const uint8_t* keyed, const uint8_t* background) {
        return jobFor(r, keyed, oneInput ? keyed : background, out, pixels, ramp);
    };
}

const auto kForms = vektest::formsOf(vek::kChromaKeyKernels);

Frames filledFrames(size_t pixels, const RuleSetting& r, std::mt19937& rng) {
    Frames f(pixels * 4);
    for (int i = 0; i < 3; ++i) fillFrame(rng, f[i].data(), pixels, r);
    return f;
}

// Around the forms' steps (32, 64 and 128 pixels) and their tails.
const size_t kPixelCounts[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 96, 101, 127, 128, 129, 143, 191, 255, 256, 257, 1029};

void expectSameAsScalar(vek::SimdLevel level, size_t pixels, const Alias& alias, const RuleSetting& r, const int32_t* ramp, std::mt19937& rng) {
    SCOPED_TRACE(std::string(r.name) + " pixels=" + std::to_string(pixels));
    vektest::expectSameAsScalar(kForms, level, chromaJob(r, pixels, ramp), filledFrames(pixels, r, rng), alias);
}

TEST(ChromaFastPath, MatchesScalarOnOddSizesAndAliasing) {
    for (const auto& path : vektest::fastLevels()) {
        SCOPED_TRACE(path.name);
        std::mt19937 rng(4242);
        for (const RuleSetting& r : kRules)
            for (const Alias& alias : vektest::kAliases)
                for (size_t pixels : kPixelCounts) {
                    // Random entries, and ramps between random bounds.
                    std::uniform_real_distribution<float> bound(0.0f, 1.0f);
                    const auto ramp = pixels % 2 ? randomRamp(rng) : builtRamp(pixels % 4 == 0, bound(rng), bound(rng));
                    expectSameAsScalar(path.level, pixels, alias, r, ramp.data(), rng);
                }
    }
}

// Tables as the parameters build them, including all-0 and all-255.
TEST(ChromaFastPath, MatchesScalarWithBuiltTables) {
    const std::vector<std::vector<int32_t>> ramps = {
        builtRamp(true, 0.0f, 0.28f),  builtRamp(false, 0.0f, 0.28f), builtRamp(true, 0.5f, 0.55f),
        builtRamp(false, 0.9f, 1.0f),  builtRamp(true, 0.0f, 0.0f),   builtRamp(true, 1.0f, 1.0f),
        builtRamp(false, 0.999f, 0.999f), builtRamp(true, 0.2f, 0.4f),     builtRamp(false, 0.1f, 0.2f),
        builtRamp(true, 0.62f, 1.0f),
    };
    for (const auto& path : vektest::fastLevels()) {
        SCOPED_TRACE(path.name);
        std::mt19937 rng(99);
        for (const auto& ramp : ramps)
            for (const RuleSetting& r : kRules)
                for (const Alias* alias : {&vektest::kAliases[0], &vektest::kAliases[1]}) expectSameAsScalar(path.level, 1031, *alias, r, ramp.data(), rng);
    }
}

// One keyed pixel for every sum of squared channel differences that occurs,
// so that every square root the distance rule can take is taken, against
// black and (mirrored) against white.
std::vector<uint8_t> everyDistanceSum(bool mirrored) {
    std::vector<bool> seen(3 * 255 * 255 + 1, false);
    std::vector<uint8_t> px;
    for (int b = 0; b < 256; ++b)
        for (int g = 0; g <= b; ++g)
            for (int r = 0; r <= g; ++r) {
                const int s = b * b + g * g + r * r;
                if (seen[s]) continue;
                seen[s] = true;
                const uint8_t v[4] = {uint8_t(b), uint8_t(g), uint8_t(r), 255};
                for (int ch = 0; ch < 3; ++ch) px.push_back(mirrored ? uint8_t(255 - v[ch]) : v[ch]);
                px.push_back(255);
            }
    return px;
}

// One keyed pixel for every key index 2..510 of green dominance.
std::vector<uint8_t> everyDominanceIndex() {
    std::vector<uint8_t> px;
    for (int g = 1; g < 256; ++g)
        for (int b : {0, 1}) {
            const uint8_t v[4] = {uint8_t(b), uint8_t(g), 0, 255};
            if (g > b) px.insert(px.end(), v, v + 4);
        }
    return px;
}

// A table of 255 before `first`, distinct values up to `end`, then 0: the
// fast path looks up only the chunks of 16 entries that hold the ramp.
std::vector<int32_t> windowRamp(int first, int end) {
    std::vector<int32_t> t(vek::kRampSize);
    for (int i = 0; i < vek::kRampSize; ++i) t[i] = i < first ? 255 : (i < end ? (i * 97 + 13) % 256 : 0);
    return t;
}

TEST(ChromaFastPath, MatchesScalarForEveryIndexUnderEveryRampWindow) {
    const std::pair<int, int> windows[] = {{0, 512},   {0, 0},     {512, 512}, {0, 16},    {0, 17},    {16, 32},
                                           {17, 31},   {100, 300}, {300, 512}, {496, 512}, {500, 505}, {255, 257},
                                           {160, 400}, {32, 64},   {496, 497}, {1, 511},   {200, 200},
                                           // Either side of the 128-, 256- and 512-entry windows of the
                                           // 64-byte form, from entry 0 and from within the table.
                                           {0, 127},   {0, 128},   {0, 255},   {0, 256},   {100, 226}, {100, 227},
                                           {100, 354}, {100, 355}, {386, 512}, {385, 512}, {257, 511}, {256, 511}};
    for (const auto& path : vektest::fastLevels()) {
        for (auto [first, end] : windows) {
            const auto ramp = windowRamp(first, end);
            const struct {
                RuleSetting rule;
                std::vector<uint8_t> keyed;
            } frames[] = {{kRules[4], everyDistanceSum(false)}, {kRules[5], everyDistanceSum(true)}, {kRules[1], everyDominanceIndex()}};
            for (const auto& f : frames) {
                const size_t pixels = f.keyed.size() / 4;
                std::vector<uint8_t> fast(f.keyed.size()), scalar(f.keyed.size());
                kForms(path.level, jobFor(f.rule, f.keyed.data(), f.keyed.data(), fast.data(), pixels, ramp.data()));
                kForms(SimdLevel::Scalar, jobFor(f.rule, f.keyed.data(), f.keyed.data(), scalar.data(), pixels, ramp.data()));
                EXPECT_EQ(fast, scalar) << path.name << " " << f.rule.name << " ramp " << first << ".." << end;
            }
        }
    }
}

TEST(ChromaFastPath, NeverTouchesTheByteAfterTheFrame) {
    for (const auto& path : vektest::fastLevels()) {
        std::mt19937 rng(5);
        const auto ramp = randomRamp(rng);
        for (const RuleSetting& r : {kRules[1], kRules[3]})
            for (bool oneInput : {false, true})
                for (size_t pixels : kPixelCounts) {
                    SCOPED_TRACE(std::string(path.name) + " " + r.name + " pixels=" + std::to_string(pixels));
                    vektest::expectSameAsScalarAtPageEnd(kForms, path.level, chromaJob(r, pixels, ramp.data(), oneInput), pixels * 4,
                                                         [&](int, uint8_t* p, size_t) { fillFrame(rng, p, pixels, r); });
                }
    }
}

TEST(ChromaFastPath, DispatchAtEveryLevelMatchesScalar) {
    std::mt19937 rng(17);
    const auto ramp = builtRamp(true, 0.1f, 0.6f);
    for (const RuleSetting& r : kRules) {
        SCOPED_TRACE(r.name);
        vektest::expectDispatchMatchesScalar(vek::kChromaKeyKernels, chromaJob(r, 1027, ramp.data()), filledFrames(1027, r, rng));
    }
}

// ---- The scalar form against the rules written out per pixel --------------

int referenceWeight(const RuleSetting& r, const uint8_t* p, const std::vector<int32_t>& ramp) {
    const int a = p[3];
    int index;
    if (r.rule == ChromaRule::Dominance) {
        int others[2], n = 0;
        for (int ch = 0; ch < 3; ++ch)
            if (ch != r.channel) others[n++] = p[ch];
        const int x = p[r.channel];
        if (!(x > others[0] && x > others[1])) return a;
        index = 2 * x - others[0] - others[1];
    } else {
        const double db = 2.0 * std::abs(p[0] - r.blue), dg = 2.0 * std::abs(p[1] - r.green), dr = 2.0 * std::abs(p[2] - r.red);
        const int d = static_cast<int>(std::sqrt(db * db + dg * dg + dr * dr));
        index = std::clamp(512 - d, 0, 511);
    }
    return a * ramp[index] / 256;
}

// o + floor(w (k - o) / 256), with the floor taken explicitly.
int referenceMix(int o, int k, int w) {
    const int num = (k - o) * w;
    return o + (num >= 0 ? num / 256 : -((-num + 255) / 256));
}

TEST(ChromaScalar, MatchesTheRulesPerPixel) {
    std::mt19937 rng(31337);
    for (const RuleSetting& r : kRules)
        for (bool oneInput : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (oneInput ? " one input" : " two inputs"));
            const size_t pixels = 3001;
            const auto ramp = randomRamp(rng);
            std::vector<uint8_t> k(4 * pixels), o(4 * pixels), out(4 * pixels);
            fillFrame(rng, k.data(), pixels, r);
            fillFrame(rng, o.data(), pixels, r);
            const uint8_t* bg = oneInput ? k.data() : o.data();
            vek::chromaKeyScalar(jobFor(r, k.data(), bg, out.data(), pixels, ramp.data()));
            for (size_t i = 0; i < pixels; ++i) {
                const uint8_t* kp = &k[4 * i];
                const uint8_t* op = &bg[4 * i];
                const int w = referenceWeight(r, kp, ramp);
                uint8_t want[4];
                for (int ch = 0; ch < 3; ++ch) want[ch] = static_cast<uint8_t>(oneInput ? kp[ch] : referenceMix(op[ch], kp[ch], w));
                want[3] = static_cast<uint8_t>(oneInput ? w : referenceMix(op[3], w, w));
                for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(out[4 * i + ch], want[ch]) << "pixel " << i << " byte " << ch;
            }
        }
}

}  // namespace
