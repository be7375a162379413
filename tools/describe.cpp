// SPDX-License-Identifier: MIT
// Writes the editors' descriptions of one plug-in's frei0r modules, from the
// same rows and layout (framework/frei0r_layout.h) the modules are built
// from. Linked with one plug-in unit; run at build time as
//
//   vek_describe_<Name> OUTPUT_DIR
//
// and writes, below OUTPUT_DIR:
//   kdenlive/effects/frei0r_<Name>_filter.xml      a Kdenlive effect
//   kdenlive/transitions/frei0r_<Name>_mixer.xml   a Kdenlive composition
//   mlt/frei0r/filter_frei0r.<Name>_filter.yml     MLT metadata of the filter
//   mlt/frei0r/transition_frei0r.<Name>_mixer.yml  and of the mixer
//   shotcut/<Name>/meta.qml, ui.qml               a Shotcut video filter
// MLT and Shotcut name a module's parameters by index, Kdenlive by name. MLT
// (7.12) never sets a frei0r position parameter: its metadata marks one as
// read-only, and Kdenlive and Shotcut get no control for it.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/frei0r_layout.h"

namespace vek {
namespace {

// Six significant digits hide float noise: 0.1f widened to double prints as "0.1" and 100.0 as
// "100". The decimal point follows the C locale, and main calls no setlocale.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// The separator goes only between parts, so one part comes back unchanged and an empty list gives
// an empty string.
std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::vector<std::string> numbers(const std::vector<float>& values) {
    std::vector<std::string> out;
    for (float v : values) out.push_back(number(v));
    return out;
}

// Escapes in one pass, so the ampersands it writes are not escaped again; text passed in must be
// raw, or "&amp;" becomes "&amp;amp;". Apostrophes stay as they are, which is why the attributes
// are written in double quotes.
std::string xmlText(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Returns the text with its quotes, as a double-quoted YAML scalar. The quotes also keep a digit
// string such as an index a string instead of a number.
std::string yamlText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Returns a complete single-quoted JavaScript literal, ready to paste into generated code. Line
// breaks are not escaped, so the text must be a single line.
std::string qmlText(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// A module's parameter seen as editors need it.
struct Shown {
    // Points into the layout given to shownParams; the callers keep that layout in a local for as
    // long as they use the list.
    const Frei0rParam* param;
    const ParamSpec* rowSpec;  // the first row
    // One value per row, in row order: a colour uses all three, a position two, the other types
    // the first. Unused slots stay 0.
    float start[3];         // the value(s) the module starts at
    // Counted over all the module's parameters, left-out positions included, because MLT and
    // Shotcut address a parameter by this number.
    uint32_t index;         // the module's parameter index
};

std::vector<Shown> shownParams(const Frei0rLayout& l, bool withPositions = true) {
    std::vector<Shown> out;
    for (uint32_t i = 0; i < l.numParams; ++i) {
        // Skipping an entry does not renumber the rest: with a position at index 1 of three, the
        // list holds the indices 0 and 2.
        if (!withPositions && l.params[i].type == Frei0rType::Position) continue;
        Shown s{&l.params[i], l.rows[l.params[i].rows[0]], {0, 0, 0}, i};
        // start has three elements, so a parameter may span at most three rows.
        for (uint32_t k = 0; k < l.params[i].numRows; ++k) s.start[k] = shownDefault(*l.rows[l.params[i].rows[k]]);
        out.push_back(s);
    }
    return out;
}

// Guards choiceNames and choiceValues, which follow the row's choices pointer unchecked; every
// caller asks this first.
bool isChoice(const Shown& s) { return s.param->type == Frei0rType::Double && s.rowSpec->kind == ParamKind::Choice; }

// A number's natural unit: the display range 0..full with its suffix, or a
// percentage where the row has none. Two decimals, so that an editor's
// rounding never moves a value across one of the effect's whole steps.
struct Scale {
    // Display value = module value * full: with full 360, a stored 0.25 shows as 90.
    double full;
    std::string suffix;
    int decimals;
};

// Both a positive range and a suffix are needed, otherwise the row is shown as a percentage.
// Either way full is above 0, which the generated slider code relies on when it divides by it.
Scale scaleOf(const ParamSpec& s) {
    if (s.unit.full > 0 && s.unit.suffix) return {s.unit.full, std::string(" ") + s.unit.suffix, 2};
    return {100.0, " %", 1};
}

int byteOf(float v) { return static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

// {1, 0.5, 0} gives "0xff8000ff" with prefix "0x" and alpha, and "#ff8000" with "#" and none. The
// buffer suits prefixes of this length; a longer one could be cut short.
std::string hexColour(const float rgb[3], const char* prefix, bool alpha) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02x%02x%02x%s", prefix, byteOf(rgb[0]), byteOf(rgb[1]), byteOf(rgb[2]),
                  alpha ? "ff" : "");
    return buf;
}

// Same order and length as choiceValues: the editors pair a name with its value by position alone.
std::vector<std::string> choiceNames(const ParamSpec& s) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < s.choices->count; ++i) names.emplace_back(s.choices->names[i]);
    return names;
}

std::vector<float> choiceValues(const ParamSpec& s) {
    std::vector<float> values;
    for (uint32_t i = 0; i < s.choices->count; ++i) values.push_back(choiceValue(s, i));
    return values;
}

// The help text with what 0..1 stands for, for hosts that show 0..1.
std::string helpWithRange(const Shown& s) {
    // A Number row with full 360 and suffix "deg" turns "Angle" into "Angle; 0..1 stands for
    // 0..360 deg". A row without a unit keeps its plain help.
    std::string help = s.param->help;
    if (s.param->type == Frei0rType::Double && s.rowSpec->kind == ParamKind::Number && s.rowSpec->unit.full > 0 &&
        s.rowSpec->unit.suffix)
        help += "; 0..1 stands for 0.." + number(s.rowSpec->unit.full) + " " + s.rowSpec->unit.suffix;
    // Lists each option as value and name, for example "0 Off, 1 On". In the MLT metadata this is
    // the only place the names appear, as its values list holds bare numbers.
    if (isChoice(s)) {
        const auto names = choiceNames(*s.rowSpec);
        const auto values = choiceValues(*s.rowSpec);
        std::vector<std::string> options;
        for (size_t i = 0; i < names.size(); ++i) options.push_back(number(values[i]) + " " + names[i]);
        help += "; " + join(options, ", ");
    }
    return help;
}

// ---- Kdenlive --------------------------------------------------------------

std::string kdenlive(const PluginDesc& plugin, bool mixer) {
    const Frei0rLayout l = frei0rLayout(plugin, mixer);
    // Must spell the same service name as the identifier in mlt(), since that is how the editor's
    // description finds the module.
    const std::string service = std::string("frei0r.") + plugin.name + (mixer ? "_mixer" : "_filter");
    const char* element = mixer ? "transition" : "effect";
    std::ostringstream o;
    o << "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    // LC_NUMERIC="C" declares that numbers in the file use a decimal point, as number() writes
    // them.
    o << "<" << element << " LC_NUMERIC=\"C\" tag=\"" << service << "\" id=\"" << service << "\">\n";
    o << "    <name>" << xmlText(moduleTitle(plugin, mixer)) << "</name>\n";
    o << "    <description>" << xmlText(moduleText(plugin, mixer)) << "</description>\n";
    o << "    <author>Vek</author>\n";
    for (const Shown& s : shownParams(l, false)) {
        const std::string name = xmlText(s.param->name);
        o << "    <parameter name=\"" << name << "\"";
        switch (s.param->type) {
            case Frei0rType::Colour: o << " type=\"color\" default=\"" << hexColour(s.start, "0x", true) << "\""; break;
            case Frei0rType::Bool: o << " type=\"bool\" default=\"" << number(s.start[0]) << "\""; break;
            // Not reached, because shownParams was told to leave positions out; the case only
            // completes the switch.
            case Frei0rType::Position: break;
            case Frei0rType::Double:
                if (isChoice(s)) {
                    // The default and the list entries all go through number(), so equal values
                    // give identical text and the default matches its entry.
                    o << " type=\"list\" default=\"" << number(s.start[0]) << "\" paramlist=\""
                      << join(numbers(choiceValues(*s.rowSpec)), ";") << "\"";
                } else {
                    const Scale sc = scaleOf(*s.rowSpec);
                    // min and max are in display units while default stays in the module's 0..1;
                    // factor relates the two. With full 360 and start 0.25 this writes default
                    // 0.25, max 360 and factor 360.
                    o << " type=\"animated\" default=\"" << number(s.start[0]) << "\" min=\"0\" max=\""
                      << number(sc.full) << "\" factor=\"" << number(sc.full) << "\" decimals=\"" << sc.decimals
                      << "\" suffix=\"" << xmlText(sc.suffix) << "\"";
                }
                break;
        }
        // The start tag stays open until here so that each case above can add its own attributes.
        o << ">\n";
        if (isChoice(s)) {
            // Names are separated by commas, unlike the values with their semicolons, so a choice
            // name must not contain a comma.
            o << "        <paramlistdisplay>" << xmlText(join(choiceNames(*s.rowSpec), ",")) << "</paramlistdisplay>\n";
        }
        o << "        <name>" << name << "</name>\n";
        o << "        <comment>" << xmlText(s.param->help) << "</comment>\n";
        o << "    </parameter>\n";
    }
    o << "</" << element << ">\n";
    return o.str();
}

// ---- MLT ---------------------------------------------------------------------

std::string mlt(const PluginDesc& plugin, bool mixer) {
    const Frei0rLayout l = frei0rLayout(plugin, mixer);
    std::ostringstream o;
    o << "schema_version: 7.0\n";
    o << "type: " << (mixer ? "transition" : "filter") << "\n";
    o << "identifier: frei0r." << plugin.name << (mixer ? "_mixer" : "_filter") << "\n";
    o << "title: " << yamlText(moduleTitle(plugin, mixer)) << "\n";
    // Quoted, because YAML would read a bare 3.10 as the number 3.1.
    o << "version: " << yamlText("3." + std::to_string(plugin.minorVersion)) << "\n";
    o << "creator: Vek\n";
    o << "language: en\n";
    o << "tags:\n  - Video\n";
    o << "description: " << yamlText(moduleText(plugin, mixer)) << "\n";
    if (mixer) o << "notes: " << yamlText("The lower track (a_track) is input 1, the upper track (b_track) input 2.") << "\n";
    o << "parameters:\n";
    // Positions are kept here, unlike in the two editors' files, so that the metadata covers every
    // index of the module.
    for (const Shown& s : shownParams(l)) {
        o << "  - identifier: " << yamlText(std::to_string(s.index)) << "\n";
        o << "    title: " << yamlText(s.param->name) << "\n";
        o << "    description: " << yamlText(helpWithRange(s)) << "\n";
        switch (s.param->type) {
            case Frei0rType::Colour:
                // The quotes are needed: an unquoted # after a space starts a YAML comment and
                // would leave the default empty.
                o << "    type: color\n    default: " << yamlText(hexColour(s.start, "#", false))
                  << "\n    widget: color\n";
                break;
            case Frei0rType::Bool: o << "    type: boolean\n    default: " << number(s.start[0]) << "\n    widget: checkbox\n"; break;
            case Frei0rType::Position:
                // Both coordinates go into one string separated by a space, such as "0.5 0.5".
                o << "    type: string\n    default: " << yamlText(number(s.start[0]) + " " + number(s.start[1]))
                  << "\n    readonly: yes\n";
                break;
            case Frei0rType::Double:
                o << "    type: float\n    minimum: 0\n    maximum: 1\n    default: " << number(s.start[0]) << "\n";
                if (isChoice(s)) {
                    o << "    widget: combo\n    values:\n";
                    for (float v : choiceValues(*s.rowSpec)) o << "      - " << number(v) << "\n";
                } else {
                    o << "    widget: slider\n";
                }
                break;
        }
        o << "    mutable: yes\n    animation: yes\n";
    }
    return o.str();
}

// ---- Shotcut -----------------------------------------------------------------

const char* kGenerated = "// Written by the Vek pack's describe tool from the plug-in's parameter rows.\n";

std::string shotcutMeta(const PluginDesc& plugin) {
    // Both the presentation and its keywords may be null; a std::string must not be built from a
    // null pointer, so either case falls back to empty text.
    const std::string keywords = plugin.presentation && plugin.presentation->keywords ? plugin.presentation->keywords : "";
    std::ostringstream o;
    o << kGenerated << "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n";
    o << "    type: Metadata.Filter\n";
    o << "    name: qsTr(" << qmlText(moduleTitle(plugin, false)) << ")\n";
    o << "    keywords: qsTr(" << qmlText(keywords + " vek") << ")\n";
    // Has to equal the identifier that mlt() writes for the filter. The qml entry below names the
    // file main writes into the same directory.
    o << "    mlt_service: " << qmlText(std::string("frei0r.") + plugin.name + "_filter") << "\n";
    o << "    qml: 'ui.qml'\n}\n";
    return o.str();
}

// Two numberings meet in the generated text: control ids count the shown parameters, while filter
// properties use the module's index. With a position at index 1 left out, control1 edits property
// '2'.
std::string shotcutUi(const PluginDesc& plugin) {
    const Frei0rLayout l = frei0rLayout(plugin, false);
    const std::vector<Shown> params = shownParams(l, false);
    std::ostringstream o;
    o << kGenerated;
    o << "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n"
         "import Shotcut.Controls 1.0 as Shotcut\n\n";
    o << "Item {\n";
    o << "    property var defaultParameters: [";
    for (size_t i = 0; i < params.size(); ++i) o << (i ? ", " : "") << qmlText(std::to_string(params[i].index));
    o << "]\n";
    // A fixed 50 plus 35 for each parameter's row: three parameters give 155.
    o << "    width: 350\n    height: " << 50 + 35 * params.size() << "\n\n";

    // The value each control starts at, as the filter property holds it.
    auto startValue = [](const Shown& s) {
        // Yields a ready JavaScript expression: a quoted string for a colour, otherwise a bare
        // number in the module's own 0..1, not in display units.
        return s.param->type == Frei0rType::Colour ? qmlText(hexColour(s.start, "#", false)) : number(s.start[0]);
    };

    // Copies the filter's properties into the controls. The generated page calls it once on
    // loading and again after a preset is chosen.
    o << "    function setControls() {\n";
    for (size_t i = 0; i < params.size(); ++i) {
        const Shown& s = params[i];
        const std::string key = qmlText(std::to_string(s.index));
        if (s.param->type == Frei0rType::Colour)
            o << "        control" << i << ".value = filter.get(" << key << ");\n";
        else if (s.param->type == Frei0rType::Bool)
            o << "        control" << i << ".checked = filter.getDouble(" << key << ") >= 0.5;\n";
        else if (isChoice(s)) {
            // The option the value selects: the nearest offered value.
            o << "        control" << i << ".currentIndex = nearest(control" << i << ".values, filter.getDouble(" << key
              << "));\n";
        } else {
            // The inverse of the slider's onValueChanged below, which divides by the same full;
            // change one and the other must follow.
            o << "        control" << i << ".value = filter.getDouble(" << key << ") * " << number(scaleOf(*s.rowSpec).full)
              << ";\n";
        }
    }
    o << "    }\n\n";
    // A stored value need not equal an offered one exactly, so the closest wins. With values 0,
    // 0.5 and 1, a stored 0.4 selects index 1; the strict comparison leaves a tie such as 0.25 at
    // the lower index, 0.
    o << "    function nearest(values, v) {\n"
         "        var best = 0;\n"
         "        for (var i = 1; i < values.length; ++i)\n"
         "            if (Math.abs(values[i] - v) < Math.abs(values[best] - v))\n"
         "                best = i;\n"
         "        return best;\n"
         "    }\n\n";
    // Order matters: a new filter first gets every start value, then saves them as a preset, and
    // only then are the controls filled. An existing filter keeps its stored values and goes
    // straight to setControls.
    o << "    Component.onCompleted: {\n        if (filter.isNew) {\n";
    for (const Shown& s : params)
        o << "            filter.set(" << qmlText(std::to_string(s.index)) << ", " << startValue(s) << ");\n";
    o << "            filter.savePreset(defaultParameters);\n        }\n        setControls();\n    }\n\n";

    // Each parameter must emit exactly three cells, label, control and undo button, or all later
    // rows shift. The preset row fills its three with a label and a control spanning two.
    o << "    GridLayout {\n        columns: 3\n        anchors.fill: parent\n        anchors.margins: 8\n\n";
    o << "        Label {\n            text: qsTr('Preset')\n            Layout.alignment: Qt.AlignRight\n        }\n\n";
    o << "        Shotcut.Preset {\n            Layout.columnSpan: 2\n            parameters: defaultParameters\n"
         "            onPresetSelected: setControls()\n        }\n\n";
    for (size_t i = 0; i < params.size(); ++i) {
        const Shown& s = params[i];
        // The same numbering as in setControls, which refers to these ids.
        const std::string id = "control" + std::to_string(i);
        const std::string key = qmlText(std::to_string(s.index));
        o << "        Label {\n            text: qsTr(" << qmlText(s.param->name) << ")\n"
          << "            Layout.alignment: Qt.AlignRight\n\n"
          << "            Shotcut.HoverTip {\n                text: qsTr(" << qmlText(s.param->help) << ")\n"
          << "            }\n        }\n\n";
        // The JavaScript the undo button runs. Colour pickers and sliders write to the filter from
        // onValueChanged, so assigning the control is enough. Check boxes and combo boxes write
        // only on a user's action, so their undo has to set the filter as well.
        std::string undo;
        switch (s.param->type) {
            case Frei0rType::Colour:
                // isReady keeps value changes during construction from overwriting the stored
                // colour. While a colour is picked from the screen the filter is disabled, so that
                // its own output is not sampled; a new value or a cancelled pick enables it again.
                o << "        Shotcut.ColorPicker {\n            id: " << id << "\n\n"
                  << "            property bool isReady: false\n\n"
                  << "            Component.onCompleted: isReady = true\n"
                  << "            onValueChanged: {\n                if (isReady) {\n"
                  << "                    filter.set(" << key << ", value);\n"
                  << "                    filter.set('disable', 0);\n                }\n            }\n"
                  << "            onPickStarted: filter.set('disable', 1)\n"
                  << "            onPickCancelled: filter.set('disable', 0)\n        }\n\n";
                undo = id + ".value = " + startValue(s);
                break;
            case Frei0rType::Bool:
                // onClicked fires for the user's clicks but not when setControls assigns checked,
                // so loading the page writes nothing back.
                o << "        CheckBox {\n            id: " << id << "\n\n"
                  << "            onClicked: filter.set(" << key << ", checked ? 1 : 0)\n        }\n\n";
                undo = "{\n                " + id + ".checked = " + (s.start[0] >= 0.5f ? "true" : "false") +
                       ";\n                filter.set(" + key + ", " + number(s.start[0]) + ");\n            }";
                break;
            case Frei0rType::Position: break;
            case Frei0rType::Double:
                if (isChoice(s)) {
                    std::vector<std::string> names;
                    for (const auto& n : choiceNames(*s.rowSpec)) names.push_back("qsTr(" + qmlText(n) + ")");
                    // Stands in the same order as the model's names, so currentIndex selects the
                    // name and its value together.
                    const std::string values = join(numbers(choiceValues(*s.rowSpec)), ", ");
                    o << "        Shotcut.ComboBox {\n            id: " << id << "\n\n"
                      << "            property var values: [" << values << "]\n\n"
                      << "            implicitWidth: 180\n            model: [" << join(names, ", ") << "]\n"
                      << "            onActivated: filter.set(" << key << ", values[currentIndex])\n        }\n\n";
                    undo = "{\n                " + id + ".currentIndex = nearest(" + id + ".values, " +
                           number(s.start[0]) + ");\n                filter.set(" + key + ", " + number(s.start[0]) +
                           ");\n            }";
                } else {
                    const Scale sc = scaleOf(*s.rowSpec);
                    // The slider works in display units and stores 0..1: 90 of 360 is written as
                    // 0.25.
                    o << "        Shotcut.SliderSpinner {\n            id: " << id << "\n\n"
                      << "            minimumValue: 0\n            maximumValue: " << number(sc.full) << "\n"
                      << "            decimals: " << sc.decimals << "\n            suffix: " << qmlText(sc.suffix) << "\n"
                      << "            onValueChanged: filter.set(" << key << ", value / " << number(sc.full) << ")\n"
                      << "        }\n\n";
                    // The start value in display units; number() rounds away the float error, so
                    // 0.1f of 360 comes out as 36.
                    undo = id + ".value = " + number(s.start[0] * sc.full);
                }
                break;
        }
        o << "        Shotcut.UndoButton {\n            onClicked: " << undo << "\n        }\n\n";
    }
    // The stretching Item takes up the spare height and keeps the rows at the top; the closing
    // braces end it, the grid and the root Item.
    o << "        Item {\n            Layout.fillHeight: true\n        }\n    }\n}\n";
    return o.str();
}

// ---- Files ---------------------------------------------------------------------

bool makeDirs(const std::string& path) {
    // Creates each prefix that ends before a slash, then the whole path: "out/mlt" makes "out" and
    // then "out/mlt". Starting at 1 skips the empty prefix of an absolute path.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        // An existing directory counts as success, since several files share parents and the two
        // Shotcut files share one directory. On failure errno tells writeFile the reason.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool writeFile(const std::string& dir, const std::string& name, const std::string& text) {
    if (!makeDirs(dir)) {
        std::fprintf(stderr, "vek_describe: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so the single check below covers a failed open, write or flush;
    // checked earlier, a full disk could go unnoticed.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vek_describe: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace
}  // namespace vek

int main(int argc, char** argv) {
    using namespace vek;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string name = kPlugin.name;
    // The && chain stops at the first failure, leaving the files already written in place; the
    // exit status is 0 only if all were written.
    const bool ok =
        writeFile(out + "/kdenlive/effects", "frei0r_" + name + "_filter.xml", kdenlive(kPlugin, false)) &&
        writeFile(out + "/kdenlive/transitions", "frei0r_" + name + "_mixer.xml", kdenlive(kPlugin, true)) &&
        writeFile(out + "/mlt/frei0r", "filter_frei0r." + name + "_filter.yml", mlt(kPlugin, false)) &&
        writeFile(out + "/mlt/frei0r", "transition_frei0r." + name + "_mixer.yml", mlt(kPlugin, true)) &&
        writeFile(out + "/shotcut/" + name, "meta.qml", shotcutMeta(kPlugin)) &&
        writeFile(out + "/shotcut/" + name, "ui.qml", shotcutUi(kPlugin));
    return ok ? 0 : 1;
}
