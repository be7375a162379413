// SPDX-License-Identifier: MIT
#include "inverse_colour_burn_key.h"

#include "blend_mode_loop.h"

namespace vek {

// Hands the inverse colour burn kernels to the shared frame loop; partner 200 with image 3 at 99
// gives 14080 / 100, truncated to 140, and so a key of 115.
const BlendModeKernels kInverseColourBurnKernels = {blendModeScalar<InverseColourBurnKey>, inverseColourBurnKeySse2, inverseColourBurnKeyAvx2, inverseColourBurnKeyAvx512,
                                                    inverseColourBurnKeyNeon};

const EffectDesc kInverseColourBurnKeyEffect = {3, VEK_RESULT_IMAGE_1, kBlendModeSwitchInputs, nullptr, nullptr,
    [](void*, const FrameArgs& f) { blendModeFrame(kInverseColourBurnKernels, f); }};

}  // namespace vek
