// SPDX-License-Identifier: MIT
// Colour histograms of a frame and their most frequent values: the key colour
// of chroma key 3, and the screen colour the despill finds from its frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

// Colour histograms of one frame. The counting spreads consecutive pixels over
// four sets of counters, so that runs of one colour do not wait on the same
// counter; the three final histograms are their sums.
struct ChromaHistograms {
    uint32_t histBlue[256];
    uint32_t histGreen[256];
    uint32_t histRed[256];
    uint32_t partial[4][3][256];
};

// Counts the blue, green and red bytes of `count` pixels of `bpp` bytes
// (4, or 3 for any other value).
void countColours(ChromaHistograms& h, const uint8_t* pixels, size_t count, uint32_t bpp = 4);

// Counts the blue, green and red bytes of rows 0, step, 2 step, ... of a
// frame of `rows` rows of `width` pixels (rows without gaps), only of the
// pixels whose alpha is below 255 when `translucentOnly` is set (4-byte
// pixels), and returns how many pixels were counted.
size_t countColourRows(ChromaHistograms& h, const uint8_t* pixels, size_t width, size_t rows, size_t step,
                       uint32_t bpp, bool translucentOnly);

// The value with the largest count; the smallest such value on ties, 0 when
// every count is 0.
int mostFrequent(const uint32_t hist[256]);

}  // namespace vek
