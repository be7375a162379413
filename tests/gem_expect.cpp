// SPDX-License-Identifier: MIT
// Helper of gem_host_test.sh: what a plug-in makes of one frame when a host
// drives it the way Pd/GEM's [pix_freeframe] does: a 32-bit instance (the
// bytes in red, green, blue, alpha order, which the plug-in reads as blue,
// green, red, alpha) and processFrame in place.
//
//   gem_expect setting PLUGIN.so
//       prints the "#k value" message for the patch that makes the frame
//       telling (an "Inverse" switch turned on), or nothing
//   gem_expect frame PLUGIN.so WIDTH HEIGHT [#k=value ...] < bytes
//       prints the bytes of the processed frame, space-separated; "#k" sets
//       parameter index k - 1, as GEM's parameter messages do
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ff_host.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gem_expect setting|frame PLUGIN.so ...\n");
        return 2;
    }
    std::string error;
    auto plugin = vekhost::Plugin::load(argv[2], &error);
    if (!plugin) {
        std::fprintf(stderr, "gem_expect: %s\n", error.c_str());
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "setting") {
        for (uint32_t i = 0; i < plugin->numParameters(); ++i)
            if (plugin->parameterName(i) == "Inverse" && plugin->parameterDefault(i) < 0.5f && i > 0)
                std::printf("#%u 1\n", i + 1);
        return 0;
    }
    if (mode != "frame" || argc < 5) {
        std::fprintf(stderr, "gem_expect: bad arguments\n");
        return 2;
    }
    const uint32_t w = static_cast<uint32_t>(std::atoi(argv[3])), h = static_cast<uint32_t>(std::atoi(argv[4]));
    vekhost::Instance inst(*plugin, w, h, FF_DEPTH_32);
    if (!inst.valid()) {
        std::fprintf(stderr, "gem_expect: instantiate failed\n");
        return 2;
    }
    for (int a = 5; a < argc; ++a) {
        const char* s = argv[a];
        const char* eq = std::strchr(s, '=');
        if (s[0] != '#' || !eq) {
            std::fprintf(stderr, "gem_expect: bad parameter %s\n", s);
            return 2;
        }
        const int k = std::atoi(s + 1);
        if (k < 1) continue;  // GEM sets nothing for #0
        inst.setParameter(static_cast<uint32_t>(k - 1), std::strtof(eq + 1, nullptr));
    }
    std::vector<uint8_t> frame;
    for (int v; std::cin >> v;) frame.push_back(static_cast<uint8_t>(v));
    if (frame.size() != size_t(w) * h * 4) {
        std::fprintf(stderr, "gem_expect: %zu bytes read, %zu expected\n", frame.size(), size_t(w) * h * 4);
        return 2;
    }
    if (inst.processFrame(frame.data()) != FF_SUCCESS) {
        std::fprintf(stderr, "gem_expect: processFrame failed\n");
        return 2;
    }
    for (size_t i = 0; i < frame.size(); ++i) std::printf(i ? " %u" : "%u", frame[i]);
    std::printf("\n");
    return 0;
}
