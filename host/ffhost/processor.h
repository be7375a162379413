// SPDX-License-Identifier: MIT
// One plug-in instance driven frame by frame through function code 16 or the
// standard calls, with the result found where the call leaves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ff_host.h"
#include "image_io.h"

namespace ffhost {

enum class CallMode { Multi, Copy, Frame };

const char* callModeName(CallMode mode);

// The call to use: `requested` when given (throws Failure when the plug-in
// cannot take it), else code 16 for this pack's plug-ins and the standard
// calls for any other. Also checks the number of inputs and the depth.
CallMode chooseCall(const vekhost::Plugin& plugin, const std::string& requested, size_t numInputs,
                    uint32_t bytesPerPixel);

class Processor {
public:
    // Throws Failure(kExitPlugin) when the plug-in refuses the instance.
    Processor(const vekhost::Plugin& plugin, CallMode mode, uint32_t width, uint32_t height, uint32_t bytesPerPixel);

    vekhost::Instance& instance() { return instance_; }

    // Runs one frame over `inputs` (all of the instance's size and depth; the
    // buffers may be changed in place) and returns the frame that holds the
    // result. Throws Failure(kExitFrameFailed) when the plug-in fails it.
    const uint8_t* process(std::vector<Frame>& inputs, long long frameNumber);
    // The same over frames given by address; the result is one of `images`
    // or the instance's output buffer.
    uint8_t* process(const std::vector<uint8_t*>& images, long long frameNumber);

private:
    // initialise before the instance exists, deInitialise after it is gone.
    struct Session {
        const vekhost::Plugin& plugin;
        explicit Session(const vekhost::Plugin& p) : plugin(p) { plugin.call(FF_INITIALISE); }
        ~Session() { plugin.call(FF_DEINITIALISE); }
    };
    const vekhost::Plugin& plugin_;
    CallMode mode_;
    VekResultLocation location_ = VEK_RESULT_IMAGE_1;
    Session session_;
    vekhost::Instance instance_;
    Frame output_;
    std::vector<uint8_t*> images_;
};

}  // namespace ffhost

namespace ffhost {

// A parameter by name (any case) or index; -1 when there is none.
int findParameter(const vekhost::Plugin& plugin, const std::string& nameOrIndex);

// "Name1, Name2, ..." of every parameter, for error messages.
std::string parameterNames(const vekhost::Plugin& plugin);

}  // namespace ffhost
