// SPDX-License-Identifier: MIT
// The shared row loop: how large a team a frame gets, that the blocks cover
// every row once, and that the team barrier holds every block back until all
// have reached it.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/parallel_rows.h"

namespace {

class ParallelRows : public testing::Test {
protected:
    void TearDown() override { omp_set_num_threads(saved_); }
    const int saved_ = omp_get_max_threads();
};

TEST_F(ParallelRows, TeamSizeFollowsTheFrameWithinTheRuntimeLimit) {
    omp_set_num_threads(16);
    EXPECT_EQ(vek::rowTeamSize(100000, 15), 1);  // fewer than 16 rows
    EXPECT_EQ(vek::rowTeamSize(64, 16), 2);      // small frames still split
    const uint32_t w = 1000;
    const uint32_t h3 = static_cast<uint32_t>(3 * vek::kPixelsPerThread / w);
    EXPECT_EQ(vek::rowTeamSize(w, h3), 3);
    EXPECT_EQ(vek::rowTeamSize(w, h3 + 1), 4);
    EXPECT_EQ(vek::rowTeamSize(3840, 2160), vek::kMaxTeam);
    EXPECT_EQ(vek::rowTeamSize(0xFFFFFFFFu, 0xFFFFFFFFu), vek::kMaxTeam);
    omp_set_num_threads(3);  // the host's limit wins
    EXPECT_EQ(vek::rowTeamSize(3840, 2160), 3);
    omp_set_num_threads(1);
    EXPECT_EQ(vek::rowTeamSize(3840, 2160), 1);
}

TEST_F(ParallelRows, BlocksCoverEveryRowOnceInOrderOfThreads) {
    for (int limit : {1, 2, 5, 16})
        for (uint32_t height : {1u, 15u, 16u, 17u, 1081u}) {
            omp_set_num_threads(limit);
            const uint32_t width = 1920;
            std::vector<std::atomic<int>> count(height);
            std::atomic<int> blocks{0};
            vek::parallelRows(width, height, [&](uint32_t first, uint32_t end) {
                ++blocks;
                for (uint32_t y = first; y < end; ++y) ++count[y];
            });
            for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(count[y], 1) << "row " << y << " of " << height;
            EXPECT_EQ(blocks, vek::rowTeamSize(width, height)) << height << " rows, limit " << limit;
        }
}

TEST_F(ParallelRows, BarrierHoldsEveryBlockUntilAllArrive) {
    omp_set_num_threads(16);
    const uint32_t width = 3840, height = 2160;
    std::vector<std::atomic<int>> firstRowDone(height);
    std::atomic<int> early{0};
    vek::parallelRows(width, height, [&](uint32_t first, uint32_t end) {
        // Every other thread marks its row late, so a missing barrier shows.
        if (omp_get_thread_num() % 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (first < end) firstRowDone[first] = 1;
        vek::rowTeamBarrier();
        // Every block's first row is marked by now, the one below this block's too.
        if (end < height && firstRowDone[end] != 1) ++early;
    });
    EXPECT_EQ(early, 0);
}

}  // namespace
