// SPDX-License-Identifier: MIT
// The plug-ins under test, one entry each: what a host sees of them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "vek_freeframe.h"

namespace vektest {

struct ParamSpec {
    const char* name;
    float defaultValue;
    uint32_t type = FF_TYPE_STANDARD;  // getParameterType's answer
};

struct PluginSpec {
    const char* name;              // library file name without .so, and FreeFrame name
    const char* uniqueId;
    unsigned minorVersion;
    const char* description;       // "" where the plug-in has none
    const char* aboutPrefix;       // what the About text begins with
    std::vector<ParamSpec> params;
    VekResultLocation result;      // where code 16 leaves the result
    int switchParam;               // "Switch Inputs" index, -1 if none
    unsigned maxInputs;            // input slots the effect reads
    bool threaded;                 // divides its rows over an OpenMP team
    bool keepsThreeByteFrames = false;  // works on alpha alone: a 3-byte frame comes out as it went in
    // "Despill": the frei0r modules are "Vek Despill" and "Vek Despill Mix", and
    // their parameters follow from the rows (tests/frei0r_table.cpp says how).
    // Null where frei0r_table.cpp writes the modules out by hand.
    const char* frei0rTitle = nullptr;
};

inline void PrintTo(const PluginSpec& desc, std::ostream* os) { *os << desc.name; }

const std::vector<PluginSpec>& allPlugins();
std::vector<PluginSpec> threadedPlugins();
const PluginSpec& pluginNamed(const std::string& name);
std::string pluginPath(const PluginSpec& desc);

}  // namespace vektest
