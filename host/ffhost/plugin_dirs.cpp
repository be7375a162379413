// SPDX-License-Identifier: MIT
#include "plugin_dirs.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "failure.h"

namespace ffhost {

// Finds the folders that hold plug-ins and loads plug-ins from them by path, file name, own name
// or unique id. Before a library is loaded into this process, probeAll has a forked child load and
// query it, and the child reports back through its exit status and a pipe. finishProbe collects
// that report against a deadline shared by the batch, kills a child that hangs and reaps it.
// pluginsIn passes over files that fail, whereas loadOrFail, used for a plug-in asked for by name,
// ends in an error.
std::string executableDir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// counts as none. isFile works the same way.
bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Resolves links and ".." so that one folder reached by two spellings compares equal; a path that
// cannot be resolved is returned as it is.
std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string folderList() {
    std::string s;
    for (const std::string& f : pluginFolders()) s += (s.empty() ? "" : ", ") + f;
    return s.empty() ? "(no plug-in folder exists)" : s;
}

// ---------------------------------------------------------------------------
// Each plug-in file is first loaded in a child process that asks it what
// ffhost will ask: a crash, a hang or an impossible answer stays there.

constexpr int kProbeSeconds = 10;
// Bounds the children and open pipes that exist at the same time.
constexpr size_t kProbesAtOnce = 16;

// Exit statuses of the probe child. A status outside this list means that the library ended the
// process itself, which finishProbe reports separately.
enum ProbeCode : int { kProbeOk = 0, kProbeNoLibrary = 10, kProbeNoPlugMain = 11, kProbeNoInfo = 12,
                       kProbeBadCount = 13 };

// Leaves with _exit, which runs no exit handlers and flushes no stdio buffers copied from the
// parent. The message is cut to 512 bytes, which an empty pipe takes without blocking.
[[noreturn]] void probeExit(int pipeFd, int code, const std::string& message) {
    if (!message.empty()) {
        ssize_t ignored = ::write(pipeFd, message.data(), std::min<size_t>(message.size(), 512));
        (void)ignored;
    }
    ::_exit(code);
}

// Runs in the child: every query whose answer ffhost reads.
[[noreturn]] void probeInChild(const std::string& path, int pipeFd) {
    // Whatever the plug-in prints while it is probed must not mix with ffhost's own output, which
    // may be the video itself.
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
    }
    // RTLD_NOW resolves every function at once, so a missing symbol is reported here and not in
    // the middle of a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = ::dlerror();
        probeExit(pipeFd, kProbeNoLibrary, e ? e : "cannot be loaded");
    }
    void* sym = ::dlsym(handle, "plugMain");
    if (!sym) probeExit(pipeFd, kProbeNoPlugMain, "");
    FFPlugMainFunc plugMain;
    // dlsym returns an object pointer; copying its bytes avoids a cast to a function pointer that
    // C++ does not guarantee.
    std::memcpy(&plugMain, &sym, sizeof plugMain);
    const uintptr_t info = plugMain(FF_GETINFO, 0, 0);
    // The answer is used as an address next, so both the failure value and null have to be caught
    // first.
    if (info == FF_FAIL || info == 0) probeExit(pipeFd, kProbeNoInfo, "getInfo fails");
    PlugInfoStruct copy;
    std::memcpy(&copy, reinterpret_cast<const void*>(info), sizeof copy);
    const uintptr_t ext = plugMain(FF_GETEXTENDEDINFO, 0, 0);
    if (ext != FF_FAIL && ext != 0) {
        const auto* e = reinterpret_cast<const PlugExtendedInfoStruct*>(ext);
        vekhost::boundedText(e->Description);
        vekhost::boundedText(e->About);
    }
    const uint32_t n = static_cast<uint32_t>(plugMain(FF_GETNUMPARAMETERS, 0, 0));
    // Checked before the loop, which a nonsense count would keep busy for a very long time.
    // FF_FAIL is let through and treated as no parameters.
    if (n != FF_FAIL && n > vekhost::kMaxParameters)
        probeExit(pipeFd, kProbeBadCount,
                  "answers " + std::to_string(n) + " parameters, more than " +
                      std::to_string(vekhost::kMaxParameters) + " (taken as broken)");
    for (uint32_t i = 0; n != FF_FAIL && i < n; ++i) {
        const uintptr_t name = plugMain(FF_GETPARAMETERNAME, i, 0);
        if (name != FF_FAIL && name != 0) {
            // A parameter name is a fixed field of 16 bytes that need not end in a zero, so it is
            // copied by length.
            char field[16];
            std::memcpy(field, reinterpret_cast<const void*>(name), sizeof field);
        }
        plugMain(FF_GETPARAMETERDEFAULT, i, 0);
        plugMain(FF_GETPARAMETERTYPE, i, 0);
    }
    // The answers are dropped; what counts is that the calls return.
    for (uint32_t i = 0; i < 22; ++i) plugMain(FF_GETPLUGINCAPS, i, 0);
    probeExit(pipeFd, kProbeOk, "");
}

// A pid of -1 means that no child could be started. Otherwise finishProbe must be called once for
// it: it closes fd and reaps the child.
struct Probe {
    pid_t pid = -1;
    int fd = -1;
    std::string said;
};

// Collects the child's answer; false with the reason when the file is no
// usable plug-in. `notPlugin` tells a library without plugMain.
bool finishProbe(Probe& p, std::chrono::steady_clock::time_point deadline, std::string& why, bool& notPlugin) {
    notPlugin = false;
    bool timedOut = false;
    char buf[256];
    for (;;) {
        // Worked out anew on each pass, since poll also returns early for data or a signal and the
        // full wait must not start again.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{p.fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // Zero from poll is the timeout; a negative result is an error of poll itself.
            timedOut = r == 0;
            break;
        }
        const ssize_t n = ::read(p.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child has exited (or closed the pipe)
        // Past about a kilobyte the text is still read but dropped, so that a talkative child does
        // not block on a full pipe.
        if (p.said.size() < 1024) p.said.append(buf, size_t(n));
    }
    ::close(p.fd);
    // Must come before waitpid, which would otherwise wait for a child that hangs.
    if (timedOut) ::kill(p.pid, SIGKILL);
    int st = 0;
    while (::waitpid(p.pid, &st, 0) < 0 && errno == EINTR) {
    }
    // Tested before the signal, because the SIGKILL sent above would otherwise be reported as a
    // crash of the plug-in.
    if (timedOut) {
        why = "did not answer within " + std::to_string(kProbeSeconds) + " s of loading";
        return false;
    }
    if (WIFSIGNALED(st)) {
        why = std::string("crashed when loaded and queried (") + strsignal(WTERMSIG(st)) + ")";
        return false;
    }
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (code == kProbeOk) return true;
    // A library that cannot be loaded is not counted here, so pluginsIn still warns about it: it
    // may be a plug-in that lacks something it depends on.
    notPlugin = code == kProbeNoPlugMain;
    if (code == kProbeNoLibrary) why = "not a FreeFrame plug-in (" + p.said + ")";
    else if (code == kProbeNoPlugMain) why = "not a FreeFrame plug-in (no plugMain)";
    else if (code == kProbeNoInfo || code == kProbeBadCount) why = "not a FreeFrame plug-in (" + p.said + ")";
    else why = "stopped when loaded (exit status " + std::to_string(code) + ")";
    return false;
}

// Returns the read end of the pipe and the child's pid, or a pid of -1 when the pipe or the fork
// fails. The parent has to close its copy of the write end, or finishProbe would never see the end
// of the data after the child exits.
Probe startProbe(const std::string& path) {
    Probe p;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return p;
    // Empties the stdio buffers first, so that the child does not inherit pending output that
    // could be written twice.
    std::fflush(nullptr);
    p.pid = ::fork();
    if (p.pid == 0) {
        ::close(fds[0]);
        probeInChild(path, fds[1]);
    }
    ::close(fds[1]);
    if (p.pid < 0) {
        ::close(fds[0]);
        return p;
    }
    p.fd = fds[0];
    return p;
}

// When usable is false, why holds the reason for the message. usable is also true for a file that
// could not be probed for want of a child.
struct ProbeOutcome {
    bool usable = false;
    bool notPlugin = false;
    std::string why;
};

// Probes the files, up to kProbesAtOnce at a time.
std::vector<ProbeOutcome> probeAll(const std::vector<std::string>& files) {
    // Results stand at the same index as their files; pluginsIn relies on that.
    std::vector<ProbeOutcome> out(files.size());
    for (size_t start = 0; start < files.size(); start += kProbesAtOnce) {
        const size_t end = std::min(files.size(), start + kProbesAtOnce);
        std::vector<Probe> probes;
        // The whole batch is started before any answer is awaited, so the children work side by
        // side and share one deadline. Forty files make batches of 16, 16 and 8, so hung plug-ins
        // cost about 30 seconds at worst, not ten for each.
        for (size_t i = start; i < end; ++i) probes.push_back(startProbe(files[i]));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProbeSeconds);
        for (size_t i = start; i < end; ++i) {
            Probe& p = probes[i - start];
            if (p.pid < 0) {
                // No child to spare: load it here, as before.
                out[i].usable = true;
                continue;
            }
            out[i].usable = finishProbe(p, deadline, out[i].why, out[i].notPlugin);
        }
    }
    return out;
}

std::unique_ptr<vekhost::Plugin> loadOrFail(const std::string& path) {
    const ProbeOutcome probe = probeAll({path})[0];
    if (!probe.usable) fail(kExitPlugin, path + ": " + probe.why);
    std::string error;
    auto plugin = vekhost::Plugin::load(path, &error);
    if (!plugin) {
        // An error that mentions plugMain is passed on as it is; others get the path and an
        // explanation in front.
        if (error.find("plugMain") == std::string::npos) error = path + ": not a FreeFrame plug-in (" + error + ")";
        fail(kExitPlugin, error);
    }
    // The probe's answer came from another process, so the copy loaded here is asked again.
    if (!plugin->info()) fail(kExitPlugin, path + ": not a FreeFrame plug-in (getInfo fails)");
    return plugin;
}

}  // namespace

// The order is the search order: FFHOST_PLUGIN_PATH first, then the folders beside the executable,
// then the user's own. findPlugin and colourRows both take the first match, so changing it changes
// which copy of a plug-in is used.
std::vector<std::string> pluginFolders() {
    std::vector<std::string> folders;
    auto add = [&](const std::string& f) {
        if (f.empty() || !isDirectory(f)) return;
        const std::string c = canonical(f);
        // A folder listed twice keeps its first place. Without this its plug-ins would be probed
        // and listed again.
        if (std::find(folders.begin(), folders.end(), c) == folders.end()) folders.push_back(c);
    };
    if (const char* env = std::getenv("FFHOST_PLUGIN_PATH")) {
        std::string list = env;
        size_t start = 0;
        // Empty entries, as in "a::b" or an empty variable, reach add and are dropped there.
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
    // readdir gives no particular order; sorting makes the listing, and the choice between
    // plug-ins of the same name, the same on every run.
    std::sort(files.begin(), files.end());
    files.erase(std::remove_if(files.begin(), files.end(), [](const std::string& f) { return !isFile(f); }),
                files.end());
    // A broken file is passed over with a warning; a library that is no
    // FreeFrame plug-in at all, silently.
    const std::vector<ProbeOutcome> probes = probeAll(files);
    std::vector<FoundPlugin> found;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!probes[i].usable) {
            if (!probes[i].notPlugin) warn("skipping " + files[i] + ": " + probes[i].why);
            continue;
        }
        // Loading can still fail here after a good probe; such a file is left out without a
        // message.
        auto plugin = vekhost::Plugin::load(files[i]);
        if (plugin && plugin->info()) found.push_back({files[i], std::move(plugin)});
    }
    return found;
}

// Tries the cheap way first, a file of that name in each folder, and only then loads every
// plug-in, folder by folder, to compare names and unique ids without regard to case.
std::unique_ptr<vekhost::Plugin> findPlugin(const std::string& nameOrPath) {
    if (nameOrPath.empty()) fail(kExitUsage, "empty plug-in name");
    // A name with a slash is a path ("./X.so" for a file in the current
    // folder); any other name is looked up in the plug-in folders only.
    if (nameOrPath.find('/') != std::string::npos) {
        if (!isFile(nameOrPath)) fail(kExitPlugin, nameOrPath + ": no such plug-in file");
        return loadOrFail(nameOrPath);
    }
    const std::vector<std::string> folders = pluginFolders();
    for (const std::string& folder : folders) {
        // Both "X" and "X.so" lead to X.so.
        const std::string file = folder + "/" + nameOrPath + (nameOrPath.size() > 3 &&
                                 nameOrPath.compare(nameOrPath.size() - 3, 3, ".so") == 0 ? "" : ".so");
        // The first folder that has the file decides: if it turns out to be broken, the search
        // ends with an error and no later folder is tried.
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
