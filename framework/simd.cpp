#include "simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vek {

namespace {

std::atomic<int> gLevel{-1};

SimdLevel lower(SimdLevel a, SimdLevel b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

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
#endif
    return SimdLevel::Scalar;
}

SimdLevel levelFor(const char* setting, SimdLevel supported) {
    if (!setting) return supported;
    if (std::strcmp(setting, "scalar") == 0) return SimdLevel::Scalar;
    if (std::strcmp(setting, "sse2") == 0) return lower(supported, SimdLevel::Sse2);
    if (std::strcmp(setting, "avx2") == 0) return lower(supported, SimdLevel::Avx2);
    return supported;  // "avx512", or a name it does not know: no lowering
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
