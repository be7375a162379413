// SPDX-License-Identifier: MIT
#include "plugin_table.h"

#include <stdexcept>

namespace vektest {

namespace {

// The seven rows of each of the garbage matte's four shapes.
std::vector<ParamSpec> garbageParams() {
    // ParamSpec keeps only a pointer to its name, so the names are written out as literals, which
    // live as long as the program. Names put together in the loop below would leave dangling
    // pointers in the table.
    static const char* const kNames[4][7] = {
        {"Shape 1 Ellipse", "Shape 1 Mode", "Shape 1 X", "Shape 1 Y", "Shape 1 Width", "Shape 1 Height", "Shape 1 Soft"},
        {"Shape 2 Ellipse", "Shape 2 Mode", "Shape 2 X", "Shape 2 Y", "Shape 2 Width", "Shape 2 Height", "Shape 2 Soft"},
        {"Shape 3 Ellipse", "Shape 3 Mode", "Shape 3 X", "Shape 3 Y", "Shape 3 Width", "Shape 3 Height", "Shape 3 Soft"},
        {"Shape 4 Ellipse", "Shape 4 Mode", "Shape 4 X", "Shape 4 Y", "Shape 4 Width", "Shape 4 Height", "Shape 4 Soft"},
    };
    // Both arrays follow the column order of kNames. Only shape 1 starts with an effect-specific
    // setup; the other three share one set of defaults, which has the same centre of 0.5, 0.5 but
    // differs in the remaining columns.
    const float first[7] = {1.0f, 0.6f, 0.5f, 0.5f, 0.8f, 0.9f, 0.25f}, off[7] = {0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
    // One type per column, the same for all four shapes. X and Y have position types of their own,
    // while the mode, the sizes and the softness are standard parameters.
    const uint32_t types[7] = {FF_TYPE_BOOLEAN, FF_TYPE_STANDARD, FF_TYPE_XPOS, FF_TYPE_YPOS,
                               FF_TYPE_STANDARD, FF_TYPE_STANDARD, FF_TYPE_STANDARD};
    std::vector<ParamSpec> r;
    // A row's place in the vector is its parameter index, so the shapes must stay in the outer
    // loop: the index is 7 * s + f. "Shape 3 X" has s = 2 and f = 2 and lands at 16, and the whole
    // list has 28 rows.
    for (int s = 0; s < 4; ++s)
        for (int f = 0; f < 7; ++f) r.push_back({kNames[s][f], (s == 0 ? first : off)[f], types[f]});
    return r;
}

}  // namespace

// The table is a static inside the function, so it is built on the first call, whichever source
// file makes it. That matters because the address-limit child in resource_limit_test.cpp reads it
// during static initialisation, before main, when a global vector might not exist yet. Later calls
// return the same vector, so references to its entries stay valid for the rest of the run.
const std::vector<PluginSpec>& allPlugins() {
    // Entries are filled by position, so a new PluginSpec field belongs at the end, with a
    // default. The Switch Inputs number counts from 0 within the entry's own parameter list and
    // must move when rows are added before it: 3 for VekKeyLuma1, 6 for VekKeyChroma2. A parameter
    // without a type is FF_TYPE_STANDARD. An entry that gives a frei0r title has to spell out the
    // three-byte flag before it, even when that is false.
    static const std::vector<PluginSpec> plugins = {
        {"VekKeyLuma1", "qd0t", 849, "2-Input 'Luma' Key/Matte Filter", "VekKeyLuma1 - Version 2.8 - ",
         {{"Smooth Min", 0.0f}, {"Smooth Max", 0.2f}, {"Brightness", 0.5f}, {"Switch Inputs", 0.0f}, {"Inverse", 0.0f}},
         VEK_RESULT_IMAGE_1, 3, 3, false},
        {"VekKeyChroma1", "qd36", 843, "", "- Version 2.8 - ",
         {{"Ramp Start", 0.0f}, {"Ramp Stop", 0.28f}, {"Ramp Sine", 0.0f}, {"Color Mode", 0.4f}, {"Switch Inputs", 1.0f}},
         VEK_RESULT_OUTPUT_SLOT_0, 4, 2, false},
        {"VekKeyChroma2", "qd37", 874, "2-Input 'Chroma Key' Filter - version 2", "VekKeyChroma2 - Version 2.8 - ",
         {{"Key Red", 0.0f}, {"Key Green", 0.0f}, {"Key Blue", 1.0f}, {"Ramp Start", 0.0f}, {"Ramp Stop", 0.28f},
          {"Ramp Sine", 0.0f}, {"Switch Inputs", 0.0f}},
         VEK_RESULT_OUTPUT_SLOT_0, 6, 2, false},
        {"VekKeyChroma3", "qd38", 858, "2-Input 'Chroma Key' Filter - version 3", "VekKeyChroma3 - Version 2.8 - ",
         {{"Ramp Start", 0.5f}, {"Ramp Stop", 0.55f}, {"Ramp Sine", 0.0f}, {"Switch Inputs", 0.0f}},
         VEK_RESULT_OUTPUT_SLOT_0, 3, 2, false},
        {"VekKeyLumaRGB1", "qd0u", 846, "2-Input 'Luma RGB' Key/Matte Filter", "VekKeyLumaRGB1 - Version 2.8 - ",
         {{"Smooth Min", 0.0f}, {"Smooth Max", 0.2f}, {"Red Val", 0.5f}, {"Green Val", 0.5f}, {"Blue Val", 0.5f},
          {"Switch Inputs", 0.0f}, {"Inverse", 0.0f}},
         VEK_RESULT_IMAGE_1, 5, 3, true},
        {"VekKeyStamp1", "qd0z", 849, "2-Input 'Stamp' Key/Matte Filter", "VekKeyStamp1 - Version 2.8 - ",
         {{"Blend", 1.0f}, {"Inverse", 1.0f}, {"Switch Inputs", 0.0f}, {"Stamp 3<>1 3<>2", 0.0f}}, VEK_RESULT_IMAGE_1, 2, 3, true},
        {"VekKeyDifferenc1", "qd10", 848, "2-Input 'Difference' Key/Matte Filter", "VekKeyDifferenc1 - Version 2.8 - ",
         {{"Blend", 1.0f}, {"Inverse", 1.0f}, {"Switch Inputs", 0.0f}, {"Stamp 3<>1 3<>2", 0.0f}}, VEK_RESULT_IMAGE_1, 2, 3, true},
        {"VekKeyXOR1", "qd0y", 845, "2-Input 'XOR' Key/Matte Filter", "VekKeyXOR1 - Version 2.8 - ",
         {{"Blend", 1.0f}, {"Inverse", 1.0f}, {"Switch 1 2", 0.0f}, {"XOR 3<>1 3<>2", 0.0f}}, VEK_RESULT_IMAGE_1, 2, 3, true},
        {"VekKeyInvColBur1", "qd14", 846, "2-Input 'Inverse Color Burn' Key/Matte Filter", "VekKeyInvColBur1 - Version 2.8 - ",
         {{"Blend", 1.0f}, {"Inverse", 1.0f}, {"Switch Inputs", 0.0f}, {"XOR 3<>1 3<>2", 0.0f}}, VEK_RESULT_IMAGE_1, 2, 3, true},
        {"VekKeyFoldsRGB1", "qd0v", 854, "2-Input 'RGB Folds' Key/Matte Filter", "VekKeyFoldsRGB1 - Version 2.8 - ",
         {{"Nr Folds", 0.4f}, {"Switch Inputs", 0.0f}, {"Multiply Blend", 1.0f}, {"Multiply IN 1", 0.0f}},
         VEK_RESULT_IMAGE_1, 1, 3, true},
        {"VekKeyFoldsRGB2", "qd0w", 854, "2-Input 'RGB Folds' Key/Matte Filter - version 2", "VekKeyFoldsRGB2 - Version 2.8 - ",
         {{"Nr Red Folds", 0.1f}, {"Nr Green Folds", 0.1f}, {"Nr Blue Folds", 0.1f}, {"Switch Inputs", 0.0f},
          {"Multiply Blend", 1.0f}, {"Multiply IN 1", 0.0f}},
         VEK_RESULT_IMAGE_1, 3, 3, true},
        {"VekKeyBumpMap1", "qd03", 852, "2-Input 'BumpMap' Key/Matte Filter", "VekKeyBumpMap1 - Version 2.8 - ",
         {{"Dist Min", 0.0f}, {"Dist Max", 1.0f}, {"Switch Inputs", 0.0f}},
         VEK_RESULT_IMAGE_1, 2, 2, true},
        // Finishing a key: despill, matte views, garbage matte.
        {"VekDespill1", "qd40", 1, "Spill Suppression on a Keyed Frame", "VekDespill1 - Version 2.8 - ",
         {{"Screen Auto", 1.0f, FF_TYPE_BOOLEAN}, {"Screen Red", 0.0f, FF_TYPE_RED}, {"Screen Green", 1.0f, FF_TYPE_GREEN},
          {"Screen Blue", 0.0f, FF_TYPE_BLUE}, {"Limit", 0.0f}, {"Amount", 1.0f}, {"Luma Restore", 0.0f}, {"Scope", 0.0f}},
         VEK_RESULT_IMAGE_1, -1, 1, true, false, "Despill"},
        {"VekMatteView1", "qd42", 1, "Matte Views: Premultiplied, Matte, Diagnostic, Over", "VekMatteView1 - Version 2.8 - ",
         {{"Checker Size", 0.125f}, {"Mode", 0.4f}, {"Diag Colours", 0.0f, FF_TYPE_BOOLEAN}, {"Back Red", 0.0f, FF_TYPE_RED},
          {"Back Green", 0.0f, FF_TYPE_GREEN}, {"Back Blue", 0.0f, FF_TYPE_BLUE}},
         VEK_RESULT_IMAGE_1, -1, 1, true, false, "Matte View"},
        {"VekGarbage1", "qd43", 1, "Garbage Matte: Up to Four Shapes", "VekGarbage1 - Version 2.8 - ", garbageParams(),
         VEK_RESULT_IMAGE_1, -1, 1, true},
        // The matte finisher and the composite.
        {"VekMatte1", "qd41", 1, "Matte Finisher: Levels, Choke, Feather, Invert", "VekMatte1 - Version 2.8 - ",
         {{"Clip Black", 0.0f}, {"Clip White", 1.0f}, {"Gamma", 0.5f}, {"Choke", 0.5f}, {"Soft Choke", 0.0f, FF_TYPE_BOOLEAN},
          {"Feather", 0.0f}, {"Invert", 0.0f, FF_TYPE_BOOLEAN}},
         VEK_RESULT_IMAGE_1, -1, 1, true, true, "Matte Finisher"},
        {"VekOver1", "qd44", 1, "Composite: Image 1 Over Image 2", "VekOver1 - Version 2.8 - ",
         {{"Alpha Mode", 1.0f}, {"Wrap Width", 0.0f}, {"Wrap Amount", 0.5f}, {"Back Red", 0.0f, FF_TYPE_RED},
          {"Back Green", 0.0f, FF_TYPE_GREEN}, {"Back Blue", 0.0f, FF_TYPE_BLUE}},
         VEK_RESULT_IMAGE_1, -1, 2, true, true},
    };
    return plugins;
}

// Returns copies in table order, leaving out the entries whose threaded flag is false: VekKeyLuma1
// and the three chroma keys. The copied entries still point to the same name literals, so they may
// outlive this vector.
std::vector<PluginSpec> threadedPlugins() {
    std::vector<PluginSpec> r;
    for (const PluginSpec& p : allPlugins())
        if (p.threaded) r.push_back(p);
    return r;
}

// The comparison is by content and is case-sensitive, and the first match wins. The reference
// points into the static table, so the caller may keep it.
const PluginSpec& pluginNamed(const std::string& name) {
    for (const PluginSpec& p : allPlugins())
        if (name == p.name) return p;
    // A reference cannot stand for "not found", so a misspelt name throws, and the message carries
    // the name that was asked for.
    throw std::runtime_error("no plug-in named " + name + " in the table");
}

// VEK_PLUGIN_DIR is a string literal from the build. It is wrapped in std::string because two
// literals cannot be joined with +. VekOver1 gives "/VekOver1.so" after that directory; whether
// the file exists is not checked here.
std::string pluginPath(const PluginSpec& desc) { return std::string(VEK_PLUGIN_DIR) + "/" + desc.name + ".so"; }

}  // namespace vektest
