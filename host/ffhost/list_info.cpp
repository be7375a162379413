// SPDX-License-Identifier: MIT
// ffhost list and ffhost info.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "failure.h"
#include "plugin_dirs.h"

namespace ffhost {

namespace {

// A plug-in's text for a terminal: control characters shown as '?'.
std::string printable(std::string s) {
    // The cast keeps bytes from 128 up, negative where char is signed, from counting as control
    // characters, so UTF-8 text passes unchanged. "A\tB" becomes "A?B", with the length kept.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return s;
}

// A raw pointer picks this overload over the std::string one, so that boundedText does the reading
// of a plug-in's text.
std::string printable(const char* text) { return printable(vekhost::boundedText(text)); }

std::string textOrNone(const char* s) {
    const std::string t = printable(s);
    return t.empty() ? std::string("(none)") : t;
}

// A JSON string. Bytes that are not UTF-8 are read as Latin-1, so that any
// text a plug-in gives makes valid JSON.
std::string json(const std::string& s) {
    // The check has to see the whole string before anything is written, because its result decides
    // how every byte from 0x80 up is treated.
    auto validUtf8 = [&] {
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            // The lead byte gives the length of the sequence: 0xC3 >> 5 is 6, so two bytes. A
            // continuation byte in lead position, such as 0xA9, matches no case and gives 0, which
            // means not UTF-8.
            const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            // A sequence cut off by the end of the string is refused here, before the loop below
            // would index past it.
            if (n == 0 || i + n > s.size()) return false;
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
            i += n;
        }
        return true;
    };
    // One bad byte switches the whole string to Latin-1, so even its well-formed sequences are
    // then converted byte by byte.
    const bool utf8 = validUtf8();
    std::string out = "\"";
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        char buf[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 32 || c == 127) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c >= 0x80 && !utf8) {
            // A Latin-1 byte becomes two UTF-8 bytes: for 0xE9, 0xE9 >> 6 is 3 and gives 0xC3, and
            // the low six bits, 0x29, give 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string jsonText(const char* s) { return json(vekhost::boundedText(s)); }

// The shortest decimal that reads back as the same float.
std::string jsonNumber(float v) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(v)) return "null";
    char buf[32];
    // Nine significant digits are enough to restore any float, so the last round succeeds at the
    // latest. 0.1f already stops at six with "0.1", while a third as a float needs eight:
    // 0.33333334.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(v));
        if (std::strtof(buf, nullptr) == v) break;
    }
    return buf;
}

// Splits "--json" off the arguments.
bool takeJson(Args& args) {
    // The option may stand anywhere among the arguments. One occurrence is removed; a second one
    // stays and is then refused by the caller's own check.
    const auto it = std::find(args.begin(), args.end(), "--json");
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

// The minor number is not padded, so 1 and 5 give "1.5". The "-" is for the text table; the JSON
// output tests for missing extended info itself and writes null.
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
    // Unlike printable, this replaces bytes from 127 up as well, so the ID takes one column per
    // byte.
    for (unsigned char c : id) s += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    return s;
}

}  // namespace

// Entries are printed while the folders are walked, so `count` serves both as the total and as the
// sign that a separator is due. It runs on across folders, which keeps the JSON array in one
// piece.
int commandList(const Args& given) {
    Args args = given;
    const bool asJson = takeJson(args);
    std::vector<std::string> folders;
    for (const std::string& a : args) {
        // takeJson has already removed its option, so anything left with a leading '-' is unknown.
        // An empty argument passes as a folder name.
        if (!a.empty() && a[0] == '-') fail(kExitUsage, "list: unknown option '" + a + "'");
        folders.push_back(a);
    }
    // The default folders are used only when none was named; they are not added to those given.
    if (folders.empty()) folders = pluginFolders();
    size_t count = 0;
    if (asJson) std::printf("[");
    for (const std::string& folder : folders) {
        for (const FoundPlugin& f : pluginsIn(folder)) {
            // Extended info is optional. Without it the version and description are null in JSON,
            // and "-" and "(none)" in the table.
            const PlugExtendedInfoStruct* ext = f.plugin->extendedInfo();
            if (asJson)
                std::printf("%s\n  {\"file\": %s, \"path\": %s, \"name\": %s, \"uniqueId\": %s, \"version\": %s, "
                            "\"description\": %s}",
                            count ? "," : "", json(fileName(f.path)).c_str(), json(f.path).c_str(),
                            json(f.plugin->name()).c_str(), json(f.plugin->uniqueId()).c_str(),
                            ext ? json(versionOf(*f.plugin)).c_str() : "null",
                            ext ? jsonText(ext->Description).c_str() : "null");
            else
                std::printf("%-22s %-16s %-4s %-8s %s\n", fileName(f.path).c_str(),
                            printable(f.plugin->name()).c_str(), printableId(f.plugin->uniqueId()).c_str(),
                            versionOf(*f.plugin).c_str(), ext ? textOrNone(ext->Description).c_str() : "(none)");
            ++count;
        }
    }
    // With no entries the array closes on the same line as "[]"; otherwise the bracket goes on a
    // line of its own.
    if (asJson) std::printf("%s]\n", count ? "\n" : "");
    // Pushes out the buffered listing before note gives the summary.
    std::fflush(stdout);
    std::string where;
    for (const std::string& f : folders) where += (where.empty() ? "" : ", ") + f;
    note(std::to_string(count) + " plug-in" + (count == 1 ? "" : "s") + " in " +
         (where.empty() ? std::string("no plug-in folder") : where));
    // Finding no plug-in is not an error; the summary says "0 plug-ins".
    return kExitOk;
}

namespace {

// Indexed by the value of FF_CAP_COPYORINPLACE, 0 to 3. Both users test for a value below 4 first
// and print the bare number otherwise.
const char* const kCopyOrInPlace[] = {"copy preferred", "in place preferred", "no preference",
                                      "copy and in place equally"};

// `info` must already have been checked, as commandInfo does, while `ext` may be null.
void printInfoJson(const vekhost::Plugin& plugin, const PlugInfoStruct& info, const PlugExtendedInfoStruct* ext) {
    const auto cap = [&](uint32_t i) { return plugin.capability(i); };
    std::string depths;
    // Collects the depths as the inside of a JSON array: 16 and 32 bits give "16, 32", and none
    // gives an empty array.
    for (const auto& [code, bits] : {std::pair{FF_CAP_16BITVIDEO, 16}, {FF_CAP_24BITVIDEO, 24}, {FF_CAP_32BITVIDEO, 32}})
        if (cap(code)) depths += (depths.empty() ? "" : ", ") + std::to_string(bits);
    const uint32_t cip = cap(FF_CAP_COPYORINPLACE);
    const auto location = vekhost::resultLocation(plugin.uniqueId());
    // The strings made by json are temporaries that last until the end of the printf statement, so
    // their c_str pointers hold for this call and must not be kept beyond it.
    std::printf("{\n  \"file\": %s,\n  \"name\": %s,\n  \"uniqueId\": %s,\n  \"apiVersion\": \"%u.%u\",\n"
                "  \"type\": \"%s\",\n  \"version\": %s,\n  \"description\": %s,\n  \"about\": %s,\n",
                json(plugin.path()).c_str(), json(plugin.name()).c_str(), json(plugin.uniqueId()).c_str(),
                info.APIMajorVersion, info.APIMinorVersion, info.pluginType == FF_EFFECT ? "effect" : "source",
                ext ? json(versionOf(plugin)).c_str() : "null", ext ? jsonText(ext->Description).c_str() : "null",
                ext ? jsonText(ext->About).c_str() : "null");
    // A known copyOrInPlace value is written as a JSON string, an unknown one as a number, so a
    // reader has to expect both types.
    std::printf("  \"depths\": [%s],\n  \"processFrameCopy\": %s,\n  \"inputFrames\": {\"min\": %u, \"max\": %u},\n"
                "  \"copyOrInPlace\": %s,\n  \"code16\": %s,\n",
                depths.c_str(), cap(FF_CAP_PROCESSFRAMECOPY) ? "true" : "false", cap(FF_CAP_MINIMUMINPUTFRAMES),
                cap(FF_CAP_MAXIMUMINPUTFRAMES), cip < 4 ? json(kCopyOrInPlace[cip]).c_str() : std::to_string(cip).c_str(),
                !location ? "null"
                : *location == VEK_RESULT_OUTPUT_SLOT_0 ? "{\"inputs\": 3, \"result\": \"output slot 0\"}"
                                                        : "{\"inputs\": 3, \"result\": \"image 1\"}");
    const uint32_t n = plugin.numParameters();
    // The small instance exists to ask for the display texts. Names and defaults come from the
    // plug-in itself, so when no instance can be made, just "display" turns null.
    vekhost::Instance inst(plugin, 16, 16, cap(FF_CAP_32BITVIDEO) ? FF_DEPTH_32 : FF_DEPTH_24);
    std::printf("  \"parameters\": [");
    for (uint32_t i = 0; i < n; ++i)
        std::printf("%s\n    {\"index\": %u, \"name\": %s, \"default\": %s, \"display\": %s}", i ? "," : "", i,
                    json(plugin.parameterName(i)).c_str(), jsonNumber(plugin.parameterDefault(i)).c_str(),
                    inst.valid() ? json(inst.parameterDisplay(i)).c_str() : "null");
    std::printf("%s]\n}\n", n ? "\n  " : "");
}

}  // namespace

// Both output forms draw on the same plug-in calls, so a new property has to be added here and in
// printInfoJson. The JSON branch returns before any text is printed, which keeps the output
// parseable.
int commandInfo(const Args& given) {
    Args args = given;
    const bool asJson = takeJson(args);
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-'))
        fail(kExitUsage, "usage: ffhost info [--json] PLUGIN");
    auto plugin = findPlugin(args[0]);
    const PlugInfoStruct* info = plugin->info();
    const PlugExtendedInfoStruct* ext = plugin->extendedInfo();
    // This has to come before `*info` is used in either branch. A missing `ext` is no failure, so
    // each use of it tests for null.
    if (!info) fail(kExitPlugin, plugin->path() + ": getInfo failed");
    if (asJson) {
        printInfoJson(*plugin, *info, ext);
        return kExitOk;
    }
    std::printf("File:            %s\n", plugin->path().c_str());
    std::printf("Name:            %s\n", printable(plugin->name()).c_str());
    std::printf("Unique ID:       %s\n", printableId(plugin->uniqueId()).c_str());
    std::printf("FreeFrame API:   %u.%u\n", info->APIMajorVersion, info->APIMinorVersion);
    // Any type other than FF_EFFECT is shown as a source, as in the JSON output.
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
    const uint32_t cip = cap(FF_CAP_COPYORINPLACE);
    // The temporary from to_string lives until printf returns, so its pointer is valid for the
    // call.
    std::printf("Copy/in place:   %s\n", cip < 4 ? kCopyOrInPlace[cip] : std::to_string(cip).c_str());
    // An empty result means that the location is unknown for this ID, so it has to be tested
    // before being dereferenced. The switched case below appears in the text alone; the JSON says
    // "image 1" either way.
    const auto location = vekhost::resultLocation(plugin->uniqueId());
    if (!location)
        std::printf("Code 16:         not known for this plug-in; ffhost uses the standard calls\n");
    else if (*location == VEK_RESULT_OUTPUT_SLOT_0)
        std::printf("Code 16:         up to 3 inputs; the result lies in output slot 0\n");
    else if (vekhost::switchParameter(*plugin) >= 0)
        std::printf("Code 16:         up to 3 inputs; the result lies in image 1 (input 2 when switched)\n");
    else
        std::printf("Code 16:         up to 3 inputs; the result lies in image 1 (input slot 0)\n");

    const uint32_t n = plugin->numParameters();
    std::printf("Parameters:      %u\n", n);
    // Made at 32 bits when the plug-in declares that depth and at 24 otherwise. If it is not
    // valid, the table still lists the parameters, with "-" for the display text.
    vekhost::Instance inst(*plugin, 16, 16, cap(FF_CAP_32BITVIDEO) ? FF_DEPTH_32 : FF_DEPTH_24);
    std::printf("  %-5s %-16s %-10s %s\n", "Index", "Name", "Default", "Display");
    for (uint32_t i = 0; i < n; ++i) {
        // %g rounds the default to six significant digits for reading; the JSON output goes
        // through jsonNumber to keep the exact float.
        std::printf("  %-5u %-16s %-10g %s\n", i, printable(plugin->parameterName(i)).c_str(),
                    plugin->parameterDefault(i), inst.valid() ? printable(inst.parameterDisplay(i)).c_str() : "-");
    }
    return kExitOk;
}

}  // namespace ffhost
