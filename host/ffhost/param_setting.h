// SPDX-License-Identifier: MIT
// The values of -p: a parameter's value over a run (constant, a ramp over the
// frames, or keyframes in time), parsed once for every stage of a chain; and
// ffmpeg's spelling of a time, which -ss, -t and the keyframes share.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "chain.h"
#include "ff_host.h"

namespace ffhost {

// A parameter's value over the run: constant, a ramp over the frames, or
// keyframes in time with linear steps between them.
struct ParamSetting {
    std::string arg;  // as given, for messages
    size_t stage = 0;  // in the chain
    int index = -1;
    enum class Kind { Constant, Ramp, Keyframes } kind = Kind::Constant;
    float from = 0, to = 0;
    std::vector<std::pair<double, float>> keys;  // seconds, value; in time order

    // The value at `frame` of `total` (-1 when unknown), `seconds` into the run.
    float at(long long frame, long long total, double seconds) const {
        switch (kind) {
            case Kind::Constant: return from;
            case Kind::Ramp: {
                const double t = total > 1 ? std::clamp(double(frame) / double(total - 1), 0.0, 1.0) : 0.0;
                return static_cast<float>(from + (to - from) * t);
            }
            case Kind::Keyframes: {
                if (seconds <= keys.front().first) return keys.front().second;
                for (size_t i = 1; i < keys.size(); ++i)
                    if (seconds < keys[i].first) {
                        const auto& a = keys[i - 1];
                        const auto& b = keys[i];
                        const double f = (seconds - a.first) / (b.first - a.first);
                        return static_cast<float>(a.second + (b.second - a.second) * f);
                    }
                return keys.back().second;
            }
        }
        return from;
    }
};

// "NAME=VALUE", "NAME=FROM:TO" or "NAME=TIME:VALUE,TIME:VALUE,..." of one
// plug-in; a bad argument exits with a usage error.
ParamSetting parseParam(const vekhost::Plugin& plugin, const std::string& arg);

// Every stage's -p in order; a parameter given twice in a stage is warned
// about and its last value kept.
std::vector<ParamSetting> chainSettings(const Chain& chain);

// Seconds ("2.5"), with a unit ("2.5s", "250ms", "40us"), or [HH:]MM:SS[.fraction].
bool parseTime(const std::string& text, double& seconds);

// A whole finite number, nothing after it.
bool parseFloat(const std::string& s, float& out);

}  // namespace ffhost
