// SPDX-License-Identifier: MIT
#include "simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__arm__) && !defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace vek {

namespace {

std::atomic<int> gLevel{-1};

bool isArmLevel(SimdLevel a) { return a == SimdLevel::Neon; }

// Of the same family (the scalar form belongs to both).
bool sameFamily(SimdLevel a, SimdLevel b) {
    return a == SimdLevel::Scalar || b == SimdLevel::Scalar || isArmLevel(a) == isArmLevel(b);
}

// `wanted`, or the supported level where that is lower; Scalar for a level of
// the other family.
SimdLevel lower(SimdLevel wanted, SimdLevel supported) {
    if (!sameFamily(wanted, supported)) return SimdLevel::Scalar;
    return static_cast<int>(wanted) < static_cast<int>(supported) ? wanted : supported;
}

SimdLevel decide() { return levelFor(std::getenv("VEK_SIMD"), supportedSimdLevel()); }

#if defined(__x86_64__) || defined(__i386__)
// Whether the system saves and restores the state the AVX-512 forms use: XMM,
// YMM, the opmask registers and all 32 ZMM registers (XCR0 bits 1, 2, 5, 6, 7).
// The processor reporting the instructions is not enough on its own.
bool avx512StateEnabled() {
    unsigned a, b, c, d;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
    if (!(c & (1u << 27))) return false;  // OSXSAVE: XGETBV is usable
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    const unsigned need = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    return (lo & need) == need;
}
#endif

}  // namespace

SimdLevel supportedSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx2") && avx512StateEnabled())
        return SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    if (__builtin_cpu_supports("sse2")) return SimdLevel::Sse2;
#elif defined(__aarch64__)
    return SimdLevel::Neon;  // Advanced SIMD is part of every aarch64 processor
#elif defined(__arm__)
    if (getauxval(AT_HWCAP) & HWCAP_NEON) return SimdLevel::Neon;
#endif
    return SimdLevel::Scalar;
}

bool hasSimdLevel(SimdLevel level) { return lower(level, supportedSimdLevel()) == level; }

SimdLevel levelFor(const char* setting, SimdLevel supported) {
    if (!setting) return supported;
    if (std::strcmp(setting, "scalar") == 0) return SimdLevel::Scalar;
    const struct {
        const char* name;
        SimdLevel level;
    } named[] = {{"sse2", SimdLevel::Sse2}, {"avx2", SimdLevel::Avx2}, {"avx512", SimdLevel::Avx512}, {"neon", SimdLevel::Neon}};
    for (const auto& n : named)
        if (std::strcmp(setting, n.name) == 0 && sameFamily(n.level, supported)) return lower(n.level, supported);
    return supported;  // a name it does not know, or of the other family: no lowering
}

SimdLevel simdLevel() {
    int v = gLevel.load(std::memory_order_relaxed);
    if (v < 0) {
        v = static_cast<int>(decide());
        gLevel.store(v, std::memory_order_relaxed);
    }
    return static_cast<SimdLevel>(v);
}

void setSimdLevelForTesting(SimdLevel level) {
    gLevel.store(static_cast<int>(lower(level, supportedSimdLevel())), std::memory_order_relaxed);
}

}  // namespace vek
