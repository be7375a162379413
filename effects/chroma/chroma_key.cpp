// SPDX-License-Identifier: MIT
#include "chroma_key.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/pixel_ops.h"

namespace vek {

namespace {

constexpr double kPi = 3.14159265358979323846;

int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The mix of one pixel, with the mode fixed per loop.
template <bool OneInput, class Weight>
void keyLoop(const ChromaJob& job, Weight weight) {
    const uint8_t* k = job.keyed;
    const uint8_t* o = job.background;
    uint8_t* out = job.output;
    for (size_t i = 0; i < job.pixels; ++i, k += 4, o += 4, out += 4) {
        const int w = weight(k);
        if (OneInput) {
            // Read the whole pixel before writing: the output may be the input.
            const uint8_t b = k[0], g = k[1], r = k[2];
            out[0] = b, out[1] = g, out[2] = r, out[3] = static_cast<uint8_t>(w);
        } else {
            uint8_t px[4];
            for (int ch = 0; ch < 3; ++ch) px[ch] = mixToward(o[ch], k[ch], w);
            px[3] = mixToward(o[3], w, w);
            std::memcpy(out, px, 4);
        }
    }
}

template <class Weight>
void keyFrame(const ChromaJob& job, Weight weight) {
    if (job.keyed == job.background)
        keyLoop<true>(job, weight);
    else
        keyLoop<false>(job, weight);
}

// The key rules of the scalar form, for withRule: the weight of one pixel.
template <int C>
struct DominanceWeight {
    // The ramp entry of 2X - Y - Z where X beats both others; elsewhere the alpha as it is.
    int operator()(const uint8_t* p, const int32_t* ramp) const {
        constexpr int Y = C == 0 ? 1 : 0, Z = C == 2 ? 1 : 2;
        const int x = p[C], y = p[Y], z = p[Z];
        return (x > y && x > z) ? (p[3] * ramp[2 * x - y - z]) >> 8 : int(p[3]);
    }
};

struct DistanceWeight {
    int keyBlue, keyGreen, keyRed;
    explicit DistanceWeight(int bgr) : keyBlue(bgr & 0xFF), keyGreen((bgr >> 8) & 0xFF), keyRed(bgr >> 16) {}
    int operator()(const uint8_t* p, const int32_t* ramp) const {
        return (p[3] * ramp[distanceKeyIndex(p[0], p[1], p[2], keyBlue, keyGreen, keyRed)]) >> 8;
    }
};

// ---- The three plug-ins' frame routines ----------------------------------

// Where a plug-in keeps its shared parameters.
struct ChromaLayout {
    int rampStart, rampStop, rampSine, switchInputs;
};

constexpr ChromaLayout kLayout1{kChroma1RampStart, kChroma1RampStop, kChroma1RampSine, kChroma1SwitchInputs};
constexpr ChromaLayout kLayout2{kChroma2RampStart, kChroma2RampStop, kChroma2RampSine, kChroma2SwitchInputs};
constexpr ChromaLayout kLayout3{kChroma3RampStart, kChroma3RampStop, kChroma3RampSine, kChroma3SwitchInputs};

// Steps shared by the three plug-ins before the key colour or channel is
// known: the roles, the ramp upkeep, and the job over the whole frame.
ChromaJob startFrame(ChromaState& s, const FrameArgs& f, const ChromaLayout& layout) {
    const bool switched = f.params[layout.switchInputs] >= 0.5f;
    const ImageRoles roles = chooseRoles(f, switched, /*keyFollowsSwitch=*/false);
    rampUpkeep(s.ramp, f.params[layout.rampStart], f.params[layout.rampStop], f.params[layout.rampSine]);
    ChromaJob job{};
    job.keyed = roles.image1;
    job.background = roles.image2;
    job.output = f.output;
    job.pixels = size_t(f.width) * f.height;
    job.ramp = s.ramp.rampTable;
    return job;
}

// Keys 4-byte frames; any other pixel size is a byte copy of the keyed input.
void finishFrame(const ChromaJob& job, const FrameArgs& f) {
    if (f.bytesPerPixel != 4) {
        const size_t bytes = job.pixels * f.bytesPerPixel;
        if (job.output != job.keyed && bytes) std::memmove(job.output, job.keyed, bytes);
        return;
    }
    kChromaKeyKernels.run(job);
}

void chroma1Process(void* state, const FrameArgs& f) {
    ChromaJob job = startFrame(*static_cast<ChromaState*>(state), f, kLayout1);
    const float mode = f.params[kChroma1ColorMode];
    job.rule = ChromaRule::Dominance;
    job.keyChannel = mode > kColorModeBounds[1] ? 2 : (mode > kColorModeBounds[0] ? 1 : 0);
    finishFrame(job, f);
}

void chroma2Process(void* state, const FrameArgs& f) {
    ChromaJob job = startFrame(*static_cast<ChromaState*>(state), f, kLayout2);
    job.rule = ChromaRule::Distance;
    job.keyRed = static_cast<uint8_t>(paramToInt(f.params[kChroma2KeyRed], 255.0f));
    job.keyGreen = static_cast<uint8_t>(paramToInt(f.params[kChroma2KeyGreen], 255.0f));
    job.keyBlue = static_cast<uint8_t>(paramToInt(f.params[kChroma2KeyBlue], 255.0f));
    finishFrame(job, f);
}

void chroma3Process(void* state, const FrameArgs& f) {
    ChromaState& s = *static_cast<ChromaState*>(state);
    ChromaJob job = startFrame(s, f, kLayout3);
    job.rule = ChromaRule::Distance;
    // The key colour only matters where pixels are keyed.
    if (f.bytesPerPixel == 4) {
        ChromaHistograms& h = *s.histograms;
        countColours(h, job.background, job.pixels);
        job.keyBlue = static_cast<uint8_t>(mostFrequent(h.histBlue));
        job.keyGreen = static_cast<uint8_t>(mostFrequent(h.histGreen));
        job.keyRed = static_cast<uint8_t>(mostFrequent(h.histRed));
    }
    finishFrame(job, f);
}

ChromaState* createState(const RampDefaults& d, bool withHistograms) {
    ChromaState* s = new (std::nothrow) ChromaState;
    if (!s) return nullptr;
    initRamp(s->ramp, d.start, d.stop, d.sine);
    s->histograms = nullptr;
    if (withHistograms) {
        s->histograms = new (std::nothrow) ChromaHistograms;
        if (!s->histograms) {
            delete s;
            return nullptr;
        }
    }
    return s;
}

void* create1(const VideoInfoStruct&) { return createState(kChroma1RampDefaults, false); }
void* create2(const VideoInfoStruct&) { return createState(kChroma2RampDefaults, false); }
void* create3(const VideoInfoStruct&) { return createState(kChroma3RampDefaults, true); }

void destroyState(void* state) {
    ChromaState* s = static_cast<ChromaState*>(state);
    delete s->histograms;
    delete s;
}

}  // namespace

// ---- Ramp ------------------------------------------------------------------

void buildRampTable(int32_t* table, bool linear, float start, float stop) {
    start = clampParam(start);
    stop = clampParam(stop);
    const float lo = std::min(start, stop), hi = std::max(start, stop);
    const int i0 = static_cast<int>(lo * 512.0f), i1 = static_cast<int>(hi * 512.0f);
    for (int i = 0; i < i0; ++i) table[i] = 255;
    if (i1 > i0) {
        // One running single-precision value, entry by entry: the entries
        // depend on its exact rounding.
        const float step = -255.0f / static_cast<float>(i1 - i0);
        float v = 255.0f;
        for (int i = i0; i < i1; ++i) {
            if (linear) {
                table[i] = clampByte(static_cast<int>(v));
            } else {
                const double x = static_cast<double>(v) * kPi / 255.0;
                const double t = 128.0 - std::cos(x) * 128.0;
                table[i] = clampByte(static_cast<int>(t));
            }
            v = v + step;
        }
    }
    for (int i = i1; i < kRampSize; ++i) table[i] = 0;
}

void initRamp(ChromaRamp& ramp, float start, float stop, float sine) {
    const bool linear = sine < 0.5f;
    buildRampTable(ramp.rampTable, linear, start, stop);
    ramp.rampBuiltStart = start;
    ramp.rampBuiltStop = stop;
    ramp.rampBuiltLinear = linear ? 1 : 0;
}

bool rampUpkeep(ChromaRamp& ramp, float start, float stop, float sine) {
    // Only numbers reach the build and its record, so the record always
    // compares equal to the values it was built from.
    start = clampParam(start);
    stop = clampParam(stop);
    sine = clampParam(sine);
    const uint8_t linear = sine < 0.5f ? 1 : 0;
    if (start == ramp.rampBuiltStart && stop == ramp.rampBuiltStop && linear == ramp.rampBuiltLinear) return false;
    initRamp(ramp, start, stop, sine);
    return true;
}

// ---- Pixel loops -------------------------------------------------------------

void chromaKeyScalar(const ChromaJob& job) {
    const int32_t* ramp = job.ramp;
    withRule<DominanceWeight, DistanceWeight>(job, [&](const auto& rule) {
        keyFrame(job, [ramp, rule](const uint8_t* p) { return rule(p, ramp); });
    });
}

const Kernels<void(const ChromaJob&)> kChromaKeyKernels = {chromaKeyScalar, chromaKeySse2, chromaKeyAvx2, chromaKeyAvx512};

const EffectDesc kChromaKey1Effect = {2, VEK_RESULT_OUTPUT_SLOT_0, kLayout1.switchInputs, create1, destroyState, chroma1Process};
const EffectDesc kChromaKey2Effect = {2, VEK_RESULT_OUTPUT_SLOT_0, kLayout2.switchInputs, create2, destroyState, chroma2Process};
const EffectDesc kChromaKey3Effect = {2, VEK_RESULT_OUTPUT_SLOT_0, kLayout3.switchInputs, create3, destroyState, chroma3Process};

}  // namespace vek
