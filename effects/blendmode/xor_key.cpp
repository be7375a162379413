// SPDX-License-Identifier: MIT
#include "xor_key.h"

#include "blend_mode_loop.h"

namespace vek {

// AVX-512 takes the AVX2 form: its own was slower from memory.
const BlendModeKernels kXorKernels = {blendModeScalar<XorKey>, xorKeySse2, xorKeyAvx2, nullptr, xorKeyNeon};

const EffectDesc kXorKeyEffect = {3, VEK_RESULT_IMAGE_1, kBlendModeSwitchInputs, nullptr, nullptr,
    [](void*, const FrameArgs& f) { blendModeFrame(kXorKernels, f); }};

}  // namespace vek
