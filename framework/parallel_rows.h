// SPDX-License-Identifier: MIT
// The row loop shared by the threaded effects: rows are divided among the
// threads of an OpenMP team in contiguous blocks of nearly equal size (a
// static schedule), the calling thread taking part. Frames of fewer than 16
// rows, or a runtime that cannot start a team, run on the calling thread.
// Each block is handed over whole, so an effect may set up per-block state.
// When memory for a team cannot be had (see team_memory.h), the calling
// thread does all rows too: the result is the same.
//
// The team is sized from the frame's work, within the runtime's team size
// (which the host may have set): one thread per kPixelsPerThread pixels, and
// never more than kMaxTeam. More threads than that gain little, since a frame
// is bound by memory traffic long before every core is busy, and a team as
// large as the machine stalls at its closing barrier whenever any other
// process takes one of its cores: every frame then waits for the member that
// lost its core. The split never changes the result, only who computes it.
#pragma once

#include <omp.h>

#include <cstdint>

#include "framework/team_memory.h"

namespace vek {

constexpr uint32_t kParallelMinRows = 16;
constexpr uint64_t kPixelsPerThread = 200000;
constexpr int kMaxTeam = 6;

// Threads for a frame of width x height pixels: 1 below 16 rows, else one per
// kPixelsPerThread pixels (at least 2), at most kMaxTeam and the runtime's
// team size.
inline int rowTeamSize(uint32_t width, uint32_t height) {
    if (height < kParallelMinRows) return 1;
    const uint64_t byWork = (uint64_t(width) * height + kPixelsPerThread - 1) / kPixelsPerThread;
    int team = byWork < 2 ? 2 : byWork > uint64_t(kMaxTeam) ? kMaxTeam : static_cast<int>(byWork);
    const int limit = omp_get_max_threads();
    if (team > limit) team = limit;
    return team < 1 ? 1 : team;
}

// Calls blockFn(firstRow, endRow) once on every thread of a team of
// rowTeamSize(width, height) threads, with disjoint blocks covering
// 0..height-1 (a block may be empty when the runtime gives a larger team
// than there are rows, which never happens with 16 rows or more).
template <class BlockFn>
void parallelRows(uint32_t width, uint32_t height, BlockFn&& blockFn) {
    const int team = rowTeamSize(width, height);
    if (team <= 1 || !teamMemoryAvailable(team)) {
        blockFn(uint32_t(0), height);
        return;
    }
#pragma omp parallel num_threads(team)
    {
        const uint64_t n = static_cast<uint64_t>(omp_get_num_threads());
        const uint64_t t = static_cast<uint64_t>(omp_get_thread_num());
        const uint32_t first = static_cast<uint32_t>(height * t / n);
        const uint32_t end = static_cast<uint32_t>(height * (t + 1) / n);
        blockFn(first, end);
    }
}

// Inside blockFn: waits until every thread of the team has arrived here. Every
// block must call it the same number of times; on the calling thread alone it
// returns at once.
inline void rowTeamBarrier() {
#pragma omp barrier
}

}  // namespace vek
