// SPDX-License-Identifier: MIT
#include "blend_mode.h"

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

void blendModeFrame(const BlendModeKernels& kernels, const FrameArgs& f) {
    const int blend = paramToInt(f.params[kBlendModeBlend], 255.0f);
    const bool inverse = f.params[kBlendModeInverse] > 0.5f;
    const bool switched = f.params[kBlendModeSwitchInputs] > 0.5f;
    const bool pairWithImage1 = f.params[kBlendModePairing] < kBlendModePairingBound;
    // Image 3 is the roles' key image; with two inputs, whatever image 2 is after the switch.
    const ImageRoles roles = chooseRoles(f, switched, /*keyFollowsSwitch=*/true);
    if (blend == 0) return;  // no pixel is read or written
    if (f.width == 0 || f.height == 0) return;
    const auto kernel = kernels.chosen();
    const uint32_t bpp = effectBpp(f.bytesPerPixel);
    const size_t rowBytes = size_t(f.width) * bpp;
    parallelRows(f.width, f.height, [&](uint32_t first, uint32_t end) {
        const size_t offset = first * rowBytes;
        const BlendModeJob job{roles.image1 + offset, roles.image2 + offset, roles.key + offset,
                               size_t(end - first) * f.width, bpp, blend, inverse, pairWithImage1};
        kernel(job);
    });
}

}  // namespace vek
