#include "plugin_table.h"

namespace vektest {

const std::vector<PluginSpec>& allPlugins() {
    static const std::vector<PluginSpec> plugins = {
        {"VekKeyLuma1", "qd0t", 849, "2-Input 'Luma' Key/Matte Filter", "VekKeyLuma1 - Version 2.8 - ",
         {{"Smooth Min", 0.0f}, {"Smooth Max", 0.2f}, {"Brightness", 0.5f}, {"Switch Inputs", 0.0f}, {"Inverse", 0.0f}},
         VEK_RESULT_IMAGE_1, 3, 3},
    };
    return plugins;
}

std::string pluginPath(const PluginSpec& spec) { return std::string(VEK_PLUGIN_DIR) + "/" + spec.name + ".so"; }

}  // namespace vektest
