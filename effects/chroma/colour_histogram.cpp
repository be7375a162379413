// SPDX-License-Identifier: MIT
#include "colour_histogram.h"

#include <cstring>

namespace vek {

namespace {

// Adds `count` pixels of Bpp bytes to the partial counters; with Translucent
// only 4-byte pixels whose alpha is below 255 (each pixel adds 0 or 1, without
// a branch).
template <uint32_t Bpp, bool Translucent>
void addPixels(ChromaHistograms& h, const uint8_t* p, size_t count) {
    // Pixels are read as words: byte loads between the counter stores would
    // have to be repeated, as the counters might alias the pixels.
    auto add = [&h](int lane, uint64_t v) {
        if constexpr (Translucent) {
            const uint32_t w = ((v >> 24) & 0xFF) != 0xFF;
            h.partial[lane][0][v & 0xFF] += w;
            h.partial[lane][1][(v >> 8) & 0xFF] += w;
            h.partial[lane][2][(v >> 16) & 0xFF] += w;
        } else {
            ++h.partial[lane][0][v & 0xFF];
            ++h.partial[lane][1][(v >> 8) & 0xFF];
            ++h.partial[lane][2][(v >> 16) & 0xFF];
        }
    };
    size_t i = 0;
    if constexpr (Bpp == 4) {
        for (; i + 4 <= count; i += 4, p += 16) {
            // The counters' stores fill the store queue long before the loads
            // reach the next cache lines of a frame that is not in the caches.
            __builtin_prefetch(p + 1024);
            uint64_t v[2];
            std::memcpy(v, p, sizeof v);
            add(0, v[0]);
            add(1, v[0] >> 32);
            add(2, v[1]);
            add(3, v[1] >> 32);
        }
        for (; i < count; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            add(0, v);
        }
    } else {
        // Four 3-byte pixels are 12 bytes: one 8-byte and one 4-byte word.
        for (; i + 4 <= count; i += 4, p += 12) {
            uint64_t v;
            uint32_t w;
            std::memcpy(&v, p, 8);
            std::memcpy(&w, p + 8, 4);
            add(0, v);
            add(1, v >> 24);
            add(2, (v >> 48) | (uint64_t(w) << 16));
            add(3, w >> 8);
        }
        for (; i < count; ++i, p += 3) add(0, p[0] | (p[1] << 8) | (p[2] << 16));
    }
}

// Counts rows 0, step, 2 step, ... of `rows` rows of `width` pixels (rows
// without gaps) into fresh histograms.
template <uint32_t Bpp, bool Translucent>
size_t countRows(ChromaHistograms& h, const uint8_t* p, size_t width, size_t rows, size_t step) {
    std::memset(h.partial, 0, sizeof h.partial);
    for (size_t y = 0; y < rows; y += step) addPixels<Bpp, Translucent>(h, p + y * width * Bpp, width);
    uint32_t* finals[3] = {h.histBlue, h.histGreen, h.histRed};
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < 256; ++v)
            finals[ch][v] = h.partial[0][ch][v] + h.partial[1][ch][v] + h.partial[2][ch][v] + h.partial[3][ch][v];
    // Every pixel counted adds one to one blue counter.
    size_t counted = 0;
    for (int v = 0; v < 256; ++v) counted += h.histBlue[v];
    return counted;
}

}  // namespace

void countColours(ChromaHistograms& h, const uint8_t* pixels, size_t count, uint32_t bpp) {
    if (bpp == 4)
        countRows<4, false>(h, pixels, count, 1, 1);
    else
        countRows<3, false>(h, pixels, count, 1, 1);
}

size_t countColourRows(ChromaHistograms& h, const uint8_t* pixels, size_t width, size_t rows, size_t step,
                       uint32_t bpp, bool translucentOnly) {
    if (bpp == 4)
        return translucentOnly ? countRows<4, true>(h, pixels, width, rows, step)
                               : countRows<4, false>(h, pixels, width, rows, step);
    return countRows<3, false>(h, pixels, width, rows, step);
}

int mostFrequent(const uint32_t hist[256]) {
    int best = 0;
    for (int v = 1; v < 256; ++v)
        if (hist[v] > hist[best]) best = v;
    return best;
}

}  // namespace vek
