// SPDX-License-Identifier: MIT
// Loading and calling frei0r modules from a host: the module and an instance
// as RAII objects over the frei0r 1.2 functions. Used by the tests that run
// the frei0r modules of the effects.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <frei0r.h>
}

namespace vekhost {

class Frei0rModule {
public:
    // Loads a module, resolves every frei0r function and calls f0r_init;
    // null with a reason in *error when that fails.
    static std::unique_ptr<Frei0rModule> load(const std::string& path, std::string* error = nullptr);
    ~Frei0rModule();  // f0r_deinit, then unloads
    Frei0rModule(const Frei0rModule&) = delete;
    Frei0rModule& operator=(const Frei0rModule&) = delete;

    f0r_plugin_info_t info() const;
    f0r_param_info_t paramInfo(int index) const;
    const std::string& path() const { return path_; }

    struct Api {
        int (*init)();
        void (*deinit)();
        void (*getPluginInfo)(f0r_plugin_info_t*);
        void (*getParamInfo)(f0r_param_info_t*, int);
        f0r_instance_t (*construct)(unsigned, unsigned);
        void (*destruct)(f0r_instance_t);
        void (*setParamValue)(f0r_instance_t, f0r_param_t, int);
        void (*getParamValue)(f0r_instance_t, f0r_param_t, int);
        void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
        void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*);
    };
    const Api& api() const { return api_; }

private:
    Frei0rModule(void* handle, const Api& api, std::string path);
    void* handle_;
    Api api_;
    std::string path_;
};

// One effect instance of a module, destructed when it goes out of scope.
class Frei0rInstance {
public:
    Frei0rInstance(const Frei0rModule& module, unsigned width, unsigned height);
    ~Frei0rInstance();
    Frei0rInstance(const Frei0rInstance&) = delete;
    Frei0rInstance& operator=(const Frei0rInstance&) = delete;

    bool valid() const { return instance_ != nullptr; }
    f0r_instance_t handle() const { return instance_; }
    void setParam(int index, double value);
    double getParam(int index) const;  // a boolean or a number
    void setColour(int index, f0r_param_color_t value);
    f0r_param_color_t getColour(int index) const;
    void setPosition(int index, f0r_param_position_t value);
    f0r_param_position_t getPosition(int index) const;
    // Frames are width x height 32-bit pixels; `time` is not used by the effects.
    void update(const void* in, void* out, double time = 0.0);
    void update2(const void* in1, const void* in2, void* out, double time = 0.0);

private:
    const Frei0rModule& module_;
    f0r_instance_t instance_;
};

}  // namespace vekhost
