// Fold key cases: code 16 with two inputs (image 1 = input 1, image 2 = key =
// input 2) and with three, at 1080p in both depths; the default parameters
// ("Multiply IN 1" inverting) and a non-negative input multiplier, which takes
// the other form of the scaled channel; and processFrameCopy at 1080p.
#include "bench_support.h"

namespace {

using namespace vekbench;

const ParamSettings kRgb1 = {{0, 0.4f}, {2, 1.0f}, {3, 0.0f}};
const ParamSettings kRgb1Scaled = {{0, 0.7f}, {2, 0.3f}, {3, 0.8f}};
const ParamSettings kRgb2 = {{0, 0.1f}, {1, 0.3f}, {2, 0.6f}, {4, 1.0f}, {5, 0.0f}};
const ParamSettings kRgb2Scaled = {{0, 0.1f}, {1, 0.3f}, {2, 0.6f}, {4, 0.2f}, {5, 0.9f}};

const bool kRegistered = [] {
    const Shape hd32{1920, 1080, 4}, hd24{1920, 1080, 3};
    for (Shape shape : {hd32, hd24}) {
        registerMultiFrame({"VekKeyFoldsRGB1", "", kRgb1, 2, 1, shape, Traffic{2, 1, true}});
        registerMultiFrame({"VekKeyFoldsRGB1", "m1-positive", kRgb1Scaled, 2, 1, shape, Traffic{2, 1, true}});
        registerMultiFrame({"VekKeyFoldsRGB1", "", kRgb1, 3, 1, shape, Traffic{3, 1, true}});
        registerMultiFrame({"VekKeyFoldsRGB2", "", kRgb2, 2, 1, shape, Traffic{2, 1, true}});
        registerMultiFrame({"VekKeyFoldsRGB2", "m1-positive", kRgb2Scaled, 2, 1, shape, Traffic{2, 1, true}});
        registerMultiFrame({"VekKeyFoldsRGB2", "", kRgb2, 3, 1, shape, Traffic{3, 1, true}});
    }
    registerCopy({"VekKeyFoldsRGB1", "", kRgb1, hd32});
    registerCopy({"VekKeyFoldsRGB2", "", kRgb2, hd32});
    return true;
}();

}  // namespace
