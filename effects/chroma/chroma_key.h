// SPDX-License-Identifier: MIT
// Chroma keys: a key index per pixel of the keyed input (channel dominance,
// or nearness to a key colour), turned into an opacity by a 512-entry ramp
// table, and the keyed input laid over the background input into the output.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "colour_histogram.h"
#include "framework/plugobj.h"
#include "framework/simd.h"

namespace vek {

// Parameter indices; plugins/VekKeyChroma1.cpp, 2 and 3 have one row for each.
enum Chroma1Param : uint32_t {
    kChroma1RampStart, kChroma1RampStop, kChroma1RampSine, kChroma1ColorMode, kChroma1SwitchInputs, kChroma1ParamCount
};
enum Chroma2Param : uint32_t {
    kChroma2KeyRed, kChroma2KeyGreen, kChroma2KeyBlue, kChroma2RampStart, kChroma2RampStop, kChroma2RampSine,
    kChroma2SwitchInputs, kChroma2ParamCount
};
enum Chroma3Param : uint32_t { kChroma3RampStart, kChroma3RampStop, kChroma3RampSine, kChroma3SwitchInputs, kChroma3ParamCount };

// "Color Mode" of chroma key 1 picks the key channel: up to the first bound
// blue, up to the second green, above it red.
inline constexpr float kColorModeBounds[2] = {0.33f, 0.66f};
inline constexpr const char* kColorModeNames[3] = {"Blue", "Green", "Red"};
inline constexpr ParamChoices kColorModeChoices{kColorModeNames, kColorModeBounds, 3};

// The ramp ends are fractions of the key index 0..511.
inline constexpr ParamUnit kKeyIndexUnit{511.0f, "key index"};

extern const EffectDesc kChromaKey1Effect;  // channel dominance
extern const EffectDesc kChromaKey2Effect;  // distance to the set key colour
extern const EffectDesc kChromaKey3Effect;  // distance to the frame's most frequent colour

// The ramp parameters' defaults of each plug-in: its parameter table lists
// them, and a new instance's table is built from them.
struct RampDefaults {
    float start, stop, sine;
};
inline constexpr RampDefaults kChroma1RampDefaults{0.0f, 0.28f, 0.0f};
inline constexpr RampDefaults kChroma2RampDefaults{0.0f, 0.28f, 0.0f};
inline constexpr RampDefaults kChroma3RampDefaults{0.5f, 0.55f, 0.0f};

constexpr int kRampSize = 512;

// The key ramp table (opacity by key index: 255 at the low end, 0 at the high
// end) and the parameter values it was last built from.
struct ChromaRamp {
    int32_t rampTable[kRampSize];
    float rampBuiltStart;
    float rampBuiltStop;
    uint8_t rampBuiltLinear;
};

// Fills all 512 entries: 255 below start, a linear or raised-cosine fall over
// start..stop (fractions of 512, in either order), 0 from stop on. Values that
// are not numbers count as 0.
void buildRampTable(int32_t* table, bool linear, float start, float stop);

// Builds the table and its record from the three ramp parameters.
void initRamp(ChromaRamp& ramp, float start, float stop, float sine);

// Rebuilds the table when any of the three parameters differs from its build
// record ("Ramp Sine" only through the linear/raised-cosine choice it makes).
// True when it rebuilt.
bool rampUpkeep(ChromaRamp& ramp, float start, float stop, float sine);

// trunc(sqrt(n)) for every n below 2^24, without a double square root: float(n)
// is then exact, and the correctly rounded float root of k^2 - 1 stays more than
// half a unit in the last place below k (k < 4096), so the truncation never
// lands on the next integer. The distance rule needs n below 800,000.
inline int exactIsqrt(uint32_t n) { return static_cast<int>(std::sqrt(static_cast<float>(n))); }

// Key index of the distance rule for one pixel: 512 - trunc(sqrt(dB^2 + dG^2 +
// dR^2)) with doubled channel differences, limited to 0..511.
inline int distanceKeyIndex(int b, int g, int r, int keyBlue, int keyGreen, int keyRed) {
    const int db = 2 * (b - keyBlue), dg = 2 * (g - keyGreen), dr = 2 * (r - keyRed);
    const int index = 512 - exactIsqrt(static_cast<uint32_t>(db * db + dg * dg + dr * dr));
    return index > 511 ? 511 : (index < 0 ? 0 : index);
}

enum class ChromaRule : uint8_t { Dominance, Distance };

// One frame of a chroma key over 4-byte pixels, as a single run of pixels
// (rows have no gaps). `keyed` == `background` is the one-input case: the
// output takes the keyed colours with the key weight as alpha. Otherwise the
// background moves toward the keyed pixel, alpha toward the weight.
// The output may be the same buffer as either input.
struct ChromaJob {
    const uint8_t* keyed;
    const uint8_t* background;
    uint8_t* output;
    size_t pixels;
    const int32_t* ramp;  // 512 entries, 0..255
    ChromaRule rule;
    uint8_t keyChannel;   // Dominance: 0 blue, 1 green, 2 red
    uint8_t keyBlue, keyGreen, keyRed;  // Distance: the key colour
};

// Calls run(rule) with the job's key rule as a value of a fast path's own
// rule types: DominanceRule<channel>, or a DistanceRule made from the key
// colour packed as blue | green << 8 | red << 16.
template <template <int> class DominanceRule, class DistanceRule, class Run>
inline void withRule(const ChromaJob& job, Run run) {
    if (job.rule == ChromaRule::Dominance) {
        switch (job.keyChannel) {
            case 0: run(DominanceRule<0>{}); break;
            case 1: run(DominanceRule<1>{}); break;
            default: run(DominanceRule<2>{}); break;
        }
        return;
    }
    run(DistanceRule(job.keyBlue | (job.keyGreen << 8) | (job.keyRed << 16)));
}

void chromaKeyScalar(const ChromaJob& job);
VEK_X86_FAST_PATH void chromaKeySse2(const ChromaJob& job);
VEK_X86_FAST_PATH void chromaKeyAvx2(const ChromaJob& job);
VEK_X86_FAST_PATH void chromaKeyAvx512(const ChromaJob& job);
extern const Kernels<void(const ChromaJob&)> kChromaKeyKernels;

// The per-instance state the chroma effects create: the ramp, and for chroma 3
// the histograms (null for the others).
struct ChromaState {
    ChromaRamp ramp;
    ChromaHistograms* histograms;
};

}  // namespace vek
