// The one place that decides which fast path the effects take.
#pragma once

// Marks the declaration of a form that an x86 fast-path unit defines. Those
// units are built for x86 only; elsewhere the reference is weak and stays
// null, and nothing calls it, because supportedSimdLevel() is Scalar there.
#if defined(__x86_64__) || defined(__i386__)
#define VEK_X86_FAST_PATH
#else
#define VEK_X86_FAST_PATH __attribute__((weak))
#endif

namespace vek {

enum class SimdLevel { Scalar = 0, Sse2 = 1, Avx2 = 2 };

// The best level this processor supports, decided once per process. The
// environment variable VEK_SIMD (scalar, sse2 or avx2) lowers it, so that
// every path can be compared with the plain scalar form.
SimdLevel simdLevel();

// Overrides the decision from inside a test program; levels the processor
// lacks are lowered to what it has.
void setSimdLevelForTesting(SimdLevel level);

// The highest level the processor itself supports.
SimdLevel supportedSimdLevel();

}  // namespace vek
