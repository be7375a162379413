// Luma RGB key cases: code 16 at 1080p, both depths, two inputs (the key is
// input 2) and three, on one thread and on the runtime's whole team.
#include "bench_support.h"

namespace {

using namespace vekbench;

// A wide soft edge, so that most noise bytes get a weight strictly between 0 and 255.
const ParamSettings kParams = {{0, 0.1f}, {1, 0.6f}, {2, 0.5f}, {3, 0.4f}, {4, 0.6f}, {5, 0.0f}, {6, 0.0f}};

const bool kRegistered = [] {
    for (uint32_t threads : {1u, defaultThreads()})
        for (Shape shape : {Shape{1920, 1080, 4}, Shape{1920, 1080, 3}})
            for (uint32_t inputs : {2u, 3u})
                registerMultiFrame({"VekKeyLumaRGB1", "", kParams, inputs, 1, shape, Traffic{inputs, 1, true, threads}, threads});
    return true;
}();

}  // namespace
