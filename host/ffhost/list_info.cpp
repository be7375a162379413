// ffhost list and ffhost info.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "failure.h"
#include "plugin_dirs.h"

namespace ffhost {

namespace {

std::string textOrNone(const char* s) { return (s && *s) ? std::string(s) : std::string("(none)"); }

std::string versionOf(const vekhost::Plugin& p) {
    const PlugExtendedInfoStruct* ext = p.extendedInfo();
    if (!ext) return "-";
    return std::to_string(ext->PluginMajorVersion) + "." + std::to_string(ext->PluginMinorVersion);
}

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Printable form of the four ID bytes.
std::string printableId(const std::string& id) {
    std::string s;
    for (unsigned char c : id) s += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    return s;
}

}  // namespace

int commandList(const Args& args) {
    std::vector<std::string> folders;
    for (const std::string& a : args) {
        if (!a.empty() && a[0] == '-') fail(kExitUsage, "list: unknown option '" + a + "'");
        folders.push_back(a);
    }
    if (folders.empty()) folders = pluginFolders();
    size_t count = 0;
    for (const std::string& folder : folders) {
        for (const FoundPlugin& f : pluginsIn(folder)) {
            const PlugExtendedInfoStruct* ext = f.plugin->extendedInfo();
            std::printf("%-22s %-16s %-4s %-8s %s\n", fileName(f.path).c_str(), f.plugin->name().c_str(),
                        printableId(f.plugin->uniqueId()).c_str(), versionOf(*f.plugin).c_str(),
                        ext ? textOrNone(ext->Description).c_str() : "(none)");
            ++count;
        }
    }
    std::fflush(stdout);
    std::string where;
    for (const std::string& f : folders) where += (where.empty() ? "" : ", ") + f;
    note(std::to_string(count) + " plug-in" + (count == 1 ? "" : "s") + " in " +
         (where.empty() ? std::string("no plug-in folder") : where));
    return kExitOk;
}

// Whether the plug-in has the switch that moves image 1 to the second input.
static bool switchable(const vekhost::Plugin& plugin) {
    for (uint32_t i = 0; i < plugin.numParameters(); ++i) {
        const std::string name = plugin.parameterName(i);
        if (name == "Switch Inputs" || name == "Switch 1 2") return true;
    }
    return false;
}

int commandInfo(const Args& args) {
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-'))
        fail(kExitUsage, "usage: ffhost info PLUGIN");
    auto plugin = findPlugin(args[0]);
    const PlugInfoStruct* info = plugin->info();
    const PlugExtendedInfoStruct* ext = plugin->extendedInfo();
    if (!info) fail(kExitPlugin, plugin->path() + ": getInfo failed");
    std::printf("File:            %s\n", plugin->path().c_str());
    std::printf("Name:            %s\n", plugin->name().c_str());
    std::printf("Unique ID:       %s\n", printableId(plugin->uniqueId()).c_str());
    std::printf("FreeFrame API:   %u.%u\n", info->APIMajorVersion, info->APIMinorVersion);
    std::printf("Type:            %s\n", info->pluginType == FF_EFFECT ? "effect" : "source");
    std::printf("Version:         %s\n", versionOf(*plugin).c_str());
    std::printf("Description:     %s\n", ext ? textOrNone(ext->Description).c_str() : "(none)");
    std::printf("About:           %s\n", ext ? textOrNone(ext->About).c_str() : "(none)");

    const auto cap = [&](uint32_t i) { return plugin->capability(i); };
    std::string depths;
    if (cap(FF_CAP_16BITVIDEO)) depths += "16-bit ";
    if (cap(FF_CAP_24BITVIDEO)) depths += "24-bit ";
    if (cap(FF_CAP_32BITVIDEO)) depths += "32-bit ";
    std::printf("Frames:          %s\n", depths.empty() ? "(none declared)" : depths.c_str());
    std::printf("processFrameCopy: %s\n", cap(FF_CAP_PROCESSFRAMECOPY) ? "yes" : "no");
    std::printf("Input frames:    %u to %u through the standard calls\n", cap(FF_CAP_MINIMUMINPUTFRAMES),
                cap(FF_CAP_MAXIMUMINPUTFRAMES));
    static const char* const kCopyOrInPlace[] = {"copy preferred", "in place preferred", "no preference",
                                                 "copy and in place equally"};
    const uint32_t cip = cap(FF_CAP_COPYORINPLACE);
    std::printf("Copy/in place:   %s\n", cip < 4 ? kCopyOrInPlace[cip] : std::to_string(cip).c_str());
    const auto location = vekhost::resultLocation(plugin->uniqueId());
    if (!location)
        std::printf("Code 16:         not known for this plug-in; ffhost uses the standard calls\n");
    else if (*location == VEK_RESULT_OUTPUT_SLOT_0)
        std::printf("Code 16:         up to 3 inputs; the result lies in output slot 0\n");
    else if (switchable(*plugin))
        std::printf("Code 16:         up to 3 inputs; the result lies in image 1 (input 2 when switched)\n");
    else
        std::printf("Code 16:         up to 3 inputs; the result lies in image 1 (input slot 0)\n");

    const uint32_t n = plugin->numParameters();
    std::printf("Parameters:      %u\n", n);
    vekhost::Instance inst(*plugin, 16, 16, cap(FF_CAP_32BITVIDEO) ? FF_DEPTH_32 : FF_DEPTH_24);
    std::printf("  %-5s %-16s %-10s %s\n", "Index", "Name", "Default", "Display");
    for (uint32_t i = 0; i < n; ++i) {
        std::printf("  %-5u %-16s %-10g %s\n", i, plugin->parameterName(i).c_str(), plugin->parameterDefault(i),
                    inst.valid() ? inst.parameterDisplay(i).c_str() : "-");
    }
    return kExitOk;
}

}  // namespace ffhost
