// SPDX-License-Identifier: MIT
// The vector forms of the alpha planes, templates over the vector type that
// the per-target units instantiate: the box pass down columns, the transpose
// and the alpha copies out of and into pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "alpha_blur.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {

// The box pass. The running sums of the even and of the odd bytes of a vector
// sit in the 16-bit lanes of two vectors (at most 255 * 65 + 32, so they never
// wrap), and the rounded mean is an exact reciprocal multiply for sums up to
// that bound (WordReciprocal). The columns are swept in chunks of up to
// kChunk bytes, whose sums stay on the stack; those beyond the last whole
// vector go through the scalar form.
template <class V>
void boxColumnsVector(const BoxColumnsJob& j) {
    constexpr uint32_t kStep = V::kBytes;
    constexpr uint32_t kChunk = 512;
    const uint32_t n = uint32_t(2 * j.r + 1), r = uint32_t(j.r);
    const WordReciprocal reciprocal(n, n * 255 + r);
    if (!reciprocal.valid) return boxColumnsScalar(j);
    const WordReciprocalLanes<V> div(reciprocal);
    const uint32_t vecEnd = j.x0 + (j.x1 - j.x0) / kStep * kStep;
    const V low = V::splat16(0x00FF), half = V::splat16(uint16_t(r)), edge = V::splat16(uint16_t(r + 1));
    const uint32_t last = j.rows - 1;
    for (uint32_t cx = j.x0; cx < vecEnd; cx += kChunk) {
        const uint32_t vectors = std::min(kChunk, vecEnd - cx) / kStep;
        const uint8_t* in = j.in + cx;
        uint8_t* out = j.out + cx;
        V even[kChunk / kStep], odd[kChunk / kStep];
        for (uint32_t k = 0; k < vectors; ++k) {
            const V v = V::load(in + k * kStep);
            even[k] = mullo16(v & low, edge);
            odd[k] = mullo16(srli16<8>(v), edge);
        }
        for (uint32_t i = 1; i <= r; ++i) {
            const uint8_t* row = in + std::min(i, last) * j.stride;
            for (uint32_t k = 0; k < vectors; ++k) {
                const V v = V::load(row + k * kStep);
                even[k] = add16(even[k], v & low);
                odd[k] = add16(odd[k], srli16<8>(v));
            }
        }
        for (uint32_t y = 0; y <= last; ++y) {
            uint8_t* o = out + y * j.stride;
            const uint8_t* enter = in + std::min(y + r + 1, last) * j.stride;
            const uint8_t* leave = in + (y >= r ? y - r : 0) * j.stride;
            for (uint32_t k = 0; k < vectors; ++k) {
                const V qe = div.divide(add16(even[k], half)), qo = div.divide(add16(odd[k], half));
                store(o + k * kStep, qe | slli16<8>(qo));
                const V e = V::load(enter + k * kStep), l = V::load(leave + k * kStep);
                even[k] = sub16(add16(even[k], e & low), l & low);
                odd[k] = sub16(add16(odd[k], srli16<8>(e)), srli16<8>(l));
            }
        }
    }
    if (vecEnd < j.x1) {
        BoxColumnsJob rest = j;
        rest.x0 = vecEnd;
        boxColumnsScalar(rest);
    }
}

// The transpose in tiles of 16 rows by V::kBytes columns. Four rounds of
// interleaving the first eight rows with the last eight, each of which
// rotates the bits of (row, column) by one, leave column 16 p + i of the tile
// in 128-bit part p of row vector i.
template <class V, int... Part>
inline void storeTileColumns(uint8_t* dst, size_t dstStride, const V* x, std::integer_sequence<int, Part...>) {
    for (int i = 0; i < 16; ++i) (storeLane128<Part>(dst + (16 * Part + i) * dstStride, x[i]), ...);
}

template <class V>
inline void transposeTile(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride) {
    V x[16];
    for (int i = 0; i < 16; ++i) x[i] = V::load(src + i * srcStride);
    for (int round = 0; round < 4; ++round) {
        V t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = unpackLo8(x[i], x[i + 8]);
            t[2 * i + 1] = unpackHi8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i) x[i] = t[i];
    }
    storeTileColumns(dst, dstStride, x, std::make_integer_sequence<int, int(V::kBytes / 16)>{});
}

// Whole tiles of V from column c on, rows 0..fullRows - 1; c moves past them.
template <class V>
void transposeTiles(const TransposeJob& j, uint32_t fullRows, uint32_t& c) {
    for (; c + V::kBytes <= j.c1; c += V::kBytes)
        for (uint32_t y = 0; y < fullRows; y += 16)
            transposeTile<V>(j.src + y * j.srcStride + c, j.srcStride, j.dst + c * j.dstStride + y, j.dstStride);
}

// The columns short of a whole wide tile take 16-byte tiles, the last few
// columns and rows the scalar copy.
template <class V>
void transposeVector(const TransposeJob& j) {
    const uint32_t fullRows = j.rows / 16 * 16;
    uint32_t c = j.c0;
    transposeTiles<V>(j, fullRows, c);
    if constexpr (V::kBytes > 16) transposeTiles<V128>(j, fullRows, c);
    transposeRange(j.src, j.srcStride, 0, fullRows, c, j.c1, j.dst, j.dstStride);
    transposeRange(j.src, j.srcStride, fullRows, j.rows, j.c0, j.c1, j.dst, j.dstStride);
}

// The packs of the alpha copies work within 128-bit parts: from four vectors
// of pixels, part p of the packed vector holds the four alpha bytes of part p
// of each vector in turn. This 32-bit lane order puts them back in pixel
// order (the identity for 16-byte vectors), and its inverse is the order
// that the unpacks of the copy back into pixels need.
template <class V>
struct PackOrder {
    static constexpr uint32_t kParts = V::kBytes / 16, kLanes = V::kBytes / 4;
    V forward, inverse;
    PackOrder() {
        uint32_t f[kLanes], b[kLanes];
        for (uint32_t u = 0; u < kLanes; ++u) {
            f[u] = 4 * (u % kParts) + u / kParts;
            b[f[u]] = u;
        }
        forward = V::load(reinterpret_cast<const uint8_t*>(f));
        inverse = V::load(reinterpret_cast<const uint8_t*>(b));
    }
};

template <class V>
void alphaOutVector(const AlphaOutJob& j) {
    constexpr size_t kStep = V::kBytes;
    [[maybe_unused]] const PackOrder<V> order;
    size_t i = 0;
    for (; i + kStep <= j.n; i += kStep) {
        const uint8_t* p = j.pixels + 4 * i;
        const V a0 = srli32<24>(V::load(p)), a1 = srli32<24>(V::load(p + kStep));
        const V a2 = srli32<24>(V::load(p + 2 * kStep)), a3 = srli32<24>(V::load(p + 3 * kStep));
        V packed = packUs16(packs32(a0, a1), packs32(a2, a3));
        if constexpr (kStep > 16) packed = permute32(packed, order.forward);
        store(j.alpha + i, packed);
    }
    alphaOutScalar({j.pixels + 4 * i, j.alpha + i, j.n - i});
}

template <class V>
void alphaInVector(const AlphaInJob& j) {
    constexpr size_t kStep = V::kBytes;
    [[maybe_unused]] const PackOrder<V> order;
    const V z = V::zero(), colour = V::splat32(0x00FFFFFF), f = V::splat8(j.flip);
    size_t i = 0;
    for (; i + kStep <= j.n; i += kStep) {
        V a = V::load(j.alpha + i) ^ f;
        if constexpr (kStep > 16) a = permute32(a, order.inverse);
        const V lo = unpackLo8(a, z), hi = unpackHi8(a, z);
        const V words[4] = {unpackLo16(lo, z), unpackHi16(lo, z), unpackLo16(hi, z), unpackHi16(hi, z)};
        for (int k = 0; k < 4; ++k) {
            uint8_t* p = j.pixels + 4 * i + kStep * k;
            store(p, (V::load(p) & colour) | slli32<24>(words[k]));
        }
    }
    alphaInScalar({j.alpha + i, j.pixels + 4 * i, j.n - i, j.flip});
}

// Every form of the alpha planes for one vector type.
#define VEK_ALPHA_BLUR_FORMS(Suffix, V)                                                   \
    void boxColumns##Suffix(const BoxColumnsJob& job) { boxColumnsVector<V>(job); }       \
    void transpose##Suffix(const TransposeJob& job) { transposeVector<V>(job); }          \
    void alphaOut##Suffix(const AlphaOutJob& job) { alphaOutVector<V>(job); }             \
    void alphaIn##Suffix(const AlphaInJob& job) { alphaInVector<V>(job); }

}  // namespace
}  // namespace vek
