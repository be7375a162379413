// SPDX-License-Identifier: MIT
#include "processor.h"

#include <strings.h>

#include <algorithm>

#include "failure.h"

namespace ffhost {

// Chooses one of three ways to hand frames to a plug-in and then drives an instance through it,
// frame by frame. chooseCall checks the plug-in's capabilities and the input count first; the
// Processor constructor and process rely on that choice and do not repeat the checks. Where the
// result lies depends on the mode: in the first input for processFrame, in output_ for
// processFrameCopy, and at the plug-in's known location for code 16. The two parameter helpers
// stand apart and need only the plug-in.
const char* callModeName(CallMode mode) {
    switch (mode) {
        case CallMode::Multi: return "code 16";
        case CallMode::Copy: return "processFrameCopy";
        case CallMode::Frame: return "processFrame";
    }
    return "";
}

CallMode chooseCall(const vekhost::Plugin& plugin, const std::string& requested, size_t numInputs,
                    uint32_t bytesPerPixel) {
    const std::string name = plugin.name();
    // A plug-in counts as known when its unique ID has a result location; without one, the output
    // of a code 16 call could not be found.
    const bool known = vekhost::resultLocation(plugin.uniqueId()).has_value();
    const uint32_t depthCap = bytesPerPixel == 4 ? FF_CAP_32BITVIDEO : FF_CAP_24BITVIDEO;
    if (plugin.capability(depthCap) == 0)
        fail(kExitPlugin, name + " does not take " + std::to_string(bytesPerPixel * 8) + "-bit frames");
    const bool canCopy = plugin.capability(FF_CAP_PROCESSFRAMECOPY) != 0;
    const uint32_t minFrames = plugin.capability(FF_CAP_MINIMUMINPUTFRAMES);
    // A declared maximum of 0 is raised to 1 in the check below, so one input still passes.
    const uint32_t maxFrames = plugin.capability(FF_CAP_MAXIMUMINPUTFRAMES);

    // Left unset here because each branch below either assigns it or ends in fail, which throws.
    CallMode mode;
    if (requested.empty())
        mode = known ? CallMode::Multi : (canCopy ? CallMode::Copy : CallMode::Frame);
    else if (requested == "multi")
        mode = CallMode::Multi;
    else if (requested == "copy")
        mode = CallMode::Copy;
    else if (requested == "frame")
        mode = CallMode::Frame;
    else
        fail(kExitUsage, "--call takes multi, copy or frame, not '" + requested + "'");

    // Code 16 returns from this block, so the declared minimum and maximum frame counts apply only
    // to processFrameCopy.
    if (mode == CallMode::Multi) {
        if (!known)
            fail(kExitPlugin, name + " (ID " + plugin.uniqueId() +
                                  ") is not one of this pack's plug-ins, so function code 16 means nothing known "
                                  "for it: use --call copy or --call frame");
        if (numInputs > 3) fail(kExitUsage, name + " takes at most 3 inputs, " + std::to_string(numInputs) + " given");
        return mode;
    }
    if (mode == CallMode::Copy && !canCopy) fail(kExitPlugin, name + " has no processFrameCopy: use --call frame");
    if (mode == CallMode::Frame && numInputs > 1)
        fail(kExitUsage, "processFrame takes one frame, " + std::to_string(numInputs) + " inputs given" +
                             (known ? " (code 16, the default, takes up to 3)" : ""));
    // The standard calls hand over as many frames as the plug-in declares.
    if (mode == CallMode::Copy && numInputs > std::max<uint32_t>(maxFrames, 1))
        fail(kExitUsage, name + " takes " + std::to_string(std::max<uint32_t>(maxFrames, 1)) +
                             " input frame(s) through processFrameCopy, " + std::to_string(numInputs) + " given" +
                             (known ? " (code 16, the default, takes up to 3)" : ""));
    // With a declared minimum of 2, a single input stops here, before an instance is made.
    if (mode == CallMode::Copy && numInputs < minFrames)
        fail(kExitUsage, name + " needs at least " + std::to_string(minFrames) + " input frames, " +
                             std::to_string(numInputs) + " given");
    return mode;
}

Processor::Processor(const vekhost::Plugin& plugin, CallMode mode, uint32_t width, uint32_t height,
                     uint32_t bytesPerPixel)
    : plugin_(plugin), mode_(mode), session_(plugin), instance_(plugin, width, height, bytesPerPixel == 4 ? FF_DEPTH_32 : FF_DEPTH_24),
      output_(width, height, bytesPerPixel) {
    // Throwing from the constructor body still destroys the finished members in reverse order, so
    // the instance goes first and Session then calls deInitialise.
    if (!instance_.valid())
        fail(kExitPlugin, plugin.name() + " refused an instance of " + std::to_string(width) + "x" +
                              std::to_string(height) + " " + std::to_string(bytesPerPixel * 8) + "-bit frames");
    // Dereferences without a test: Multi must have passed chooseCall, which rejects plug-ins that
    // have no location.
    if (mode == CallMode::Multi) location_ = *vekhost::resultLocation(plugin.uniqueId());
}

const uint8_t* Processor::process(std::vector<Frame>& inputs, long long frameNumber) {
    // images_ is a member so that its storage is reused from frame to frame. The pointers in it
    // are good only while the caller's frames keep their buffers.
    images_.clear();
    for (Frame& in : inputs) images_.push_back(in.pixels.data());
    return process(images_, frameNumber);
}

// The returned pointer is borrowed. When it points into output_, the next call may overwrite it,
// so use or copy the result before then.
uint8_t* Processor::process(const std::vector<uint8_t*>& images, long long frameNumber) {
    uintptr_t status = FF_FAIL;
    uint8_t* result = nullptr;
    const uint32_t w = instance_.width(), h = instance_.height(), bpp = instance_.bytesPerPixel();
    switch (mode_) {
        case CallMode::Multi: {
            vekhost::MultiFrame mf;
            for (uint8_t* in : images) mf.addInput(in, w, h, bpp);
            mf.addOutput(output_.pixels.data(), w, h, bpp);
            status = instance_.processMulti(mf.record());
            // The location is looked up in the record after the call; a null result is treated as
            // a failed frame below.
            result = static_cast<uint8_t*>(vekhost::resultData(location_, *mf.record(), instance_));
            break;
        }
        case CallMode::Copy: {
            // The call wants an array of void*, so the addresses are copied into one; the pixels
            // are not.
            std::vector<void*> frames(images.begin(), images.end());
            status = instance_.processFrameCopy(frames.data(), static_cast<uint32_t>(frames.size()),
                                                output_.pixels.data());
            result = output_.pixels.data();
            break;
        }
        case CallMode::Frame:
            status = instance_.processFrame(images[0]);
            // processFrame works in place, so the caller's input is overwritten by the result.
            result = images[0];
            break;
    }
    // frameNumber counts from 0 and the message from 1: frame 0 is reported as "frame 1".
    if (status != FF_SUCCESS || !result)
        fail(kExitFrameFailed, plugin_.name() + " failed frame " + std::to_string(frameNumber + 1) + " (" +
                                   callModeName(mode_) + " returned FF_FAIL)");
    return result;
}

}  // namespace ffhost

namespace ffhost {

// Names are tried before indices, so a parameter called "2" wins over the parameter at index 2.
// Among equal names the lowest index is returned.
int findParameter(const vekhost::Plugin& plugin, const std::string& nameOrIndex) {
    const uint32_t n = plugin.numParameters();
    for (uint32_t i = 0; i < n; ++i)
        if (strcasecmp(plugin.parameterName(i).c_str(), nameOrIndex.c_str()) == 0) return static_cast<int>(i);
    // The empty check is needed because the digit test passes on empty text, where stoul would
    // throw. At most five digits also keeps stoul from overflowing.
    if (!nameOrIndex.empty() && nameOrIndex.size() < 6 &&
        nameOrIndex.find_first_not_of("0123456789") == std::string::npos) {
        const uint32_t i = static_cast<uint32_t>(std::stoul(nameOrIndex));
        if (i < n) return static_cast<int>(i);
    }
    return -1;
}

// Lists index and quoted name, such as "0 'Key Green', 1 'Feather'", so either form can be copied
// into an argument.
std::string parameterNames(const vekhost::Plugin& plugin) {
    std::string s;
    const uint32_t n = plugin.numParameters();
    for (uint32_t i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(i) + " '" + plugin.parameterName(i) + "'";
    return s.empty() ? "(it has no parameters)" : s;
}

}  // namespace ffhost
