#include "simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vek {

namespace {

std::atomic<int> gLevel{-1};

SimdLevel lower(SimdLevel a, SimdLevel b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

SimdLevel decide() {
    SimdLevel level = supportedSimdLevel();
    if (const char* env = std::getenv("VEK_SIMD")) {
        if (std::strcmp(env, "scalar") == 0) level = SimdLevel::Scalar;
        else if (std::strcmp(env, "sse2") == 0) level = lower(level, SimdLevel::Sse2);
    }
    return level;
}

}  // namespace

SimdLevel supportedSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    if (__builtin_cpu_supports("sse2")) return SimdLevel::Sse2;
#endif
    return SimdLevel::Scalar;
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
