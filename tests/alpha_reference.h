// SPDX-License-Identifier: MIT
// Reference models of the alpha-plane operations of VekMatte1 and VekOver1,
// written from the README's formulas: every output byte summed or searched
// directly, without running sums or transposes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vektest {

struct AlphaPlane {
    uint32_t w = 0, h = 0;
    std::vector<int> v;
    int at(int x, int y) const {  // clamped to the frame
        x = std::clamp(x, 0, int(w) - 1);
        y = std::clamp(y, 0, int(h) - 1);
        return v[size_t(y) * w + x];
    }
};

inline AlphaPlane alphaOf(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h) {
    AlphaPlane p{w, h, std::vector<int>(size_t(w) * h)};
    for (size_t i = 0; i < p.v.size(); ++i) p.v[i] = pixels[4 * i + 3];
    return p;
}

// One box pass of radius r down the columns (vertical) or along the rows:
// the clamped sum of 2r + 1 bytes plus r, divided by 2r + 1.
inline AlphaPlane boxPass(const AlphaPlane& in, int r, bool vertical) {
    AlphaPlane out = in;
    for (int y = 0; y < int(in.h); ++y)
        for (int x = 0; x < int(in.w); ++x) {
            int sum = 0;
            for (int i = -r; i <= r; ++i) sum += vertical ? in.at(x, y + i) : in.at(x + i, y);
            out.v[size_t(y) * in.w + x] = (sum + r) / (2 * r + 1);
        }
    return out;
}

// The nonzero radii R / 3, (R + 1) / 3, (R + 2) / 3 of a blur of radius R.
inline std::vector<int> blurRadii(int radius) {
    std::vector<int> r;
    for (int k = 0; k < 3; ++k)
        if ((radius + k) / 3 > 0) r.push_back((radius + k) / 3);
    return r;
}

// The box passes of `radii`, each down the columns, then each along the rows.
inline AlphaPlane boxPasses(AlphaPlane p, const std::vector<int>& radii) {
    for (int r : radii) p = boxPass(p, r, true);
    for (int r : radii) p = boxPass(p, r, false);
    return p;
}

}  // namespace vektest
