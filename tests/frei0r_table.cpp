// SPDX-License-Identifier: MIT
#include "frei0r_table.h"

#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>

namespace vektest {

namespace {

constexpr int B = F0R_PARAM_BOOL, D = F0R_PARAM_DOUBLE, C = F0R_PARAM_COLOR, P = F0R_PARAM_POSITION;

// The four blend-mode keys share their rows: Blend, Inverse, Switch Inputs, the pairing.
std::vector<Frei0rParamSpec> blendMixer() {
    return {{"Blend", D, {0}}, {"Inverse", B, {1}}, {"Switch Inputs", B, {2}}, {"Key Against", D, {3}}};
}

// The garbage matte's seven rows a shape, the centre as one position.
std::vector<Frei0rParamSpec> garbageParams() {
    static const char* const kNames[4][6] = {
        {"Shape 1 Ellipse", "Shape 1 Mode", "Shape 1 Centre", "Shape 1 Width", "Shape 1 Height", "Shape 1 Soft"},
        {"Shape 2 Ellipse", "Shape 2 Mode", "Shape 2 Centre", "Shape 2 Width", "Shape 2 Height", "Shape 2 Soft"},
        {"Shape 3 Ellipse", "Shape 3 Mode", "Shape 3 Centre", "Shape 3 Width", "Shape 3 Height", "Shape 3 Soft"},
        {"Shape 4 Ellipse", "Shape 4 Mode", "Shape 4 Centre", "Shape 4 Width", "Shape 4 Height", "Shape 4 Soft"},
    };
    std::vector<Frei0rParamSpec> r;
    for (int n = 0; n < 4; ++n) {
        const int o = 7 * n;
        const std::vector<Frei0rParamSpec> shape = {{kNames[n][0], B, {o}},         {kNames[n][1], D, {o + 1}},
                                                    {kNames[n][2], P, {o + 2, o + 3}}, {kNames[n][3], D, {o + 4}},
                                                    {kNames[n][4], D, {o + 5}},      {kNames[n][5], D, {o + 6}}};
        r.insert(r.end(), shape.begin(), shape.end());
    }
    return r;
}

std::vector<Frei0rParamSpec> overRows() {
    return {{"Alpha Mode", D, {0}}, {"Wrap Width", D, {1}}, {"Wrap Amount", D, {2}}, {"Background", C, {3, 4, 5}}};
}

// The faces written out by hand: the twelve keys, whose rows are all
// numbers to a FreeFrame host but switches, choices and colours to frei0r,
// and modules with names or rows of their own.
std::vector<Frei0rFace> writtenFaces() {
    return {
        {"VekKeyLuma1", "Luma Key",
         {{"Smooth Min", D, {0}}, {"Smooth Max", D, {1}}, {"Brightness", D, {2}}, {"Switch Inputs", B, {3}},
          {"Inverse", B, {4}}},
         {{"Smooth Min", D, {0}}, {"Smooth Max", D, {1}}, {"Brightness", D, {2}}, {"Invert Matte", B, {5}}},
         OneInput::Matte, {0.0f}},
        {"VekKeyChroma1", "Channel Chroma Key",
         {{"Ramp Start", D, {0}}, {"Ramp Stop", D, {1}}, {"Ramp Sine", B, {2}}, {"Key Channel", D, {3}},
          {"Switch Inputs", B, {4}}},
         {{"Ramp Start", D, {0}}, {"Ramp Stop", D, {1}}, {"Ramp Sine", B, {2}}, {"Key Channel", D, {3}}},
         OneInput::Itself, {}, {{3, 0.5f}}},
        {"VekKeyChroma2", "Chroma Key",
         {{"Key Colour", C, {0, 1, 2}}, {"Ramp Start", D, {3}}, {"Ramp Stop", D, {4}}, {"Ramp Sine", B, {5}},
          {"Switch Inputs", B, {6}}},
         {{"Key Colour", C, {0, 1, 2}}, {"Ramp Start", D, {3}}, {"Ramp Stop", D, {4}}, {"Ramp Sine", B, {5}}},
         OneInput::Itself, {}},
        {"VekKeyChroma3", "Auto Chroma Key",
         {{"Ramp Start", D, {0}}, {"Ramp Stop", D, {1}}, {"Ramp Sine", B, {2}}, {"Switch Inputs", B, {3}}},
         {{"Ramp Start", D, {0}}, {"Ramp Stop", D, {1}}, {"Ramp Sine", B, {2}}},
         OneInput::Itself, {}},
        {"VekKeyLumaRGB1", "Luma Key RGB",
         {{"Smooth Min", D, {0}}, {"Smooth Max", D, {1}}, {"Key Levels", C, {2, 3, 4}}, {"Switch Inputs", B, {5}},
          {"Inverse", B, {6}}},
         {{"Smooth Min", D, {0}}, {"Smooth Max", D, {1}}, {"Key Levels", C, {2, 3, 4}}, {"Switch Inputs", B, {5}},
          {"Inverse", B, {6}}, {"Target Colour", C, {7, 8, 9}}},
         OneInput::ColourAsImage2, {0.0f, 0.0f, 0.0f}},
        {"VekKeyStamp1", "Stamp Key", blendMixer(),
         {{"Blend", D, {0}}, {"Inverse", B, {1}}, {"Key Against", D, {3}}}, OneInput::Itself, {}},
        {"VekKeyDifferenc1", "Difference Key", blendMixer(),
         {{"Blend", D, {0}}, {"Inverse", B, {1}}, {"Switch Inputs", B, {2}}, {"Key Against", D, {3}},
          {"Target Colour", C, {4, 5, 6}}},
         OneInput::ColourAsInput2, {0.5f, 0.5f, 0.5f}},
        {"VekKeyXOR1", "XOR Key", blendMixer(),
         {{"Blend", D, {0}}, {"Inverse", B, {1}}, {"Switch Inputs", B, {2}}, {"Key Against", D, {3}},
          {"Target Colour", C, {4, 5, 6}}},
         OneInput::ColourAsInput2, {0.0f, 0.0f, 0.0f}},
        {"VekKeyInvColBur1", "Inverse Colour Burn Key", blendMixer(),
         {{"Blend", D, {0}}, {"Inverse", B, {1}}, {"Key Against", D, {3}}}, OneInput::Itself, {}},
        {"VekKeyFoldsRGB1", "Folds Key",
         {{"Folds", D, {0}}, {"Switch Inputs", B, {1}}, {"Key Scale", D, {2}}, {"Image 1 Scale", D, {3}}},
         {{"Folds", D, {0}}, {"Key Scale", D, {2}}, {"Image 1 Scale", D, {3}}}, OneInput::Itself, {}},
        {"VekKeyFoldsRGB2", "Folds Key RGB",
         {{"Red Folds", D, {0}}, {"Green Folds", D, {1}}, {"Blue Folds", D, {2}}, {"Switch Inputs", B, {3}},
          {"Key Scale", D, {4}}, {"Image 1 Scale", D, {5}}},
         {{"Red Folds", D, {0}}, {"Green Folds", D, {1}}, {"Blue Folds", D, {2}}, {"Key Scale", D, {4}},
          {"Image 1 Scale", D, {5}}},
         OneInput::Itself, {}},
        {"VekKeyBumpMap1", "Bump Map Key",
         {{"Distance Min", D, {0}}, {"Distance Max", D, {1}}, {"Switch Inputs", B, {2}}},
         {{"Distance Min", D, {0}}, {"Distance Max", D, {1}}}, OneInput::Itself, {}},
        // The finishing plug-ins whose modules do not follow from their rows
        // alone: the garbage matte's centres are positions, and the
        // composite's colour is "Background". Their one input is image 1.
        // Shape 1's mode starts at 2/3, the even value of "outside" (its default 0.6 selects it too).
        {"VekGarbage1", "Garbage Matte", garbageParams(), garbageParams(), OneInput::Itself, {}, {{1, 2.0f / 3.0f}}},
        {"VekOver1", "Composite Over", overRows(), overRows(), OneInput::Itself, {}},
    };
}

// The face that follows from a plug-in's typed rows: each row one parameter
// of its own name, a boolean row a bool, the rows "<Name> Red", "<Name>
// Green", "<Name> Blue" one colour "<Name> Colour", any other row a double;
// the filter the same without "Switch Inputs", its one frame every image.
// Empty for rows that do not follow that rule (a position, a lone channel).
std::optional<Frei0rFace> derivedFace(const PluginSpec& p) {
    static std::deque<std::string> names;  // the colours' names, for the faces' pointers
    auto ends = [](const std::string& s, const std::string& tail) {
        return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    Frei0rFace face{p.name, p.frei0rTitle, {}, {}, OneInput::Itself, {}};
    for (size_t r = 0; r < p.params.size(); ++r) {
        const ParamSpec& row = p.params[r];
        const int i = static_cast<int>(r);
        if (row.type == FF_TYPE_BOOLEAN || row.type == FF_TYPE_STANDARD) {
            face.mixer.push_back({row.name, row.type == FF_TYPE_BOOLEAN ? B : D, {i}});
        } else if (row.type == FF_TYPE_RED && r + 2 < p.params.size() && p.params[r + 1].type == FF_TYPE_GREEN &&
                   p.params[r + 2].type == FF_TYPE_BLUE && ends(row.name, " Red")) {
            const std::string base = std::string(row.name).substr(0, std::strlen(row.name) - 3);
            if (p.params[r + 1].name != base + "Green" || p.params[r + 2].name != base + "Blue") return std::nullopt;
            names.push_back(base + "Colour");
            face.mixer.push_back({names.back().c_str(), C, {i, i + 1, i + 2}});
            r += 2;
        } else {
            return std::nullopt;
        }
    }
    for (const Frei0rParamSpec& m : face.mixer)
        if (m.rows.size() != 1 || m.rows[0] != p.switchParam) face.filter.push_back(m);
    return face;
}

}  // namespace

const std::vector<Frei0rFace>& allFrei0rFaces() {
    static const std::vector<Frei0rFace> faces = [] {
        std::vector<Frei0rFace> all = writtenFaces();
        for (const PluginSpec& p : allPlugins()) {
            if (!p.frei0rTitle) continue;
            for (const Frei0rFace& f : all)
                if (p.name == std::string(f.plugin))
                    throw std::runtime_error(std::string(p.name) + " has a frei0r title and a written face");
            auto face = derivedFace(p);
            if (!face)
                throw std::runtime_error(std::string(p.name) + ": its rows do not give its frei0r modules (a position, "
                                         "or a colour not named <Name> Red, Green, Blue): write its face out here");
            all.push_back(*face);
        }
        return all;
    }();
    return faces;
}

const Frei0rFace& frei0rFace(const std::string& plugin) {
    for (const auto& f : allFrei0rFaces())
        if (plugin == f.plugin) return f;
    throw std::runtime_error("no frei0r face for " + plugin +
                             ": give it a frei0r title in tests/plugin_table.cpp, or write its face out here");
}

const PluginSpec& pluginSpec(const std::string& plugin) {
    for (const auto& p : allPlugins())
        if (plugin == p.name) return p;
    throw std::runtime_error("no plug-in " + plugin);
}

float moduleDefault(const PluginSpec& desc, const Frei0rFace& face, int row) {
    for (const auto& [r, v] : face.startValues)
        if (r == row) return v;
    const int n = static_cast<int>(desc.params.size());
    return row < n ? desc.params[row].defaultValue : face.filterRowDefaults.at(row - n);
}

}  // namespace vektest
