// SPDX-License-Identifier: MIT
// Fold keys: the key image's brightness (or each of its channels) indexes a
// fold table, a sine wave resampled to repeat N times, and the table's value
// moves the scaled image 1 toward image 2.
//
// VekKeyFoldsRGB1: one weight per pixel from the colour sum, a 384-entry wave.
// VekKeyFoldsRGB2: one weight per channel, a 256-entry wave per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices; plugins/VekKeyFoldsRGB1.cpp and VekKeyFoldsRGB2.cpp have one row for each.
enum FoldsRgb1Param : uint32_t { kFolds1Folds, kFolds1SwitchInputs, kFolds1MultiplyBlend, kFolds1MultiplyIn1, kFolds1ParamCount };
enum FoldsRgb2Param : uint32_t {
    kFolds2RedFolds, kFolds2GreenFolds, kFolds2BlueFolds, kFolds2SwitchInputs, kFolds2MultiplyBlend, kFolds2MultiplyIn1,
    kFolds2ParamCount
};

extern const EffectDesc kFoldsRgb1Effect;
extern const EffectDesc kFoldsRgb2Effect;

constexpr int kWave1Size = 384;
constexpr int kWave2Size = 256;

// The instance tables: one sine period, (sin + 1) * 128 truncated and clamped
// to 0..255. The angles are accumulated group by group (sixteen start angles,
// one step added per further group of sixteen), so a few entries come out one
// below the exact formula (entries 192 and 224 of the 384-entry wave).
void buildWave384(int32_t wave[kWave1Size]);
void buildWave256(int32_t wave[kWave2Size]);

// Per-frame fold table: fold[i] = wave[(i * folds) mod size].
void buildFoldTable(const int32_t* wave, int size, int folds, int32_t* fold);

// "Multiply IN 1": A * m1 / 256 rounded down, wrapped into 0..255 by adding
// 255 when negative. m1 is -256..256.
inline int scaleChannel(int a, int m1) {
    const int v = (a * m1) >> 8;
    return v < 0 ? v + 255 : v;
}

// Fold index of a key value under "Multiply Blend" mB (-256..256): the
// product shifted down by 8 (rounding toward minus infinity), wrapped by
// `wrap` when negative (384 for the colour sum, 255 for one channel).
inline int foldIndex(int key, int mB, int wrap) {
    const int j = (key * mB) >> 8;
    return j < 0 ? j + wrap : j;
}

// The forms of a multiplier m (-256..256) that the fast paths treat apart:
// 256, -256, 0..255 and -255..-1. Scale is the form of "Multiply IN 1" (m1),
// which scales image 1; Fold that of "Multiply Blend" (mB), which scales the
// fold index.
enum class MultiplierForm { Identity, Invert, Positive, Negative };
using Scale = MultiplierForm;
using Fold = MultiplierForm;

// Calls run(form) with the form of m as a compile-time constant,
// std::integral_constant<MultiplierForm, ...>, so that a loop is made for each.
template <class Run>
inline void withForm(int m, Run run) {
    using F = MultiplierForm;
    if (m == 256) run(std::integral_constant<F, F::Identity>{});
    else if (m == -256) run(std::integral_constant<F, F::Invert>{});
    else if (m >= 0) run(std::integral_constant<F, F::Positive>{});
    else run(std::integral_constant<F, F::Negative>{});
}

// One run of pixels (rows have no gaps) of either fold key.
struct FoldsJob {
    uint8_t* image1;         // receives the result
    const uint8_t* image2;   // the target colour
    const uint8_t* key;      // the key image; may be image 1 or image 2
    size_t pixels;
    uint32_t bpp;            // 3 or 4
    const int32_t* fold[3];  // RGB1: fold[0] only (384 entries); RGB2: blue, green, red (256 each)
    int mB;
    int m1;
    // RGB2: the wave the fold tables were built from and the fold counts
    // (blue, green, red), for the vector forms with byte shuffles, which work
    // the weights out from them; without a wave they take the scalar form.
    const int32_t* wave = nullptr;
    int folds[3] = {0, 0, 0};
};

// The pixels from `first` on, `count` of them, as a job of their own.
FoldsJob subJob(const FoldsJob& job, size_t first, size_t count);

// What the vector forms look up instead of the fold tables (plain code,
// shared by every form):
// - RGB1: the weight of every s = colour sum / 2, 0..382 (entry 383 that of 0);
// - whether those weights repeat every 128 entries;
// - RGB2: each channel's weight of every key byte (blue, green, red);
// - whether an RGB2 wave fits the bytes (every entry 0..255) and, if
//   `symmetric`, has the symmetries of the sine wave that the 16-entry
//   shuffles rely on (see folds_key_simd.h).
void foldWeightsBySum(const FoldsJob& job, uint8_t bySum[kWave1Size]);
bool foldWeightsRepeatEvery128(const uint8_t bySum[kWave1Size]);
void foldWeightsByKey(const FoldsJob& job, uint8_t byKey[3][kWave2Size]);
bool foldWaveFits(const int32_t wave[kWave2Size], bool symmetric);

void foldsRgb1Scalar(const FoldsJob& job);
VEK_X86_FAST_PATH void foldsRgb1Sse2(const FoldsJob& job);
VEK_X86_FAST_PATH void foldsRgb1Avx2(const FoldsJob& job);
VEK_X86_FAST_PATH void foldsRgb1Avx512(const FoldsJob& job);
extern const Kernels<void(const FoldsJob&)> kFoldsRgb1Kernels;

void foldsRgb2Scalar(const FoldsJob& job);
VEK_X86_FAST_PATH void foldsRgb2Sse2(const FoldsJob& job);
VEK_X86_FAST_PATH void foldsRgb2Avx2(const FoldsJob& job);
VEK_X86_FAST_PATH void foldsRgb2Avx512(const FoldsJob& job);
extern const Kernels<void(const FoldsJob&)> kFoldsRgb2Kernels;

}  // namespace vek
