// SPDX-License-Identifier: MIT
#include "param_setting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "failure.h"
#include "processor.h"

namespace ffhost {

// ffmpeg's spelling of a time: seconds ("2.5"), with a unit ("2.5s", "250ms",
// "40us"), or [HH:]MM:SS[.fraction].
bool parseTime(const std::string& text, double& seconds) {
    // A leading minus and one unit suffix are cut off first, and what is left is read as one to
    // three fields joined by colons, each field to the left worth sixty of the next. "-250ms"
    // gives -0.25 and "1:02:03.5" gives 3723.5. On a refused text the function returns false, and
    // the caller must then not use seconds.
    if (text.empty()) return false;
    std::string s = text;
    bool negative = false;
    if (s[0] == '-') negative = true, s.erase(0, 1);
    double scale = 1.0;
    // "ms" and "us" are tried before the bare "s", which would also match them and leave a letter
    // behind. The size tests demand at least one character before the unit.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "ms") == 0) scale = 1e-3, s.resize(s.size() - 2);
    else if (s.size() > 2 && s.compare(s.size() - 2, 2, "us") == 0) scale = 1e-6, s.resize(s.size() - 2);
    else if (s.size() > 1 && s.back() == 's') s.pop_back();
    if (s.empty() || s.find_first_not_of("0123456789.:") != std::string::npos) return false;
    double total = 0;
    size_t start = 0;
    int parts = 0;
    for (;;) {
        const size_t colon = s.find(':', start);
        const std::string part = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (part.empty() || std::count(part.begin(), part.end(), '.') > 1) return false;
        // A fraction is allowed in the last field only, so "1.5:30" is refused.
        if (colon != std::string::npos && part.find('.') != std::string::npos) return false;
        // Horner's scheme: "1:30" goes from 0 to 1 and then to 1 * 60 + 30 = 90, whatever the
        // number of fields.
        total = total * 60 + std::atof(part.c_str());
        if (++parts > 3) return false;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // The units for thousandths and millionths go with a plain number of seconds only; "1:30ms" is
    // refused.
    if (parts > 1 && scale != 1.0) return false;
    seconds = (negative ? -total : total) * scale;
    // A very long row of digits can overflow to infinity, which is refused here.
    return std::isfinite(seconds);
}

bool parseFloat(const std::string& s, float& out) {
    // strtof accepts an empty string without moving past anything, and the end test below would
    // then pass, so it is refused first.
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtof(s.c_str(), &end);
    // Text left after the number, as in "0.5x", is an error, and so are the "nan" and "inf" that
    // strtof itself understands. The caller's out has been written even when the result is false.
    return *end == 0 && std::isfinite(out);
}

// "NAME=VALUE", "NAME=FROM:TO" or "NAME=TIME:VALUE,TIME:VALUE,...".
ParamSetting parseParam(const vekhost::Plugin& plugin, const std::string& arg) {
    ParamSetting p;
    p.arg = arg;
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        fail(kExitUsage, "-p takes NAME=VALUE, NAME=FROM:TO or NAME=TIME:VALUE,..., not '" + arg + "'");
    const std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    p.index = findParameter(plugin, name);
    if (p.index < 0)
        fail(kExitUsage, plugin.name() + " has no parameter '" + name + "'; it has " + parameterNames(plugin));
    const size_t colon = value.find(':');
    const size_t last = value.rfind(':');
    const std::string firstPart = value.substr(0, colon);
    // A comma always means keyframes. Without one, a single keyframe is told from a ramp by a
    // character before the first colon that no plain number has: "2s:0.5" is a keyframe, while
    // "2:0.5" is a ramp from 2 to 0.5.
    const bool timed = value.find(',') != std::string::npos ||
                       (colon != std::string::npos && !firstPart.empty() &&
                        firstPart.find_first_not_of("0123456789.-") != std::string::npos);
    bool ok = true;
    if (timed) {
        p.kind = ParamSetting::Kind::Keyframes;
        size_t start = 0;
        for (;;) {
            const size_t comma = value.find(',', start);
            const std::string item =
                value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // The last colon separates time and value, since the time may hold colons itself:
            // "1:30:0.5" in a list is 0.5 at 90 seconds.
            const size_t sep = item.rfind(':');
            double t = 0;
            float v = 0;
            if (sep == std::string::npos || !parseTime(item.substr(0, sep), t) || t < 0 ||
                !parseFloat(item.substr(sep + 1), v)) {
                ok = false;
                break;
            }
            // ParamSetting::at searches the keys in order and relies on this. Equal times are
            // allowed and make a jump: from that time on the later key counts.
            if (!p.keys.empty() && t < p.keys.back().first)
                fail(kExitUsage, "-p " + arg + ": the keyframes' times must not go back");
            p.keys.push_back({t, v});
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (!ok)
            fail(kExitUsage, "-p " + arg + ": keyframes are TIME:VALUE separated by commas, such as 0s:0.2,2s:0.8");
        // For keyframes at() reads the keys alone; here keys holds at least one entry, because the
        // loop either added one or failed.
        p.from = p.keys.front().second;
        p.to = p.keys.back().second;
    } else if (colon == std::string::npos) {
        ok = parseFloat(value, p.from);
        p.to = p.from;
    } else {
        p.kind = ParamSetting::Kind::Ramp;
        // A second colon makes first and last differ, so "0:0.5:1" is refused rather than read in
        // part.
        ok = last == colon && parseFloat(value.substr(0, colon), p.from) && parseFloat(value.substr(colon + 1), p.to);
    }
    if (!ok) fail(kExitUsage, "-p " + arg + ": the value must be a number, FROM:TO or TIME:VALUE,...");
    const std::string pname = plugin.parameterName(static_cast<uint32_t>(p.index));
    std::vector<float> values = {p.from, p.to};
    for (const auto& k : p.keys) values.push_back(k.second);
    // Values out of range are kept as given, and one warning is enough for the whole argument, so
    // the loop stops at the first.
    for (float v : values)
        if (v < 0.0f || v > 1.0f) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", v);
            warn(pname + " = " + buf + " lies outside 0..1; the plug-in clamps it");
            break;
        }
    return p;
}

std::vector<ParamSetting> chainSettings(const Chain& chain) {
    std::vector<ParamSetting> settings;
    for (size_t s = 0; s < chain.size(); ++s)
        for (const std::string& arg : chain.params(s)) {
            const vekhost::Plugin& plugin = chain.plugin(s);
            ParamSetting p = parseParam(plugin, arg);
            p.stage = s;
            // Stage and index identify a parameter, so the same plug-in used in two stages keeps
            // both settings. Since each new setting removes its predecessor before it is added,
            // there is at most one match; the loop must stop after erase, which invalidates the
            // iterator.
            for (auto it = settings.begin(); it != settings.end(); ++it)
                if (it->stage == s && it->index == p.index) {
                    warn(plugin.parameterName(static_cast<uint32_t>(p.index)) + " is given twice (-p " + it->arg +
                         ", -p " + p.arg + "); the last one counts");
                    settings.erase(it);
                    break;
                }
            settings.push_back(p);
        }
    return settings;
}

}  // namespace ffhost
