// SPDX-License-Identifier: MIT
// The one place that decides which fast path the effects take, and the table
// of an effect's forms that the decision picks from.
#pragma once

// Mark the declarations of the forms that an x86 or an ARM fast-path unit
// defines. Those units are built for their own processors only; elsewhere the
// reference is weak and stays null, a Kernels table passes over it, and
// nothing else calls it, because no level of theirs is supported there.
#if defined(__x86_64__) || defined(__i386__)
#define VEK_X86_FAST_PATH
#else
#define VEK_X86_FAST_PATH __attribute__((weak))
#endif
#if defined(__aarch64__) || defined(__arm__)
#define VEK_NEON_FAST_PATH
#else
#define VEK_NEON_FAST_PATH __attribute__((weak))
#endif

namespace vek {

// The instruction-set levels, lowest first within each processor family: the
// x86 levels Sse2 to Avx512, and Neon on ARM. A new level goes in order before
// kSimdLevels; a table entry for it then follows the existing ones. A
// processor has the scalar form and the levels of its own family up to its
// supported one; the levels of the other family have null forms there.
enum class SimdLevel { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3, Neon = 4 };
inline constexpr int kSimdLevels = 5;

// The best level this processor supports, decided once per process. The
// environment variable VEK_SIMD (scalar, sse2, avx2, avx512 or neon) lowers it,
// so that every path can be compared with the plain scalar form.
SimdLevel simdLevel();

// The level a VEK_SIMD setting (null when unset) leaves of a processor's
// supported level: it only ever lowers it. A name it does not know, or of the
// other processor family's levels, leaves the level as it is.
SimdLevel levelFor(const char* setting, SimdLevel supported);

// Overrides the decision from inside a test program; levels the processor
// lacks are lowered to what it has (a level of the other family to Scalar).
void setSimdLevelForTesting(SimdLevel level);

// The highest level the processor itself supports. Avx512 means AVX-512 F,
// BW, VL and VBMI, with the opmask and ZMM state enabled by the system; Neon
// is every aarch64 processor, and a 32-bit ARM one whose system reports NEON.
SimdLevel supportedSimdLevel();

// Whether `level` is one this processor runs: the scalar form, or a level of
// its own family at or below its supported one.
bool hasSimdLevel(SimdLevel level);

// The forms of one job type's loop, one per level from the scalar form up:
//   const Kernels<void(const LumaKeyJob&)> kLumaKeyKernels = {lumaKeyScalar, lumaKeySse2, lumaKeyAvx2};
// A level without a form of its own (a null entry, or an entry left out at
// the end) takes the best form below it; the scalar form is always there. The
// NEON form comes after the AVX-512 one ({scalar, sse2, avx2, avx512, neon});
// on ARM the x86 entries are null, so a table without a NEON form gives the
// scalar form there.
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
