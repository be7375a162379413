// Luma key cases: code 16 with two inputs (image 1 = input 1, image 2 = key =
// input 2) at two sizes and both depths, and processFrameCopy at 1080p.
#include "bench_support.h"

namespace {

using namespace vekbench;

// Smooth Min, Smooth Max, Brightness as the plug-in's defaults; a wide edge
// so that most noise pixels get a weight strictly between 0 and 255.
const ParamSettings kLumaParams = {{0, 0.1f}, {1, 0.6f}, {2, 0.5f}, {3, 0.0f}, {4, 0.0f}};

const bool kRegistered = [] {
    for (Shape shape : {Shape{1920, 1080, 4}, Shape{1920, 1080, 3}, Shape{1280, 720, 4}, Shape{1280, 720, 3}})
        registerMultiFrame({"VekKeyLuma1", "", kLumaParams, 2, 1, shape, Traffic{2, 1, true}});
    registerMultiFrame({"VekKeyLuma1", "inverse", {{0, 0.1f}, {1, 0.6f}, {2, 0.5f}, {4, 1.0f}}, 2, 1, Shape{1920, 1080, 4},
                        Traffic{2, 1, true}});
    for (Shape shape : {Shape{1920, 1080, 4}, Shape{1920, 1080, 3}}) registerCopy({"VekKeyLuma1", "", kLumaParams, shape});
    return true;
}();

}  // namespace
