#include "plugin_dirs.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "failure.h"

namespace ffhost {

namespace {

std::string executableDir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string folderList() {
    std::string s;
    for (const std::string& f : pluginFolders()) s += (s.empty() ? "" : ", ") + f;
    return s.empty() ? "(no plug-in folder exists)" : s;
}

std::unique_ptr<vekhost::Plugin> loadOrFail(const std::string& path) {
    std::string error;
    auto plugin = vekhost::Plugin::load(path, &error);
    if (!plugin) {
        if (error.find("plugMain") == std::string::npos) error = path + ": not a FreeFrame plug-in (" + error + ")";
        fail(kExitPlugin, error);
    }
    if (!plugin->info()) fail(kExitPlugin, path + ": not a FreeFrame plug-in (getInfo fails)");
    return plugin;
}

}  // namespace

std::vector<std::string> pluginFolders() {
    std::vector<std::string> folders;
    auto add = [&](const std::string& f) {
        if (f.empty() || !isDirectory(f)) return;
        const std::string c = canonical(f);
        if (std::find(folders.begin(), folders.end(), c) == folders.end()) folders.push_back(c);
    };
    if (const char* env = std::getenv("FFHOST_PLUGIN_PATH")) {
        std::string list = env;
        size_t start = 0;
        while (start <= list.size()) {
            const size_t colon = list.find(':', start);
            add(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    const std::string exe = executableDir();
    add(exe + "/../lib/freeframe");  // installed: <prefix>/bin/ffhost
    add(exe + "/../freeframe");      // build tree: <build>/bin/ffhost
    if (const char* home = std::getenv("HOME"); home && *home)
        add(std::string(home) + "/.local/lib/freeframe");  // the per-user install
    return folders;
}

std::vector<FoundPlugin> pluginsIn(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) files.push_back(folder + "/" + name);
        }
        ::closedir(d);
    }
    std::sort(files.begin(), files.end());
    std::vector<FoundPlugin> found;
    for (const std::string& f : files) {
        if (!isFile(f)) continue;
        auto plugin = vekhost::Plugin::load(f);
        if (plugin && plugin->info()) found.push_back({f, std::move(plugin)});
    }
    return found;
}

std::unique_ptr<vekhost::Plugin> findPlugin(const std::string& nameOrPath) {
    if (nameOrPath.empty()) fail(kExitUsage, "empty plug-in name");
    if (nameOrPath.find('/') != std::string::npos || isFile(nameOrPath)) {
        if (!isFile(nameOrPath)) fail(kExitPlugin, nameOrPath + ": no such plug-in file");
        return loadOrFail(nameOrPath);
    }
    const std::vector<std::string> folders = pluginFolders();
    for (const std::string& folder : folders) {
        const std::string file = folder + "/" + nameOrPath + (nameOrPath.size() > 3 &&
                                 nameOrPath.compare(nameOrPath.size() - 3, 3, ".so") == 0 ? "" : ".so");
        if (isFile(file)) return loadOrFail(file);
    }
    for (const std::string& folder : folders) {
        for (FoundPlugin& f : pluginsIn(folder)) {
            if (strcasecmp(f.plugin->name().c_str(), nameOrPath.c_str()) == 0 ||
                strcasecmp(f.plugin->uniqueId().c_str(), nameOrPath.c_str()) == 0)
                return std::move(f.plugin);
        }
    }
    fail(kExitPlugin, "no plug-in named '" + nameOrPath + "' in " + folderList() +
                          " (ffhost list shows what there is)");
}

}  // namespace ffhost
