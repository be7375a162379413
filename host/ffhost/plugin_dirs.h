// SPDX-License-Identifier: MIT
// Where ffhost looks for plug-ins and how it resolves a plug-in argument.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ff_host.h"

namespace ffhost {

// The folder of the running ffhost executable ("." when it cannot be told).
std::string executableDir();
bool isDirectory(const std::string& path);
bool isFile(const std::string& path);

// The plug-in folders, in search order: each folder of $FFHOST_PLUGIN_PATH
// (colon-separated), then the installed folder <prefix>/lib/freeframe and the
// build tree's folder, both found relative to the ffhost executable, then the
// per-user folder ~/.local/lib/freeframe.
std::vector<std::string> pluginFolders();

// The files in `folder` that load as FreeFrame plug-ins, sorted by file name.
// Each is first loaded and queried in a child process: a file that crashes,
// hangs or gives impossible answers there is skipped with a warning naming it.
struct FoundPlugin {
    std::string path;
    std::unique_ptr<vekhost::Plugin> plugin;
};
std::vector<FoundPlugin> pluginsIn(const std::string& folder);

// A plug-in by path (anything with a '/') or by name: the
// file <name>.so, a FreeFrame name or a unique ID (any case) in the folders.
// Throws Failure(kExitPlugin) when there is none or the file is no FreeFrame plug-in.
std::unique_ptr<vekhost::Plugin> findPlugin(const std::string& nameOrPath);

}  // namespace ffhost
