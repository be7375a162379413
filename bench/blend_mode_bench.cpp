// Blend-mode key cases: each of the four keys by code 16 at 1080p, both
// depths, two inputs (image 3 is image 2) and three, on one thread and on the
// runtime's whole team.
#include "bench_support.h"

namespace {

using namespace vekbench;

// "Blend" below 1 takes the scaled weight, the slower of the two blend paths;
// inverse target, pairing 3<>1.
const ParamSettings kParams = {{0, 0.7f}, {1, 1.0f}, {2, 0.0f}, {3, 0.0f}};

const bool kRegistered = [] {
    for (const char* plugin : {"VekKeyStamp1", "VekKeyDifferenc1", "VekKeyXOR1", "VekKeyInvColBur1"})
        for (uint32_t threads : {1u, defaultThreads()})
            for (Shape shape : {Shape{1920, 1080, 4}, Shape{1920, 1080, 3}})
                for (uint32_t inputs : {2u, 3u})
                    registerMultiFrame({plugin, "", kParams, inputs, 1, shape, Traffic{inputs, 1, true, threads}, threads});
    return true;
}();

}  // namespace
