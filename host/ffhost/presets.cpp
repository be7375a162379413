// SPDX-License-Identifier: MIT
#include "presets.h"

#include "plugin_dirs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "failure.h"

namespace ffhost {

namespace {

// Turns a preset name or path into a list of plug-in stages with their parameters. loadPreset
// settles on one file, reads it whole and hands the text to parsePreset, which touches no files
// itself. Names are matched through fileKey, and the folder order from presetFolders decides which
// of several matching files wins. Nothing is cached, so a lookup by name reads the environment and
// the directories afresh.
const char kSuffix[] = ".preset";

// Dropping '\r' lets files with CRLF line ends parse. Blank text returns early because substr
// would throw on npos.
std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// The cast to unsigned char matters: tolower is undefined for negative char values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "Green Screen", "green_screen" and "green-screen" are one name.
std::string fileKey(const std::string& name) {
    std::string key;
    for (char c : lower(name)) {
        if (c == ' ' || c == '_' || c == '-') {
            // Runs of separators shrink to one '-' and leading ones vanish, so " Green _Screen-"
            // ends up as "green-screen".
            if (!key.empty() && key.back() != '-') key += '-';
        } else {
            key += c;
        }
    }
    while (!key.empty() && key.back() == '-') key.pop_back();
    return key;
}

// Names come in readdir's order, unsorted; a folder that cannot be opened gives an empty list.
std::vector<std::string> presetFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            const size_t k = sizeof kSuffix - 1;
            // The strict '>' leaves out a file called just ".preset", whose name would be empty.
            if (n.size() > k && n.compare(n.size() - k, k, kSuffix) == 0) names.push_back(n.substr(0, n.size() - k));
        }
        ::closedir(d);
    }
    return names;
}

}  // namespace

std::vector<std::string> presetFolders() {
    std::vector<std::string> folders;
    auto add = [&](const std::string& f) {
        if (f.empty() || !isDirectory(f)) return;
        char buf[PATH_MAX];
        // Comparing resolved paths keeps a folder reached by two spellings or a symlink from being
        // listed twice; the first position stays.
        const std::string c = ::realpath(f.c_str(), buf) ? std::string(buf) : f;
        if (std::find(folders.begin(), folders.end(), c) == folders.end()) folders.push_back(c);
    };
    if (const char* env = std::getenv("FFHOST_PRESET_PATH")) {
        std::stringstream list(env);
        std::string f;
        while (std::getline(list, f, ':')) add(f);
    }
    add(executableDir() + "/../share/ffhost/presets");
    return folders;
}

std::vector<std::string> presetNames() {
    std::vector<std::string> names;
    for (const std::string& folder : presetFolders())
        for (const std::string& n : presetFiles(folder))
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    std::sort(names.begin(), names.end());
    return names;
}

Preset parsePreset(const std::string& text, const std::string& where) {
    Preset p;
    // The first stage exists from the start, so parameters have a place without a 'plugin' line
    // and stages.back() is valid throughout.
    p.stages.emplace_back();
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        const std::string at = where + ", line " + std::to_string(number) + ": ";
        // Only the first '=' splits: "a = b = c" gives name "a" and value "b = c".
        const size_t eq = t.find('=');
        if (eq == std::string::npos) fail(kExitUsage, at + "a line is 'name = value', not '" + t + "'");
        const std::string name = trimmed(t.substr(0, eq)), value = trimmed(t.substr(eq + 1));
        if (name.empty() || value.empty()) fail(kExitUsage, at + "a line is 'name = value', not '" + t + "'");
        const std::string key = lower(name);
        if (key == "plugin") {
            // Refuses a second 'plugin' line as well as one that follows parameters.
            if (!p.stages[0].plugin.empty() || !p.stages[0].params.empty() || p.stages.size() > 1)
                fail(kExitUsage, at + "'plugin' names the first stage and comes first; further stages are 'then'");
            p.stages[0].plugin = value;
        } else if (key == "then") {
            if (p.stages[0].plugin.empty()) fail(kExitUsage, at + "'then' needs a 'plugin' line before it");
            p.stages.push_back({value, {}});
        } else {
            // Keeps the name's own case, as lower() served only to spot keywords: "Key Green =
            // 0.7" becomes "Key Green=0.7".
            p.stages.back().params.push_back(name + "=" + value);
        }
    }
    if (p.stages.size() == 1 && p.stages[0].plugin.empty() && p.stages[0].params.empty())
        fail(kExitUsage, where + ": the preset names no plug-in and no parameter");
    return p;
}

Preset loadPreset(const std::string& nameOrPath) {
    std::string path;
    // An existing file wins over a preset of the same name, even without a '/'.
    if (nameOrPath.find('/') != std::string::npos || isFile(nameOrPath)) {
        if (!isFile(nameOrPath)) fail(kExitUsage, "--preset " + nameOrPath + ": no such file");
        path = nameOrPath;
    } else {
        const std::string key = fileKey(nameOrPath);
        for (const std::string& folder : presetFolders()) {
            // A name made only of separators has an empty key and must match nothing.
            for (const std::string& n : presetFiles(folder))
                if (!key.empty() && fileKey(n) == key) {
                    // Uses the file's real name, which may differ from the key in case and
                    // separators.
                    path = folder + "/" + n + kSuffix;
                    break;
                }
            if (!path.empty()) break;
        }
        if (path.empty()) {
            std::string known;
            for (const std::string& n : presetNames()) known += (known.empty() ? "" : ", ") + n;
            fail(kExitUsage, "no preset named '" + nameOrPath + "'" +
                                 (known.empty() ? std::string(" (no preset folder exists)")
                                                : "; there are " + known));
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) fail(kExitUsage, path + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    Preset p = parsePreset(text.str(), path);
    p.name = nameOrPath;
    p.path = path;
    return p;
}

}  // namespace ffhost
