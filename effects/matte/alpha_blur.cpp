// SPDX-License-Identifier: MIT
#include "alpha_blur.h"

#include <algorithm>
#include <cstdlib>

#include "framework/parallel_rows.h"
#include "framework/simd_vec.h"

namespace vek {

int blurRadii(int radius, int radii[3]) {
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        const int r = (radius + k) / 3;
        if (r > 0) radii[n++] = r;
    }
    return n;
}

// Columns are swept in chunks whose running sums stay on the stack.
constexpr uint32_t kBoxChunk = 512;

void boxColumnsScalar(const BoxColumnsJob& job) {
    const BoxColumnsJob j = job;  // stores through its byte pointers cannot change a local copy
    const uint32_t n = uint32_t(2 * j.r + 1);
    const WordDivisor div(n);
    for (uint32_t cx = j.x0; cx < j.x1; cx += kBoxChunk) {
        const uint32_t w = std::min(kBoxChunk, j.x1 - cx);
        // The sums of rows -r..r about the first output row, plus r for the rounding.
        uint16_t sum[kBoxChunk];
        uint16_t* kept = j.sums ? j.sums + (cx - j.x0) : nullptr;
        if (kept && j.resume) {
            std::copy(kept, kept + w, sum);
        } else {
            std::fill(sum, sum + w, uint16_t(j.r));
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t x = 0; x < w; ++x) sum[x] = uint16_t(sum[x] + j.in[i][cx + x]);
        }
        for (uint32_t y = 0; y < j.count; ++y) {
            uint8_t* o = j.out[y] + cx;
            for (uint32_t x = 0; x < w; ++x) o[x] = uint8_t(div.divide(sum[x]));
            const uint8_t* enter = j.in[y + n] + cx;
            const uint8_t* leave = j.in[y] + cx;
            for (uint32_t x = 0; x < w; ++x) sum[x] = uint16_t(sum[x] + enter[x] - leave[x]);
        }
        if (kept) std::copy(sum, sum + w, kept);
    }
}

void matteMinMaxScalar(uint8_t* o, const uint8_t* a, const uint8_t* b, uint32_t n, bool shrink) {
    if (shrink)
        for (uint32_t x = 0; x < n; ++x) o[x] = std::min(a[x], b[x]);
    else
        for (uint32_t x = 0; x < n; ++x) o[x] = std::max(a[x], b[x]);
}

const Kernels<void(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, bool)> kMatteMinMaxKernels = {
    matteMinMaxScalar, matteMinMaxSse2, matteMinMaxAvx2, matteMinMaxAvx512, matteMinMaxNeon};

const Kernels<void(const BoxColumnsJob&)> kBoxColumnsKernels = {boxColumnsScalar, boxColumnsSse2, boxColumnsAvx2,
                                                                  boxColumnsAvx512, boxColumnsNeon};

void transposeRange(const uint8_t* src, size_t srcStride, uint32_t y0, uint32_t y1, uint32_t c0, uint32_t c1,
                    uint8_t* dst, size_t dstStride) {
    for (uint32_t c = c0; c < c1; ++c) {
        uint8_t* d = dst + c * dstStride;
        for (uint32_t y = y0; y < y1; ++y) d[y] = src[y * srcStride + c];
    }
}

void transposeScalar(const TransposeJob& job) {
    const TransposeJob j = job;
    // In tiles, so that the strided side of the copy stays within a few cache lines.
    constexpr uint32_t kTile = 32;
    for (uint32_t x0 = j.c0; x0 < j.c1; x0 += kTile)
        for (uint32_t y0 = 0; y0 < j.rows; y0 += kTile)
            transposeRange(j.src, j.srcStride, y0, std::min(j.rows, y0 + kTile), x0, std::min(j.c1, x0 + kTile), j.dst,
                           j.dstStride);
}

const Kernels<void(const TransposeJob&)> kTransposeKernels = {transposeScalar, transposeSse2, transposeAvx2,
                                                              transposeAvx512, transposeNeon};

void alphaOutScalar(const AlphaOutJob& job) {
    const AlphaOutJob j = job;
    for (size_t i = 0; i < j.n; ++i) j.alpha[i] = j.pixels[4 * i + 3];
}

void alphaInScalar(const AlphaInJob& job) {
    const AlphaInJob j = job;
    for (size_t i = 0; i < j.n; ++i) j.pixels[4 * i + 3] = j.alpha[i] ^ j.flip;
}

const Kernels<void(const AlphaOutJob&)> kAlphaOutKernels = {alphaOutScalar, alphaOutSse2, alphaOutAvx2, alphaOutAvx512, alphaOutNeon};
const Kernels<void(const AlphaInJob&)> kAlphaInKernels = {alphaInScalar, alphaInSse2, alphaInAvx2, alphaInAvx512, alphaInNeon};

namespace {

// Where the scratch of one member lies, for a frame's stages.
struct MemberLayout {
    size_t ring[kMaxVerticalStages];  // the output rows of stage s - 1 (stage 0: the prepared rows) for stage s
    uint32_t ringRows[kMaxVerticalStages];
    size_t extremes, tile, across[2], spare, sums, tables, end;
};

constexpr size_t kTableSlack = 2 * kMaxStageRadius + 1;

// How many rows beyond a block the stages look, up or down: each box pass
// reads r rows past its last output, and one more for its running sums.
uint32_t stageReach(const AlphaStage* stages, int count) {
    uint32_t reach = 0;
    for (int s = 0; s < count; ++s) reach += uint32_t(stages[s].r) + 1;
    return reach;
}

// The rows a ring for a stage of radius r holds: a band's outputs need
// band + 2r + 1 input rows at once.
constexpr uint32_t ringRowsFor(int r) { return kStreamBand + 2 * uint32_t(r) + 1; }

// With the prepared rows kept for the finish, their ring also holds a band
// and every row the stages look ahead of it.
MemberLayout memberLayout(uint32_t width, const AlphaStage* stages, int count, bool keepPrepared) {
    MemberLayout l{};
    size_t at = 0;
    const auto take = [&](size_t bytes) {
        const size_t here = at;
        at += (bytes + 63) / 64 * 64;
        return here;
    };
    const uint32_t reach = stageReach(stages, count);
    for (int s = 0; s < count; ++s) {
        l.ringRows[s] = ringRowsFor(stages[s].r);
        if (s == 0 && keepPrepared) l.ringRows[0] = std::max(l.ringRows[0], kStreamBand + reach);
        l.ring[s] = take(size_t(l.ringRows[s]) * width);
    }
    l.extremes = take(size_t(kStreamBand + 2 * kMaxStageRadius) * width);
    l.tile = take(size_t(kStreamBand) * width);
    l.across[0] = take(size_t(kStreamBand) * width);
    l.across[1] = take(size_t(kStreamBand) * width);
    l.spare = take(width);
    l.sums = take(size_t(count) * (width + 64) * sizeof(uint16_t));
    l.tables = take(2 * (width + kTableSlack) * sizeof(uint8_t*));
    l.end = at;
    return l;
}

// The most scratch any frame's stages can take: every stage of the largest radius.
size_t memberBytes(uint32_t width, int stages) {
    AlphaStage worst[kMaxVerticalStages];
    for (int s = 0; s < stages; ++s) worst[s] = {AlphaStageKind::Box, kMaxStageRadius};
    return memberLayout(width, worst, stages, true).end;
}

}  // namespace

bool allocAlphaStream(AlphaStream& st, uint32_t width, uint32_t height, int stages) {
    st = AlphaStream{};
    const uint64_t plane = uint64_t(width) * height;
    const uint64_t member = memberBytes(width, stages);
    if (plane > SIZE_MAX || member > SIZE_MAX / kMaxTeam) return false;
    st.shared = static_cast<uint8_t*>(std::malloc(plane ? size_t(plane) : 1));
    st.scratch = static_cast<uint8_t*>(std::aligned_alloc(64, size_t(member) * kMaxTeam));
    if (!st.shared || !st.scratch) {
        freeAlphaStream(st);
        return false;
    }
    st.width = width;
    st.height = height;
    st.stages = stages;
    st.memberBytes = size_t(member);
    return true;
}

void freeAlphaStream(AlphaStream& st) {
    std::free(st.shared);
    std::free(st.scratch);
    st = AlphaStream{};
}

namespace {

// One member's pass over rows y0..y1 - 1: each stage is pulled up to the rows
// the next one needs, a band at most at a time.
class MemberStream {
public:
    MemberStream(const AlphaStream& st, uint8_t* scratch, const AlphaStage* stages, int count, const int* across,
                 int acrossCount, const AlphaStreamOps& ops, uint32_t y0, uint32_t y1)
        : w_(st.width), h_(st.height), shared_(st.shared), stages_(stages), count_(count), across_(across),
          acrossCount_(acrossCount), ops_(ops), y0_(y0), y1_(y1),
          layout_(memberLayout(w_, stages, count, ops.keepPrepared)),
          base_(scratch) {
        // Stage s starts where stage s + 1 first looks, and so on up to the
        // prepared rows; `done` is the next row each stage gives.
        uint32_t start = y0;
        for (int s = count; s >= 1; --s) {
            done_[s] = start;
            first_[s] = start;
            start = start > uint32_t(stages[s - 1].r) ? start - uint32_t(stages[s - 1].r) : 0;
        }
        done_[0] = start;
    }

    void run() {
        const uint32_t reach = stageReach(stages_, count_);
        for (uint32_t b0 = y0_; b0 < y1_; b0 += kStreamBand) {
            const uint32_t b1 = std::min(y1_, b0 + kStreamBand);
            // The rows that prepare reads for the next band, and those that
            // finish reads for this one: this band's passes ask for them.
            const auto rows = [&](int i, const uint8_t* frame, size_t rowBytes, uint32_t from, uint32_t to) {
                ahead_.at[i] = frame ? frame + size_t(from) * rowBytes : nullptr;
                ahead_.end[i] = frame ? frame + size_t(to) * rowBytes : nullptr;
            };
            const uint32_t next = std::min(h_, b1 + reach);
            rows(0, ops_.source, ops_.sourceRowBytes, next, std::min(h_, next + kStreamBand));
            rows(1, ops_.finishSource, ops_.finishSourceRowBytes, b0, b1);
            pull(count_, b1);
            acrossAndFinish(b0, b1);
        }
    }

private:
    uint8_t* ringRow(int s, uint32_t y) const { return base_ + layout_.ring[s] + size_t(y % layout_.ringRows[s]) * w_; }

    // Stage s (0: the prepared rows) up to row `to` (exclusive).
    void pull(int s, uint32_t to) {
        if (s == 0) {
            for (uint32_t y = done_[0]; y < to; ++y) {
                uint8_t* row = ringRow(0, y);
                if (y >= y0_ && y < y1_) ops_.prepare(ops_.ctx, y, row, base_ + layout_.spare);
                else std::copy(shared_ + size_t(y) * w_, shared_ + size_t(y + 1) * w_, row);
            }
            done_[0] = std::max(done_[0], to);
            return;
        }
        const AlphaStage stage = stages_[s - 1];
        const uint32_t r = uint32_t(stage.r);
        while (done_[s] < to) {
            const uint32_t d = done_[s], e = std::min(to, d + kStreamBand), n = e - d;
            pull(s - 1, std::min(h_, e + r + 1));
            // Input rows d - r .. e + r, clamped to the frame.
            const uint8_t* in[kStreamBand + 2 * kMaxStageRadius + 1];
            for (uint32_t i = 0; i <= n + 2 * r; ++i) {
                const int64_t y = std::clamp<int64_t>(int64_t(d) + i - r, 0, int64_t(h_) - 1);
                in[i] = ringRow(s - 1, uint32_t(y));
            }
            uint8_t* out[kStreamBand];  // the last stage writes its band's rows
            for (uint32_t i = 0; i < n; ++i)
                out[i] = s == count_ ? base_ + layout_.tile + size_t(i) * w_ : ringRow(s, d + i);
            if (stage.kind == AlphaStageKind::Box) {
                uint16_t* sums = reinterpret_cast<uint16_t*>(base_ + layout_.sums) + size_t(s - 1) * (w_ + 64);
                kBoxColumnsKernels.run({in, out, n, 0, w_, stage.r, sums, d != first_[s], &ahead_});
            } else {
                extremes(in, out, n, r, stage.kind == AlphaStageKind::Min);
            }
            done_[s] = e;
        }
    }

    // out[t] = the extreme of in[t .. t + 2r] for t < n, by doubling: after
    // the steps 1, 2, .. P / 2 (P the largest power of two not above
    // k = 2r + 1) buf[i] is the extreme of P inputs from i on, and a window of
    // k is that of the two overlapping runs of P at its ends.
    void extremes(const uint8_t* const* in, uint8_t* const* out, uint32_t n, uint32_t r, bool shrink) const {
        const auto minMax = kMatteMinMaxKernels.chosen();
        const uint32_t k = 2 * r + 1, len = n + 2 * r;
        uint32_t pow2 = 1;
        while (2 * pow2 <= k) pow2 *= 2;
        uint8_t* buf = base_ + layout_.extremes;
        const auto row = [&](uint32_t i) { return buf + size_t(i) * w_; };
        for (uint32_t i = 0; i + 1 < len; ++i) minMax(row(i), in[i], in[i + 1], w_, shrink);
        // In place: each step reads only rows after the one it writes.
        for (uint32_t step = 2; step < pow2; step *= 2)
            for (uint32_t i = 0; i + step < len; ++i) minMax(row(i), row(i), row(i + step), w_, shrink);
        for (uint32_t t = 0; t < n; ++t) minMax(out[t], row(t), row(t + k - pow2), w_, shrink);
    }

    // The passes along the rows of band b0..b1 - 1 (in the tile), and the finish.
    void acrossAndFinish(uint32_t b0, uint32_t b1) {
        uint8_t* tile = base_ + layout_.tile;
        const uint32_t n = b1 - b0;
        if (acrossCount_ > 0) {
            uint8_t* t[2] = {base_ + layout_.across[0], base_ + layout_.across[1]};
            // tables[p][i]: row i - kMaxStageRadius of band buffer p, clamped.
            uint8_t** tables[2];
            for (int p = 0; p < 2; ++p) {
                tables[p] = reinterpret_cast<uint8_t**>(base_ + layout_.tables) + p * (w_ + kTableSlack);
                if (!tablesMade_)
                    for (uint32_t i = 0; i < w_ + kTableSlack; ++i)
                        tables[p][i] = t[p] + size_t(std::clamp<int64_t>(int64_t(i) - kMaxStageRadius, 0, w_ - 1)) *
                                                  kStreamBand;
            }
            tablesMade_ = true;
            kTransposeKernels.run({tile, w_, n, 0, w_, t[0], kStreamBand});
            for (int i = 0; i < acrossCount_; ++i) {
                const int from = i % 2, r = across_[i];
                kBoxColumnsKernels.run({tables[from] + (kMaxStageRadius - r), tables[1 - from] + kMaxStageRadius, w_,
                                        0, n, r, nullptr, false, &ahead_});
            }
            kTransposeKernels.run({t[acrossCount_ % 2], kStreamBand, w_, 0, n, tile, w_});
        }
        const uint8_t* prepared[kStreamBand];
        if (ops_.keepPrepared)
            for (uint32_t y = b0; y < b1; ++y) prepared[y - b0] = ringRow(0, y);
        ops_.finish(ops_.ctx, b0, b1, tile, ops_.keepPrepared ? prepared : nullptr);
    }

    const uint32_t w_, h_;
    const uint8_t* shared_;
    const AlphaStage* stages_;
    const int count_;
    const int* across_;
    const int acrossCount_;
    const AlphaStreamOps& ops_;
    const uint32_t y0_, y1_;
    const MemberLayout layout_;
    uint8_t* const base_;
    uint32_t done_[kMaxVerticalStages + 1];
    uint32_t first_[kMaxVerticalStages + 1];
    bool tablesMade_ = false;
    LinesAhead ahead_;
};

}  // namespace

void runAlphaStream(AlphaStream& st, const AlphaStage* stages, int count, const int* across, int acrossCount,
                    const AlphaStreamOps& ops) {
    const uint32_t w = st.width, h = st.height;
    if (w == 0 || h == 0 || count < 1 || count > st.stages) return;
    if (acrossCount < 0 || acrossCount > kMaxHorizontalPasses) return;
    for (int s = 0; s < count; ++s)
        if (stages[s].r < 1 || stages[s].r > kMaxStageRadius) return;
    for (int i = 0; i < acrossCount; ++i)
        if (across[i] < 1 || across[i] > kMaxStageRadius) return;
    const uint32_t reach = stageReach(stages, count);
    parallelRows(w, h, [&](uint32_t y0, uint32_t y1) {
        // The rows within reach of a neighbour's block, prepared before any
        // member changes a pixel.
        uint8_t* scratch = st.scratch + size_t(omp_get_thread_num()) * st.memberBytes;
        if (y0 < y1) {
            uint8_t* spare = scratch + memberLayout(w, stages, count, ops.keepPrepared).spare;
            const auto hand = [&](uint32_t from, uint32_t to) {
                for (uint32_t y = from; y < to; ++y) ops.prepare(ops.ctx, y, st.shared + size_t(y) * w, spare);
            };
            const uint32_t top = y0 > 0 ? std::min(y1, y0 + reach) : y0;
            const uint32_t bottom = y1 < h ? std::max(top, y1 > reach ? y1 - reach : 0) : y1;
            hand(y0, top);
            hand(std::max(bottom, y0), y1);
        }
        rowTeamBarrier();
        if (y0 < y1) MemberStream(st, scratch, stages, count, across, acrossCount, ops, y0, y1).run();
    });
}

}  // namespace vek
