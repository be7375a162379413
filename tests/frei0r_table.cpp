#include "frei0r_table.h"

#include <stdexcept>

namespace vektest {

namespace {

constexpr int B = F0R_PARAM_BOOL, D = F0R_PARAM_DOUBLE, C = F0R_PARAM_COLOR;

// The four blend-mode keys share their rows: Blend, Inverse, Switch Inputs, the pairing.
std::vector<Frei0rParamSpec> blendMixer() {
    return {{"Blend", D, {0}}, {"Inverse", B, {1}}, {"Switch Inputs", B, {2}}, {"Key Against", D, {3}}};
}

std::vector<Frei0rParamSpec> matteRows() {
    return {{"Clip Black", D, {0}}, {"Clip White", D, {1}}, {"Gamma", D, {2}}, {"Choke", D, {3}},
            {"Soft Choke", B, {4}}, {"Feather", D, {5}}, {"Invert", B, {6}}};
}

std::vector<Frei0rParamSpec> overRows() {
    return {{"Alpha Mode", D, {0}}, {"Wrap Width", D, {1}}, {"Wrap Amount", D, {2}}, {"Background", C, {3, 4, 5}}};
}

}  // namespace

const std::vector<Frei0rFace>& allFrei0rFaces() {
    static const std::vector<Frei0rFace> faces = {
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
        // The matte finisher and the composite: the filter's one frame is image 1.
        {"VekMatte1", "Matte Finisher", matteRows(), matteRows(), OneInput::Itself, {}},
        {"VekOver1", "Composite Over", overRows(), overRows(), OneInput::Itself, {}},
    };
    return faces;
}

const Frei0rFace& frei0rFace(const std::string& plugin) {
    for (const auto& f : allFrei0rFaces())
        if (plugin == f.plugin) return f;
    throw std::runtime_error("no frei0r face for " + plugin);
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
