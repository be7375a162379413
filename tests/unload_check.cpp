// SPDX-License-Identifier: MIT
// A host that loads one plug-in, runs frames through it, unloads it and goes
// on running: the process must not crash after the unload. Built without the
// OpenMP runtime, so that the plug-in is the only one that brings it in.
//
// usage: vek_unload_check freeframe|frei0r <library>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "ff_host.h"
#ifdef VEK_HAVE_FREI0R
#include "frei0r_host.h"
#endif

namespace {

// Enough rows for the threaded effects to start a team.
constexpr uint32_t kWidth = 32, kHeight = 64;

std::vector<uint8_t> testFrame() {
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37);
    return frame;
}

bool runFreeFrame(const char* path, std::string& error) {
    auto plugin = vekhost::Plugin::load(path, &error);
    if (!plugin) return false;
    vekhost::Instance inst(*plugin, kWidth, kHeight, FF_DEPTH_32);
    std::vector<uint8_t> frame = testFrame();
    for (int i = 0; i < 3; ++i)
        if (!inst.valid() || inst.processFrame(frame.data()) != FF_SUCCESS) {
            error = "frame call failed";
            return false;
        }
    return true;  // the instance, then the library, go here
}

#ifdef VEK_HAVE_FREI0R
bool runFrei0r(const char* path, std::string& error) {
    auto module = vekhost::Frei0rModule::load(path, &error);
    if (!module) return false;
    vekhost::Frei0rInstance inst(*module, kWidth, kHeight);
    if (!inst.valid()) {
        error = "f0r_construct failed";
        return false;
    }
    const std::vector<uint8_t> a = testFrame(), b(a.rbegin(), a.rend());
    std::vector<uint8_t> out(a.size());
    for (int i = 0; i < 3; ++i) {
        if (module->info().plugin_type == F0R_PLUGIN_TYPE_MIXER2)
            inst.update2(a.data(), b.data(), out.data());
        else
            inst.update(a.data(), out.data());
    }
    return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s freeframe|frei0r <library>\n", argv[0]);
        return 2;
    }
    std::string error;
    bool ok = false;
    if (std::strcmp(argv[1], "freeframe") == 0) ok = runFreeFrame(argv[2], error);
#ifdef VEK_HAVE_FREI0R
    else if (std::strcmp(argv[1], "frei0r") == 0) ok = runFrei0r(argv[2], error);
#endif
    else error = std::string("unknown kind ") + argv[1];
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }
    // Whatever the plug-in left running must not touch unmapped code now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("1 passed, 0 failed\n");
    return 0;
}
