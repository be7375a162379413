// The one place that decides which fast path the effects take.
#pragma once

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
