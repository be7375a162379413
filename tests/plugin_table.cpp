#include "plugin_table.h"

namespace vektest {

const std::vector<PluginSpec>& allPlugins() {
    static const std::vector<PluginSpec> plugins = {
        {"VekKeyLuma1", "qd0t", 849, "2-Input 'Luma' Key/Matte Filter", "VekKeyLuma1 - Version 2.8 - ",
         {{"Smooth Min", 0.0f}, {"Smooth Max", 0.2f}, {"Brightness", 0.5f}, {"Switch Inputs", 0.0f}, {"Inverse", 0.0f}},
         VEK_RESULT_IMAGE_1, 3, 3},
        {"VekKeyFoldsRGB1", "qd0v", 854, "2-Input 'RGB Folds' Key/Matte Filter", "VekKeyFoldsRGB1 - Version 2.8 - ",
         {{"Nr Folds", 0.4f}, {"Switch Inputs", 0.0f}, {"Multiply Blend", 1.0f}, {"Multiply IN 1", 0.0f}},
         VEK_RESULT_IMAGE_1, 1, 3},
        {"VekKeyFoldsRGB2", "qd0w", 854, "2-Input 'RGB Folds' Key/Matte Filter - version 2", "VekKeyFoldsRGB2 - Version 2.8 - ",
         {{"Nr Red Folds", 0.1f}, {"Nr Green Folds", 0.1f}, {"Nr Blue Folds", 0.1f}, {"Switch Inputs", 0.0f},
          {"Multiply Blend", 1.0f}, {"Multiply IN 1", 0.0f}},
         VEK_RESULT_IMAGE_1, 3, 3},
        {"VekKeyBumpMap1", "qd03", 852, "2-Input 'BumpMap' Key/Matte Filter", "VekKeyBumpMap1 - Version 2.8 - ",
         {{"Dist Min", 0.0f}, {"Dist Max", 1.0f}, {"Switch Inputs", 0.0f}},
         VEK_RESULT_IMAGE_1, 2, 2},
    };
    return plugins;
}

std::string pluginPath(const PluginSpec& spec) { return std::string(VEK_PLUGIN_DIR) + "/" + spec.name + ".so"; }

}  // namespace vektest
