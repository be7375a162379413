// SPDX-License-Identifier: MIT
// Arithmetic shared by every effect: parameter conversion, the clamp, the
// byte mix and the choice of image roles.
#pragma once

#include <cmath>
#include <cstdint>

#include "plugobj.h"

namespace vek {

// A parameter into 0..1. NaN becomes 0 so that it can never reach an integer
// conversion, a switch or a table index.
inline float clampParam(float v) {
    if (std::isnan(v)) return 0.0f;
    if (v > 1.0f) return 1.0f;
    if (v < 0.0f) return 0.0f;
    return v;
}

// One single-precision product, truncated toward zero.
inline int paramToInt(float value, float scale) { return static_cast<int>(value * scale); }

// d + floor((t - d) * w / 256): moves byte d toward t by w/256 (w in 0..255).
// The shift of the signed product is arithmetic, so the result lies between d and t.
inline uint8_t mixToward(int d, int t, int w) { return static_cast<uint8_t>(d + (((t - d) * w) >> 8)); }

// round(t / 255) for t in 0..65535, as ((t + 128) + ((t + 128) >> 8)) >> 8,
// which equals (t + 127) / 255 over that whole range; x * a / 255 rounded is
// divRound255(x * a).
inline int divRound255(int t) {
    const int u = t + 128;
    return (u + (u >> 8)) >> 8;
}

// The bytes per pixel an in-place effect works with: 4 when the record says 4, otherwise 3.
inline uint32_t effectBpp(uint32_t recordBpp) { return recordBpp == 4 ? 4u : 3u; }

struct ImageRoles {
    uint8_t* image1;  // receives the result
    uint8_t* image2;  // gives the target colour
    uint8_t* key;     // gives the key
};

// Image 1, image 2 and the key image by input count and the switch. Three or
// more inputs: the key is input 3. Two inputs: the key is input 2 when
// `keyFollowsSwitch` is false, else whatever image 2 is after the switch.
// One input: all three roles are input 1.
inline ImageRoles chooseRoles(const FrameArgs& f, bool switched, bool keyFollowsSwitch) {
    uint8_t* in1 = f.inputs[0];
    uint8_t* in2 = f.numInputs >= 2 ? f.inputs[1] : in1;
    ImageRoles r{in1, in2, in2};
    if (switched) {
        r.image1 = in2;
        r.image2 = in1;
    }
    if (f.numInputs >= 3)
        r.key = f.inputs[2];
    else if (keyFollowsSwitch)
        r.key = r.image2;
    return r;
}

// The input slot whose buffer an in-place effect (VEK_RESULT_IMAGE_1) writes:
// image 1, which is the second input when two or more are given and the
// switch parameter is above 0.5. `params` are the clamped values.
inline uint32_t imageOneSlot(const EffectDesc& effect, const float* params, uint32_t numInputs) {
    return numInputs >= 2 && effect.switchParam >= 0 && params[effect.switchParam] > 0.5f ? 1u : 0u;
}

}  // namespace vek
