// Bump-map key cases: code 16 with two inputs (image 1 = input 1, image 2 =
// input 2) at 1080p in both depths, on one thread and on the runtime's whole
// team, with the default ramp and (on one thread) a late, short one; and
// processFrameCopy at 1080p. On noise frames most distances pass the ramp; the
// fast path's cost does not depend on the distances.
#include <vector>

#include "bench_support.h"

namespace {

using namespace vekbench;

const ParamSettings kDefaults = {{0, 0.0f}, {1, 1.0f}};
const ParamSettings kLateRamp = {{0, 0.6f}, {1, 0.3f}};

// One thread, and the runtime's whole team where it has more than one.
std::vector<uint32_t> teams() {
    std::vector<uint32_t> t = {1};
    if (defaultThreads() > 1) t.push_back(defaultThreads());
    return t;
}

const bool kRegistered = [] {
    const Shape hd32{1920, 1080, 4}, hd24{1920, 1080, 3};
    for (uint32_t threads : teams())
        for (Shape shape : {hd32, hd24})
            registerMultiFrame({"VekKeyBumpMap1", "", kDefaults, 2, 1, shape, Traffic{2, 1, true, threads}, threads});
    for (Shape shape : {hd32, hd24})
        registerMultiFrame({"VekKeyBumpMap1", "late-ramp", kLateRamp, 2, 1, shape, Traffic{2, 1, true, 1}, 1});
    registerCopy({"VekKeyBumpMap1", "", kDefaults, hd32});
    return true;
}();

}  // namespace
