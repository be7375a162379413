// The fold keys' fast paths against their plain scalar form: random frames of
// odd lengths, both pixel sizes, every way the images may share a buffer,
// every sign of both multipliers, random fold tables, misaligned buffers
// with guard bytes, and buffers that end at an inaccessible page.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "effects/folds/folds_key.h"
#include "framework/simd.h"
#include "guarded_buffers.h"

namespace {

using vek::FoldsJob;
using vek::SimdLevel;
using vektest::GuardedBuffer;

struct Variant {
    const char* name;
    int tableSize;  // entries of each fold table
    int tables;     // fold tables read
    void (*scalar)(const FoldsJob&);
    void (*fast)(const FoldsJob&);
    void (*run)(const FoldsJob&, SimdLevel);
    SimdLevel level;  // what the fast path needs
};

const Variant kVariants[] = {
    {"rgb1/avx2", vek::kWave1Size, 1, vek::foldsRgb1Scalar, vek::foldsRgb1Avx2, vek::foldsRgb1Run, SimdLevel::Avx2},
    {"rgb2/avx2", vek::kWave2Size, 3, vek::foldsRgb2Scalar, vek::foldsRgb2Avx2, vek::foldsRgb2Run, SimdLevel::Avx2},
    {"rgb1/sse2", vek::kWave1Size, 1, vek::foldsRgb1Scalar, vek::foldsRgb1Sse2, vek::foldsRgb1Run, SimdLevel::Sse2},
    {"rgb2/sse2", vek::kWave2Size, 3, vek::foldsRgb2Scalar, vek::foldsRgb2Sse2, vek::foldsRgb2Run, SimdLevel::Sse2},
};

bool supported(const Variant& v) { return static_cast<int>(v.level) <= static_cast<int>(vek::supportedSimdLevel()); }

// Which images share one buffer, as the image roles allow.
enum class Alias { None, KeyIsImage2, KeyIsImage1, Image2IsImage1, AllOne };
const Alias kAliases[] = {Alias::None, Alias::KeyIsImage2, Alias::KeyIsImage1, Alias::Image2IsImage1, Alias::AllOne};

// Fold tables: random entries, so that a wrong index shows.
struct Tables {
    std::vector<int32_t> t[3];
    Tables(const Variant& v, std::mt19937& rng) {
        for (auto& table : t) {
            table.resize(v.tableSize);
            for (auto& e : table) e = std::uniform_int_distribution<int32_t>(0, 255)(rng);
        }
    }
};

// Three buffers filled with random bytes and the job over them.
struct Frames {
    GuardedBuffer a, b, c;
    FoldsJob job;

    Frames(size_t pixels, uint32_t bpp, Alias alias, const Tables& tables, int mB, int m1, std::mt19937& rng)
        : a(pixels * bpp, 1), b(pixels * bpp, 3), c(pixels * bpp, 6) {
        for (GuardedBuffer* g : {&a, &b, &c})
            for (size_t i = 0; i < g->size(); ++i) g->data()[i] = static_cast<uint8_t>(rng());
        const uint8_t* image2 = b.data();
        const uint8_t* key = c.data();
        switch (alias) {
            case Alias::None: break;
            case Alias::KeyIsImage2: key = image2; break;
            case Alias::KeyIsImage1: key = a.data(); break;
            case Alias::Image2IsImage1: image2 = a.data(); break;
            case Alias::AllOne: image2 = key = a.data(); break;
        }
        job = FoldsJob{a.data(), image2, key, pixels, bpp, {tables.t[0].data(), tables.t[1].data(), tables.t[2].data()}, mB, m1};
    }
    // The same frames in buffers of their own.
    Frames(const Frames& o) : a(o.a), b(o.b), c(o.c), job(o.job) {
        job.image1 = a.data();
        job.image2 = moved(o, o.job.image2);
        job.key = moved(o, o.job.key);
    }

private:
    const uint8_t* moved(const Frames& o, const uint8_t* p) const {
        if (p == o.a.data()) return a.data();
        if (p == o.b.data()) return b.data();
        return c.data();
    }
};

// Multipliers at both ends, around 0 and in between.
const int kMultipliers[] = {-256, -255, -129, -1, 0, 1, 77, 255, 256};
// 47: a 32-pixel step of RGB2, then an 8-pixel step, then the scalar form.
const size_t kPixelCounts[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 47, 1029};

void expectSameAsScalar(const Variant& v, size_t pixels, uint32_t bpp, Alias alias, int mB, int m1, std::mt19937& rng) {
    const Tables tables(v, rng);
    Frames fast(pixels, bpp, alias, tables, mB, m1, rng);
    Frames scalar(fast);
    v.scalar(scalar.job);
    v.fast(fast.job);
    ASSERT_EQ(fast.a.bytes(), scalar.a.bytes()) << v.name << " pixels " << pixels << " bpp " << bpp << " alias "
                                                << int(alias) << " mB " << mB << " m1 " << m1;
    ASSERT_EQ(fast.b.bytes(), scalar.b.bytes());
    ASSERT_EQ(fast.c.bytes(), scalar.c.bytes());
    ASSERT_TRUE(fast.a.guardsIntact() && fast.b.guardsIntact() && fast.c.guardsIntact());
}

TEST(FoldsFastPath, MatchesScalarForEveryMultiplierAndAlias) {
    std::mt19937 rng(5);
    for (const Variant& v : kVariants) {
        if (!supported(v)) continue;
        for (uint32_t bpp : {3u, 4u})
            for (int mB : kMultipliers)
                for (int m1 : kMultipliers) expectSameAsScalar(v, 1029, bpp, Alias::None, mB, m1, rng);
    }
}

TEST(FoldsFastPath, MatchesScalarOnOddLengthsAndSharedBuffers) {
    std::mt19937 rng(6);
    for (const Variant& v : kVariants) {
        if (!supported(v)) continue;
        for (uint32_t bpp : {3u, 4u})
            for (Alias alias : kAliases)
                for (size_t pixels : kPixelCounts)
                    for (int m1 : {-200, 200}) {
                        const int mB = std::uniform_int_distribution<int>(-256, 256)(rng);
                        expectSameAsScalar(v, pixels, bpp, alias, mB, m1, rng);
                    }
    }
}

TEST(FoldsFastPath, NeverTouchesTheByteAfterTheFrame) {
    std::mt19937 rng(7);
    for (const Variant& v : kVariants) {
        if (!supported(v)) continue;
        for (uint32_t bpp : {3u, 4u})
            for (size_t pixels : kPixelCounts) {
                const size_t bytes = pixels * bpp;
                vektest::PageEndBuffer d(bytes), s(bytes), k(bytes);
                ASSERT_TRUE(d.data() && s.data() && k.data());
                for (uint8_t* p : {d.data(), s.data(), k.data()})
                    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(rng());
                const Tables tables(v, rng);
                std::vector<uint8_t> expected = d.bytes();
                FoldsJob job{expected.data(), s.data(), k.data(), pixels, bpp,
                             {tables.t[0].data(), tables.t[1].data(), tables.t[2].data()}, -77, 190};
                v.scalar(job);
                job.image1 = d.data();
                v.fast(job);
                EXPECT_EQ(d.bytes(), expected) << v.name << " pixels " << pixels << " bpp " << bpp;
            }
    }
}

// The dispatcher at every level the processor has gives the scalar bytes.
TEST(FoldsFastPath, DispatchAtEveryLevelMatchesScalar) {
    std::mt19937 rng(8);
    for (const Variant& v : kVariants)
        for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2}) {
            if (static_cast<int>(level) > static_cast<int>(vek::supportedSimdLevel())) continue;
            for (uint32_t bpp : {3u, 4u}) {
                const Tables tables(v, rng);
                Frames run(517, bpp, Alias::KeyIsImage2, tables, 200, -31, rng);
                Frames scalar(run);
                v.run(run.job, level);
                v.scalar(scalar.job);
                EXPECT_EQ(run.a.bytes(), scalar.a.bytes()) << v.name << " level " << static_cast<int>(level) << " bpp " << bpp;
            }
        }
}

}  // namespace
