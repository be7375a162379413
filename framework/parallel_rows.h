// The row loop shared by the threaded effects: rows are divided among the
// threads of an OpenMP team in contiguous blocks of nearly equal size (a
// static schedule), the calling thread taking part. Frames of fewer than 16
// rows, or a runtime that cannot start a team, run on the calling thread.
// Each block is handed over whole, so an effect may set up per-block state.
// When memory for a team cannot be had (see team_memory.h), the calling
// thread does all rows too: the result is the same.
#pragma once

#include <omp.h>

#include <cstdint>

#include "framework/team_memory.h"

namespace vek {

constexpr uint32_t kParallelMinRows = 16;

// Calls blockFn(firstRow, endRow) for disjoint blocks covering 0..height-1.
template <class BlockFn>
void parallelRows(uint32_t height, BlockFn&& blockFn) {
    const int threads = height < kParallelMinRows ? 1 : omp_get_max_threads();
    if (threads <= 1 || !teamMemoryAvailable(threads)) {
        blockFn(uint32_t(0), height);
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        const uint64_t n = static_cast<uint64_t>(omp_get_num_threads());
        const uint64_t t = static_cast<uint64_t>(omp_get_thread_num());
        const uint32_t first = static_cast<uint32_t>(height * t / n);
        const uint32_t end = static_cast<uint32_t>(height * (t + 1) / n);
        if (first < end) blockFn(first, end);
    }
}

}  // namespace vek
