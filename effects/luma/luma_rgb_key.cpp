// SPDX-License-Identifier: MIT
#include "luma_rgb_key.h"

#include <algorithm>
#include <cstdlib>

#include "framework/parallel_rows.h"
#include "framework/pixel_ops.h"
#include "luma_key.h"

namespace vek {

namespace {


// Separate loops for 3- and 4-byte pixels and for the two targets, so that no
// flag is tested per pixel.
template <uint32_t Bpp, bool Inverse>
void lumaRgbLoop(const LumaRgbKeyJob& job) {
    uint8_t* d = job.image1;
    const uint8_t* s = job.image2;
    const uint8_t* k = job.key;
    // Row 0 holds the weights for byte 0 (blue), row 1 green, row 2 red, so a row index is also
    // the byte offset in the pixel.
    const uint8_t(*w)[256] = job.weights;
    for (size_t i = 0; i < job.pixels; ++i, d += Bpp, s += Bpp, k += Bpp) {
        // All three weights before the first write: the key may be image 1.
        const int weight[3] = {w[0][k[0]], w[1][k[1]], w[2][k[2]]};
        // Only bytes 0 to 2 are mixed; with 4-byte pixels image 1's fourth byte stays as it was.
        for (int ch = 2; ch >= 0; --ch) {
            const int t = Inverse ? 255 - s[ch] : s[ch];
            d[ch] = mixToward(d[ch], t, weight[ch]);
        }
    }
}

void lumaRgbKeyProcess(void*, const FrameArgs& f) {
    const LumaRgbSettings s = lumaRgbSettings(f.params);
    const ImageRoles roles = chooseRoles(f, s.switched, /*keyFollowsSwitch=*/false);
    if (f.height == 0 || f.width == 0) return;
    const auto kernel = kLumaRgbKeyKernels.chosen();
    // The tables serve the scalar form only; the fast paths work the weights out.
    uint8_t weights[3][256];
    // With a vector kernel the table stays uninitialised, so such a kernel must work from
    // job.settings and never read job.weights.
    if (kernel == lumaRgbKeyScalar) lumaRgbWeights(s, weights);
    const uint32_t bpp = effectBpp(f.bytesPerPixel);
    const size_t rowBytes = size_t(f.width) * bpp;
    parallelRows(f.width, f.height, [&](uint32_t first, uint32_t end) {
        // rowBytes is size_t, so the product is not cut to 32 bits on large frames. Blocks share
        // only the settings and the table, which nothing writes during the run.
        const size_t offset = first * rowBytes;
        const LumaRgbKeyJob job{roles.image1 + offset, roles.image2 + offset, roles.key + offset,
                                size_t(end - first) * f.width, bpp, s.inverse, weights, &s};
        kernel(job);
    });
}

}  // namespace

LumaRgbSettings lumaRgbSettings(const float* params) {
    LumaRgbSettings s;
    const int a = paramToInt(params[kLumaRgbSmoothMin], 255.0f);
    const int b = paramToInt(params[kLumaRgbSmoothMax], 255.0f);
    // Sorting lets the two smooth values come in either order and keeps the span hi - lo + 1 at 1
    // or more, since it is a divisor.
    s.lo = std::min(a, b);
    s.hi = std::max(a, b);
    // The parameters run red, green, blue, but the levels follow byte order.
    s.level[0] = paramToInt(params[kLumaRgbBlueVal], 255.0f);
    s.level[1] = paramToInt(params[kLumaRgbGreenVal], 255.0f);
    s.level[2] = paramToInt(params[kLumaRgbRedVal], 255.0f);
    s.inverse = params[kLumaRgbInverse] > 0.5f;
    s.switched = params[kLumaRgbSwitchInputs] > 0.5f;
    return s;
}

// Tabulates the weight by distance from the channel's level. With level 100, lo 10 and hi 19, byte
// 115 is at distance 15 and gets 255 - 256 * 5 / 10 = 127; byte 120 is past hi and gets 0.
void lumaRgbWeights(const LumaRgbSettings& s, uint8_t weights[3][256]) {
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < 256; ++v)
            weights[ch][v] = static_cast<uint8_t>(softEdgeWeight(std::abs(v - s.level[ch]), s.lo, s.hi));
}

void lumaRgbKeyScalar(const LumaRgbKeyJob& job) {
    if (job.bpp == 4)
        job.inverse ? lumaRgbLoop<4, true>(job) : lumaRgbLoop<4, false>(job);
    else
        job.inverse ? lumaRgbLoop<3, true>(job) : lumaRgbLoop<3, false>(job);
}

// The scalar entry is the one lumaRgbKeyProcess compares against when deciding whether to fill the
// table.
const Kernels<void(const LumaRgbKeyJob&)> kLumaRgbKeyKernels = {lumaRgbKeyScalar, lumaRgbKeySse2, lumaRgbKeyAvx2, lumaRgbKeyAvx512, lumaRgbKeyNeon};

const EffectDesc kLumaRgbKeyEffect = {3, VEK_RESULT_IMAGE_1, kLumaRgbSwitchInputs, nullptr, nullptr, lumaRgbKeyProcess};

}  // namespace vek
