// SPDX-License-Identifier: MIT
#include "difference_key.h"

#include "blend_mode_loop.h"

namespace vek {

// Runs the difference key through the shared blend loop, with one kernel per instruction set.
const BlendModeKernels kDifferenceKernels = {blendModeScalar<DifferenceKey>, differenceKeySse2, differenceKeyAvx2, differenceKeyAvx512,
                                             differenceKeyNeon};

// The null create and destroy entries mean no per-instance state, so the callback ignores its
// first argument.
const EffectDesc kDifferenceKeyEffect = {3, VEK_RESULT_IMAGE_1, kBlendModeSwitchInputs, nullptr, nullptr,
    [](void*, const FrameArgs& f) { blendModeFrame(kDifferenceKernels, f); }};

}  // namespace vek
