// SPDX-License-Identifier: MIT
// What every fast-path test shares: the fast levels this processor has, the
// ways a job's three images may share buffers, three guarded frames and a job
// over them, and the comparisons of a fast path with the scalar form over one
// job (guarded frames, and frames that end at an inaccessible page). A test
// file brings its job builder (a function of the three image pointers) and
// its value tables.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/simd.h"
#include "guarded_buffers.h"

namespace vektest {

struct FastLevel {
    const char* name;
    vek::SimdLevel level;
};

// The levels above the scalar form that this processor has; which ran and
// which were skipped is printed once on standard output.
inline std::vector<FastLevel> fastLevels() {
    static const std::vector<FastLevel> here = [] {
        std::vector<FastLevel> levels;
        for (FastLevel l : {FastLevel{"sse2", vek::SimdLevel::Sse2}, FastLevel{"avx2", vek::SimdLevel::Avx2},
                            FastLevel{"avx512", vek::SimdLevel::Avx512}, FastLevel{"neon", vek::SimdLevel::Neon}}) {
            if (vek::hasSimdLevel(l.level)) {
                levels.push_back(l);
                std::printf("running %s\n", l.name);
            } else
                std::printf("skipping %s: not supported by this processor\n", l.name);
        }
        return levels;
    }();
    return here;
}

// Every level from the scalar form up that this processor has.
inline std::vector<vek::SimdLevel> levelsHere() {
    std::vector<vek::SimdLevel> levels{vek::SimdLevel::Scalar};
    for (const FastLevel& l : fastLevels()) levels.push_back(l.level);
    return levels;
}

// Which of three buffers each of a job's three images uses (in the order the
// job builder takes them: the image written first, then the two it reads).
struct Alias {
    const char* name;
    int uses[3];
};

// Every way the image roles let the three images share buffers.
inline constexpr Alias kAliases[] = {
    {"distinct", {0, 1, 2}},       {"third==second", {0, 1, 1}}, {"third==first", {0, 1, 0}},
    {"second==first", {0, 0, 2}},  {"all one buffer", {0, 0, 0}},
};
inline constexpr const Alias& kDistinct = kAliases[0];

// Three guarded buffers of `bytes` bytes each, at three misalignments.
class Frames {
public:
    explicit Frames(size_t bytes) : buffers_{GuardedBuffer(bytes, 1), GuardedBuffer(bytes, 3), GuardedBuffer(bytes, 6)} {}

    GuardedBuffer& operator[](int i) { return buffers_[i]; }
    const GuardedBuffer& operator[](int i) const { return buffers_[i]; }
    // The three images of an alias pattern.
    std::array<uint8_t*, 3> images(const Alias& alias) {
        return {buffers_[alias.uses[0]].data(), buffers_[alias.uses[1]].data(), buffers_[alias.uses[2]].data()};
    }
    bool guardsIntact() const { return buffers_[0].guardsIntact() && buffers_[1].guardsIntact() && buffers_[2].guardsIntact(); }

private:
    GuardedBuffer buffers_[3];
};

// A job over the three images, as a test's builder makes it.
template <class Build>
auto jobOver(const Build& build, const std::array<uint8_t*, 3>& images) {
    return build(images[0], images[1], images[2]);
}

// Runs `run(level, job)` at `level` and at the scalar level on copies of the
// same frames, the job built over the images of `alias`; every buffer must
// come out the same and every guard byte untouched. Returns the fast run's
// frames for further checks.
template <class Run, class Build>
Frames expectSameAsScalar(const Run& run, vek::SimdLevel level, const Build& build, const Frames& frames, const Alias& alias) {
    SCOPED_TRACE(alias.name);
    Frames fast(frames), scalar(frames);
    run(vek::SimdLevel::Scalar, jobOver(build, scalar.images(alias)));
    run(level, jobOver(build, fast.images(alias)));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fast[i].bytes(), scalar[i].bytes()) << "buffer " << i;
    EXPECT_TRUE(fast.guardsIntact());
    return fast;
}

// The same over three buffers that each end right before an inaccessible
// page, filled by fill(buffer index, data, bytes); the expected bytes come
// from the scalar form on copies. A read or write past the end ends the test
// program.
template <class Run, class Build, class Fill>
void expectSameAsScalarAtPageEnd(const Run& run, vek::SimdLevel level, const Build& build, size_t bytes, const Fill& fill) {
    PageEndBuffer a(bytes), b(bytes), c(bytes);
    ASSERT_TRUE(a.data() && b.data() && c.data());
    fill(0, a.data(), bytes);
    fill(1, b.data(), bytes);
    fill(2, c.data(), bytes);
    std::vector<uint8_t> expected = a.bytes(), secondCopy = b.bytes(), thirdCopy = c.bytes();
    run(vek::SimdLevel::Scalar, build(expected.data(), secondCopy.data(), thirdCopy.data()));
    run(level, build(a.data(), b.data(), c.data()));
    EXPECT_EQ(a.bytes(), expected);
}

// The form a kernel table gives at each level: run(level, job).
template <class Kernels>
auto formsOf(const Kernels& kernels) {
    return [&kernels](vek::SimdLevel level, const auto&... args) { kernels.at(level)(args...); };
}

// The table's choice at every level this processor has, made through the
// process's level as a frame makes it, gives the scalar bytes. call(form, job)
// calls a form of the table with one job (by default form(job)).
struct CallWithJob {
    template <class Form, class Job>
    void operator()(Form form, const Job& job) const { form(job); }
};

template <class Kernels, class Build, class Call = CallWithJob>
void expectDispatchMatchesScalar(const Kernels& kernels, const Build& build, const Frames& frames, const Call& call = {}) {
    const vek::SimdLevel before = vek::simdLevel();
    for (vek::SimdLevel level : levelsHere()) {
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)));
        vek::setSimdLevelForTesting(level);
        Frames chosen(frames), scalar(frames);
        call(kernels.chosen(), jobOver(build, chosen.images(kDistinct)));
        call(kernels.at(vek::SimdLevel::Scalar), jobOver(build, scalar.images(kDistinct)));
        EXPECT_EQ(chosen[0].bytes(), scalar[0].bytes());
    }
    vek::setSimdLevelForTesting(before);
}

}  // namespace vektest
