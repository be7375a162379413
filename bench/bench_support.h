// Shared pieces of the plug-in benchmarks: a code-16 or processFrameCopy
// benchmark of any plug-in by name, and a baseline that only moves the bytes
// such a frame reads and writes. Each effect adds its cases with one
// registration per case (see luma_bench.cpp); every case names its baseline,
// and the program prints the ratio of the two after the run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vekbench {

// One frame shape: size and bytes per pixel (3 or 4).
struct Shape {
    uint32_t width;
    uint32_t height;
    uint32_t bpp;
};

// The memory traffic of one frame: `reads` whole input frames are read and
// `writes` whole frames written, the first of them in place over input 1 when
// `inPlace` is set (as the effects that compose into image 1 do), otherwise
// into separate output frames.
// `threads` share the frames out in contiguous blocks, as the threaded
// effects do (1: the calling thread alone).
struct Traffic {
    uint32_t reads;
    uint32_t writes;
    bool inPlace;
    uint32_t threads = 1;
};

using ParamSettings = std::vector<std::pair<uint32_t, float>>;  // index, value

// A function code 16 call per iteration: `inputs` input images (distinct
// buffers, input slot i = buffer i) and `outputs` output images over host
// buffers, after setting `params` on a fresh instance.
struct MultiFrameCase {
    std::string plugin;   // library name without .so
    std::string variant;  // short text for the benchmark name ("" for none)
    ParamSettings params;
    uint32_t inputs;
    uint32_t outputs;
    Shape shape;
    Traffic baseline;     // the bytes the same frame moves, for the ratio
    uint32_t threads = 0; // OpenMP team size for the threaded effects (0: the runtime's default)
};

// The OpenMP runtime's default team size in this process (the plug-ins share
// the runtime): the number of cores unless OMP_NUM_THREADS says otherwise.
uint32_t defaultThreads();

// A processFrameCopy call per iteration with one input frame and one output frame.
struct CopyCase {
    std::string plugin;
    std::string variant;
    ParamSettings params;
    Shape shape;
};

// Registers the benchmark and, once per traffic and shape, its baseline.
void registerMultiFrame(const MultiFrameCase& c);
void registerCopy(const CopyCase& c);
void registerBaseline(const Traffic& t, const Shape& s);

// The baseline benchmark's name for a traffic and shape.
std::string baselineName(const Traffic& t, const Shape& s);

// A benchmark, the baseline it is compared with, and the pixels of its frame.
struct Comparison {
    std::string name;
    std::string baseline;
    double pixels;
};
const std::vector<Comparison>& comparisons();

// Folder of the plug-in libraries: $VEK_PLUGIN_DIR, else the build's own.
std::string pluginDir();

}  // namespace vekbench
