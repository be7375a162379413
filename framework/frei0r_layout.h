// SPDX-License-Identifier: MIT
// How a plug-in's rows become the parameters of its frei0r modules, read by
// the frei0r front end and by the tool that writes the editors' descriptions,
// so that both always agree:
// - the rows in order, each as one parameter, except that the three channel
//   rows of one colour become one colour parameter and the x and y rows of one
//   point one position parameter, at the place of the group's first row (a
//   group without all its rows stays a number per row);
// - a switch is a boolean (on from 0.5, as frei0r defines it), a choice and
//   any other row a number 0..1;
// - the filter module leaves out "Switch Inputs" where it has one input, and
//   the rows the presentation hides, and adds the presentation's filter rows
//   at the end.
#pragma once

#include <cstdint>
#include <string>

#include "plugobj.h"

namespace vek {

// The frei0r parameter types (the values of frei0r.h's F0R_PARAM_*).
enum class Frei0rType : int { Bool = 0, Double = 1, Colour = 2, Position = 3 };

constexpr uint32_t kMaxFilterRows = 4;
constexpr uint32_t kMaxModuleRows = kMaxParams + kMaxFilterRows;

struct Frei0rParam {
    Frei0rType type;
    const char* name;
    const char* help;
    // The rows the parameter sets: Colour red, green, blue; Position x, y;
    // otherwise one. Indices into Frei0rLayout::rows.
    uint8_t rows[3];
    uint8_t numRows;
};

struct Frei0rLayout {
    bool mixer;
    OneInput oneInput;              // the filter's; Itself for a mixer
    const ParamSpec* rows[kMaxModuleRows];  // the plug-in's rows, then the filter rows
    uint32_t numRows;
    bool shown[kMaxModuleRows];     // false: left out of this module, kept at its default
    Frei0rParam params[kMaxModuleRows];
    uint32_t numParams;
};

inline bool onColour(OneInput m) { return m == OneInput::ColourAsInput2 || m == OneInput::ColourAsImage2; }

inline const char* groupHelpOf(const Frei0rLayout& l, const Frei0rParam& p) {
    for (uint32_t i = 0; i < p.numRows; ++i)
        if (l.rows[p.rows[i]]->groupHelp) return l.rows[p.rows[i]]->groupHelp;
    return p.type == Frei0rType::Colour ? "A colour: its red, green and blue" : "A point: its x and y across the frame";
}

inline Frei0rLayout frei0rLayout(const PluginDesc& plugin, bool mixer) {
    Frei0rLayout l{};
    l.mixer = mixer;
    const Presentation* show = plugin.presentation;
    l.oneInput = mixer || !show ? OneInput::Itself : show->oneInput;
    // A mode without what it reads falls back to the frame as every image.
    if (l.oneInput == OneInput::Matte && (!plugin.effect->matte || show->numFilterRows < 1))
        l.oneInput = OneInput::Itself;
    if (onColour(l.oneInput) && show->numFilterRows < 3) l.oneInput = OneInput::Itself;
    for (uint32_t i = 0; i < plugin.numParams; ++i) {
        l.rows[l.numRows] = &plugin.params[i];
        bool shown = true;
        if (!mixer) {
            const bool oneFrame = !onColour(l.oneInput);
            if (oneFrame && static_cast<int>(i) == plugin.effect->switchParam) shown = false;
            if (show && i < 32 && (show->hiddenInFilter >> i) & 1u) shown = false;
        }
        l.shown[l.numRows++] = shown;
    }
    if (!mixer && show)
        for (uint32_t i = 0; i < show->numFilterRows && i < kMaxFilterRows; ++i) {
            l.rows[l.numRows] = &show->filterRows[i];
            l.shown[l.numRows++] = true;
        }

    // The rows of the group of row `r` (shown ones only): a colour's by
    // channel, a point's by axis; true when the group is complete.
    auto group = [&](uint32_t r, uint8_t out[3]) {
        const ParamSpec& s = *l.rows[r];
        const uint32_t want = s.kind == ParamKind::Colour ? 3 : 2;
        bool seen[3] = {false, false, false};
        uint32_t found = 0;
        for (uint32_t j = 0; j < l.numRows; ++j) {
            const ParamSpec& o = *l.rows[j];
            if (!l.shown[j] || o.kind != s.kind || !o.group || std::string(o.group) != s.group) continue;
            const auto c = static_cast<uint32_t>(o.channel);
            if (c >= want || seen[c]) return false;
            seen[c] = true;
            out[c] = static_cast<uint8_t>(j);
            ++found;
        }
        return found == want;
    };

    bool placed[kMaxModuleRows] = {};
    for (uint32_t r = 0; r < l.numRows; ++r) {
        if (!l.shown[r] || placed[r]) continue;
        const ParamSpec& s = *l.rows[r];
        Frei0rParam p{};
        uint8_t members[3];
        if ((s.kind == ParamKind::Colour || s.kind == ParamKind::Position) && s.group && group(r, members)) {
            p.type = s.kind == ParamKind::Colour ? Frei0rType::Colour : Frei0rType::Position;
            p.numRows = s.kind == ParamKind::Colour ? 3 : 2;
            for (uint32_t k = 0; k < p.numRows; ++k) {
                p.rows[k] = members[k];
                placed[members[k]] = true;
            }
            p.name = s.group;
            p.help = nullptr;
        } else {
            p.type = s.kind == ParamKind::Switch ? Frei0rType::Bool : Frei0rType::Double;
            p.numRows = 1;
            p.rows[0] = static_cast<uint8_t>(r);
            placed[r] = true;
            p.name = s.shownName();
            p.help = s.help;
        }
        l.params[l.numParams++] = p;
    }
    for (uint32_t i = 0; i < l.numParams; ++i)
        if (!l.params[i].help) l.params[i].help = groupHelpOf(l, l.params[i]);
    return l;
}

// What hosts show for a module: "Vek Luma Key", "Vek Luma Key Mix".
inline std::string moduleTitle(const PluginDesc& plugin, bool mixer) {
    const char* title = plugin.presentation ? plugin.presentation->title : plugin.name;
    return std::string("Vek ") + title + (mixer ? " Mix" : "");
}

// One sentence on what the module does.
inline std::string moduleText(const PluginDesc& plugin, bool mixer) {
    if (const Presentation* show = plugin.presentation) return mixer ? show->mixerText : show->filterText;
    const std::string what = plugin.description && *plugin.description ? plugin.description : plugin.name;
    return what + (mixer ? ", input 1 keyed by input 2." : ", with its one input as every image.");
}

// The value a module's row starts at and that a switch's boolean or a
// choice's list shows for it: a switch 0 or 1, a choice the value of the
// option its default selects, anything else the row's default.
inline float shownDefault(const ParamSpec& s) {
    if (s.kind == ParamKind::Switch) return switchOn(s, s.defaultValue) ? 1.0f : 0.0f;
    if (s.kind == ParamKind::Choice) return choiceValue(s, choiceIndex(s, s.defaultValue));
    return s.defaultValue;
}

}  // namespace vek
