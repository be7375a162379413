// SPDX-License-Identifier: MIT
// Shared pieces of the plug-in benchmarks. A case runs one plug-in frame call
// per iteration (function code 16 or processFrameCopy) and, right after it in
// the same iteration, a baseline that only moves the bytes the same frame
// reads and writes, so that both see the same state of a shared machine. The
// frames are either the same few frames every time ("hot": they stay in the
// caches as far as they fit) or taken in turn from a pool much larger than
// the caches ("cold", as a host's frames arrive from memory). After the run
// the program prints every case's median time per pixel beside its
// baseline's, the ratio, and the targets the figures are held against.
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
struct Traffic {
    uint32_t reads;
    uint32_t writes;
    bool inPlace;
};

enum class Cache { Hot, Cold };

using ParamSettings = std::vector<std::pair<std::string, float>>;  // parameter name, value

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
    Traffic baseline;     // the bytes the same frame moves
    uint32_t threads = 1; // 1: the calling thread alone; 0: the runtime's whole team (the plug-in picks its team within it)
    Cache cache = Cache::Cold;
    // A second process keeps one core busy: each iteration runs the frame
    // without it, then starts it and runs the frame and the baseline again.
    bool busyCore = false;
};

// A processFrameCopy call per iteration with one input frame and one output
// frame; its baseline is one frame read and one written elsewhere.
struct CopyCase {
    std::string plugin;
    std::string variant;
    ParamSettings params;
    Shape shape;
    Cache cache = Cache::Cold;
};

void registerMultiFrame(const MultiFrameCase& c);

// A chain of plug-ins as ffhost runs one: per iteration each stage's code 16
// call, stage 0 over `inputs` frames, each later stage over the previous
// stage's result (where vekResultLocation puts it) and `inputs` further
// frames, every stage with an output frame of its own; one thread. The
// baseline reads every input frame once and writes one frame.
struct ChainStage {
    std::string plugin;
    ParamSettings params;
    uint32_t inputs;  // stage 0: all its inputs; later stages: the inputs beyond the previous result
};
struct ChainCase {
    std::string label;  // the benchmark's name: chain/<label>/...
    std::vector<ChainStage> stages;
    Shape shape;
    Cache cache = Cache::Cold;
};
void registerChain(const ChainCase& c);
void registerCopy(const CopyCase& c);
// instantiate and deInstantiate per iteration (no baseline).
void registerInstantiate(const std::string& plugin, const Shape& shape);
// The baseline alone with a team of `team` threads on cold frames, each frame
// run without and then with a busy core (as MultiFrameCase::busyCore): how the
// bytes-moved rate grows with the team, and what one busy core does to it.
void registerTeamBaseline(const Traffic& t, const Shape& shape, int team);

// The OpenMP runtime's default team size in this process (the plug-ins share
// the runtime): the number of cores unless OMP_NUM_THREADS says otherwise.
uint32_t defaultThreads();

// What a finished case measured, over all its repetitions.
struct Result {
    std::string name;
    std::string plugin;
    std::string kind;       // "code16", "copy", "instantiate" or "team" (registerTeamBaseline)
    std::string variant;
    Shape shape{};
    uint32_t inputs = 0;
    uint32_t threads = 1;   // as in MultiFrameCase
    uint32_t team = 1;      // the baseline's team (the plug-ins' choice for this frame)
    Cache cache = Cache::Cold;
    bool busyCore = false;
    std::string baseline;   // e.g. "read2-write1-inplace"
    size_t frames = 0;      // iterations measured
    double medianSeconds = 0, minSeconds = 0;          // the call
    double baseMedianSeconds = 0, baseMinSeconds = 0;  // its baseline
    double quietMedianSeconds = 0;  // busyCore: the same frames with the busy process stopped
    double pixels = 0;
};
// Finished cases in the order they ran.
const std::vector<Result>& results();

// Folder of the plug-in libraries: $VEK_PLUGIN_DIR, else the build's own.
std::string pluginDir();

}  // namespace vekbench
