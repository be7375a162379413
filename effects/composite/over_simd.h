// SPDX-License-Identifier: MIT
// The vector form of the composite, a template over the vector type that the
// per-target units instantiate. Pixels are widened to 16-bit lanes (two
// pixels per 128 bits), each pixel's alpha spread over its four lanes, and
// t / 255 rounded is divRound255Words. The wrap strength k of each pixel is
// worked out beforehand for a run of pixels, a byte each. Pixels beyond the
// last whole vector go through the scalar row.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include "effects/matte/alpha_blur_simd.h"
#include "framework/simd_vec.h"
#include "over.h"

namespace vek {
namespace {

// k = ((255 - m) a / 255) amount / 255, both rounded, for whole vectors of
// bytes covering n (the arrays hold that many).
template <class V>
void wrapStrength(const uint8_t* alpha, const uint8_t* m, uint8_t* k, uint32_t n, uint16_t amount) {
    const V low = V::splat16(0x00FF), amt = V::splat16(amount), ones = V::splat8(0xFF);
    for (uint32_t i = 0; i < n; i += V::kBytes) {
        const V a = V::load(alpha + i), edge = V::load(m + i) ^ ones;  // 255 - m
        const V te = divRound255Words(mullo16(edge & low, a & low)), to = divRound255Words(mullo16(srli16<8>(edge), srli16<8>(a)));
        const V ke = divRound255Words(mullo16(te, amt)), ko = divRound255Words(mullo16(to, amt));
        store(k + i, ke | slli16<8>(ko));
    }
}

// Every alpha combine is the colour's mix too, with the alpha bytes of the
// two mixed pixels chosen: (c a + b (255 - a)) / 255 rounded gives the
// background's alpha from c = b = ba, the foreground's from c = b = a, the
// product from c = ba, b = 0, and a + ba (255 - a) / 255 from c = 255, b = ba
// (255 a / 255 is whole, so it leaves the rounding as it is). The wrap
// strength of the alpha byte is zero, which leaves its c as it is.
template <class V>
inline V withAlphaOf(V colour, V alpha, V alphaBytes) {
    if constexpr (hasByteShuffle<V>) return selectBytes(alphaBytes, alpha, colour);
    else return andNot(alphaBytes, colour) | (alpha & alphaBytes);
}

// The constants of a row: made once per row, not once per run of pixels.
template <class V>
struct OverConstants {
    V colour, spreadAlpha;
    explicit OverConstants(const uint8_t c[4])
        : colour(V::splat32(uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24)) {
        // Byte 3 of each pixel's lane, for every byte of it.
        static constexpr auto kLane3 = [] {
            std::array<uint8_t, 64> bytes{};
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 16 / 4 * 4 + 3);
            return bytes;
        }();
        static_assert(V::kBytes <= kLane3.size());
        spreadAlpha = V::load(kLane3.data());
    }
};

template <class V, OverAlpha Mode, bool Wrap, bool HasBg>
void overSteps(uint8_t* fg, const uint8_t* bg, const uint8_t* k, uint32_t pixels, const OverConstants<V>& constants) {
    constexpr uint32_t kPixels = V::kBytes / 4;
    const V z = V::zero(), full = V::splat16(255), alphaBytes = V::splat32(0xFF000000);
    const V spreadAlpha = constants.spreadAlpha, colour = constants.colour;
    for (uint32_t x = 0; x + kPixels <= pixels; x += kPixels, fg += V::kBytes) {
        const V p = V::load(fg);
        const V b = HasBg ? V::load(bg + 4 * x) : colour;
        V a[2];  // each pixel's alpha over its four 16-bit lanes
        if constexpr (hasByteShuffle<V>) {
            const V spread = shuffleBytes(p, spreadAlpha);
            a[0] = unpackLo8(spread, z);
            a[1] = unpackHi8(spread, z);
        } else {
            a[0] = spreadLane3(unpackLo8(p, z));
            a[1] = spreadLane3(unpackHi8(p, z));
        }
        V c = p, d = b;
        if constexpr (Mode == OverAlpha::Background) c = withAlphaOf(p, b, alphaBytes);
        else if constexpr (Mode == OverAlpha::Foreground) d = withAlphaOf(b, p, alphaBytes);
        else if constexpr (Mode == OverAlpha::Multiply) c = withAlphaOf(p, b, alphaBytes), d = andNot(alphaBytes, b);
        else c = p | alphaBytes;
        V ch[2] = {unpackLo8(c, z), unpackHi8(c, z)};
        const V dh[2] = {unpackLo8(d, z), unpackHi8(d, z)};
        if constexpr (Wrap) {
            const V kb = andNot(alphaBytes, spreadPixelBytes(V{}, k + x));
            const V kh[2] = {unpackLo8(kb, z), unpackHi8(kb, z)};
            for (int j = 0; j < 2; ++j)
                ch[j] = divRound255Words(add16(mullo16(ch[j], sub16(full, kh[j])), mullo16(dh[j], kh[j])));
        }
        for (int j = 0; j < 2; ++j) ch[j] = divRound255Words(add16(mullo16(ch[j], a[j]), mullo16(dh[j], sub16(full, a[j]))));
        store(fg, packUs16(ch[0], ch[1]));
    }
}

template <class V, OverAlpha Mode>
void overRowVectorMode(uint8_t* fg, const uint8_t* bg, const uint8_t* band, const uint8_t* given, uint32_t width,
                       const OverSettings& s) {
    const uint8_t c[4] = {s.colour[0], s.colour[1], s.colour[2], 255};
    const OverConstants<V> colour(c);
    constexpr uint32_t kChunk = 512;
    constexpr uint32_t kPixels = V::kBytes / 4;
    const uint32_t whole = width / kPixels * kPixels;
    // Zero beyond each run's end, so that whole vectors of them can be worked on.
    uint8_t alpha[kChunk] = {}, m[kChunk] = {}, k[kChunk];
    for (uint32_t x0 = 0; x0 < whole; x0 += kChunk) {
        const uint32_t n = std::min(kChunk, whole - x0);
        uint8_t* f = fg + 4 * size_t(x0);
        const uint8_t* b = bg ? bg + 4 * size_t(x0) : nullptr;
        if (band) {
            if (given) std::memcpy(alpha, given + x0, n);
            else alphaOutVector<V>({f, alpha, n});
            std::memcpy(m, band + x0, n);
            wrapStrength<V>(alpha, m, k, n, uint16_t(s.wrapAmount));
            b ? overSteps<V, Mode, true, true>(f, b, k, n, colour) : overSteps<V, Mode, true, false>(f, b, k, n, colour);
        } else {
            b ? overSteps<V, Mode, false, true>(f, b, k, n, colour) : overSteps<V, Mode, false, false>(f, b, k, n, colour);
        }
    }
    if (whole < width)
        overRowScalar({fg + 4 * size_t(whole), bg ? bg + 4 * size_t(whole) : nullptr, band ? band + whole : nullptr,
                       width - whole, &s});
}

template <class V>
void overRowVector(const OverRowJob& j) {
    uint8_t* fg = j.fg;
    const uint8_t* bg = j.bg;
    const uint8_t* band = j.band;
    const uint32_t width = j.width;
    const OverSettings& s = *j.settings;
    switch (s.alpha) {
        case OverAlpha::Background: overRowVectorMode<V, OverAlpha::Background>(fg, bg, band, j.alpha, width, s); break;
        case OverAlpha::Foreground: overRowVectorMode<V, OverAlpha::Foreground>(fg, bg, band, j.alpha, width, s); break;
        case OverAlpha::Multiply: overRowVectorMode<V, OverAlpha::Multiply>(fg, bg, band, j.alpha, width, s); break;
        default: overRowVectorMode<V, OverAlpha::Over>(fg, bg, band, j.alpha, width, s); break;
    }
}

}  // namespace
}  // namespace vek
