// SPDX-License-Identifier: MIT
// What the tests of the one-input finishing plug-ins (despill, matte views,
// garbage matte) share: one frame through code 16, and random keyed frames
// whose alpha takes 0, 255 and values between often.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace vektest {

using Bytes = std::vector<uint8_t>;

// Runs one frame of w x h pixels through `plugin` by code 16 with one input and
// returns image 1 (the input slot); the output slot must stay untouched.
inline Bytes runOneInput(const std::string& plugin, const NamedValues& params, const Bytes& frame, uint32_t w,
                         uint32_t h, uint32_t bpp) {
    vekhost::Instance inst(loadPlugin(plugin), w, h, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
    EXPECT_TRUE(inst.valid());
    setParameters(inst, params);
    const Bytes out(frame.size(), 0xEE);
    const MultiResult r = runMulti(inst, {frame}, out);
    EXPECT_EQ(r.status, FF_SUCCESS);
    EXPECT_EQ(r.output, out) << "the output slot was written";
    return r.inputs[0];
}

// Random pixels; a quarter of the alphas are 0, a quarter 255.
inline Bytes randomKeyedFrame(size_t pixels, uint32_t bpp, std::mt19937& rng) {
    Bytes f(pixels * bpp);
    for (uint8_t& b : f) b = static_cast<uint8_t>(rng());
    if (bpp == 4)
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t r = rng() % 4;
            if (r == 0) f[4 * i + 3] = 0;
            if (r == 1) f[4 * i + 3] = 255;
        }
    return f;
}

// The frame sizes every reference test runs: a single pixel, single rows and
// columns, widths around the vector steps, and a frame tall enough for a team.
struct FrameSize {
    uint32_t w, h;
};
inline const FrameSize kFinishingSizes[] = {{1, 1}, {1, 7}, {9, 1}, {17, 3}, {33, 5}, {64, 2}, {37, 41}};

}  // namespace vektest
