// SPDX-License-Identifier: MIT
// AVX2 form of the chroma keys, 32 pixels (four groups of eight 4-byte pixels)
// per step, two steps at a time. Gives the same bytes as chromaKeyScalar.
//
// Key indices are found per group in 32-bit lanes, then packed to bytes for
// the ramp lookup: the 512-entry table is a ByteTable of 32 parts of 16,
// looked up by the high five bits of the index, the low four choosing the
// entry. Parts that hold only 255 (before the ramp) or only 0 (after it) need
// no shuffle: the common ramps cover a few parts.
//
// The two-input mix moves the background toward the keyed pixel with its
// alpha byte replaced by the weight, which is the alpha rule.
#include "chroma_key.h"
#include "framework/simd_vec.h"

namespace vek {

namespace {

using V = V256;

constexpr int kChunks = kRampSize / 16;

// The ramp's entries as bytes, followed by as many zero entries: a window of
// parts from a chunk near the end reads them as 0.
struct RampEntries {
    uint8_t entry[2 * kRampSize] = {};
    explicit RampEntries(const int32_t* ramp) {
        for (int i = 0; i < kRampSize; ++i) entry[i] = static_cast<uint8_t>(ramp[i]);
    }
};

// The ramp as a byte table, with the chunks of 16 entries that need a lookup:
// those before `firstChunk` hold only 255, those after `lastChunk` only 0. The
// chunks looked up are a window of 2^windowBits chunks from `firstChunk`.
struct RampBytes {
    ByteTable<V, 2 * kChunks> table;
    int firstChunk;
    int lastChunk;
    int windowBits;  // the window covers firstChunk .. lastChunk
    V first, last;   // firstChunk and lastChunk in every byte

    explicit RampBytes(const RampEntries& ramp) : table(ramp.entry) {
        auto all = [&](int chunk, uint8_t v) {
            for (int i = 0; i < 16; ++i)
                if (ramp.entry[16 * chunk + i] != v) return false;
            return true;
        };
        firstChunk = 0;
        while (firstChunk < kChunks && all(firstChunk, 255)) ++firstChunk;
        lastChunk = kChunks - 1;
        while (lastChunk >= 0 && all(lastChunk, 0)) --lastChunk;
        windowBits = 0;
        while (firstChunk + (1 << windowBits) <= lastChunk) ++windowBits;
        first = V::splat8(static_cast<uint8_t>(firstChunk));
        last = V::splat8(static_cast<uint8_t>(lastChunk));
    }
};

// The entries of 32 indices given as their high five bits (the chunk) and
// low four bits per byte; the window is 2^L chunks.
template <int L>
__attribute__((always_inline)) inline V rampLookup(const RampBytes& ramp, V chunk, V low) {
    const V entries = ramp.table.lookupFrom<L>(ramp.firstChunk, subsU8(chunk, ramp.first), low);
    // 255 before the window's first chunk, 0 after the last one needed.
    return andNot(cmpgt8(chunk, ramp.last), entries | cmpgt8(ramp.first, chunk));
}

// Channel dominance: key index 2X - Y - Z where X beats both others; the
// weight of the other pixels is their alpha as it is.
template <int C>
struct Dominance {
    static constexpr bool kMasked = true;
    static constexpr uint8_t y = C == 0 ? 1 : 0, z = C == 2 ? 1 : 2;
    // Each pixel as X, Y, X, Z, in both halves. Read from memory where it is
    // used, which leaves the loop a register.
    alignas(32) static constexpr uint8_t kOrder[32] = {C,     y,     C,      z,      C + 4,  y + 4, C + 4,  z + 4,
                                                       C + 8, y + 8, C + 8,  z + 8,  C + 12, y + 12, C + 12, z + 12,
                                                       C,     y,     C,      z,      C + 4,  y + 4, C + 4,  z + 4,
                                                       C + 8, y + 8, C + 8,  z + 8,  C + 12, y + 12, C + 12, z + 12};

    // Index per lane; `dominant` is all ones where the rule keys the pixel.
    V index(V pixels, V& dominant) const {
        // One multiply-add of the byte pairs of X, Y, X, Z gives X - Y and
        // X - Z as the two 16-bit halves of each lane.
        const V diffs = maddubs(shuffleBytes(pixels, V::load(kOrder)), V::splat16(0xFF01));
        dominant = cmpeq32(cmpgt16(diffs, V::zero()), V::splat32(0xFFFFFFFF));
        // Lanes that are not dominant look up entry 0 and are then replaced.
        return madd16(diffs, V::splat16(1)) & dominant;
    }
};

// Distance to the key colour: key index 512 - trunc(sqrt(n)), with n the sum
// of the squared doubled channel differences (below 800,000). Below 0 it is
// left for the 16-bit pack to saturate to 0.
struct Distance {
    static constexpr bool kMasked = false;
    V key;  // blue, green, red, 0 in every lane
    explicit Distance(int bgr) : key(V::splat32(static_cast<uint32_t>(bgr))) {}

    V index(V pixels, V&) const {
        const V diff = subsU8(pixels, key) | subsU8(key, pixels);
        // Blue and red as the two 16-bit halves of a lane, green alone; the
        // alpha byte drops out.
        const V blueRed = diff & V::splat32(0x00FF00FF);
        const V green = srli32<8>(diff) & V::splat32(0xFF);
        const V sum = add32(madd16(blueRed, blueRed), madd16(green, green));
        // Truncated float root, exact here as in exactIsqrt; a root of 0 gives 511, as 1 would.
        const V root = sqrtTrunc32(slli32<2>(sum));
        return sub32(V::splat32(512), maxI32(root, V::splat32(1)));
    }
};

// Eight pixels of output with two inputs: the background moved toward the
// keyed pixel with its alpha replaced by the weight. `weight` holds each
// pixel's weight in both 16-bit halves of its lane, which suits the even bytes
// (blue, red) and the odd bytes (green, alpha) alike; the weight itself is the
// target of the alpha byte.
inline V mixTwo(V keyed, V background, V weight) {
    return mixSplit(background, keyed & V::splat16(0x00FF), blend16<0xAA>(srli16<8>(keyed), weight), weight, weight);
}

// The weights of 32 pixels as 16-bit lanes, in two vectors. The packs below
// interleave the four groups within each 128-bit half; the unpacks in mix()
// that bring the weights back undo exactly that, so no lane crossing is needed.
template <int L, class Rule>
__attribute__((always_inline)) inline void weights(const uint8_t* k, const Rule& rule, const RampBytes& ramp, V& w01, V& w23) {
    V index[4], dominant[4], alpha[4];
    for (int g = 0; g < 4; ++g) {
        const V keyed = V::load(k + 32 * g);
        index[g] = rule.index(keyed, dominant[g]);
        alpha[g] = srli32<24>(keyed);
    }
    const V index01 = packUs32(index[0], index[1]), index23 = packUs32(index[2], index[3]);
    const V low4 = V::splat16(15);
    const V chunk = packUs16(srli16<4>(index01), srli16<4>(index23));
    const V low = packUs16(index01 & low4, index23 & low4);
    const V entry = rampLookup<L>(ramp, chunk, low);

    // floor(alpha * entry / 256) in 16-bit lanes: both factors are below 256.
    const V alpha01 = packUs32(alpha[0], alpha[1]), alpha23 = packUs32(alpha[2], alpha[3]);
    w01 = srli16<8>(mullo16(alpha01, unpackLo8(entry, V::zero())));
    w23 = srli16<8>(mullo16(alpha23, unpackHi8(entry, V::zero())));
    if constexpr (Rule::kMasked) {
        w01 = selectBytes(packs32(dominant[0], dominant[1]), w01, alpha01);
        w23 = selectBytes(packs32(dominant[2], dominant[3]), w23, alpha23);
    }
}

// The output of 32 pixels from their weights.
template <bool OneInput>
__attribute__((always_inline)) inline void mix(const uint8_t* k, const uint8_t* o, uint8_t* out, V w01, V w23) {
    // Everything is loaded before the first store: the output may be an input.
    V keyed[4], background[4], result[4];
    for (int g = 0; g < 4; ++g) {
        keyed[g] = V::load(k + 32 * g);
        if (!OneInput) background[g] = V::load(o + 32 * g);
    }
    if (OneInput) {
        // The keyed colours with the weight as alpha: the weight moved to the
        // top byte of its pixel's lane.
        const V top01 = slli16<8>(w01), top23 = slli16<8>(w23);
        const V top[4] = {unpackLo16(V::zero(), top01), unpackHi16(V::zero(), top01), unpackLo16(V::zero(), top23),
                          unpackHi16(V::zero(), top23)};
        for (int g = 0; g < 4; ++g) result[g] = selectBytes(V::splat32(0xFF000000u), top[g], keyed[g]);
    } else {
        const V weight[4] = {unpackLo16(w01, w01), unpackHi16(w01, w01), unpackLo16(w23, w23), unpackHi16(w23, w23)};
        for (int g = 0; g < 4; ++g) result[g] = mixTwo(keyed[g], background[g], weight[g]);
    }
    for (int g = 0; g < 4; ++g) store(out + 32 * g, result[g]);
}

// 64 pixels: the weights of both halves before either mix, so that the two
// chains of square roots, lookups and multiplies overlap. The mix reads the
// keyed pixels again, from L1.
template <bool OneInput, int L, class Rule>
__attribute__((always_inline)) inline void doubleStep(const uint8_t* k, const uint8_t* o, uint8_t* out, const Rule& rule,
                                                      const RampBytes& ramp) {
    V w[4];
    weights<L>(k, rule, ramp, w[0], w[1]);
    weights<L>(k + 128, rule, ramp, w[2], w[3]);
    mix<OneInput>(k, o, out, w[0], w[1]);
    mix<OneInput>(k + 128, o + 128, out + 128, w[2], w[3]);
}

// One function per window size, so that each loop gets the registers to itself.
template <bool OneInput, int L, class Rule>
__attribute__((noinline)) void loop(const ChromaJob& job, const Rule& rule, const RampBytes& ramp) {
    runSteps<256>(job.output, job.keyed, job.background, job.pixels * 4,
                  [&](uint8_t* out, const uint8_t* k, const uint8_t* o)
                      __attribute__((always_inline)) { doubleStep<OneInput, L>(k, o, out, rule, ramp); });
}

template <bool OneInput, class Rule>
void withWindow(const ChromaJob& job, const Rule& rule, const RampBytes& ramp) {
    switch (ramp.windowBits) {
        case 0: loop<OneInput, 0>(job, rule, ramp); break;
        case 1: loop<OneInput, 1>(job, rule, ramp); break;
        case 2: loop<OneInput, 2>(job, rule, ramp); break;
        case 3: loop<OneInput, 3>(job, rule, ramp); break;
        case 4: loop<OneInput, 4>(job, rule, ramp); break;
        default: loop<OneInput, 5>(job, rule, ramp); break;
    }
}

template <class Rule>
void run(const ChromaJob& job, const Rule& rule) {
    const RampBytes ramp{RampEntries(job.ramp)};
    if (job.keyed == job.background)
        withWindow<true>(job, rule, ramp);
    else
        withWindow<false>(job, rule, ramp);
}

}  // namespace

void chromaKeyAvx2(const ChromaJob& job) {
    if (job.pixels == 0) return;
    withRule<Dominance, Distance>(job, [&](const auto& rule) { run(job, rule); });
}

}  // namespace vek
