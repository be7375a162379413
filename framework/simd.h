// The one place that decides which fast path the effects take, and the table
// of an effect's forms that the decision picks from.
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

// The instruction-set levels, lowest first. A new level goes in order before
// kSimdLevels; a table entry for it then follows the existing ones.
enum class SimdLevel { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };
inline constexpr int kSimdLevels = 4;

// The best level this processor supports, decided once per process. The
// environment variable VEK_SIMD (scalar, sse2, avx2 or avx512) lowers it, so that
// every path can be compared with the plain scalar form.
SimdLevel simdLevel();

// The level a VEK_SIMD setting (null when unset) leaves of a processor's
// supported level: it only ever lowers it.
SimdLevel levelFor(const char* setting, SimdLevel supported);

// Overrides the decision from inside a test program; levels the processor
// lacks are lowered to what it has.
void setSimdLevelForTesting(SimdLevel level);

// The highest level the processor itself supports. Avx512 means AVX-512 F,
// BW, VL and VBMI, with the opmask and ZMM state enabled by the system.
SimdLevel supportedSimdLevel();

// The forms of one job type's loop, one per level from the scalar form up:
//   const Kernels<void(const LumaKeyJob&)> kLumaKeyKernels = {lumaKeyScalar, lumaKeySse2, lumaKeyAvx2};
// A level without a form of its own (a null entry, or an entry left out at
// the end) takes the best form below it; the scalar form is always there.
template <class Signature>
struct Kernels;

template <class... Args>
struct Kernels<void(Args...)> {
    using Form = void (*)(Args...);
    Form byLevel[kSimdLevels];

    // The form taken at `level`.
    Form at(SimdLevel level) const {
        for (int i = static_cast<int>(level); i > 0; --i)
            if (byLevel[i]) return byLevel[i];
        return byLevel[0];
    }
    // The form of this process's level.
    Form chosen() const { return at(simdLevel()); }
    // Runs one job with the form of this process's level.
    void run(Args... args) const { chosen()(args...); }
};

}  // namespace vek
