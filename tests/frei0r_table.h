// SPDX-License-Identifier: MIT
// What the frei0r modules of each plug-in show a host: names, the parameters
// with their types and the FreeFrame rows each one sets, and what the filter
// makes of its one input. Written out by hand, so that the tests catch a
// module whose layout drifts.
#pragma once

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "plugin_table.h"

namespace vektest {

// What the one-input filter does with its frame.
// ColourAsInput2: the frame and a frame of the filter's colour as inputs 1
// and 2; ColourAsImage2: the same, and the frame as input 3 too.
enum class OneInput { Itself, Matte, ColourAsInput2, ColourAsImage2 };

struct Frei0rParamSpec {
    const char* name;
    int type;               // F0R_PARAM_*
    std::vector<int> rows;  // FreeFrame rows (red, green, blue for a colour); from the row count on, filter rows
};

struct Frei0rFace {
    const char* plugin;       // the FreeFrame name
    const char* title;        // "Luma Key": modules "Vek Luma Key", "Vek Luma Key Mix"
    std::vector<Frei0rParamSpec> mixer;
    std::vector<Frei0rParamSpec> filter;
    OneInput oneInput;
    std::vector<float> filterRowDefaults;  // the filter's own rows, after the plug-in's
    // Rows a module starts at another value than the FreeFrame default: a
    // choice at the middle of the option the default selects.
    std::vector<std::pair<int, float>> startValues = {};
};

const std::vector<Frei0rFace>& allFrei0rFaces();
const Frei0rFace& frei0rFace(const std::string& plugin);
const PluginSpec& pluginSpec(const std::string& plugin);

// The value a module starts a row at; `row` counts the filter rows on from
// the plug-in's row count.
float moduleDefault(const PluginSpec& desc, const Frei0rFace& face, int row);

}  // namespace vektest
