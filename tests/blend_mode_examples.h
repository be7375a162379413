// SPDX-License-Identifier: MIT
// The worked examples of the four blend-mode keys, one table per key, shared
// by the tests through plugMain and the tests of the key functions.
#pragma once

#include <vector>

namespace vektest {

// One channel: images 1, 2 and 3, the four parameter values, then what the
// frame routine works out: target T, key partner P, key k, blend weight a and
// the new byte of image 1.
struct BlendExample {
    int i1, i2, i3;
    float blend, inverse, pairing;
    int t, p, k, a, result;
};

struct BlendKeyExamples {
    const char* plugin;
    std::vector<BlendExample> rows;
};

inline const std::vector<BlendKeyExamples>& blendModeExamples() {
    static const std::vector<BlendKeyExamples> tables = {
        {"VekKeyStamp1",
         {{100, 40, 200, 1.0f, 1.0f, 0.0f, 215, 100, 244, 244, 209},
          {100, 40, 200, 0.5f, 1.0f, 0.0f, 215, 100, 244, 121, 154},
          {100, 40, 200, 1.0f, 0.0f, 1.0f, 40, 40, 184, 184, 56},
          {100, 40, 200, 1.0f, 1.0f, 1.0f, 215, 215, 255, 255, 214}}},
        {"VekKeyDifferenc1",
         {{100, 40, 200, 1.0f, 1.0f, 0.0f, 215, 100, 100, 100, 144},
          {100, 40, 200, 0.5f, 1.0f, 0.0f, 215, 100, 100, 49, 122},
          {100, 40, 200, 1.0f, 0.0f, 1.0f, 40, 40, 160, 160, 62},
          {100, 40, 200, 1.0f, 1.0f, 1.0f, 215, 215, 15, 15, 106}}},
        {"VekKeyXOR1",
         {{100, 40, 200, 1.0f, 1.0f, 0.0f, 215, 100, 172, 172, 177},
          {100, 40, 200, 0.5f, 1.0f, 0.0f, 215, 100, 172, 85, 138},
          {100, 40, 200, 1.0f, 0.0f, 1.0f, 40, 40, 224, 224, 47},
          {100, 40, 200, 1.0f, 1.0f, 1.0f, 215, 215, 31, 31, 113}}},
        {"VekKeyInvColBur1",
         {{100, 40, 200, 1.0f, 1.0f, 0.0f, 215, 100, 58, 58, 126},
          {100, 40, 200, 0.5f, 1.0f, 0.0f, 215, 100, 58, 28, 112},
          {100, 40, 200, 1.0f, 0.0f, 1.0f, 40, 40, 0, 0, 100},
          {100, 40, 200, 1.0f, 1.0f, 1.0f, 215, 215, 205, 205, 192}}},
    };
    return tables;
}

}  // namespace vektest
