// SPDX-License-Identifier: MIT
// Checks of the vector vocabulary that every vector type shares, as templates
// over the type: each operation against a plain model of one 128-bit lane (the
// wider types repeat it in every lane), the exact divisions, the byte mix, the
// 3-byte pixel loads and stores and the byte tables. The x86 types and the
// NEON type pass the same models, which is what lets one kernel template serve
// them all.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "framework/pixel_ops.h"
#include "framework/simd_vec.h"

namespace simdcheck {

using Block = std::array<uint8_t, 16>;

// Lane i starts at byte i * sizeof(T), so lane<int16_t>(b, 3) reads bytes 6 and 7. The signedness
// of T decides how a model sees the bits. The copy avoids reading the byte array through a T
// pointer. Nothing checks i, which must stay below 16 / sizeof(T).
template <class T>
T lane(const Block& b, size_t i) {
    T x;
    std::memcpy(&x, b.data() + i * sizeof(T), sizeof(T));
    return x;
}
// Writes only the bytes of lane i. The models start from an uninitialised Block, so each of them
// has to set all 16 bytes before returning it.
template <class T>
void setLane(Block& b, size_t i, T x) {
    std::memcpy(b.data() + i * sizeof(T), &x, sizeof(T));
}

// Every comparison here goes through bytes in memory, so one check serves whatever lane width the
// operation has. The vector is sized from V::kBytes, which is also what the store fills.
template <class V>
std::vector<uint8_t> bytesOf(V v) {
    std::vector<uint8_t> out(V::kBytes);
    vek::store(out.data(), v);
    return out;
}

// Random bytes, a good share of them the values where saturation, signs and
// carries change: 0, 1, 0x7F, 0x80, 0xFE, 0xFF.
inline void fillEdgy(std::mt19937& rng, uint8_t* p, size_t n) {
    static constexpr uint8_t kEdges[] = {0, 1, 0x7F, 0x80, 0xFE, 0xFF};
    // Each byte is drawn on its own, so wider lanes mix edge and random bytes. Both bytes of a
    // 16-bit lane come from the edge list about once in nine, which is how values such as 0x8000
    // or 0x7FFF turn up.
    for (size_t i = 0; i < n; ++i) p[i] = rng() % 3 == 0 ? kEdges[rng() % 6] : static_cast<uint8_t>(rng());
}

// Takes 64 bits so that a model can pass in a sum or a 32-bit lane before any narrowing: 40000
// gives 32767 and -40000 gives -32768.
inline int16_t satI16(int64_t x) { return static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767)); }

// op(a, b, c) of the vector type against model(a, b, c) -> result of every
// 128-bit lane, over random and edge inputs.
template <class V, class Op, class Model>
void expectPerLane(const char* name, const Op& op, const Model& model) {
    // Puts the operation's name on any failure below, since the assertion itself only knows the
    // byte and the round.
    SCOPED_TRACE(name);
    // The seed follows from the name, so adding or reordering other checks leaves an operation's
    // inputs alone. Renaming a check changes them, and std::hash may give another standard library
    // a different seed.
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(name)));
    for (int round = 0; round < 300; ++round) {
        uint8_t a[V::kBytes], b[V::kBytes], c[V::kBytes];
        fillEdgy(rng, a, V::kBytes);
        fillEdgy(rng, b, V::kBytes);
        fillEdgy(rng, c, V::kBytes);
        const auto got = bytesOf(op(V::load(a), V::load(b), V::load(c)));
        // The model sees one 128-bit lane at a time, so a wider type that moved bytes across lanes
        // would fail. For unpackLo8 on 32 bytes, result byte 16 must be a[16], not a[8].
        for (size_t q = 0; q < V::kBytes; q += 16) {
            Block x, y, z;
            std::copy(a + q, a + q + 16, x.begin());
            std::copy(b + q, b + q + 16, y.begin());
            std::copy(c + q, c + q + 16, z.begin());
            const Block want = model(x, y, z);
            // The casts make gtest print numbers instead of characters. A failed ASSERT returns
            // from this function only, so the caller goes on to its next operation.
            for (size_t i = 0; i < 16; ++i) ASSERT_EQ(int(got[q + i]), int(want[i])) << "byte " << q + i << " of round " << round;
        }
    }
}

// A model that applies f to each T lane of a and b.
template <class T, class F>
auto lanewise(const F& f) {
    // f is captured by copy because the returned model outlives the call that made it. The third
    // block is accepted only to fit the three-operand shape that expectPerLane calls.
    return [f](const Block& a, const Block& b, const Block&) {
        Block out;
        // f may compute in a wider type than T; the cast back keeps the low bits, which gives the
        // wrapping the plain additions need. For add8, 200 + 100 is 300 in int and is stored as
        // 44.
        for (size_t i = 0; i < 16 / sizeof(T); ++i) setLane<T>(out, i, static_cast<T>(f(lane<T>(a, i), lane<T>(b, i))));
        return out;
    };
}

// The interleave of the low (High false) or high halves of a and b in T lanes.
template <class T, bool High>
Block interleaved(const Block& a, const Block& b, const Block&) {
    // With uint16_t and High true, n is 8 and the sources start at lane 4: result lanes 0 and 1
    // are a's lane 4 and b's lane 4, and lanes 6 and 7 are their lane 7.
    constexpr size_t n = 16 / sizeof(T);
    Block out;
    for (size_t i = 0; i < n / 2; ++i) {
        setLane<T>(out, 2 * i, lane<T>(a, i + (High ? n / 2 : 0)));
        setLane<T>(out, 2 * i + 1, lane<T>(b, i + (High ? n / 2 : 0)));
    }
    return out;
}

template <class T>
T allOnesIf(bool x) {
    // For the narrow types ~T(0) is promoted to int and comes out as -1, so the cast is what
    // brings it back to 0xFF or 0xFFFF.
    return x ? static_cast<T>(~T(0)) : T(0);
}

// Logical shifts of a T lane by N bits, 0 once N reaches the lane width, as
// the instructions give.
template <int N, class T>
T shiftedLeft(T x) {
    // The shift is discarded at compile time when N reaches the width, because C++ leaves a 32-bit
    // shift by 32 undefined. A uint16_t is shifted as int, and 65535 << 15 still fits there, so
    // the cast only drops the upper bits.
    if constexpr (N >= int(8 * sizeof(T))) return 0;
    else return static_cast<T>(x << N);
}
template <int N, class T>
T shiftedRight(T x) {
    // Meant for unsigned T, where zeros come in from the top. The arithmetic shift has its own
    // model in expectShiftsBy.
    if constexpr (N >= int(8 * sizeof(T))) return 0;
    else return static_cast<T>(x >> N);
}

// The immediate and counted shifts at the counts where the instructions'
// ranges end.
template <class V, int N>
void expectShiftsBy() {
    // The count goes into each check's name, so every count gets its own seed and its own trace.
    // The temporary string behind c_str() lives until the call it is passed to has returned.
    const std::string n = std::to_string(N);
    expectPerLane<V>(("slli16 " + n).c_str(), [](V a, V, V) { return vek::slli16<N>(a); },
                     lanewise<uint16_t>([](uint16_t x, uint16_t) { return shiftedLeft<N>(x); }));
    expectPerLane<V>(("srli16 " + n).c_str(), [](V a, V, V) { return vek::srli16<N>(a); },
                     lanewise<uint16_t>([](uint16_t x, uint16_t) { return shiftedRight<N>(x); }));
    // The same model as srli16, but the count is handed over as a run-time value made by
    // V::shiftCount instead of a template argument.
    expectPerLane<V>(("srl16 " + n).c_str(), [](V a, V, V) { return vek::srl16(a, V::shiftCount(N)); },
                     lanewise<uint16_t>([](uint16_t x, uint16_t) { return shiftedRight<N>(x); }));
    expectPerLane<V>(("slli32 " + n).c_str(), [](V a, V, V) { return vek::slli32<N>(a); },
                     lanewise<uint32_t>([](uint32_t x, uint32_t) { return shiftedLeft<N>(x); }));
    expectPerLane<V>(("srli32 " + n).c_str(), [](V a, V, V) { return vek::srli32<N>(a); },
                     lanewise<uint32_t>([](uint32_t x, uint32_t) { return shiftedRight<N>(x); }));
    // The count is capped at 31 because C++ leaves a shift by 32 undefined. The cap gives the same
    // result as shifting out every bit: -5 becomes -1 and 5 becomes 0.
    expectPerLane<V>(("srai32 " + n).c_str(), [](V a, V, V) { return vek::srai32<N>(a); },
                     lanewise<int32_t>([](int32_t x, int32_t) { return x >> std::min(N, 31); }));
}

// Every lane operation of the type against its model.
template <class V>
void expectLaneOperations() {
    using vek::V128;
    expectPerLane<V>("and", [](V a, V b, V) { return a & b; }, lanewise<uint8_t>([](int x, int y) { return x & y; }));
    expectPerLane<V>("or", [](V a, V b, V) { return a | b; }, lanewise<uint8_t>([](int x, int y) { return x | y; }));
    expectPerLane<V>("xor", [](V a, V b, V) { return a ^ b; }, lanewise<uint8_t>([](int x, int y) { return x ^ y; }));
    expectPerLane<V>("not", [](V a, V, V) { return ~a; }, lanewise<uint8_t>([](int x, int) { return ~x; }));
    // The first operand is the inverted one: 0xF0 and 0x3C give 0x0C. Swapping the arguments would
    // give 0xC0.
    expectPerLane<V>("andNot", [](V a, V b, V) { return vek::andNot(a, b); }, lanewise<uint8_t>([](int x, int y) { return ~x & y; }));
    expectPerLane<V>("add8", [](V a, V b, V) { return vek::add8(a, b); }, lanewise<uint8_t>([](int x, int y) { return x + y; }));
    expectPerLane<V>("sub8", [](V a, V b, V) { return vek::sub8(a, b); }, lanewise<uint8_t>([](int x, int y) { return x - y; }));
    expectPerLane<V>("add16", [](V a, V b, V) { return vek::add16(a, b); }, lanewise<uint16_t>([](int x, int y) { return x + y; }));
    expectPerLane<V>("sub16", [](V a, V b, V) { return vek::sub16(a, b); }, lanewise<uint16_t>([](int x, int y) { return x - y; }));
    // The lanes are taken as uint32_t, not int, because the sum must wrap and signed overflow is
    // undefined in C++.
    expectPerLane<V>("add32", [](V a, V b, V) { return vek::add32(a, b); },
                     lanewise<uint32_t>([](uint32_t x, uint32_t y) { return x + y; }));
    expectPerLane<V>("sub32", [](V a, V b, V) { return vek::sub32(a, b); },
                     lanewise<uint32_t>([](uint32_t x, uint32_t y) { return x - y; }));
    // uint32_t parameters keep the product defined: 65535 * 65535 is 4294836225, which fits 32
    // unsigned bits but not an int.
    expectPerLane<V>("mullo16", [](V a, V b, V) { return vek::mullo16(a, b); },
                     lanewise<uint16_t>([](uint32_t x, uint32_t y) { return x * y; }));
    // The upper half of the same full product, so 65535 times 65535 gives 65534.
    expectPerLane<V>("mulhiU16", [](V a, V b, V) { return vek::mulhiU16(a, b); },
                     lanewise<uint16_t>([](uint32_t x, uint32_t y) { return (x * y) >> 16; }));
    expectPerLane<V>("madd16", [](V a, V b, V) { return vek::madd16(a, b); }, [](const Block& a, const Block& b, const Block&) {
        Block out;
        for (size_t i = 0; i < 4; ++i) {
            // Summed in 64 bits because one input overflows 32 signed bits: with all four factors
            // at -32768 the sum is 2^30 + 2^30 = 2^31, which is stored as 0x80000000.
            const int64_t sum = int64_t(lane<int16_t>(a, 2 * i)) * lane<int16_t>(b, 2 * i) +
                                int64_t(lane<int16_t>(a, 2 * i + 1)) * lane<int16_t>(b, 2 * i + 1);
            setLane<uint32_t>(out, i, static_cast<uint32_t>(sum));  // wraps at 2^31, as the instruction
        }
        return out;
    });
    expectPerLane<V>("maxI16", [](V a, V b, V) { return vek::maxI16(a, b); },
                     lanewise<int16_t>([](int16_t x, int16_t y) { return std::max(x, y); }));
    expectPerLane<V>("minI16", [](V a, V b, V) { return vek::minI16(a, b); },
                     lanewise<int16_t>([](int16_t x, int16_t y) { return std::min(x, y); }));
    expectPerLane<V>("addsU8", [](V a, V b, V) { return vek::addsU8(a, b); },
                     lanewise<uint8_t>([](int x, int y) { return std::min(x + y, 255); }));
    // Computed in int so that the difference can go below zero before it is clamped: 5 - 9 gives
    // 0, not 252.
    expectPerLane<V>("subsU8", [](V a, V b, V) { return vek::subsU8(a, b); },
                     lanewise<uint8_t>([](int x, int y) { return std::max(x - y, 0); }));
    expectPerLane<V>("subsU16", [](V a, V b, V) { return vek::subsU16(a, b); },
                     lanewise<uint16_t>([](int x, int y) { return std::max(x - y, 0); }));
    expectPerLane<V>("minU8", [](V a, V b, V) { return vek::minU8(a, b); }, lanewise<uint8_t>([](int x, int y) { return std::min(x, y); }));
    expectPerLane<V>("maxU8", [](V a, V b, V) { return vek::maxU8(a, b); }, lanewise<uint8_t>([](int x, int y) { return std::max(x, y); }));
    expectPerLane<V>("cmpeq8", [](V a, V b, V) { return vek::cmpeq8(a, b); },
                     lanewise<uint8_t>([](uint8_t x, uint8_t y) { return allOnesIf<uint8_t>(x == y); }));
    expectPerLane<V>("cmpeq16", [](V a, V b, V) { return vek::cmpeq16(a, b); },
                     lanewise<uint16_t>([](uint16_t x, uint16_t y) { return allOnesIf<uint16_t>(x == y); }));
    expectPerLane<V>("cmpeq32", [](V a, V b, V) { return vek::cmpeq32(a, b); },
                     lanewise<uint32_t>([](uint32_t x, uint32_t y) { return allOnesIf<uint32_t>(x == y); }));
    // The order is signed, so 0x7F is greater than 0x80, which reads as -128. The mask is built as
    // uint8_t and converted back to the int8_t lane with the same bits.
    expectPerLane<V>("cmpgt8", [](V a, V b, V) { return vek::cmpgt8(a, b); },
                     lanewise<int8_t>([](int8_t x, int8_t y) { return allOnesIf<uint8_t>(x > y); }));
    expectPerLane<V>("cmpgt16", [](V a, V b, V) { return vek::cmpgt16(a, b); },
                     lanewise<int16_t>([](int16_t x, int16_t y) { return allOnesIf<uint16_t>(x > y); }));
    expectPerLane<V>("cmpgt32", [](V a, V b, V) { return vek::cmpgt32(a, b); },
                     lanewise<int32_t>([](int32_t x, int32_t y) { return allOnesIf<uint32_t>(x > y); }));
    // The inputs are read as signed words and saturated to unsigned bytes: 300 becomes 255, and
    // 0x8000, being negative, becomes 0. In each 128-bit lane a fills the low eight bytes and b
    // the high eight.
    expectPerLane<V>("packUs16", [](V a, V b, V) { return vek::packUs16(a, b); }, [](const Block& a, const Block& b, const Block&) {
        Block out;
        for (size_t i = 0; i < 8; ++i) {
            out[i] = static_cast<uint8_t>(std::clamp<int>(lane<int16_t>(a, i), 0, 255));
            out[8 + i] = static_cast<uint8_t>(std::clamp<int>(lane<int16_t>(b, i), 0, 255));
        }
        return out;
    });
    // Signed on both sides: 70000 becomes 32767 and -70000 becomes -32768, with a's four results
    // below b's four in each 128-bit lane.
    expectPerLane<V>("packs32", [](V a, V b, V) { return vek::packs32(a, b); }, [](const Block& a, const Block& b, const Block&) {
        Block out;
        for (size_t i = 0; i < 4; ++i) {
            setLane<int16_t>(out, i, satI16(lane<int32_t>(a, i)));
            setLane<int16_t>(out, 4 + i, satI16(lane<int32_t>(b, i)));
        }
        return out;
    });
    expectPerLane<V>("unpackLo8", [](V a, V b, V) { return vek::unpackLo8(a, b); }, interleaved<uint8_t, false>);
    expectPerLane<V>("unpackHi8", [](V a, V b, V) { return vek::unpackHi8(a, b); }, interleaved<uint8_t, true>);
    expectPerLane<V>("unpackLo16", [](V a, V b, V) { return vek::unpackLo16(a, b); }, interleaved<uint16_t, false>);
    expectPerLane<V>("unpackHi16", [](V a, V b, V) { return vek::unpackHi16(a, b); }, interleaved<uint16_t, true>);
    expectPerLane<V>("spreadLane3", [](V a, V, V) { return vek::spreadLane3(a); }, [](const Block& a, const Block&, const Block&) {
        Block out;
        // i | 3 is the last word of the group of four that i belongs to, so words 0 to 3 all take
        // word 3 and words 4 to 7 take word 7.
        for (size_t i = 0; i < 8; ++i) setLane<uint16_t>(out, i, lane<uint16_t>(a, i | 3));
        return out;
    });
    // Its low operand has zero high bytes (the SSE2 form relies on that).
    expectPerLane<V>("withHighBytes", [](V a, V b, V) { return vek::withHighBytes(a & V::splat16(0x00FF), b); },
                     lanewise<uint16_t>([](int x, int y) { return (x & 0x00FF) | (y & 0xFF00); }));
    expectPerLane<V>("colourSum", [](V a, V, V) { return vek::colourSum(a); }, [](const Block& a, const Block&, const Block&) {
        Block out;
        // The fourth byte of each pixel is left out, whatever it holds. The sum is at most 3 * 255
        // = 765.
        for (size_t i = 0; i < 4; ++i) setLane<uint32_t>(out, i, uint32_t(a[4 * i]) + a[4 * i + 1] + a[4 * i + 2]);
        return out;
    });
    // Checked for the 128-bit type alone. The discarded branch is not instantiated, so another
    // vector type passed in here need not offer these four interleaves.
    if constexpr (std::is_same_v<V, V128>) {
        expectPerLane<V>("unpackLo32", [](V a, V b, V) { return vek::unpackLo32(a, b); }, interleaved<uint32_t, false>);
        expectPerLane<V>("unpackHi32", [](V a, V b, V) { return vek::unpackHi32(a, b); }, interleaved<uint32_t, true>);
        expectPerLane<V>("unpackLo64", [](V a, V b, V) { return vek::unpackLo64(a, b); }, interleaved<uint64_t, false>);
        expectPerLane<V>("unpackHi64", [](V a, V b, V) { return vek::unpackHi64(a, b); }, interleaved<uint64_t, true>);
    }
    // A type whose hasByteShuffle is false skips this whole group and still compiles, because the
    // branch is discarded for it. An operation that every type offers belongs outside this block,
    // or it goes unchecked for such types.
    if constexpr (vek::hasByteShuffle<V>) {
        expectPerLane<V>("shuffleBytes", [](V a, V b, V) { return vek::shuffleBytes(a, b); }, [](const Block& a, const Block& b, const Block&) {
            Block out;
            // An index with its top bit set gives 0; otherwise only the low four bits count, so
            // 0x15 reads byte 5. Bits 4 to 6 are random here, which checks that they are ignored.
            for (size_t i = 0; i < 16; ++i) out[i] = b[i] & 0x80 ? 0 : a[b[i] & 15];
            return out;
        });
        expectPerLane<V>("selectBytes", [](V a, V b, V c) { return vek::selectBytes(a, b, c); }, [](const Block& a, const Block& b, const Block& c) {
            Block out;
            // Only bit 7 of the mask byte decides: 0x80 takes b and 0x7F takes c. The masks are
            // random bytes, so an implementation that needs all-ones or all-zero masks would fail.
            for (size_t i = 0; i < 16; ++i) out[i] = a[i] & 0x80 ? b[i] : c[i];
            return out;
        });
        expectPerLane<V>("blend16", [](V a, V b, V) { return vek::blend16<0xA6>(a, b); }, [](const Block& a, const Block& b, const Block&) {
            Block out;
            // A set bit i takes word i from b. 0xA6 is 10100110 in binary, so words 1, 2, 5 and 7
            // come from b and the others from a; the pattern is not symmetric, so a reversed bit
            // order would show.
            for (size_t i = 0; i < 8; ++i) setLane<uint16_t>(out, i, (0xA6 >> i) & 1 ? lane<uint16_t>(b, i) : lane<uint16_t>(a, i));
            return out;
        });
        expectPerLane<V>("maddubs", [](V a, V b, V) { return vek::maddubs(a, b); }, [](const Block& a, const Block& b, const Block&) {
            Block out;
            // a's bytes count as unsigned and b's as signed, and the sum of each pair saturates: 2
            // * 255 * 127 = 64770 becomes 32767, and 2 * 255 * -128 = -65280 becomes -32768.
            for (size_t i = 0; i < 8; ++i)
                setLane<int16_t>(out, i, satI16(int(a[2 * i]) * int8_t(b[2 * i]) + int(a[2 * i + 1]) * int8_t(b[2 * i + 1])));
            return out;
        });
        expectPerLane<V>("maxI32", [](V a, V b, V) { return vek::maxI32(a, b); },
                         lanewise<int32_t>([](int32_t x, int32_t y) { return std::max(x, y); }));
        // -128 has no positive int8_t counterpart. The model negates in int and keeps the byte
        // 0x80, so the result is to be read as unsigned, 128.
        expectPerLane<V>("abs8", [](V a, V, V) { return vek::abs8(a); },
                         lanewise<int8_t>([](int8_t x, int8_t) { return static_cast<uint8_t>(x < 0 ? -int(x) : x); }));
        expectPerLane<V>("packUs32", [](V a, V b, V) { return vek::packUs32(a, b); }, [](const Block& a, const Block& b, const Block&) {
            Block out;
            for (size_t i = 0; i < 4; ++i) {
                // Signed input, unsigned output: -1 becomes 0 and 70000 becomes 65535.
                setLane<uint16_t>(out, i, static_cast<uint16_t>(std::clamp<int64_t>(lane<int32_t>(a, i), 0, 65535)));
                setLane<uint16_t>(out, 4 + i, static_cast<uint16_t>(std::clamp<int64_t>(lane<int32_t>(b, i), 0, 65535)));
            }
            return out;
        });
    }
    expectShiftsBy<V, 0>();
    expectShiftsBy<V, 1>();
    expectShiftsBy<V, 7>();
    expectShiftsBy<V, 8>();
    expectShiftsBy<V, 15>();
    // From this count on the 16-bit shifts must give all zeros while the 32-bit ones still keep
    // bits; at 32 the logical 32-bit shifts reach zero as well.
    expectShiftsBy<V, 16>();
    expectShiftsBy<V, 24>();
    expectShiftsBy<V, 31>();
    expectShiftsBy<V, 32>();
}

// WordDivisorLanes and divideWords, exact for every numerator and the
// divisors 1..256, and for divisors up to 65535 on a sample.
template <class V>
void expectDivisionsExact() {
    constexpr size_t n16 = V::kBytes / 2;
    auto check = [](uint32_t d, uint32_t step) {
        constexpr size_t n16 = V::kBytes / 2;
        // Two routes to the same quotient: a divisor prepared once for all lanes, and below it the
        // plain divisor repeated in every lane for divideWords.
        const vek::WordDivisorLanes<V> lanes{vek::WordDivisor(d)};
        const V dv = V::splat16(static_cast<uint16_t>(d));
        // Each vector holds n16 numerators that lie step apart, and n then moves past all of them.
        // Both calls below pass step 1, so every numerator from 0 to 65535 is tried; with eight
        // lanes that is 8192 vectors per divisor.
        for (uint32_t n = 0; n < 65536; n += step * n16) {
            uint16_t in[n16], q1[n16], q2[n16];
            for (uint32_t i = 0; i < n16; ++i) in[i] = static_cast<uint16_t>(n + i * step);
            vek::store(q1, lanes.divide(V::load(in)));
            vek::store(q2, vek::divideWords(V::load(in), dv));
            for (uint32_t i = 0; i < n16; ++i) {
                ASSERT_EQ(q1[i], in[i] / d) << in[i] << " / " << d << " by the divisor lanes";
                // divideWords stops at 32767 where the divisor lanes give the full quotient. This
                // matters only for divisor 1 with numerators from 32768 up, as 65535 / 2 is
                // already 32767.
                ASSERT_EQ(q2[i], std::min<uint32_t>(in[i] / d, 32767)) << in[i] << " / " << d << " by divideWords";
            }
        }
    };
    for (uint32_t d = 1; d <= 256; ++d) check(d, 1);
    // The three values around 32768 cover divisors on both sides of the 16-bit sign bit, and 65535
    // is the largest divisor a lane can hold.
    for (uint32_t d : {257u, 1000u, 4095u, 32767u, 32768u, 32769u, 65521u, 65535u}) check(d, 1);
    // divideWords with a divisor per lane, and divideDwords over its whole range.
    std::mt19937 rng(24);
    for (int round = 0; round < 20000; ++round) {
        uint16_t n[n16], d[n16], q[n16];
        uint32_t n32[V::kBytes / 4], d32[V::kBytes / 4], q32[V::kBytes / 4];
        for (size_t i = 0; i < n16; ++i) {
            n[i] = static_cast<uint16_t>(rng());
            // Even rounds draw divisors from 1 to 300, which give large quotients; odd rounds draw
            // from the full range, where most quotients are small. The added 1 keeps zero out, as
            // the expected value divides by it.
            d[i] = static_cast<uint16_t>(1 + rng() % (round % 2 ? 65535 : 300));
        }
        for (size_t i = 0; i < V::kBytes / 4; ++i) {
            // Every third round keeps the divisors at 300 or below; the others go up to 2^24 - 1.
            // Both operands of divideDwords stay below 2^24 throughout this check.
            d32[i] = 1 + rng() % (round % 3 == 0 ? 300 : (1u << 24) - 1);
            // Near a multiple of the divisor half of the time, where a rounded quotient would show.
            n32[i] = round % 2 ? rng() % (1u << 24) : std::min<uint32_t>((rng() % ((1u << 24) / d32[i] + 1)) * d32[i] - rng() % 2, (1u << 24) - 1);
        }
        vek::store(q, vek::divideWords(V::load(n), V::load(d)));
        vek::store(reinterpret_cast<uint8_t*>(q32), vek::divideDwords(V::load(reinterpret_cast<uint8_t*>(n32)), V::load(reinterpret_cast<uint8_t*>(d32))));
        // The 16-bit quotients carry the 32767 cap here too, while the 32-bit ones below are
        // compared without a cap.
        for (size_t i = 0; i < n16; ++i) ASSERT_EQ(q[i], std::min<uint32_t>(n[i] / d[i], 32767)) << n[i] << " / " << d[i];
        for (size_t i = 0; i < V::kBytes / 4; ++i) ASSERT_EQ(q32[i], n32[i] / d32[i]) << n32[i] << " / " << d32[i] << " in 32 bits";
    }
}

// trunc(sqrt(n)) at every square and its neighbours below 2^24, and on a sample.
template <class V>
void expectSquareRootsExact() {
    constexpr size_t n32 = V::kBytes / 4;
    std::vector<uint32_t> values;
    // For k = 5 these are 25, 26 and 35, which all have the truncated root 5; rounding would turn
    // 35 into 6. The last k, 4095, ends at 4096 * 4096 - 1, the top of the range.
    for (uint32_t k = 0; k < 4096; ++k)
        for (uint32_t n : {k * k, k * k + 1, (k + 1) * (k + 1) - 1}) values.push_back(std::min(n, (1u << 24) - 1));
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) values.push_back(rng() % (1u << 24));
    while (values.size() % n32) values.push_back(0);
    // The padding above makes the size a multiple of the lane count, so the last load stays inside
    // the vector. The present 12288 + 20000 values already divide by 4, 8 and 16; the padding
    // matters once those counts change.
    for (size_t at = 0; at < values.size(); at += n32) {
        uint32_t got[n32];
        vek::store(reinterpret_cast<uint8_t*>(got), vek::sqrtTrunc32(V::load(reinterpret_cast<const uint8_t*>(&values[at]))));
        for (size_t i = 0; i < n32; ++i) {
            // A double holds every value below 2^24 exactly and its root closely enough that one
            // just under a square does not round up to the integer, so the cast truncates
            // correctly.
            uint32_t r = static_cast<uint32_t>(std::sqrt(double(values[at + i])));
            ASSERT_EQ(got[i], r) << "sqrt " << values[at + i];
        }
    }
}

// The byte mix, every byte, target and weight.
template <class V>
void expectMixBytesIsTheByteMix() {
    // All 2^24 combinations are tried, with the targets packed side by side in one vector. This
    // relies on kBytes dividing 256, so that the target loop ends exactly at 256.
    for (int w = 0; w < 256; ++w)
        for (int d = 0; d < 256; ++d)
            for (int t0 = 0; t0 < 256; t0 += V::kBytes) {
                uint8_t tb[V::kBytes];
                for (size_t i = 0; i < V::kBytes; ++i) tb[i] = static_cast<uint8_t>(t0 + i);
                const auto out = bytesOf(vek::mixBytes(V::splat8(uint8_t(d)), V::load(tb), V::splat8(uint8_t(w))));
                // The scalar mixToward is the reference, so this check shows that the two agree,
                // not that either follows some outside formula.
                for (size_t i = 0; i < V::kBytes; ++i) ASSERT_EQ(out[i], vek::mixToward(d, tb[i], w)) << d << " " << int(tb[i]) << " " << w;
            }
}

// 3-byte pixels into lanes with a zero fourth byte, read from exactly
// 3 kBytes / 4 bytes, and back, writing exactly those; the same 16 bytes in
// every 128-bit lane by everyLane and broadcast16.
template <class V>
void expectPixelLoadsAndStores() {
    constexpr size_t px = V::kBytes / 4;
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> in(3 * px);  // exactly the bytes a load may read, for the sanitizers
        for (auto& b : in) b = static_cast<uint8_t>(rng());
        const auto lanes = bytesOf(vek::loadPixels<3, V>(in.data()));
        for (size_t i = 0; i < px; ++i)
            for (size_t b = 0; b < 4; ++b) ASSERT_EQ(lanes[4 * i + b], b < 3 ? in[3 * i + b] : 0) << "pixel " << i;
        // Eight guard bytes follow the pixels. With four pixels only 12 bytes may be written, so a
        // plain 16-byte store would overwrite four of the 0xEE bytes.
        std::vector<uint8_t> out(3 * px + 8, 0xEE);
        vek::storePixels<3>(out.data(), vek::loadPixels<3, V>(in.data()));
        ASSERT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
        ASSERT_TRUE(std::all_of(out.begin() + 3 * px, out.end(), [](uint8_t b) { return b == 0xEE; }));
    }
    uint8_t sixteen[16];
    // Sixteen different values, from 200 down to 95, so that a byte landing in the wrong place
    // cannot pass.
    for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<uint8_t>(200 - 7 * i);
    // The arguments with the top bit set, 0x80, 0x81 and 0xFF, must arrive as those very bytes,
    // since shuffleBytes reads such an index as a request for zero.
    const auto h = bytesOf(V::everyLane(0, 1, 2, 0x80, 4, 5, 6, 0x81, 8, 9, 10, 0xFF, 12, 13, 14, 15));
    const auto b = bytesOf(V::broadcast16(sixteen));
    const uint8_t want[16] = {0, 1, 2, 0x80, 4, 5, 6, 0x81, 8, 9, 10, 0xFF, 12, 13, 14, 15};
    for (size_t i = 0; i < V::kBytes; ++i) {
        ASSERT_EQ(h[i], want[i % 16]) << i;
        ASSERT_EQ(b[i], sixteen[i % 16]) << i;
    }
}

// Every entry of tables of 1 to 64 parts, each part's entries distinct from
// every other part's at the same place, looked up by chunk and low nibble, by
// an index byte, and from a first part chosen at run time.
template <class V, size_t Parts, int ChunkBit>
void expectTableLookups(const std::vector<uint8_t>& table) {
    constexpr size_t n = V::kBytes;
    const vek::ByteTable<V, Parts> t(table.data());
    for (size_t i0 = 0; i0 < 16 * Parts; i0 += n) {
        uint8_t chunk[n], low[n];
        for (size_t j = 0; j < n; ++j) {
            // The remainder wraps round when the vector holds more lanes than entries are left.
            // With one part and 64 lanes the 16 entries are walked four times; with three parts
            // and 32 lanes the second vector covers entries 32 to 47 and then 0 to 15.
            const size_t i = (i0 + j) % (16 * Parts);
            // With ChunkBit 4 the chunk is the whole index byte and the part number sits from bit
            // 4 up; with 0 it is the part number itself. Entry 37 is passed as chunk 37 or chunk
            // 2, with low nibble 5 both times. The first form fits a byte only up to 16 parts.
            chunk[j] = static_cast<uint8_t>(ChunkBit == 4 ? i : i / 16);
            low[j] = static_cast<uint8_t>(i % 16);
        }
        const auto got = bytesOf(t.template lookup<ChunkBit>(V::load(chunk), V::load(low)));
        for (size_t j = 0; j < n; ++j) ASSERT_EQ(got[j], table[(i0 + j) % (16 * Parts)]) << Parts << " parts, entry " << i0 + j;
    }
}

// Looks up inside a window of 2^Bits parts of a 64-part table, with chunk numbers that count from
// the window's first part instead of the table's.
template <class V, int Bits>
void expectWindowLookups(const std::vector<uint8_t>& table) {
    constexpr size_t n = V::kBytes;
    const vek::ByteTable<V, 64> t(table.data());
    // Tries every start that keeps the window inside the 64 parts: 0 to 63 for a single part, 0 to
    // 32 for a window of 32.
    for (size_t first = 0; first + (size_t(1) << Bits) <= 64; ++first)
        for (size_t i0 = 0; i0 < (size_t(16) << Bits); i0 += n) {
            uint8_t chunk[n], low[n];
            for (size_t j = 0; j < n; ++j) {
                const size_t i = (i0 + j) % (size_t(16) << Bits);
                // With Bits 3, first 10 and i 37, the chunk is 2 and the low nibble 5, and the
                // expected byte is table[160 + 37], entry 5 of part 12.
                chunk[j] = static_cast<uint8_t>(i / 16);
                low[j] = static_cast<uint8_t>(i % 16);
            }
            const auto got = bytesOf(t.template lookupFrom<Bits>(first, V::load(chunk), V::load(low)));
            for (size_t j = 0; j < n; ++j)
                ASSERT_EQ(got[j], table[16 * first + (i0 + j) % (size_t(16) << Bits)]) << "window of 2^" << Bits << " from " << first;
        }
}

template <class V>
void expectByteTableLookups() {
    std::vector<uint8_t> table(16 * 64);
    // From one part to the next the entry at the same place grows by 16 * 37 + 101 = 693, which is
    // 181 modulo 256. As that is odd, the 64 parts all differ at each place, so reading from the
    // wrong part shows.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 37 + i / 16 * 101 + 5);
    // Part counts that are not powers of two (3, 12 and 24) are included as well. Every size reads
    // the head of the same 1024-byte table, which the 64-part case uses in full.
    expectTableLookups<V, 1, 0>(table);
    expectTableLookups<V, 3, 0>(table);
    expectTableLookups<V, 4, 4>(table);
    expectTableLookups<V, 8, 4>(table);
    expectTableLookups<V, 12, 4>(table);
    expectTableLookups<V, 16, 4>(table);
    expectTableLookups<V, 24, 0>(table);
    expectTableLookups<V, 32, 0>(table);
    expectTableLookups<V, 64, 0>(table);
    expectWindowLookups<V, 0>(table);
    expectWindowLookups<V, 1>(table);
    expectWindowLookups<V, 3>(table);
    expectWindowLookups<V, 5>(table);
}

}  // namespace simdcheck
