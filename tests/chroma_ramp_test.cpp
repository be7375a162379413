// SPDX-License-Identifier: MIT
// The chroma keys' shared pieces, linked directly: the ramp table entry by
// entry, its rebuild rule, the state a new instance starts with, the exact
// square root of the distance rule and the colour histograms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effects/chroma/chroma_key.h"

namespace {

using Table = std::vector<int32_t>;

Table build(bool linear, float start, float stop) {
    Table t(vek::kRampSize, -7);
    vek::buildRampTable(t.data(), linear, start, stop);
    return t;
}

// Stated entries of one table: runs of values from a first index, and ranges
// of one value.
struct EntryRun {
    int first;
    std::vector<int> values;
};
struct Fill {
    int first, last, value;
};
struct RampCase {
    const char* what;
    bool linear;
    float start, stop;
    int i0, i1;  // the ramp's first index and its end
    std::vector<EntryRun> runs;
    std::vector<Fill> fills;
};

const RampCase kRampCases[] = {
    {"linear 0..0.28", true, 0.0f, 0.28f, 0, 143,
     {{0, {255, 253, 251, 249, 247, 246}}, {140, {5, 3, 1}}},
     {{143, 511, 0}}},
    {"raised-cosine 0..0.28", false, 0.0f, 0.28f, 0, 143,
     {{6, {254}}, {70, {132, 129}}},
     {{0, 5, 255}, {135, 137, 1}, {138, 511, 0}}},
    {"linear 0.5..0.55", true, 0.5f, 0.55f, 256, 281,
     {{256, {255, 244, 234, 224, 214, 204}}, {279, {20, 10}}},
     {{0, 255, 255}, {281, 511, 0}}},
    {"linear 0.55..0.5, reversed", true, 0.55f, 0.5f, 256, 281,
     {{256, {255, 244, 234, 224, 214, 204}}, {279, {20, 10}}},
     {{0, 255, 255}, {281, 511, 0}}},
    {"equal bounds 0.3", true, 0.3f, 0.3f, 153, 153, {}, {{0, 152, 255}, {153, 511, 0}}},
    {"equal bounds 0.3, raised-cosine", false, 0.3f, 0.3f, 153, 153, {}, {{0, 152, 255}, {153, 511, 0}}},
    {"linear 0.9..1.0, no zero entries", true, 0.9f, 1.0f, 460, 512,
     {{505, {34, 29, 24, 19, 14, 9, 4}}},
     {{0, 459, 255}}},
    // Where the running single-precision value lies just below an integer, an
    // exact or several-entries-at-a-time builder gives one more (entries 3, 6,
    // 51, 92, 97, 102, 150, 184 below), and a double running value differs too.
    {"linear 0..0.3, running value", true, 0.0f, 0.3f, 0, 153,
     {{0, {255, 253, 251, 249, 248, 246, 244, 243, 241}}, {148, {8, 6, 4, 3, 1}}},
     {{153, 511, 0}}},
    {"linear 0..0.9, running value", true, 0.0f, 0.9f, 0, 460,
     {{90, {205, 204, 203, 203, 202}}, {183, {153, 152, 152, 151}}},
     {{460, 511, 0}}},
    {"raised-cosine 0..0.3, running value", false, 0.0f, 0.3f, 0, 153,
     {{49, {196, 194, 191, 189, 187}}, {100, {68, 66, 63, 61, 59}}},
     {{153, 511, 0}}},
    {"raised-cosine 0.1..0.28, running value", false, 0.1f, 0.28f, 51, 143,
     {{95, {136, 132, 127, 123, 119}}},
     {{0, 50, 255}, {143, 511, 0}}},
    {"both 0: all 0", true, 0.0f, 0.0f, 0, 0, {}, {{0, 511, 0}}},
    {"both 1: all 255", false, 1.0f, 1.0f, 512, 512, {}, {{0, 511, 255}}},
    {"whole range, raised-cosine", false, 1.0f, 0.0f, 0, 512, {{0, {255}}}, {}},
};

class RampTable : public testing::TestWithParam<RampCase> {};

TEST_P(RampTable, StatedEntries) {
    const RampCase& c = GetParam();
    const Table t = build(c.linear, c.start, c.stop);
    for (const EntryRun& r : c.runs)
        for (size_t k = 0; k < r.values.size(); ++k) EXPECT_EQ(t[r.first + k], r.values[k]) << "entry " << r.first + k;
    for (const Fill& f : c.fills)
        for (int i = f.first; i <= f.last; ++i) ASSERT_EQ(t[i], f.value) << "entry " << i;
}

// Whatever the bounds: 255 below the ramp, 0 from its end, falling in between,
// and the first ramp entry is 255.
TEST_P(RampTable, ShapeAroundTheRamp) {
    const RampCase& c = GetParam();
    const Table t = build(c.linear, c.start, c.stop);
    for (int i = 0; i < vek::kRampSize; ++i) {
        ASSERT_GE(t[i], 0) << i;
        ASSERT_LE(t[i], 255) << i;
        if (i < c.i0) {
            ASSERT_EQ(t[i], 255) << i;
        }
        if (i >= c.i1) {
            ASSERT_EQ(t[i], 0) << i;
        }
        if (i > 0) {
            ASSERT_LE(t[i], t[i - 1]) << i;
        }
    }
    if (c.i1 > c.i0) {
        EXPECT_EQ(t[c.i0], 255);
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, RampTable, testing::ValuesIn(kRampCases),
                         [](const testing::TestParamInfo<RampCase>& info) { return "case" + std::to_string(info.index); });

TEST(RampTableBuild, BoundsInEitherOrderGiveOneTable) {
    for (bool linear : {true, false})
        for (auto [a, b] : {std::pair{0.1f, 0.7f}, std::pair{0.0f, 1.0f}, std::pair{0.33f, 0.34f}, std::pair{0.999f, 0.2f}})
            EXPECT_EQ(build(linear, a, b), build(linear, b, a)) << a << " " << b << " linear " << linear;
}

TEST(RampTableBuild, NotANumberCountsAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (bool linear : {true, false}) {
        EXPECT_EQ(build(linear, nan, 0.28f), build(linear, 0.0f, 0.28f));
        EXPECT_EQ(build(linear, 0.6f, nan), build(linear, 0.6f, 0.0f));
        EXPECT_EQ(build(linear, nan, nan), build(linear, 0.0f, 0.0f));
    }
}

// ---- Upkeep: rebuilt exactly when a ramp input changed ----------------------

TEST(RampUpkeep, RebuildsOnlyWhenStartStopOrShapeChange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    vek::ChromaRamp ramp;
    vek::initRamp(ramp, 0.0f, 0.28f, 0.0f);
    const struct {
        float start, stop, sine;
        bool rebuilds;
    } steps[] = {
        {0.0f, 0.28f, 0.2f, false},  // "Ramp Sine" 0.2: linear as before
        {0.0f, 0.28f, 0.3f, false},
        {0.0f, 0.28f, 0.6f, true},   // now raised-cosine
        {0.0f, 0.28f, 0.5f, false},  // exactly 0.5 is raised-cosine too
        {0.0f, 0.28f, 0.49f, true},
        {0.1f, 0.28f, 0.49f, true},
        {0.1f, 0.3f, 0.49f, true},
        {0.1f, 0.3f, 0.49f, false},
        {0.3f, 0.1f, 0.49f, true},   // swapped bounds give the same table, but the record changed
        {nan, 0.1f, 0.49f, true},    // as 0.0
        {nan, 0.1f, 0.49f, false},   // and the record now holds 0.0, not a value that never compares equal
        {0.0f, 0.1f, nan, false},    // NaN "Ramp Sine" as 0.0: linear
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        ramp.rampTable[300] = -1;  // survives only if the table is kept
        EXPECT_EQ(vek::rampUpkeep(ramp, s.start, s.stop, s.sine), s.rebuilds);
        if (s.rebuilds) {
            const float start = std::isnan(s.start) ? 0.0f : s.start, stop = std::isnan(s.stop) ? 0.0f : s.stop;
            const bool linear = !(s.sine >= 0.5f);
            EXPECT_EQ(Table(ramp.rampTable, ramp.rampTable + 512), build(linear, start, stop));
            EXPECT_EQ(ramp.rampBuiltStart, start);
            EXPECT_EQ(ramp.rampBuiltStop, stop);
            EXPECT_EQ(ramp.rampBuiltLinear, linear ? 1 : 0);
        } else {
            EXPECT_EQ(ramp.rampTable[300], -1);
        }
    }
}

// A new instance's table is built from the plug-in's own ramp defaults;
// chroma 3 alone has histograms.
TEST(ChromaState, NewInstanceTableFromTheDefaults) {
    const struct {
        const vek::EffectDesc* effect;
        vek::RampDefaults defaults;
        bool histograms;
    } effects[] = {
        {&vek::kChromaKey1Effect, {0.0f, 0.28f, 0.0f}, false},
        {&vek::kChromaKey2Effect, {0.0f, 0.28f, 0.0f}, false},
        {&vek::kChromaKey3Effect, {0.5f, 0.55f, 0.0f}, true},
    };
    for (const auto& e : effects) {
        EXPECT_EQ(e.effect->maxInputs, 2u);
        EXPECT_EQ(e.effect->resultLocation, VEK_RESULT_OUTPUT_SLOT_0);
        auto* s = static_cast<vek::ChromaState*>(e.effect->create(VideoInfoStruct{8, 8, FF_DEPTH_32, 0}));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Table(s->ramp.rampTable, s->ramp.rampTable + 512), build(true, e.defaults.start, e.defaults.stop));
        EXPECT_EQ(s->ramp.rampBuiltStart, e.defaults.start);
        EXPECT_EQ(s->ramp.rampBuiltStop, e.defaults.stop);
        EXPECT_EQ(s->ramp.rampBuiltLinear, 1);
        EXPECT_EQ(s->histograms != nullptr, e.histograms);
        e.effect->destroy(s);
    }
}

// ---- The exact square root --------------------------------------------------

uint32_t doubleForm(uint32_t n) { return static_cast<uint32_t>(std::sqrt(static_cast<double>(n))); }

// Every n of the documented domain, which holds every sum of the distance
// rule (at most 3 * 510^2 = 780300).
TEST(ExactIsqrt, MatchesTheDoubleFormForEveryNBelowTwoToThe24) {
    for (uint32_t n = 0; n < (1u << 24); ++n) {
        if (static_cast<uint32_t>(vek::exactIsqrt(n)) != doubleForm(n)) {
            FAIL() << "n = " << n << ": " << vek::exactIsqrt(n) << " instead of " << doubleForm(n);
        }
    }
}

TEST(DistanceKeyIndex, WorkedDistances) {
    const struct {
        int b, g, r, kb, kg, kr, index;
    } cases[] = {
        {255, 0, 0, 255, 0, 0, 511},     // d 0
        {254, 0, 0, 255, 0, 0, 510},     // d 2: 511 is only for the key colour
        {200, 0, 0, 255, 0, 0, 402},     // d 110
        {128, 128, 128, 255, 0, 0, 70},  // d 442
        {0, 0, 0, 255, 0, 0, 2},         // d 510
        {255, 255, 255, 255, 0, 0, 0},   // d 721, below 0
        {0, 0, 0, 255, 255, 255, 0},     // d 883, the largest
        {128, 12, 0, 0, 0, 0, 255},      // d 257
        {115, 11, 0, 0, 0, 0, 281},      // d 231
        {0, 0, 128, 0, 0, 0, 256},       // d 256 exactly
    };
    for (const auto& c : cases)
        EXPECT_EQ(vek::distanceKeyIndex(c.b, c.g, c.r, c.kb, c.kg, c.kr), c.index) << c.b << "," << c.g << "," << c.r;
}

// ---- Histograms ---------------------------------------------------------------

TEST(ChromaHistograms, CountsEveryPixel) {
    auto h = std::make_unique<vek::ChromaHistograms>();
    const uint32_t bpp = 4;
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 1001u}) {
            SCOPED_TRACE("n " + std::to_string(n));
            std::vector<uint8_t> px(n * bpp);
            for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 37 + i / 5) ^ (i >> 3));
            std::vector<uint32_t> want(3 * 256, 0);
            for (size_t i = 0; i < n; ++i)
                for (int ch = 0; ch < 3; ++ch) ++want[256 * ch + px[i * bpp + ch]];
            // Counters left from an earlier frame must not carry over.
            vek::countColours(*h, px.data(), n);
            vek::countColours(*h, px.data(), n);
            std::vector<uint32_t> got(h->histBlue, h->histBlue + 256);
            got.insert(got.end(), h->histGreen, h->histGreen + 256);
            got.insert(got.end(), h->histRed, h->histRed + 256);
            EXPECT_EQ(got, want);
        }
}

TEST(ChromaHistograms, MostFrequentValue) {
    const struct {
        const char* what;
        std::vector<std::pair<int, uint32_t>> counts;
        int expected;
    } cases[] = {
        {"empty frame", {}, 0},
        {"one value", {{77, 5}}, 77},
        {"tie goes to the smaller", {{20, 9}, {10, 9}}, 10},
        {"largest count wins over smaller values", {{3, 4}, {200, 5}, {100, 5}}, 100},
        {"255 alone", {{255, 1}}, 255},
        {"counts beyond 16 bits", {{1, 65537}, {2, 65535}}, 1},
    };
    for (const auto& c : cases) {
        uint32_t hist[256] = {};
        for (auto [v, n] : c.counts) hist[v] = n;
        EXPECT_EQ(vek::mostFrequent(hist), c.expected) << c.what;
    }
}

}  // namespace
