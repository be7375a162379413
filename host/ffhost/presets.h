// SPDX-License-Identifier: MIT
// Presets: text files of `name = value` lines that name a plug-in (or a chain
// of them) and parameter values for `ffhost run --preset NAME`.
//
//   # a comment
//   plugin = VekKeyChroma2      the first stage's plug-in
//   Key Green = 0.7             its parameters, by name or index
//   then = VekMatte1            a further stage, with its parameters below
//   Feather = 0.0625
//
// A preset without a `plugin` line sets parameters of the plug-in given on
// the command line.
#pragma once

#include <string>
#include <vector>

namespace ffhost {

struct PresetStage {
    std::string plugin;               // empty: the command line's plug-in (first stage only)
    std::vector<std::string> params;  // NAME=VALUE, as -p takes them
};

struct Preset {
    std::string name;  // as asked for
    std::string path;  // the file read
    std::vector<PresetStage> stages;
};

// The preset folders, in search order: each folder of $FFHOST_PRESET_PATH
// (colon-separated), then <prefix>/share/ffhost/presets beside the installed
// ffhost, which is also where the build tree keeps them.
std::vector<std::string> presetFolders();

// The presets' names found in the folders (file names without .preset), sorted.
std::vector<std::string> presetNames();

// A preset by path (anything with a '/' or an existing file) or by name: the
// file NAME.preset in the folders, where the name's case and its spaces and
// underscores (as '-') do not matter. Throws Failure(kExitUsage) when there is
// none or it does not parse, naming the file and line.
Preset loadPreset(const std::string& nameOrPath);

// Parses a preset's text; `where` names it in messages. Throws Failure(kExitUsage).
Preset parsePreset(const std::string& text, const std::string& where);

}  // namespace ffhost
