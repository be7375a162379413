// SPDX-License-Identifier: MIT
#include "luma_key.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/pixel_ops.h"

namespace vek {

namespace {

// Separate loops for 3- and 4-byte pixels and for the two targets, so that no
// flag is tested per pixel.
template <uint32_t Bpp, bool Inverse>
void lumaKeyLoop(const LumaKeyJob& job) {
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    for (size_t i = 0; i < job.pixels; ++i, d += Bpp, s += Bpp, k += Bpp) {
        const int w = job.weights[(k[0] + k[1] + k[2]) >> 2];
        for (int ch = 2; ch >= 0; --ch) {
            const int t = Inverse ? 255 - s[ch] : s[ch];
            d[ch] = mixToward(d[ch], t, w);
        }
    }
}

void lumaKeyProcess(void*, const FrameArgs& f) {
    const bool switched = f.params[kLumaSwitchInputs] > 0.5f;
    const ImageRoles roles = chooseRoles(f, switched, /*keyFollowsSwitch=*/false);
    if (f.width == 0 || f.height == 0) return;
    uint8_t weights[192];
    lumaKeyWeights(f.params, weights);
    LumaKeyJob job{roles.image1, roles.image2, roles.key, size_t(f.width) * f.height, effectBpp(f.bytesPerPixel),
                   f.params[kLumaInverse] > 0.5f, weights};
    kLumaKeyKernels.run(job);
}

// The key as alpha over input 1's unchanged colours: its alpha times the
// opacity the key leaves image 1 (255 - w, or w inverted) / 255, rounded, so
// that full weight gives 0 and no weight keeps the alpha. Each pixel is read
// before it is written: the output may be the input.
void lumaKeyMatte(void*, const FrameArgs& f, bool invert) {
    const size_t pixels = size_t(f.width) * f.height;
    const uint32_t bpp = f.bytesPerPixel;
    const uint8_t* in = f.inputs[0];
    uint8_t* out = f.output;
    if (bpp != 4) {
        if (out != in && pixels) std::memmove(out, in, pixels * bpp);
        return;
    }
    uint8_t weights[192];
    lumaKeyWeights(f.params, weights);
    for (size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
        const int w = weights[(in[0] + in[1] + in[2]) >> 2];
        const int opacity = invert ? w : 255 - w;
        const uint8_t b = in[0], g = in[1], r = in[2], a = in[3];
        out[0] = b, out[1] = g, out[2] = r;
        out[3] = static_cast<uint8_t>((a * opacity + 127) / 255);
    }
}

}  // namespace

void lumaKeyWeights(const float* params, uint8_t weights[192]) {
    const int a = paramToInt(params[kLumaSmoothMin], 192.0f);
    const int b = paramToInt(params[kLumaSmoothMax], 192.0f);
    const int level = paramToInt(params[kLumaBrightness], 192.0f);
    const int lo = std::min(a, b), hi = std::max(a, b);
    for (int luma = 0; luma < 192; ++luma) weights[luma] = static_cast<uint8_t>(softEdgeWeight(std::abs(luma - level), lo, hi));
}

void lumaKeyScalar(const LumaKeyJob& job) {
    if (job.bpp == 4)
        job.inverse ? lumaKeyLoop<4, true>(job) : lumaKeyLoop<4, false>(job);
    else
        job.inverse ? lumaKeyLoop<3, true>(job) : lumaKeyLoop<3, false>(job);
}

const Kernels<void(const LumaKeyJob&)> kLumaKeyKernels = {lumaKeyScalar, lumaKeySse2, lumaKeyAvx2, lumaKeyAvx512};

const EffectDesc kLumaKeyEffect = {3, VEK_RESULT_IMAGE_1, kLumaSwitchInputs, nullptr, nullptr, lumaKeyProcess, lumaKeyMatte};

}  // namespace vek
