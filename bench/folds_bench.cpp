// Fold key cases: code 16 at 1080p in both depths with two inputs (image 1 =
// input 1, image 2 = key = input 2) and three, on one thread and on the
// runtime's whole team; the default parameters ("Multiply IN 1" inverting) and,
// on one thread, a non-negative input multiplier, which takes the other form
// of the scaled channel; and processFrameCopy at 1080p.
#include <vector>

#include "bench_support.h"

namespace {

using namespace vekbench;

const ParamSettings kRgb1 = {{0, 0.4f}, {2, 1.0f}, {3, 0.0f}};
const ParamSettings kRgb1Scaled = {{0, 0.7f}, {2, 0.3f}, {3, 0.8f}};
const ParamSettings kRgb2 = {{0, 0.1f}, {1, 0.3f}, {2, 0.6f}, {4, 1.0f}, {5, 0.0f}};
const ParamSettings kRgb2Scaled = {{0, 0.1f}, {1, 0.3f}, {2, 0.6f}, {4, 0.2f}, {5, 0.9f}};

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
            for (uint32_t inputs : {2u, 3u}) {
                const Traffic traffic{inputs, 1, true, threads};
                registerMultiFrame({"VekKeyFoldsRGB1", "", kRgb1, inputs, 1, shape, traffic, threads});
                registerMultiFrame({"VekKeyFoldsRGB2", "", kRgb2, inputs, 1, shape, traffic, threads});
            }
    for (Shape shape : {hd32, hd24}) {
        registerMultiFrame({"VekKeyFoldsRGB1", "m1-positive", kRgb1Scaled, 2, 1, shape, Traffic{2, 1, true, 1}, 1});
        registerMultiFrame({"VekKeyFoldsRGB2", "m1-positive", kRgb2Scaled, 2, 1, shape, Traffic{2, 1, true, 1}, 1});
    }
    registerCopy({"VekKeyFoldsRGB1", "", kRgb1, hd32});
    registerCopy({"VekKeyFoldsRGB2", "", kRgb2, hd32});
    return true;
}();

}  // namespace
