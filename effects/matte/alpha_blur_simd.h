// SPDX-License-Identifier: MIT
// The vector forms of the alpha stream's steps, templates over the vector
// type that the per-target units instantiate: the box pass down columns, the
// transpose, the alpha copies out of and into pixels, and the minimum /
// maximum step.
#pragma once

#include <algorithm>
#include <cstdint>

#include "alpha_blur.h"
#include "framework/simd_vec.h"

namespace vek {
namespace {

// The box pass. Each byte's running sum (plus r, for the rounding) sits in a
// 16-bit lane: at most 255 * 65 + 32, so it never wraps. Where the type has
// maddubs, the lanes hold the low and the high eight bytes of each 128-bit
// part (unpacks with zero), a row's change is one maddubs of the entering
// and leaving rows' bytes interleaved, by +1 and -1, and the quotients are
// packed back in order; otherwise the lanes hold the even and the odd bytes
// (masks and shifts). The rounded mean is an exact reciprocal multiply for
// sums up to that bound (WordReciprocal). N vectors of columns are swept down
// the rows at a time, their sums in registers. Columns are independent and
// `out` is not read, so the columns past the last whole vector are done as
// one more vector that ends at the strip's end, overlapping the one before;
// a strip narrower than a vector takes the 16-byte form, or the scalar one.
template <class V>
constexpr bool kBoxMaddubs = requires(V v) { maddubs(v, v); };

template <class V, uint32_t N>
__attribute__((always_inline)) inline void boxChunk(const BoxColumnsJob& j, const WordReciprocalLanes<V>& div,
                                                    uint32_t cx, uint16_t* kept) {
    constexpr uint32_t kStep = V::kBytes;
    const uint32_t n = 2 * uint32_t(j.r) + 1;
    const V z = V::zero(), low = V::splat16(0x00FF);
    [[maybe_unused]] const V plusMinus = V::splat16(0xFF01);  // bytes +1, -1
    V a[N], b[N];  // the sums of the low and high (or even and odd) bytes
    const auto split = [&](V v, V& lo, V& hi) {
        if constexpr (kBoxMaddubs<V>) {
            lo = unpackLo8(v, z);
            hi = unpackHi8(v, z);
        } else {
            lo = v & low;
            hi = srli16<8>(v);
        }
    };
    if (kept && j.resume) {
        for (uint32_t k = 0; k < N; ++k) {
            a[k] = V::load(reinterpret_cast<const uint8_t*>(kept + k * kStep));
            b[k] = V::load(reinterpret_cast<const uint8_t*>(kept + k * kStep + kStep / 2));
        }
    } else {
        for (uint32_t k = 0; k < N; ++k) a[k] = b[k] = V::splat16(uint16_t(j.r));
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = 0; k < N; ++k) {
                V lo, hi;
                split(V::load(j.in[i] + cx + k * kStep), lo, hi);
                a[k] = add16(a[k], lo);
                b[k] = add16(b[k], hi);
            }
    }
    LinesAhead* const ahead = j.ahead;
    for (uint32_t y = 0; y < j.count; ++y) {
        if (ahead) ahead->touchNext();
        uint8_t* o = j.out[y] + cx;
        const uint8_t* enter = j.in[y + n] + cx;
        const uint8_t* leave = j.in[y] + cx;
        for (uint32_t k = 0; k < N; ++k) {
            const V qa = div.divide(a[k]), qb = div.divide(b[k]);
            const V e = V::load(enter + k * kStep), l = V::load(leave + k * kStep);
            if constexpr (kBoxMaddubs<V>) {
                store(o + k * kStep, packUs16(qa, qb));
                a[k] = add16(a[k], maddubs(unpackLo8(e, l), plusMinus));
                b[k] = add16(b[k], maddubs(unpackHi8(e, l), plusMinus));
            } else {
                store(o + k * kStep, qa | slli16<8>(qb));
                a[k] = sub16(add16(a[k], e & low), l & low);
                b[k] = sub16(add16(b[k], srli16<8>(e)), srli16<8>(l));
            }
        }
    }
    if (kept)
        for (uint32_t k = 0; k < N; ++k) {
            store(reinterpret_cast<uint8_t*>(kept + k * kStep), a[k]);
            store(reinterpret_cast<uint8_t*>(kept + k * kStep + kStep / 2), b[k]);
        }
}

// How many vectors of columns a sweep keeps in registers.
template <class V>
constexpr uint32_t kBoxSweep = V::kBytes == 64 ? 8 : 4;

// A chunk of columns keeps its sums (when kept) at kept + its first column
// - x0, kStep words per vector; the last, overlapping vector at x1 - x0.
template <class V>
void boxColumnsVector(const BoxColumnsJob& job) {
    const BoxColumnsJob j = job;  // stores through its byte pointers cannot change a local copy
    constexpr uint32_t kStep = V::kBytes, kWide = kBoxSweep<V> * kStep;
    if (j.x1 - j.x0 < kStep) {
        if constexpr (kStep > 16) boxColumnsVector<V128>(j);
        else boxColumnsScalar(j);
        return;
    }
    const uint32_t n = uint32_t(2 * j.r + 1);
    const WordReciprocal reciprocal(n, n * 255 + uint32_t(j.r));
    if (!reciprocal.valid) return boxColumnsScalar(j);
    const WordReciprocalLanes<V> div(reciprocal);
    const auto kept = [&](uint32_t at) { return j.sums ? j.sums + at : nullptr; };
    uint32_t cx = j.x0;
    for (; cx + kWide <= j.x1; cx += kWide) boxChunk<V, kBoxSweep<V>>(j, div, cx, kept(cx - j.x0));
    // The rest in sweeps of four, two and one vectors.
    if (cx + 4 * kStep <= j.x1) boxChunk<V, 4>(j, div, cx, kept(cx - j.x0)), cx += 4 * kStep;
    if (cx + 2 * kStep <= j.x1) boxChunk<V, 2>(j, div, cx, kept(cx - j.x0)), cx += 2 * kStep;
    if (cx + kStep <= j.x1) boxChunk<V, 1>(j, div, cx, kept(cx - j.x0)), cx += kStep;
    if (cx < j.x1) boxChunk<V, 1>(j, div, j.x1 - kStep, kept(j.x1 - j.x0));
}

// The transpose in blocks of V::kBytes rows by V::kBytes columns. In each
// group of 16 rows, four rounds of interleaving the first eight rows with the
// last eight, each of which rotates the bits of (row, column) by one, leave
// column 16 p + i of the group in 128-bit part p of row vector i; the parts
// of vector i of every group, transposed, are then whole columns 16 p + i.
template <class V>
inline void transposeBlock(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride) {
    constexpr size_t kParts = V::kBytes / 16;
    V group[kParts][16];
    for (size_t g = 0; g < kParts; ++g) {
        V* x = group[g];
        for (int i = 0; i < 16; ++i) x[i] = V::load(src + (16 * g + i) * srcStride);
        for (int round = 0; round < 4; ++round) {
            V t[16];
            for (int i = 0; i < 8; ++i) {
                t[2 * i] = unpackLo8(x[i], x[i + 8]);
                t[2 * i + 1] = unpackHi8(x[i], x[i + 8]);
            }
            for (int i = 0; i < 16; ++i) x[i] = t[i];
        }
    }
    for (int i = 0; i < 16; ++i) {
        V column[kParts];
        for (size_t g = 0; g < kParts; ++g) column[g] = group[g][i];
        transposeParts(column);
        for (size_t p = 0; p < kParts; ++p) store(dst + (16 * p + i) * dstStride, column[p]);
    }
}

// Blocks of V over columns c0..c1 - 1 and rows 0..rows - 1 (at least
// V::kBytes of each). A copy writes only what it reads from another plane, so
// the last column and row of blocks end at the edges and overlap the ones
// before them.
template <class V>
void transposeBlocks(const TransposeJob& job) {
    const TransposeJob j = job;
    constexpr uint32_t kStep = V::kBytes;
    const auto block = [&](uint32_t c, uint32_t y) {
        transposeBlock<V>(j.src + y * j.srcStride + c, j.srcStride, j.dst + c * j.dstStride + y, j.dstStride);
    };
    const auto rowsAt = [&](uint32_t c) {
        uint32_t y = 0;
        for (; y + kStep <= j.rows; y += kStep) block(c, y);
        if (y < j.rows) block(c, j.rows - kStep);
    };
    uint32_t c = j.c0;
    for (; c + kStep <= j.c1; c += kStep) rowsAt(c);
    if (c < j.c1) rowsAt(j.c1 - kStep);
}

// Planes with fewer rows or columns than a block take 16-byte blocks, or the
// scalar copy.
template <class V>
void transposeVector(const TransposeJob& job) {
    const TransposeJob j = job;
    if (j.rows >= V::kBytes && j.c1 - j.c0 >= V::kBytes) return transposeBlocks<V>(j);
    if constexpr (V::kBytes > 16) return transposeVector<V128>(j);
    else transposeScalar(j);
}

// The alpha bytes of V::kBytes 4-byte pixels (four vectors) gathered into one
// vector, and one vector of alpha bytes spread back into such pixels. With
// two-table byte permutes the alpha bytes of 32 pixels are picked from two
// vectors in one step and spread over the pixels of a vector in one;
// otherwise by shifts, packs and unpacks. Those work
// within 128-bit parts: part p of a packed vector holds the alpha bytes of
// part p of each of the four vectors in turn, so the 32-bit lanes are then
// put in pixel order (and, before the unpacks, in the inverse order).
template <class V>
struct AlphaLanes {
    static constexpr size_t kStep = V::kBytes, kParts = kStep / 16, kLanes = kStep / 4;
    static constexpr bool kPermutes = hasByteLookup128<V>;
    V order, inverse;    // the 32-bit lane orders
    V pick, upper;       // the byte permutes' gathering index, and the upper half's select
    V spread[4];         // their spreading indices, one per vector of pixels
    V alphaBytes;        // byte 3 of every pixel

    AlphaLanes() : alphaBytes(V::splat32(0xFF000000)) {
        uint32_t f[kLanes], b[kLanes];
        for (uint32_t u = 0; u < kLanes; ++u) {
            f[u] = uint32_t(4 * (u % kParts) + u / kParts);
            b[f[u]] = u;
        }
        order = V::load(reinterpret_cast<const uint8_t*>(f));
        inverse = V::load(reinterpret_cast<const uint8_t*>(b));
        uint8_t index[kStep], high[kStep];
        for (size_t i = 0; i < kStep; ++i) {
            index[i] = uint8_t((4 * i + 3) & 127);
            high[i] = i >= kStep / 2 ? 0x80 : 0;
        }
        pick = V::load(index);
        upper = V::load(high);
        for (size_t k = 0; k < 4; ++k) {
            for (size_t i = 0; i < kStep; ++i) index[i] = uint8_t(k * kStep / 4 + i / 4);
            spread[k] = V::load(index);
        }
    }

    __attribute__((always_inline)) V gather(const uint8_t* px) const {
        const V v0 = V::load(px), v1 = V::load(px + kStep), v2 = V::load(px + 2 * kStep), v3 = V::load(px + 3 * kStep);
        if constexpr (kPermutes) {
            return selectBytes(upper, lookup128(v2, v3, pick), lookup128(v0, v1, pick));
        } else {
            const V packed = packUs16(packs32(srli32<24>(v0), srli32<24>(v1)), packs32(srli32<24>(v2), srli32<24>(v3)));
            if constexpr (kStep > 16) return permute32(packed, order);
            else return packed;
        }
    }

    __attribute__((always_inline)) void scatter(V a, uint8_t* px) const {
        if constexpr (kPermutes) {
            for (size_t k = 0; k < 4; ++k) {
                uint8_t* p = px + kStep * k;
                store(p, selectBytes(alphaBytes, lookup64(a, spread[k]), V::load(p)));
            }
        } else {
            if constexpr (kStep > 16) a = permute32(a, inverse);
            const V z = V::zero();
            const V lo = unpackLo8(a, z), hi = unpackHi8(a, z);
            const V words[4] = {unpackLo16(lo, z), unpackHi16(lo, z), unpackLo16(hi, z), unpackHi16(hi, z)};
            for (size_t k = 0; k < 4; ++k) {
                uint8_t* p = px + kStep * k;
                store(p, andNot(alphaBytes, V::load(p)) | slli32<24>(words[k]));
            }
        }
    }
};

template <class V>
void alphaOutVector(const AlphaOutJob& job) {
    const AlphaOutJob j = job;
    const AlphaLanes<V> lanes;
    size_t i = 0;
    for (; i + V::kBytes <= j.n; i += V::kBytes) {
        prefetchAhead(j.pixels + 4 * i, 2048);  // the frame comes from memory
        store(j.alpha + i, lanes.gather(j.pixels + 4 * i));
    }
    alphaOutScalar({j.pixels + 4 * i, j.alpha + i, j.n - i});
}

template <class V>
void alphaInVector(const AlphaInJob& job) {
    const AlphaInJob j = job;
    const AlphaLanes<V> lanes;
    const V f = V::splat8(j.flip);
    size_t i = 0;
    for (; i + V::kBytes <= j.n; i += V::kBytes) {
        prefetchAhead(j.pixels + 4 * i, 2048);
        lanes.scatter(V::load(j.alpha + i) ^ f, j.pixels + 4 * i);
    }
    alphaInScalar({j.alpha + i, j.pixels + 4 * i, j.n - i, j.flip});
}

// The minimum / maximum step.
template <class V>
void minMaxVector(uint8_t* o, const uint8_t* a, const uint8_t* b, uint32_t n, bool shrink) {
    uint32_t x = 0;
    if (shrink)
        for (; x + V::kBytes <= n; x += V::kBytes) store(o + x, minU8(V::load(a + x), V::load(b + x)));
    else
        for (; x + V::kBytes <= n; x += V::kBytes) store(o + x, maxU8(V::load(a + x), V::load(b + x)));
    matteMinMaxScalar(o + x, a + x, b + x, n - x, shrink);
}

// Every form of the alpha stream's steps for one vector type.
#define VEK_ALPHA_BLUR_FORMS(Suffix, V)                                                   \
    void boxColumns##Suffix(const BoxColumnsJob& job) { boxColumnsVector<V>(job); }       \
    void transpose##Suffix(const TransposeJob& job) { transposeVector<V>(job); }          \
    void alphaOut##Suffix(const AlphaOutJob& job) { alphaOutVector<V>(job); }             \
    void alphaIn##Suffix(const AlphaInJob& job) { alphaInVector<V>(job); }                \
    void matteMinMax##Suffix(uint8_t* o, const uint8_t* a, const uint8_t* b, uint32_t n,  \
                             bool shrink) {                                               \
        minMaxVector<V>(o, a, b, n, shrink);                                              \
    }

}  // namespace
}  // namespace vek
