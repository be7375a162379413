// SPDX-License-Identifier: MIT
#include "stamp_key.h"

#include "blend_mode_loop.h"

namespace vek {

// Hands the stamp kernels to the shared frame loop; partner 100 with image 3 at 120 gives 100 +
// 240 - 256 = 84.
const BlendModeKernels kStampKernels = {blendModeScalar<StampKey>, stampKeySse2, stampKeyAvx2, stampKeyAvx512, stampKeyNeon};

const EffectDesc kStampKeyEffect = {3, VEK_RESULT_IMAGE_1, kBlendModeSwitchInputs, nullptr, nullptr,
    [](void*, const FrameArgs& f) { blendModeFrame(kStampKernels, f); }};

}  // namespace vek
