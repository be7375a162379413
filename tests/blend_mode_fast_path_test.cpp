// SPDX-License-Identifier: MIT
// The blend-mode keys from the inside: each key function against its
// definition's values, and every fast path of the pixel loop against the
// plain scalar form.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "blend_mode_examples.h"
#include "effects/blendmode/blend_mode.h"
#include "effects/blendmode/difference_key.h"
#include "effects/blendmode/inverse_colour_burn_key.h"
#include "effects/blendmode/stamp_key.h"
#include "effects/blendmode/xor_key.h"
#include "fast_path_harness.h"

namespace {

using vek::BlendModeJob;
using vek::SimdLevel;
using vektest::Alias;
using vektest::Frames;

// A key's forms: scalar, the vector form on 16-byte vectors, and its loops.
struct KeyForms {
    const char* plugin;
    // Takes the key partner P and image 3's byte, both 0..255, and returns the key k; the other
    // forms are measured against it.
    int (*scalar)(int, int);
    int (*vector)(int, int);  // one pair through the vector form, where there is one
    int (*dwords)(int, int);  // through the 32-bit lane form, where the key has one
    const vek::BlendModeKernels* kernels;
};

// The key functions' vector forms, through 16-byte vectors where the compiler
// has them (x86; aarch64, where every unit has NEON).
#if defined(__SSE2__) || defined(__ARM_NEON)
using vek::V128;

// Fills the whole vector with one pair and reads a single inner lane back. Key::kOnBytes tells
// whether the key works in 8-bit or 16-bit lanes, and the splat has to use the same width.
template <class Key>
int throughVector(int p, int i3) {
    uint8_t out[16];
    if constexpr (Key::kOnBytes) {
        vek::store(out, Key::vec(V128::splat8(uint8_t(p)), V128::splat8(uint8_t(i3))));
        return out[5];
    } else {
        vek::store(out, Key::vec(V128::splat16(uint16_t(p)), V128::splat16(uint16_t(i3))));
        // Bytes 6 and 7 are the fourth 16-bit lane, low byte first. Both are read so that a stray
        // high byte shows: 0x0134 comes back as 308 and matches no key.
        return out[6] | out[7] << 8;
    }
}

// -1 when the upper half of the lane does not come back zero.
template <class Key>
int throughDwords(int p, int i3) {
    uint32_t out[4];
    vek::store(reinterpret_cast<uint8_t*>(out), Key::vecDwords(V128::splat32(uint32_t(p)), V128::splat32(uint32_t(i3))));
    // The low 16 bits are returned unmasked, so a result from 256 to 65535 also fails the
    // comparison, as does -1, since k lies in 0..255.
    return out[2] > 0xFFFF ? -1 : int(out[2]);
}

template <class Key>
KeyForms forms(const char* plugin, const vek::BlendModeKernels& kernels) {
    // The requires test asks whether the member exists, not what its value is: a key that declares
    // kOnDwords as false would still need vecDwords. The branch not taken is discarded, so a key
    // without vecDwords compiles.
    if constexpr (requires { Key::kOnDwords; })
        return {plugin, Key::scalar, throughVector<Key>, throughDwords<Key>, &kernels};
    else
        return {plugin, Key::scalar, throughVector<Key>, nullptr, &kernels};
}
#else
template <class Key>
KeyForms forms(const char* plugin, const vek::BlendModeKernels& kernels) {
    // With both pointers null the tests skip the vector checks of the key functions, while the
    // pixel loops are still compared through the kernels.
    return {plugin, Key::scalar, nullptr, nullptr, &kernels};
}
#endif

// The names are the lookup keys for keyOf and must be spelled as in the tables of expected values.
const KeyForms kKeys[] = {
    forms<vek::StampKey>("VekKeyStamp1", vek::kStampKernels),
    forms<vek::DifferenceKey>("VekKeyDifferenc1", vek::kDifferenceKernels),
    forms<vek::XorKey>("VekKeyXOR1", vek::kXorKernels),
    forms<vek::InverseColourBurnKey>("VekKeyInvColBur1", vek::kInverseColourBurnKernels),
};

const KeyForms& keyOf(const std::string& plugin) {
    for (const KeyForms& k : kKeys)
        if (plugin == k.plugin) return k;
    // A misspelt name in a table ends the test with an exception instead of silently passing over
    // its rows.
    throw std::runtime_error("no key " + plugin);
}

// One expected key. For inverse colour burn, P 128 with I3 127 gives 255 - 256 * 127 / 128 = 1;
// with I3 63 the quotient is 508, and the negative difference is held at 0.
struct KeyValue {
    const char* plugin;
    int p, i3, k;
};

// The keys' edge cases.
const KeyValue kKeyValues[] = {
    {"VekKeyStamp1", 0, 128, 0},     {"VekKeyStamp1", 0, 129, 2},     {"VekKeyStamp1", 255, 1, 1},
    {"VekKeyStamp1", 255, 0, 0},     {"VekKeyStamp1", 1, 255, 255},   {"VekKeyStamp1", 0, 255, 254},
    {"VekKeyStamp1", 255, 255, 255}, {"VekKeyDifferenc1", 0, 255, 255}, {"VekKeyDifferenc1", 255, 0, 255},
    {"VekKeyDifferenc1", 77, 77, 0}, {"VekKeyDifferenc1", 3, 10, 7},   {"VekKeyXOR1", 77, 77, 0},
    {"VekKeyXOR1", 0x5A, 0xA5, 255}, {"VekKeyXOR1", 0, 255, 255},     {"VekKeyInvColBur1", 0, 0, 0},
    {"VekKeyInvColBur1", 0, 255, 0}, {"VekKeyInvColBur1", 254, 0, 0}, {"VekKeyInvColBur1", 255, 0, 255},
    {"VekKeyInvColBur1", 255, 99, 255}, {"VekKeyInvColBur1", 128, 255, 128}, {"VekKeyInvColBur1", 77, 255, 77},
    {"VekKeyInvColBur1", 128, 127, 1}, {"VekKeyInvColBur1", 128, 63, 0},
};

TEST(BlendModeKeyFunctions, EdgeCasesAndWorkedExamples) {
    for (const KeyValue& v : kKeyValues) {
        const KeyForms& key = keyOf(v.plugin);
        EXPECT_EQ(key.scalar(v.p, v.i3), v.k) << v.plugin << " P " << v.p << " I3 " << v.i3;
        if (key.vector) {
            EXPECT_EQ(key.vector(v.p, v.i3), v.k) << v.plugin << " P " << v.p << " I3 " << v.i3 << " vector form";
        }
    }
    // Only P, image 3 and k of each row matter here; blend weight and result belong to the pixel
    // loop.
    for (const auto& table : vektest::blendModeExamples())
        for (const auto& ex : table.rows) {
            const KeyForms& key = keyOf(table.plugin);
            EXPECT_EQ(key.scalar(ex.p, ex.i3), ex.k) << table.plugin << " P " << ex.p;
            if (key.vector) {
                EXPECT_EQ(key.vector(ex.p, ex.i3), ex.k) << table.plugin << " P " << ex.p << " vector form";
            }
        }
}

// Covers all 65536 pairs for each key. The scalar form is the yardstick, and only its range is
// checked here; its values are pinned by the fixed cases in the test before.
TEST(BlendModeKeyFunctions, VectorFormEqualsScalarFormOnEveryPair) {
    for (const KeyForms& key : kKeys)
        for (int p = 0; p < 256; ++p)
            for (int i3 = 0; i3 < 256; ++i3) {
                const int k = key.scalar(p, i3);
                ASSERT_TRUE(k >= 0 && k <= 255) << key.plugin;
                if (key.vector) {
                    ASSERT_EQ(key.vector(p, i3), k) << key.plugin << " P " << p << " I3 " << i3;
                }
                if (key.dwords) {
                    ASSERT_EQ(key.dwords(p, i3), k) << key.plugin << " P " << p << " I3 " << i3 << " in 32-bit lanes";
                }
            }
}

// ---- The pixel loops ----

// The job over image 1, image 2 and image 3.
auto blendJob(size_t pixels, uint32_t bpp, int blend, bool inverse, bool pairWithImage1) {
    // The settings are captured by value, so the returned function outlives this call's arguments.
    // Only the pointers stay open, which lets the same settings run over separate buffers for the
    // scalar and the fast form. Image 1 is the one that is written.
    return [=](uint8_t* image1, const uint8_t* image2, const uint8_t* image3) {
        return BlendModeJob{image1, image2, image3, pixels, bpp, blend, inverse, pairWithImage1};
    };
}

// Takes the generator by reference, so successive calls give different frames, while the fixed
// seeds in the tests make a failure repeatable.
Frames randomFrames(size_t bytes, std::mt19937& rng) {
    Frames f(bytes);
    for (int i = 0; i < 3; ++i)
        for (size_t j = 0; j < bytes; ++j) f[i].data()[j] = static_cast<uint8_t>(rng());
    return f;
}

// Counts on and beside 4, 8 and 16, and on both sides of 32, reach the loops' remainders. 1029 is
// 1024 + 5, a long run that still leaves a tail.
const size_t kPixelCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 1029};

// The blend levels sit at the weight's edges: at 1 the weight k * 1 / 256 is 0 for any k, at 254 a
// key of 255 gives 253, and at 255 the key is used unscaled.
TEST(BlendModeFastPath, MatchesScalarForEveryKeyFlagSizeAndAlias) {
    for (const auto& path : vektest::fastLevels()) {
        // Seeding anew for each path gives all paths the same frames, so their failures can be set
        // side by side.
        std::mt19937 rng(4242);
        for (const KeyForms& key : kKeys)
            for (uint32_t bpp : {3u, 4u})
                for (int blend : {1, 127, 254, 255})
                    for (bool inverse : {false, true})
                        for (bool pair : {false, true})
                            for (const Alias& alias : vektest::kAliases)
                                for (size_t pixels : kPixelCounts) {
                                    SCOPED_TRACE(std::string(path.name) + " " + key.plugin + " bpp " + std::to_string(bpp) +
                                                 " blend " + std::to_string(blend) + " inverse " + std::to_string(inverse) +
                                                 " pairWithImage1 " + std::to_string(pair) + " pixels " + std::to_string(pixels));
                                    const Frames frames = randomFrames(pixels * bpp, rng);
                                    const Frames fast = vektest::expectSameAsScalar(vektest::formsOf(*key.kernels), path.level,
                                                                                    blendJob(pixels, bpp, blend, inverse, pair), frames, alias);
                                    // Alpha is held against the input as well, because comparing
                                    // with the scalar form would not notice if both forms changed
                                    // it alike.
                                    if (bpp == 4) {
                                        for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(fast[0].data()[4 * i + 3], frames[0].data()[4 * i + 3]);
                                    }
                                }
    }
}

// Every pair of image 1 and image 3 bytes, and every pair of image 2 and
// image 3 bytes, under every flag and in both pixel sizes: the m-th colour
// byte of the two sweeps holds the low and the high byte of m.
TEST(BlendModeFastPath, MatchesScalarOnEveryBytePair) {
    // 65536 is not a multiple of 3, so two more bytes fill the last of 21846 pixels; they wrap
    // round and repeat the pairs (0, 0) and (1, 0).
    const size_t colourBytes = 65536 + 2;
    for (uint32_t bpp : {3u, 4u}) {
        const size_t pixels = colourBytes / 3;
        std::vector<uint8_t> sweepA(pixels * bpp), sweepB(pixels * bpp), noise(pixels * bpp);
        std::mt19937 rng(9);
        for (size_t i = 0; i < pixels * bpp; ++i) noise[i] = static_cast<uint8_t>(rng());
        for (size_t i = 0; i < pixels; ++i)
            for (size_t c = 0; c < bpp; ++c) {
                // m counts colour bytes only, so it runs on without gaps in both pixel sizes.
                // Pixel 100, channel 1 has m = 301: sweepA holds 45 and sweepB holds 1. The fourth
                // byte takes noise instead.
                const size_t m = 3 * i + c;
                sweepA[i * bpp + c] = c < 3 ? static_cast<uint8_t>(m) : noise[i * bpp + c];
                sweepB[i * bpp + c] = c < 3 ? static_cast<uint8_t>(m >> 8) : noise[i * bpp + c];
            }
        for (const auto& path : vektest::fastLevels())
            for (const KeyForms& key : kKeys)
                for (bool image1Sweeps : {true, false})
                    for (int blend : {200, 255})
                        for (bool inverse : {false, true})
                            for (bool pair : {false, true}) {
                                // sweepB is always image 3. sweepA goes to image 1 or image 2 and
                                // noise to the other, so both possible key partners meet each
                                // value of image 3.
                                const std::vector<uint8_t>& i2 = image1Sweeps ? noise : sweepA;
                                // The loop writes into image 1, so each form needs its own copy of
                                // the same starting bytes.
                                std::vector<uint8_t> fast = image1Sweeps ? sweepA : noise, scalar = fast;
                                const auto job = blendJob(pixels, bpp, blend, inverse, pair);
                                key.kernels->at(SimdLevel::Scalar)(job(scalar.data(), i2.data(), sweepB.data()));
                                key.kernels->at(path.level)(job(fast.data(), i2.data(), sweepB.data()));
                                ASSERT_EQ(fast, scalar) << path.name << " " << key.plugin << " bpp " << bpp << " blend " << blend
                                                        << " inverse " << inverse << " pair " << pair << " image 1 sweeps "
                                                        << image1Sweeps;
                            }
    }
}

TEST(BlendModeFastPath, NeverTouchesTheByteAfterTheFrame) {
    for (const auto& path : vektest::fastLevels()) {
        std::mt19937 rng(11);
        for (const KeyForms& key : kKeys)
            for (uint32_t bpp : {3u, 4u})
                for (size_t pixels : kPixelCounts) {
                    SCOPED_TRACE(std::string(path.name) + " " + key.plugin + " pixels " + std::to_string(pixels) + " bpp " +
                                 std::to_string(bpp));
                    // Blend 180 takes the scaled weight: a key of 200 gives 200 * 180 / 256 = 140.
                    // The fill function shares one generator, so the buffers differ from each
                    // other.
                    vektest::expectSameAsScalarAtPageEnd(vektest::formsOf(*key.kernels), path.level, blendJob(pixels, bpp, 180, true, false),
                                                         pixels * bpp, [&](int, uint8_t* p, size_t bytes) {
                                                             for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(rng());
                                                         });
                }
    }
}

TEST(BlendModeFastPath, DispatchAtEveryLevelMatchesScalar) {
    std::mt19937 rng(5);
    for (const KeyForms& key : kKeys) {
        SCOPED_TRACE(key.plugin);
        // Hands over the whole kernel table rather than a form picked with at(). 1031 pixels are
        // 1024 + 7, so a tail remains here too.
        vektest::expectDispatchMatchesScalar(*key.kernels, blendJob(1031, 4, 99, false, false), randomFrames(1031 * 4, rng));
    }
}

}  // namespace
