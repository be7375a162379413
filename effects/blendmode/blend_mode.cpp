#include "blend_mode.h"

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"

namespace vek {

void blendModeRun(const BlendModeKernels& kernels, const BlendModeJob& job, SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2: kernels.avx2(job); break;
        case SimdLevel::Sse2: kernels.sse2(job); break;
        default: kernels.scalar(job); break;
    }
}

void blendModeFrame(const BlendModeKernels& kernels, const FrameArgs& f) {
    const int blend = paramToInt(f.params[kBlendModeBlend], 255.0f);
    const bool inverse = f.params[kBlendModeInverse] > 0.5f;
    const bool switched = f.params[kBlendModeSwitchInputs] > 0.5f;
    const bool pairWithImage1 = f.params[kBlendModePairing] < kBlendModePairingBound;
    // Two inputs: image 3 is whatever image 2 is after the switch.
    const ImageRoles roles = chooseRoles(f, switched, /*keyFollowsSwitch=*/true);
    if (blend == 0) return;  // no pixel is read or written
    if (f.width == 0 || f.height == 0) return;
    const SimdLevel level = simdLevel();
    const uint32_t bpp = effectBpp(f.bytesPerPixel);
    const size_t rowBytes = size_t(f.width) * bpp;
    parallelRows(f.width, f.height, [&](uint32_t first, uint32_t end) {
        const size_t offset = first * rowBytes;
        const BlendModeJob job{roles.image1 + offset, roles.image2 + offset, roles.key + offset,
                               size_t(end - first) * f.width, bpp, blend, inverse, pairWithImage1};
        blendModeRun(kernels, job, level);
    });
}

}  // namespace vek
