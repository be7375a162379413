// SPDX-License-Identifier: MIT
// SSE2 form of the chroma keys, eight pixels (two groups of four 4-byte
// pixels) per step. Gives the same bytes as chromaKeyScalar.
//
// The key indices are found in 32-bit lanes, as in the AVX2 form. SSE2 has no
// byte shuffle to look the ramp up with, so the eight entries are read one by
// one from the table; the weights and the mix are vector work again.
#include "chroma_key.h"
#include "framework/simd_vec.h"

namespace vek {

namespace {

using V = V128;

template <int C>
inline V channel(V pixels) { return srli32<8 * C>(pixels) & V::splat32(0xFF); }

// Channel dominance: key index 2X - Y - Z where X beats both others (else
// entry 0, whose weight is then replaced by the alpha as it is).
template <int C>
struct Dominance {
    static constexpr bool kMasked = true;
    V index(V pixels, V& dominant) const {
        constexpr int y = C == 0 ? 1 : 0, z = C == 2 ? 1 : 2;
        const V cx = channel<C>(pixels), cy = channel<y>(pixels), cz = channel<z>(pixels);
        dominant = cmpgt32(cx, cy) & cmpgt32(cx, cz);
        return sub32(sub32(add32(cx, cx), cy), cz) & dominant;
    }
};

// Distance to the key colour: 512 - trunc(sqrt(n)) with n the sum of the
// squared doubled channel differences, limited to 0..511.
struct Distance {
    static constexpr bool kMasked = false;
    V key;  // blue, green, red, 0 in every lane
    explicit Distance(int bgr) : key(V::splat32(static_cast<uint32_t>(bgr))) {}

    V index(V pixels, V&) const {
        const V diff = subsU8(pixels, key) | subsU8(key, pixels);
        const V blueRed = diff & V::splat32(0x00FF00FF);
        const V green = channel<1>(diff);
        V root = sqrtTrunc32(slli32<2>(add32(madd16(blueRed, blueRed), madd16(green, green))));
        root = sub32(root, cmpeq32(root, V::zero()));  // a root of 0 gives 511, as 1 would
        const V index = sub32(V::splat32(512), root);
        return andNot(srai32<31>(index), index);
    }
};

// Four pixels' weights: alpha * ramp[index] / 256 rounded down, or the alpha
// itself where the rule does not key the pixel.
template <class Rule>
inline V weights(V pixels, const Rule& rule, const int32_t* ramp) {
    V dominant;
    const V entry = lookup32(ramp, rule.index(pixels, dominant));
    const V alpha = srli32<24>(pixels);
    // Both factors are below 256, so the 16-bit product is the whole product.
    const V w = srli32<8>(mullo16(alpha, entry));
    if (!Rule::kMasked) return w;
    return (dominant & w) | andNot(dominant, alpha);
}

// Four pixels of output: the keyed colours with the weight as alpha, and with
// two inputs the background moved toward that pixel by the weight.
template <bool OneInput>
inline V keyGroup(V keyed, V background, V w) {
    const V keyedWithWeight = (keyed & V::splat32(0x00FFFFFF)) | slli32<24>(w);
    if (OneInput) return keyedWithWeight;
    const V weight = w | slli32<16>(w);  // the weight of every byte of the pixel
    return mixWords(background, keyedWithWeight, weight, weight);
}

template <bool OneInput, class Rule>
inline void step(const uint8_t* k, const uint8_t* o, uint8_t* out, const Rule& rule, const int32_t* ramp) {
    // Everything is loaded before the first store: the output may be an input.
    V keyed[2], background[2] = {V::zero(), V::zero()}, result[2];
    for (int g = 0; g < 2; ++g) {
        keyed[g] = V::load(k + 16 * g);
        if (!OneInput) background[g] = V::load(o + 16 * g);
    }
    for (int g = 0; g < 2; ++g) result[g] = keyGroup<OneInput>(keyed[g], background[g], weights(keyed[g], rule, ramp));
    for (int g = 0; g < 2; ++g) store(out + 16 * g, result[g]);
}

template <bool OneInput, class Rule>
void loop(const ChromaJob& job, const Rule& rule) {
    runSteps<32>(job.output, job.keyed, job.background, job.pixels * 4,
                 [&](uint8_t* out, const uint8_t* k, const uint8_t* o) { step<OneInput>(k, o, out, rule, job.ramp); });
}

template <class Rule>
void run(const ChromaJob& job, const Rule& rule) {
    if (job.keyed == job.background)
        loop<true>(job, rule);
    else
        loop<false>(job, rule);
}

}  // namespace

void chromaKeySse2(const ChromaJob& job) {
    if (job.pixels == 0) return;
    withRule<Dominance, Distance>(job, [&](const auto& rule) { run(job, rule); });
}

}  // namespace vek
