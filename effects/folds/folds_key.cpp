// SPDX-License-Identifier: MIT
#include "folds_key.h"

#include <cmath>
#include <cstdlib>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

namespace {

// Moves image 1 toward image 2 by weights that a key image picks from a folded sine wave. The
// create functions build the wave as instance state. Each process call resamples it into fold
// tables on its stack, packs pointers and multipliers into a FoldsJob, and lets runRows hand row
// blocks to the chosen kernel. Blocks share the wave and the tables, which the kernels read
// through const pointers. The functions after the unnamed namespace derive byte tables for the
// vector kernels and test whether their shortcuts hold.
constexpr double kPi = 3.14159265358979323846;

// One sine period over `size` entries. The angle of entry 16 g + k is
// k * step, plus `groupStep` added g times, every sum rounded to double.
void buildWave(int32_t* wave, int size, double step, double groupStep) {
    double angle[16];
    for (int k = 0; k < 16; ++k) angle[k] = k * step;
    for (int g = 0; g < size / 16; ++g) {
        for (int k = 0; k < 16; ++k) {
            const int v = static_cast<int>((std::sin(angle[k]) + 1.0) * 128.0);
            // At the crest sin is 1 and the product 256, so the clamp to 255 keeps each entry
            // within a byte.
            wave[16 * g + k] = v < 0 ? 0 : v > 255 ? 255 : v;
            angle[k] += groupStep;
        }
    }
}

void* createWave1(const VideoInfoStruct&) {
    auto* wave = static_cast<int32_t*>(std::malloc(kWave1Size * sizeof(int32_t)));
    // A failed allocation skips the fill and returns null.
    if (wave) buildWave384(wave);
    return wave;
}

void* createWave2(const VideoInfoStruct&) {
    auto* wave = static_cast<int32_t*>(std::malloc(kWave2Size * sizeof(int32_t)));
    if (wave) buildWave256(wave);
    return wave;
}

void destroyWave(void* wave) { std::free(wave); }

// A multiplier parameter: trunc((value - 0.5) * 512), -256..256.
int multiplier(float value) { return paramToInt(value - 0.5f, 512.0f); }

// The frame's rows in blocks over the team; each block is one run of pixels.
void runRows(const FoldsJob& job, uint32_t width, uint32_t height, const Kernels<void(const FoldsJob&)>& kernels) {
    const auto kernel = kernels.chosen();
    // Rows have no gaps, so a block is a pixel range: at width 640, rows 10 to 20 start at pixel
    // 6400 and span 6400 pixels. Widening to size_t comes before the multiplication, so large
    // frames do not overflow 32 bits.
    parallelRows(width, height, [&](uint32_t first, uint32_t end) {
        kernel(subJob(job, size_t(first) * width, size_t(end - first) * width));
    });
}

template <uint32_t Bpp>
void rgb1Loop(const FoldsJob& job) {
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    const int32_t* fold = job.fold[0];
    for (size_t i = 0; i < job.pixels; ++i, d += Bpp, s += Bpp, k += Bpp) {
        // The key is read whole before image 1 is written: it may be image 1.
        const int t = fold[foldIndex((k[0] + k[1] + k[2]) >> 1, job.mB, kWave1Size)];
        // With m1 = -128 a byte of 100 gives -12800 >> 8 = -50, wrapped to 205, before the mix
        // toward image 2.
        for (int ch = 2; ch >= 0; --ch) d[ch] = mixToward(scaleChannel(d[ch], job.m1), s[ch], t);
    }
}

template <uint32_t Bpp>
void rgb2Loop(const FoldsJob& job) {
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    for (size_t i = 0; i < job.pixels; ++i, d += Bpp, s += Bpp, k += Bpp) {
        for (int ch = 2; ch >= 0; --ch) {
            // Each key byte is read before the same channel of image 1 is written, so the key may
            // be image 1 here too. With mB = -256, key 1 gives -1 + 255 = 254, while key 0 stays
            // at 0.
            const int t = job.fold[ch][foldIndex(k[ch], job.mB, 255)];
            d[ch] = mixToward(scaleChannel(d[ch], job.m1), s[ch], t);
        }
    }
}

void rgb1Process(void* state, const FrameArgs& f) {
    const ImageRoles roles = chooseRoles(f, f.params[kFolds1SwitchInputs] > 0.5f, /*keyFollowsSwitch=*/true);
    if (f.width == 0 || f.height == 0) return;
    // The job points into this stack array, so it must stay alive until the last block has
    // finished.
    int32_t fold[kWave1Size];
    buildFoldTable(static_cast<const int32_t*>(state), kWave1Size, paramToInt(f.params[kFolds1Folds], 128.0f), fold);
    const FoldsJob job{roles.image1, roles.image2, roles.key, size_t(f.width) * f.height, effectBpp(f.bytesPerPixel),
                       {fold, nullptr, nullptr}, multiplier(f.params[kFolds1MultiplyBlend]), multiplier(f.params[kFolds1MultiplyIn1])};
    runRows(job, f.width, f.height, kFoldsRgb1Kernels);
}

void rgb2Process(void* state, const FrameArgs& f) {
    const ImageRoles roles = chooseRoles(f, f.params[kFolds2SwitchInputs] > 0.5f, /*keyFollowsSwitch=*/true);
    if (f.width == 0 || f.height == 0) return;
    const auto* wave = static_cast<const int32_t*>(state);
    // The parameters run red, green, blue, but the tables follow the byte order of a pixel: blue,
    // green, red.
    const int folds[3] = {paramToInt(f.params[kFolds2BlueFolds], 128.0f), paramToInt(f.params[kFolds2GreenFolds], 128.0f),
                          paramToInt(f.params[kFolds2RedFolds], 128.0f)};
    int32_t blue[kWave2Size], green[kWave2Size], red[kWave2Size];
    buildFoldTable(wave, kWave2Size, folds[0], blue);
    buildFoldTable(wave, kWave2Size, folds[1], green);
    buildFoldTable(wave, kWave2Size, folds[2], red);
    const FoldsJob job{roles.image1, roles.image2, roles.key, size_t(f.width) * f.height, effectBpp(f.bytesPerPixel),
                       {blue, green, red}, multiplier(f.params[kFolds2MultiplyBlend]), multiplier(f.params[kFolds2MultiplyIn1]),
                       wave, {folds[0], folds[1], folds[2]}};
    runRows(job, f.width, f.height, kFoldsRgb2Kernels);
}

}  // namespace

// The group step is sixteen entry steps: 16 * pi / 192 = pi / 12.
void buildWave384(int32_t wave[kWave1Size]) { buildWave(wave, kWave1Size, kPi / 192.0, kPi / 12.0); }
void buildWave256(int32_t wave[kWave2Size]) { buildWave(wave, kWave2Size, kPi / 128.0, kPi / 8.0); }

// The fold count must not be negative, since % keeps the sign and would index before the wave.
// With 3 folds and size 384, entry 130 reads wave[390 % 384] = wave[6]; with 0 folds every entry
// is wave[0].
void buildFoldTable(const int32_t* wave, int size, int folds, int32_t* fold) {
    for (int i = 0; i < size; ++i) fold[i] = wave[(i * folds) % size];
}

FoldsJob subJob(const FoldsJob& job, size_t first, size_t count) {
    FoldsJob sub = job;
    // Pixels become bytes here; the fold tables are indexed by key value, so their pointers stay
    // put.
    const size_t offset = first * job.bpp;
    sub.image1 += offset;
    sub.image2 += offset;
    sub.key += offset;
    sub.pixels = count;
    return sub;
}

void foldWeightsBySum(const FoldsJob& job, uint8_t bySum[kWave1Size]) {
    for (int sum = 0; sum < kWave1Size; ++sum)
        bySum[sum] = static_cast<uint8_t>(job.fold[0][foldIndex(sum < kWave1Size - 1 ? sum : 0, job.mB, kWave1Size)]);
}

// For "Multiply Blend" 1.0, every fold count that 3 divides.
bool foldWeightsRepeatEvery128(const uint8_t bySum[kWave1Size]) {
    // Comparing with the entry 128 earlier chains all three blocks together. Entry 383 is left out
    // because three bytes sum to at most 765, so no pixel reaches past 382.
    for (int sum = 128; sum < kWave1Size - 1; ++sum)
        if (bySum[sum] != bySum[sum - 128]) return false;
    return true;
}

void foldWeightsByKey(const FoldsJob& job, uint8_t byKey[3][kWave2Size]) {
    for (int ch = 0; ch < 3; ++ch)
        for (int key = 0; key < kWave2Size; ++key) byKey[ch][key] = static_cast<uint8_t>(job.fold[ch][foldIndex(key, job.mB, 255)]);
}

bool foldWaveFits(const int32_t wave[kWave2Size], bool symmetric) {
    for (int i = 0; i < kWave2Size; ++i)
        if (wave[i] < 0 || wave[i] > 255) return false;
    // The 128-entry lookups read the whole wave, so the byte range is enough for them.
    if (!symmetric) return true;
    // The shuffle lookup uses one table entry for both u = 0 and u = 1, which needs these two to
    // be equal.
    if (wave[63] != wave[64]) return false;
    for (int u = 1; u <= 64; ++u)
        if (wave[64 + u] != wave[64 - u]) return false;
    // Starts at 1 because the mirror loop has already made wave[128] equal wave[0]; at i = 0 the
    // rule would need twice that value to be 255, which no integer meets.
    for (int i = 1; i < 128; ++i)
        if (wave[128 + i] != 255 - wave[i]) return false;
    return true;
}

// Any bpp other than 4 runs the 3-byte loop. With 4, the fourth byte is stepped over and keeps its
// value.
void foldsRgb1Scalar(const FoldsJob& job) { job.bpp == 4 ? rgb1Loop<4>(job) : rgb1Loop<3>(job); }
void foldsRgb2Scalar(const FoldsJob& job) { job.bpp == 4 ? rgb2Loop<4>(job) : rgb2Loop<3>(job); }

const Kernels<void(const FoldsJob&)> kFoldsRgb1Kernels = {foldsRgb1Scalar, foldsRgb1Sse2, foldsRgb1Avx2, foldsRgb1Avx512};
const Kernels<void(const FoldsJob&)> kFoldsRgb2Kernels = {foldsRgb2Scalar, foldsRgb2Sse2, foldsRgb2Avx2, foldsRgb2Avx512};

// The creator must match the process function: rgb1Process reads 384 entries from its state, more
// than createWave2 allocates.
const EffectDesc kFoldsRgb1Effect = {3, VEK_RESULT_IMAGE_1, kFolds1SwitchInputs, createWave1, destroyWave, rgb1Process};
const EffectDesc kFoldsRgb2Effect = {3, VEK_RESULT_IMAGE_1, kFolds2SwitchInputs, createWave2, destroyWave, rgb2Process};

}  // namespace vek
