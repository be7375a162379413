// SPDX-License-Identifier: MIT
// Loading and calling FreeFrame plug-ins from a host: the library, an
// instance as an RAII object, and multi-frame records over caller buffers.
// Shared by the tests, the command-line host and the benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vek_freeframe.h"

namespace vekhost {

// Bounds on what a host believes of a plug-in: a FreeFrame 1.0 plug-in has a
// handful of parameters and short texts; larger answers are taken for the
// failures they are.
constexpr uint32_t kMaxParameters = 1024;
constexpr size_t kMaxTextLength = 4096;

// A plug-in's text (Description, About): up to its zero byte, at most
// kMaxTextLength bytes; empty for a null pointer.
std::string boundedText(const char* text);

class Plugin {
public:
    // Loads a plug-in library and resolves plugMain; null with a reason in
    // *error when the file cannot be loaded or is not a FreeFrame plug-in.
    static std::unique_ptr<Plugin> load(const std::string& path, std::string* error = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    uintptr_t call(uint32_t code, uintptr_t argument = 0, uintptr_t instance = 0) const;
    FFPlugMainFunc entry() const { return plugMain_; }
    const std::string& path() const { return path_; }

    const PlugInfoStruct* info() const;
    const PlugExtendedInfoStruct* extendedInfo() const;
    std::string name() const;      // pluginName up to its first zero byte or 16 characters
    std::string uniqueId() const;  // the four identifier characters
    // The count the plug-in answers; 0 for FF_FAIL, at most kMaxParameters.
    uint32_t numParameters() const;
    std::string parameterName(uint32_t index) const;
    float parameterDefault(uint32_t index) const;
    uint32_t parameterType(uint32_t index) const;
    // The plug-in's answer; 0 (not supported) for FF_FAIL.
    uint32_t capability(uint32_t index) const;

private:
    Plugin(void* handle, FFPlugMainFunc entry, std::string path);
    void* handle_;
    FFPlugMainFunc plugMain_;
    std::string path_;
};

// One plug-in instance, deInstantiated when it goes out of scope.
class Instance {
public:
    Instance(const Plugin& plugin, uint32_t width, uint32_t height, uint32_t bitDepth);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool valid() const { return handle_ != 0; }
    uintptr_t handle() const { return handle_; }
    const Plugin& plugin() const { return plugin_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t bytesPerPixel() const { return bpp_; }

    bool setParameter(uint32_t index, float value);
    // By the exact name the plug-in gives; false when it has no such parameter.
    bool setParameter(std::string_view name, float value);
    float getParameter(uint32_t index) const;
    std::string parameterDisplay(uint32_t index) const;  // the whole 16-character field up to its zero byte

    uintptr_t processFrame(void* frame);
    uintptr_t processFrameCopy(void** inputs, uint32_t numInputs, void* output);
    uintptr_t processMulti(VekMultiFrameRecord* record);

private:
    const Plugin& plugin_;
    uintptr_t handle_ = 0;
    uint32_t width_, height_, bpp_;
};

// A multi-frame record with its image records, over buffers the caller owns.
class MultiFrame {
public:
    MultiFrame();
    // The record points into this object's own image records: no copies.
    MultiFrame(const MultiFrame&) = delete;
    MultiFrame& operator=(const MultiFrame&) = delete;
    MultiFrame& addInput(void* data, uint32_t width, uint32_t height, uint32_t bytesPerPixel);
    MultiFrame& addOutput(void* data, uint32_t width, uint32_t height, uint32_t bytesPerPixel);
    VekMultiFrameRecord* record() { return &record_; }
    VekImageRecord& input(int slot) { return images_[slot]; }
    VekImageRecord& output(int slot) { return images_[VEK_MAX_SLOTS + slot]; }

private:
    VekMultiFrameRecord record_;
    VekImageRecord images_[2 * VEK_MAX_SLOTS];
};

// Where a code-16 call of this pack's plug-in with the given unique ID leaves
// its result (the table in vek_freeframe.h); nullopt for any other plug-in,
// whose code 16 means nothing known, so that a host uses the standard calls.
std::optional<VekResultLocation> resultLocation(std::string_view uniqueId);

// Index of the plug-in's "Switch Inputs" (or "Switch 1 2") parameter, or -1.
int switchParameter(const Plugin& plugin);

// The index of the parameter of that exact name, or -1.
int parameterIndex(const Plugin& plugin, std::string_view name);

// The buffer that holds the result of a code-16 call on `record`: output
// slot 0, or image 1, which is input slot 1 when two or more inputs were given
// and the switch parameter is above 0.5, else input slot 0.
void* resultData(VekResultLocation location, const VekMultiFrameRecord& record, const Instance& instance);

}  // namespace vekhost
