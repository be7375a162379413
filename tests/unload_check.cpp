// A host that loads one plug-in, runs frames through it, unloads it and goes
// on running: the process must not crash after the unload. Built without the
// OpenMP runtime, so that the plug-in is the only one that brings it in.
//
// usage: vek_unload_check <plug-in library>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ff_host.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <plug-in library>\n", argv[0]);
        return 2;
    }
    std::string error;
    auto plugin = vekhost::Plugin::load(argv[1], &error);
    if (!plugin) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    {
        // Enough rows for the threaded effects to start a team.
        const uint32_t w = 32, h = 64;
        vekhost::Instance inst(*plugin, w, h, FF_DEPTH_32);
        std::vector<uint8_t> frame(size_t(w) * h * 4);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37);
        for (int i = 0; i < 3; ++i)
            if (!inst.valid() || inst.processFrame(frame.data()) != FF_SUCCESS) {
                std::fprintf(stderr, "frame call failed\n");
                return 1;
            }
    }
    plugin.reset();
    // Whatever the plug-in left running must not touch unmapped code now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("1 passed, 0 failed\n");
    return 0;
}
