// SPDX-License-Identifier: MIT
// The fold keys' fast paths against their plain scalar form: random frames of
// odd lengths, both pixel sizes, every way the images may share a buffer,
// every sign of both multipliers, random fold tables, misaligned buffers
// with guard bytes, and buffers that end at an inaccessible page.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "effects/folds/folds_key.h"
#include "framework/simd.h"
#include "fast_path_harness.h"

namespace {

using vek::FoldsJob;
using vek::SimdLevel;
using vektest::Alias;
using vektest::Frames;

struct Key {
    const char* name;
    int tableSize;  // entries of each fold table
    int tables;     // fold tables read
    const vek::Kernels<void(const FoldsJob&)>* kernels;
};

const Key kKeys[] = {
    {"rgb1", vek::kWave1Size, 1, &vek::kFoldsRgb1Kernels},
    {"rgb2", vek::kWave2Size, 3, &vek::kFoldsRgb2Kernels},
};

// Every fast path of both keys.
struct Variant {
    std::string name;
    const Key& key;
    SimdLevel level;
    int tableSize;
    int tables;
    void scalar(const FoldsJob& job) const { key.kernels->at(SimdLevel::Scalar)(job); }
    void fast(const FoldsJob& job) const { key.kernels->at(level)(job); }
    auto forms() const { return vektest::formsOf(*key.kernels); }
};

std::vector<Variant> variants() {
    std::vector<Variant> out;
    for (const auto& path : vektest::fastLevels())
        for (const Key& k : kKeys) out.push_back({std::string(k.name) + "/" + path.name, k, path.level, k.tableSize, k.tables});
    return out;
}

// A random wave with the symmetries of the sine wave that the RGB2 form with
// 16-entry shuffles relies on (a mirror about a quarter period, 255 minus the first half in
// the second, equal entries at the crest), or a plain random one, which it
// must refuse. Random entries, so that a wrong index shows.
enum class Wave { Symmetric, Plain };

std::vector<int32_t> randomWave(int size, Wave kind, std::mt19937& rng) {
    std::vector<int32_t> w(size);
    for (auto& e : w) e = std::uniform_int_distribution<int32_t>(0, 255)(rng);
    if (kind == Wave::Plain || size != vek::kWave2Size) return w;
    w[63] = w[64];
    for (int u = 1; u <= 64; ++u) w[64 + u] = w[64 - u];
    for (int i = 1; i < 128; ++i) w[128 + i] = 255 - w[i];
    return w;
}

// Fold tables built from a wave with random fold counts, as the effect
// builds them, with the wave and the counts the RGB2 vector forms work from.
struct Tables {
    std::vector<int32_t> wave;
    int folds[3];
    std::vector<int32_t> t[3];
    Tables(const Variant& v, std::mt19937& rng, Wave kind = Wave::Symmetric) : wave(randomWave(v.tableSize, kind, rng)) {
        for (int c = 0; c < 3; ++c) {
            folds[c] = std::uniform_int_distribution<int>(0, 128)(rng);
            t[c].resize(v.tableSize);
            vek::buildFoldTable(wave.data(), v.tableSize, folds[c], t[c].data());
        }
    }
    FoldsJob job(uint8_t* image1, const uint8_t* image2, const uint8_t* key, size_t pixels, uint32_t bpp, int mB, int m1) const {
        return FoldsJob{image1, image2, key, pixels, bpp, {t[0].data(), t[1].data(), t[2].data()}, mB, m1,
                        wave.data(), {folds[0], folds[1], folds[2]}};
    }
    // The job over image 1, image 2 and the key.
    auto builder(size_t pixels, uint32_t bpp, int mB, int m1) const {
        return [=, this](uint8_t* image1, const uint8_t* image2, const uint8_t* key) { return job(image1, image2, key, pixels, bpp, mB, m1); };
    }
};

Frames randomFrames(size_t bytes, std::mt19937& rng) {
    Frames f(bytes);
    for (int i = 0; i < 3; ++i)
        for (size_t j = 0; j < bytes; ++j) f[i].data()[j] = static_cast<uint8_t>(rng());
    return f;
}

// Multipliers at both ends, around 0 and in between.
const int kMultipliers[] = {-256, -255, -129, -1, 0, 1, 77, 255, 256};
// 47: a 32-pixel step, then the end of the job through local copies; 63 to
// 129: the same around one and two 64-pixel steps.
const size_t kPixelCounts[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 47, 63, 64, 65, 111, 127, 129, 1029};

void expectSameAsScalar(const Variant& v, size_t pixels, uint32_t bpp, const Alias& alias, int mB, int m1, std::mt19937& rng,
                        Wave wave = Wave::Symmetric) {
    SCOPED_TRACE(v.name + " pixels " + std::to_string(pixels) + " bpp " + std::to_string(bpp) + " mB " + std::to_string(mB) + " m1 " +
                 std::to_string(m1));
    const Tables tables(v, rng, wave);
    vektest::expectSameAsScalar(v.forms(), v.level, tables.builder(pixels, bpp, mB, m1), randomFrames(pixels * bpp, rng), alias);
}

TEST(FoldsFastPath, MatchesScalarForEveryMultiplierAndAlias) {
    std::mt19937 rng(5);
    for (const Variant& v : variants()) {
        for (uint32_t bpp : {3u, 4u})
            for (int mB : kMultipliers)
                for (int m1 : kMultipliers) expectSameAsScalar(v, 1029, bpp, vektest::kDistinct, mB, m1, rng);
    }
}

// The pixels' keys take every colour sum in turn, from 765 down to 0.
std::vector<uint8_t> everySum(size_t pixels, uint32_t bpp) {
    std::vector<uint8_t> key(pixels * bpp, 0);
    for (size_t p = 0; p < pixels; ++p) {
        const int sum = 765 - static_cast<int>(p % 766);
        key[p * bpp] = static_cast<uint8_t>(sum < 255 ? sum : 255);
        key[p * bpp + 1] = static_cast<uint8_t>(sum < 255 ? 0 : sum < 510 ? sum - 255 : 255);
        key[p * bpp + 2] = static_cast<uint8_t>(sum < 510 ? 0 : sum - 510);
    }
    return key;
}

// RGB1 with a weight that depends on the colour sum / 2 mod 128 alone (the
// fold table repeats every 128 entries, "Multiply Blend" 1.0), which takes a
// shorter lookup, on odd lengths and shared buffers; and the same table with
// one entry past 128 changed, which must not.
TEST(FoldsFastPath, MatchesScalarWithAFoldTableOfPeriod128) {
    std::mt19937 rng(11);
    for (const Variant& v : variants()) {
        if (&v.key != &kKeys[0]) continue;
        for (uint32_t bpp : {3u, 4u})
            for (const Alias& alias : vektest::kAliases)
                for (size_t pixels : kPixelCounts)
                    for (int m1 : {-256, -200, 200, 256}) {
                        SCOPED_TRACE(v.name + " pixels " + std::to_string(pixels) + " bpp " + std::to_string(bpp) + " m1 " +
                                     std::to_string(m1));
                        Tables tables(v, rng);
                        for (int j = 128; j < v.tableSize; ++j) tables.t[0][j] = tables.t[0][j - 128];
                        vektest::expectSameAsScalar(v.forms(), v.level, tables.builder(pixels, bpp, 256, m1),
                                                    randomFrames(pixels * bpp, rng), alias);
                    }
        for (int changed : {128, 255, 256, 300, 381, 382}) {
            Tables tables(v, rng);
            for (int j = 128; j < v.tableSize; ++j) tables.t[0][j] = tables.t[0][j - 128];
            tables.t[0][changed] ^= 1;
            const std::vector<uint8_t> key = everySum(766, 4);
            std::vector<uint8_t> image2(766 * 4), fast(766 * 4);
            for (auto* b : {&image2, &fast})
                for (auto& x : *b) x = static_cast<uint8_t>(rng());
            std::vector<uint8_t> scalar = fast;
            FoldsJob job = tables.job(fast.data(), image2.data(), key.data(), 766, 4, 256, -256);
            v.fast(job);
            job.image1 = scalar.data();
            v.scalar(job);
            EXPECT_EQ(fast, scalar) << v.name << " entry " << changed << " changed";
        }
    }
}

// The settings the benchmark measures: both keys' defaults and the variants
// m1-positive and three-block (64 folds, which 3 does not divide, so that the
// RGB1 weights take all 384 entries), with the plug-ins' own waves, on every
// length up to two 64-pixel steps and on: every tail a step leaves.
struct BenchSetting {
    const char* name;
    const Key& key;
    int folds[3];  // blue, green, red
    int mB;
    int m1;
    bool oneBlock;  // RGB1: the weights repeat every 128 entries
};

const BenchSetting kBenchSettings[] = {
    {"rgb1 defaults", kKeys[0], {51, 0, 0}, 256, -256, true},
    {"rgb1 m1-positive", kKeys[0], {89, 0, 0}, -102, 153, false},
    {"rgb1 three-block", kKeys[0], {64, 0, 0}, 256, -256, false},
    {"rgb2 defaults", kKeys[1], {76, 38, 12}, 256, -256, false},
    {"rgb2 m1-positive", kKeys[1], {76, 38, 12}, -153, 204, false},
};

TEST(FoldsFastPath, MatchesScalarWithTheBenchSettingsOnEveryTail) {
    std::mt19937 rng(12);
    int32_t wave1[vek::kWave1Size], wave2[vek::kWave2Size];
    vek::buildWave384(wave1);
    vek::buildWave256(wave2);
    for (const BenchSetting& setting : kBenchSettings) {
        const bool rgb1 = &setting.key == &kKeys[0];
        const int32_t* wave = rgb1 ? wave1 : wave2;
        std::vector<int32_t> tables[3];
        for (int c = 0; c < 3; ++c) {
            tables[c].resize(setting.key.tableSize);
            vek::buildFoldTable(wave, setting.key.tableSize, setting.folds[c], tables[c].data());
        }
        auto builder = [&](size_t pixels, uint32_t bpp) {
            return [=, &tables](uint8_t* image1, const uint8_t* image2, const uint8_t* key) {
                return FoldsJob{image1, image2, key, pixels, bpp, {tables[0].data(), tables[1].data(), tables[2].data()},
                                setting.mB, setting.m1, wave, {setting.folds[0], setting.folds[1], setting.folds[2]}};
            };
        };
        if (rgb1) {
            uint8_t bySum[vek::kWave1Size];
            vek::foldWeightsBySum(builder(0, 4)(nullptr, nullptr, nullptr), bySum);
            EXPECT_EQ(vek::foldWeightsRepeatEvery128(bySum), setting.oneBlock) << setting.name;
        }
        for (const Variant& v : variants()) {
            if (&v.key != &setting.key) continue;
            for (uint32_t bpp : {3u, 4u})
                for (size_t pixels = 1; pixels <= 130; ++pixels)
                    for (const Alias& alias : {vektest::kAliases[0], vektest::kAliases[1], vektest::kAliases[4]}) {
                        SCOPED_TRACE(std::string(setting.name) + " " + v.name + " pixels " + std::to_string(pixels) + " bpp " +
                                     std::to_string(bpp));
                        vektest::expectSameAsScalar(v.forms(), v.level, builder(pixels, bpp), randomFrames(pixels * bpp, rng), alias);
                    }
        }
    }
}

TEST(FoldsFastPath, MatchesScalarOnOddLengthsAndSharedBuffers) {
    std::mt19937 rng(6);
    for (const Variant& v : variants()) {
        for (uint32_t bpp : {3u, 4u})
            for (const Alias& alias : vektest::kAliases)
                for (size_t pixels : kPixelCounts)
                    for (int m1 : {-200, 200}) {
                        const int mB = std::uniform_int_distribution<int>(-256, 256)(rng);
                        expectSameAsScalar(v, pixels, bpp, alias, mB, m1, rng);
                    }
    }
}

TEST(FoldsFastPath, NeverTouchesTheByteAfterTheFrame) {
    std::mt19937 rng(7);
    for (const Variant& v : variants()) {
        for (uint32_t bpp : {3u, 4u})
            for (size_t pixels : kPixelCounts) {
                SCOPED_TRACE(v.name + " pixels " + std::to_string(pixels) + " bpp " + std::to_string(bpp));
                const Tables tables(v, rng);
                vektest::expectSameAsScalarAtPageEnd(v.forms(), v.level, tables.builder(pixels, bpp, -77, 190), pixels * bpp,
                                                     [&](int, uint8_t* p, size_t bytes) {
                                                         for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(rng());
                                                     });
            }
    }
}

// Waves without the symmetries, a plain random one and symmetric ones with
// one entry changed: the paths that rely on them fall back, the others look
// the whole wave up.
TEST(FoldsFastPath, MatchesScalarWithAWaveWithoutTheSymmetries) {
    std::mt19937 rng(9);
    for (const Variant& v : variants()) {
        for (uint32_t bpp : {3u, 4u})
            for (int mB : {-256, -100, 256}) expectSameAsScalar(v, 1029, bpp, vektest::kDistinct, mB, -256, rng, Wave::Plain);
        // Each change breaks one symmetry and keeps the others.
        const std::vector<std::vector<int>> changes = {{63, 65}, {0}, {84}, {200}};
        for (const auto& change : changes) {
            if (v.tableSize != vek::kWave2Size) continue;
            Tables tables(v, rng);
            const int32_t x = (tables.wave[change[0]] + 1) % 256;
            for (int i : change) {
                tables.wave[i] = x;
                if (i > 0 && i < 128) tables.wave[128 + i] = 255 - x;
            }
            for (int c = 0; c < 3; ++c) vek::buildFoldTable(tables.wave.data(), v.tableSize, tables.folds[c], tables.t[c].data());
            std::vector<uint8_t> key(1029 * 4), image2(1029 * 4), fast(1029 * 4);
            for (auto* b : {&key, &image2, &fast})
                for (auto& x : *b) x = static_cast<uint8_t>(rng());
            std::vector<uint8_t> scalar = fast;
            FoldsJob job = tables.job(fast.data(), image2.data(), key.data(), 1029, 4, 256, -256);
            v.fast(job);
            job.image1 = scalar.data();
            v.scalar(job);
            EXPECT_EQ(fast, scalar) << v.name << " entry " << change[0] << " changed";
        }
    }
}

// The plug-ins' own waves, every fold count and every "Multiply Blend", on
// frames whose keys take every value (every byte per channel, every colour
// sum), with the four forms of the scaled channel in turn.
TEST(FoldsFastPath, MatchesScalarWithTheRealWavesForEveryFoldCountAndBlend) {
    std::mt19937 rng(10);
    int32_t wave1[vek::kWave1Size], wave2[vek::kWave2Size];
    vek::buildWave384(wave1);
    vek::buildWave256(wave2);
    const size_t pixels = 767;  // colour sums 0..765 and one more
    for (const Variant& v : variants()) {
        const int32_t* wave = v.tableSize == vek::kWave1Size ? wave1 : wave2;
        for (uint32_t bpp : {3u, 4u}) {
            std::vector<uint8_t> key = everySum(pixels, bpp), image2(pixels * bpp), image1(pixels * bpp);
            for (size_t p = 0; p < pixels; ++p) {
                if (v.tables == 3) {  // every byte in every channel
                    key[p * bpp + 0] = static_cast<uint8_t>(p);
                    key[p * bpp + 1] = static_cast<uint8_t>(p + 85);
                    key[p * bpp + 2] = static_cast<uint8_t>(p + 170);
                }
                if (bpp == 4) key[p * bpp + 3] = static_cast<uint8_t>(rng());
            }
            for (auto& b : image2) b = static_cast<uint8_t>(rng());
            for (auto& b : image1) b = static_cast<uint8_t>(rng());
            std::vector<std::pair<int, int>> cases;  // fold count (the first; the others follow it), mB
            for (int n = 0; n <= 128; ++n)
                for (int mB : {-256, -255, -129, -1, 0, 1, 77, 255, 256}) cases.push_back({n, mB});
            for (int mB = -256; mB <= 256; ++mB) cases.push_back({std::uniform_int_distribution<int>(0, 128)(rng), mB});
            const int scales[] = {256, -256, 153, -77};
            int32_t tables[3][vek::kWave1Size];
            for (size_t c = 0; c < cases.size(); ++c) {
                const int folds[3] = {cases[c].first, (cases[c].first + 40) % 129, (cases[c].first + 90) % 129};
                for (int ch = 0; ch < 3; ++ch) vek::buildFoldTable(wave, v.tableSize, folds[ch], tables[ch]);
                std::vector<uint8_t> fast = image1, scalar = image1;
                FoldsJob job{fast.data(), image2.data(), key.data(), pixels, bpp, {tables[0], tables[1], tables[2]},
                             cases[c].second, scales[c % 4], wave, {folds[0], folds[1], folds[2]}};
                v.fast(job);
                job.image1 = scalar.data();
                v.scalar(job);
                ASSERT_EQ(fast, scalar) << v.name << " bpp " << bpp << " folds " << folds[0] << " mB " << cases[c].second
                                        << " m1 " << scales[c % 4];
            }
        }
    }
}

// The kernel table at every level the processor has gives the scalar bytes.
TEST(FoldsFastPath, DispatchAtEveryLevelMatchesScalar) {
    std::mt19937 rng(8);
    for (const Key& k : kKeys)
        for (uint32_t bpp : {3u, 4u}) {
            SCOPED_TRACE(std::string(k.name) + " bpp " + std::to_string(bpp));
            const Tables tables(Variant{k.name, k, SimdLevel::Scalar, k.tableSize, k.tables}, rng);
            // The key is image 2, as with two inputs.
            const auto build = tables.builder(517, bpp, 200, -31);
            vektest::expectDispatchMatchesScalar(
                *k.kernels, [&](uint8_t* image1, const uint8_t* image2, const uint8_t*) { return build(image1, image2, image2); },
                randomFrames(517 * bpp, rng));
        }
}

}  // namespace
