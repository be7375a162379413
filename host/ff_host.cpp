// SPDX-License-Identifier: MIT
#include "ff_host.h"

#include <dlfcn.h>

#include <cstring>
#include <strings.h>

namespace vekhost {

// Loads FreeFrame plug-in libraries with dlopen and drives them through the single plugMain entry
// point, which takes a function code, an argument and an instance handle. Plugin::call is the one
// place that enters the library; the queries and the Instance methods go through it. A Plugin
// closes its library when destroyed, so it must outlive its Instances, which keep a reference to
// it. For multi-frame calls, MultiFrame builds the record, Instance::processMulti hands it over,
// and resultData then finds the buffer that holds the result.
std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can report it, rather than at
    // some later call. RTLD_LOCAL keeps the plug-in's symbols out of the lookup of libraries
    // loaded after it.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) *error = ::dlerror();
        return nullptr;
    }
    void* sym = ::dlsym(handle, "plugMain");
    if (!sym) {
        if (error) *error = path + ": not a FreeFrame plug-in (no plugMain)";
        ::dlclose(handle);
        return nullptr;
    }
    FFPlugMainFunc entry;
    // dlsym returns an object pointer; copying its bytes avoids a direct cast to a function
    // pointer, which C++ supports only conditionally.
    std::memcpy(&entry, &sym, sizeof entry);
    return std::unique_ptr<Plugin>(new Plugin(handle, entry, path));
}

Plugin::Plugin(void* handle, FFPlugMainFunc entry, std::string path)
    : handle_(handle), plugMain_(entry), path_(std::move(path)) {}

Plugin::~Plugin() { ::dlclose(handle_); }

uintptr_t Plugin::call(uint32_t code, uintptr_t argument, uintptr_t instance) const {
    return plugMain_(code, argument, instance);
}

const PlugInfoStruct* Plugin::info() const {
    uintptr_t r = call(FF_GETINFO);
    return r == FF_FAIL ? nullptr : reinterpret_cast<const PlugInfoStruct*>(r);
}

const PlugExtendedInfoStruct* Plugin::extendedInfo() const {
    uintptr_t r = call(FF_GETEXTENDEDINFO);
    return r == FF_FAIL ? nullptr : reinterpret_cast<const PlugExtendedInfoStruct*>(r);
}

std::string Plugin::name() const {
    const PlugInfoStruct* i = info();
    if (!i) return {};
    const char* n = reinterpret_cast<const char*>(i->pluginName);
    // The name may fill the whole field with no zero byte after it, so the length is bounded by
    // the field.
    return std::string(n, strnlen(n, sizeof i->pluginName));
}

std::string Plugin::uniqueId() const {
    const PlugInfoStruct* i = info();
    return i ? std::string(reinterpret_cast<const char*>(i->uniqueID), 4) : std::string();
}

uint32_t Plugin::numParameters() const {
    // Only the low 32 bits are compared, so the upper half of a 64-bit answer cannot hide FF_FAIL.
    // The failure test must precede the clamp, which would turn FF_FAIL into 1024 parameters.
    const uint32_t r = static_cast<uint32_t>(call(FF_GETNUMPARAMETERS));
    if (r == FF_FAIL) return 0;
    return r > kMaxParameters ? kMaxParameters : r;
}

std::string Plugin::parameterName(uint32_t index) const {
    uintptr_t r = call(FF_GETPARAMETERNAME, index);
    if (r == FF_FAIL || r == 0) return {};
    const char* n = reinterpret_cast<const char*>(r);
    return std::string(n, strnlen(n, 16));
}

// Float answers travel as raw bits in the low 32 bits of the return value, so 0x3F000000 becomes
// 0.5; a numeric conversion would give about a billion instead.
static float floatFromBits(uintptr_t r) {
    uint32_t bits = static_cast<uint32_t>(r);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float Plugin::parameterDefault(uint32_t index) const { return floatFromBits(call(FF_GETPARAMETERDEFAULT, index)); }

uint32_t Plugin::parameterType(uint32_t index) const { return static_cast<uint32_t>(call(FF_GETPARAMETERTYPE, index)); }

uint32_t Plugin::capability(uint32_t index) const {
    const uint32_t r = static_cast<uint32_t>(call(FF_GETPLUGINCAPS, index));
    return r == FF_FAIL ? 0 : r;
}

std::string boundedText(const char* text) { return text ? std::string(text, strnlen(text, kMaxTextLength)) : std::string(); }

Instance::Instance(const Plugin& plugin, uint32_t width, uint32_t height, uint32_t bitDepth)
    : plugin_(plugin), width_(width), height_(height), bpp_(bitDepth == FF_DEPTH_32 ? 4 : 3) {
    VideoInfoStruct video{width, height, bitDepth, 0};
    uintptr_t r = plugin.call(FF_INSTANTIATE, reinterpret_cast<uintptr_t>(&video));
    // Zero stands for no instance: valid() tests for it, and the destructor then skips
    // FF_DEINSTANTIATE.
    handle_ = (r == FF_FAIL) ? 0 : r;
}

Instance::~Instance() {
    if (handle_) plugin_.call(FF_DEINSTANTIATE, 0, handle_);
}

bool Instance::setParameter(uint32_t index, float value) {
    SetParameterStruct p{};
    p.index = index;
    p.u.value = value;
    return plugin_.call(FF_SETPARAMETER, reinterpret_cast<uintptr_t>(&p), handle_) == FF_SUCCESS;
}

bool Instance::setParameter(std::string_view name, float value) {
    const int index = parameterIndex(plugin_, name);
    return index >= 0 && setParameter(static_cast<uint32_t>(index), value);
}

float Instance::getParameter(uint32_t index) const { return floatFromBits(plugin_.call(FF_GETPARAMETER, index, handle_)); }

std::string Instance::parameterDisplay(uint32_t index) const {
    uintptr_t r = plugin_.call(FF_GETPARAMETERDISPLAY, index, handle_);
    if (r == FF_FAIL || r == 0) return {};
    const char* text = reinterpret_cast<const char*>(r);
    return std::string(text, strnlen(text, 16));
}

uintptr_t Instance::processFrame(void* frame) {
    return plugin_.call(FF_PROCESSFRAME, reinterpret_cast<uintptr_t>(frame), handle_);
}

uintptr_t Instance::processFrameCopy(void** inputs, uint32_t numInputs, void* output) {
    ProcessFrameCopyStruct copy{numInputs, inputs, output};
    return plugin_.call(FF_PROCESSFRAMECOPY, reinterpret_cast<uintptr_t>(&copy), handle_);
}

uintptr_t Instance::processMulti(VekMultiFrameRecord* record) {
    return plugin_.call(VEK_FF_PROCESS_FRAME_MULTI, reinterpret_cast<uintptr_t>(record), handle_);
}

MultiFrame::MultiFrame() : record_{}, images_{} {
    // All slot pointers are wired once, inputs to the first half of images_ and outputs to the
    // second. Adding an image later only fills its record and raises the count.
    for (int i = 0; i < VEK_MAX_SLOTS; ++i) {
        record_.inputs[i] = &images_[i];
        record_.outputs[i] = &images_[VEK_MAX_SLOTS + i];
    }
    for (VekImageRecord& rec : images_) rec.kind = VEK_IMAGE_KIND_EMPTY;
}

static void fill(VekImageRecord& rec, void* data, uint32_t width, uint32_t height, uint32_t bpp) {
    rec = VekImageRecord{};
    // Any other pixel size marks the record empty, though the slot still counts as added.
    rec.kind = (bpp == 3 || bpp == 4) ? VEK_IMAGE_KIND_STAGED : VEK_IMAGE_KIND_EMPTY;
    rec.bytesPerPixel = bpp;
    rec.data = data;
    rec.width = width;
    rec.height = height;
}

MultiFrame& MultiFrame::addInput(void* data, uint32_t width, uint32_t height, uint32_t bpp) {
    // When all slots are taken the image is dropped without an error; numInputs tells the caller
    // whether it was added.
    if (record_.numInputs < VEK_MAX_SLOTS) fill(images_[record_.numInputs++], data, width, height, bpp);
    return *this;
}

MultiFrame& MultiFrame::addOutput(void* data, uint32_t width, uint32_t height, uint32_t bpp) {
    if (record_.numOutputs < VEK_MAX_SLOTS) fill(images_[VEK_MAX_SLOTS + record_.numOutputs++], data, width, height, bpp);
    return *this;
}

std::optional<VekResultLocation> resultLocation(std::string_view uniqueId) {
    VekResultLocation location;
    // The size is checked first because the lookup receives a bare pointer without a length.
    if (uniqueId.size() != 4 || !vekResultLocation(uniqueId.data(), &location)) return std::nullopt;
    return location;
}

int switchParameter(const Plugin& plugin) {
    const uint32_t n = plugin.numParameters();
    for (uint32_t i = 0; i < n && i < 64; ++i) {
        const std::string name = plugin.parameterName(i);
        if (strcasecmp(name.c_str(), "Switch Inputs") == 0 || strcasecmp(name.c_str(), "Switch 1 2") == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int parameterIndex(const Plugin& plugin, std::string_view name) {
    const uint32_t n = plugin.numParameters();
    for (uint32_t i = 0; i < n && i < 64; ++i)
        if (plugin.parameterName(i) == name) return static_cast<int>(i);
    return -1;
}

void* resultData(VekResultLocation location, const VekMultiFrameRecord& record, const Instance& instance) {
    if (location == VEK_RESULT_OUTPUT_SLOT_0) return record.numOutputs ? record.outputs[0]->data : nullptr;
    if (record.numInputs == 0) return nullptr;
    const int sw = switchParameter(instance.plugin());
    // The comparison is strict: with two inputs, a switch at 0.5 still selects input slot 0, and
    // 0.6 selects slot 1. With one input the switch is not even read.
    const bool switched = sw >= 0 && record.numInputs >= 2 && instance.getParameter(static_cast<uint32_t>(sw)) > 0.5f;
    return record.inputs[switched ? 1 : 0]->data;
}

}  // namespace vekhost
