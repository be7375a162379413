// SPDX-License-Identifier: MIT
#include "frei0r_host.h"

#include <dlfcn.h>

#include <cstring>

namespace vekhost {

namespace {

// Looks up one exported function and stores its address in `fn`. An absent name is appended to
// `missing` and `fn` stays as it was, so one load can report every gap at once, such as "f0r_init,
// f0r_update".
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& fn, std::string& missing) {
    void* sym = ::dlsym(handle, name);
    if (!sym) {
        missing += missing.empty() ? name : std::string(", ") + name;
        return false;
    }
    // The bytes are copied because standard C++ does not guarantee a cast from an object pointer
    // to a function pointer; both must have the same size.
    std::memcpy(&fn, &sym, sizeof fn);
    return true;
}

}  // namespace

std::unique_ptr<Frei0rModule> Frei0rModule::load(const std::string& path, std::string* error) {
    // RTLD_NOW makes unresolved functions fail here instead of at a later call. RTLD_LOCAL keeps
    // the f0r_ names, which every module exports, from being used to resolve symbols of libraries
    // loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) *error = ::dlerror();
        return nullptr;
    }
    Api api{};
    std::string missing;
    // The results are ignored on purpose: `missing` gathers the failures and is tested once after
    // the last lookup.
    resolve(handle, "f0r_init", api.init, missing);
    resolve(handle, "f0r_deinit", api.deinit, missing);
    resolve(handle, "f0r_get_plugin_info", api.getPluginInfo, missing);
    resolve(handle, "f0r_get_param_info", api.getParamInfo, missing);
    resolve(handle, "f0r_construct", api.construct, missing);
    resolve(handle, "f0r_destruct", api.destruct, missing);
    resolve(handle, "f0r_set_param_value", api.setParamValue, missing);
    resolve(handle, "f0r_get_param_value", api.getParamValue, missing);
    resolve(handle, "f0r_update", api.update, missing);
    resolve(handle, "f0r_update2", api.update2, missing);
    if (!missing.empty()) {
        if (error) *error = path + ": not a frei0r module (missing " + missing + ")";
        ::dlclose(handle);
        return nullptr;
    }
    // Zero means failure. No Frei0rModule exists yet, so the library is closed without f0r_deinit.
    if (!api.init()) {
        if (error) *error = path + ": f0r_init failed";
        ::dlclose(handle);
        return nullptr;
    }
    // From here the object owns the handle. The constructor is private, so std::make_unique could
    // not call it.
    return std::unique_ptr<Frei0rModule>(new Frei0rModule(handle, api, path));
}

Frei0rModule::Frei0rModule(void* handle, const Api& api, std::string path)
    : handle_(handle), api_(api), path_(std::move(path)) {}

Frei0rModule::~Frei0rModule() {
    // Must come before dlclose, which may unmap the code this calls.
    api_.deinit();
    ::dlclose(handle_);
}

f0r_plugin_info_t Frei0rModule::info() const {
    f0r_plugin_info_t info{};
    api_.getPluginInfo(&info);
    return info;
}

f0r_param_info_t Frei0rModule::paramInfo(int index) const {
    f0r_param_info_t info{};
    api_.getParamInfo(&info, index);
    return info;
}

// Keeps a reference to the module, which must therefore outlive the instance. A null result of
// f0r_construct is stored, so check valid() before other calls.
Frei0rInstance::Frei0rInstance(const Frei0rModule& module, unsigned width, unsigned height)
    : module_(module), instance_(module.api().construct(width, height)) {}

Frei0rInstance::~Frei0rInstance() {
    if (instance_) module_.api().destruct(instance_);
}

// The module gets an untyped pointer, so `index` must name a boolean or number parameter; for a
// colour or position it would read the double as another type.
void Frei0rInstance::setParam(int index, double value) { module_.api().setParamValue(instance_, &value, index); }

double Frei0rInstance::getParam(int index) const {
    double value = 0.0;
    module_.api().getParamValue(instance_, &value, index);
    return value;
}

void Frei0rInstance::setColour(int index, f0r_param_color_t value) {
    module_.api().setParamValue(instance_, &value, index);
}

f0r_param_color_t Frei0rInstance::getColour(int index) const {
    f0r_param_color_t value{0, 0, 0};
    module_.api().getParamValue(instance_, &value, index);
    return value;
}

void Frei0rInstance::setPosition(int index, f0r_param_position_t value) {
    module_.api().setParamValue(instance_, &value, index);
}

f0r_param_position_t Frei0rInstance::getPosition(int index) const {
    f0r_param_position_t value{0, 0};
    module_.api().getParamValue(instance_, &value, index);
    return value;
}

// Sizes are not checked here: each buffer must hold width x height pixels of 4 bytes, so 640 x 480
// needs 1,228,800 bytes.
void Frei0rInstance::update(const void* in, void* out, double time) {
    module_.api().update(instance_, time, static_cast<const uint32_t*>(in), static_cast<uint32_t*>(out));
}

// The third input is passed as null, so this suits only modules that read no more than two.
void Frei0rInstance::update2(const void* in1, const void* in2, void* out, double time) {
    module_.api().update2(instance_, time, static_cast<const uint32_t*>(in1), static_cast<const uint32_t*>(in2),
                          nullptr, static_cast<uint32_t*>(out));
}

}  // namespace vekhost
