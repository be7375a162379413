// SPDX-License-Identifier: MIT
// SSE2 forms of the alpha planes: the box pass with 16-byte vectors, the
// transpose in 16 x 16 tiles, and the alpha copies out of and into pixels.
#include "alpha_blur_simd.h"

namespace vek {

void boxColumnsSse2(const BoxColumnsJob& job) { boxColumnsVector<V128>(job); }

namespace {

// Four rounds of interleaving the first eight rows with the last eight, each
// of which rotates the bits of (row, column) by one.
void transposeTile(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride) {
    V128 x[16];
    for (int i = 0; i < 16; ++i) x[i] = V128::load(src + i * srcStride);
    for (int round = 0; round < 4; ++round) {
        V128 t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = unpackLo8(x[i], x[i + 8]);
            t[2 * i + 1] = unpackHi8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i) x[i] = t[i];
    }
    for (int i = 0; i < 16; ++i) store(dst + i * dstStride, x[i]);
}

}  // namespace

void transposeColumnsSse2(const uint8_t* src, size_t srcStride, uint32_t rows, uint32_t c0, uint32_t c1, uint8_t* dst,
                          size_t dstStride) {
    const uint32_t fullRows = rows / 16 * 16;
    uint32_t c = c0;
    for (; c + 16 <= c1; c += 16)
        for (uint32_t y = 0; y < fullRows; y += 16)
            transposeTile(src + y * srcStride + c, srcStride, dst + c * dstStride + y, dstStride);
    transposeRange(src, srcStride, 0, fullRows, c, c1, dst, dstStride);
    transposeRange(src, srcStride, fullRows, rows, c0, c1, dst, dstStride);
}

size_t alphaFromPixelsSse2(const uint8_t* px, uint8_t* alpha, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint8_t* p = px + 4 * i;
        const V128 a0 = srli32<24>(V128::load(p)), a1 = srli32<24>(V128::load(p + 16));
        const V128 a2 = srli32<24>(V128::load(p + 32)), a3 = srli32<24>(V128::load(p + 48));
        store(alpha + i, packUs16(packs32(a0, a1), packs32(a2, a3)));
    }
    return i;
}

size_t alphaToPixelsSse2(const uint8_t* alpha, uint8_t* px, size_t n, uint8_t flip) {
    const V128 z = V128::zero(), colour = V128::splat32(0x00FFFFFF), f = V128::splat8(flip);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const V128 a = V128::load(alpha + i) ^ f;
        const V128 lo = unpackLo8(a, z), hi = unpackHi8(a, z);
        const V128 words[4] = {unpackLo16(lo, z), unpackHi16(lo, z), unpackLo16(hi, z), unpackHi16(hi, z)};
        for (int k = 0; k < 4; ++k) {
            uint8_t* p = px + 4 * i + 16 * k;
            store(p, (V128::load(p) & colour) | slli32<24>(words[k]));
        }
    }
    return i;
}

}  // namespace vek
