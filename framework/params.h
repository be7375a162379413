// SPDX-License-Identifier: MIT
// One row per parameter: what a FreeFrame host sees of it (name, default) and
// what the front ends and tools read to present it (kind, natural unit, help).
// Rows are built at compile time by the functions below, so a plug-in unit's
// table is constant data from load time on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>  // std::size, which every table's count uses

#include "vek_freeframe.h"

namespace vek {

enum class ParamKind : uint8_t {
    Number,    // a value 0..1; `unit` says what 0..1 stands for, where anything
    Switch,    // off or on at `threshold`
    Colour,    // one channel of a colour: `group` names the colour, `channel` the channel
    Choice,    // one of `choices`, told apart at their thresholds
    Position,  // one coordinate of a point, 0..1 across the frame: `group` names the point
};

// Which side a value equal to a threshold falls on: the effects test "above
// 0.5" (Above) or "from 0.5 on" (From).
enum class Threshold : uint8_t { Above, From };

// Colour channels; a Position's coordinate uses Red for x and Green for y.
enum class Channel : uint8_t { Red, Green, Blue };
constexpr Channel kAxisX = Channel::Red;
constexpr Channel kAxisY = Channel::Green;

// What 0..1 stands for: 0..`full` of `suffix` ("pixels", "folds", ...).
struct ParamUnit {
    float full = 0.0f;  // 0 when the value has no natural unit
    const char* suffix = nullptr;
};

// The names of a choice's options in order, and the thresholds between
// neighbouring options (count - 1 of them, ascending): a value beyond
// bounds[i] (as `threshold` says) selects option i + 1 or a later one.
struct ParamChoices {
    const char* const* names;
    const float* bounds;
    uint32_t count;
};

struct ParamSpec {
    char name[16];  // zero-padded, at most 15 characters: getParameterName's answer
    float defaultValue;
    ParamKind kind;
    Threshold threshold;          // Switch and Choice
    Channel channel;              // Colour and Position
    const char* group;            // Colour and Position: the colour's or the point's name
    ParamUnit unit;               // Number
    const ParamChoices* choices;  // Choice
    const char* help;             // one sentence: what the parameter does
    // What hosts other than FreeFrame hosts call the row (letters, digits and
    // spaces); null where that is `name`. A colour's or a point's rows are
    // presented as one parameter named by `group`.
    const char* title;
    // Colour and Position: one sentence on the whole colour or point, read
    // from the first of the group's rows that has it.
    const char* groupHelp;

    // The name hosts other than FreeFrame hosts show for this row alone.
    constexpr const char* shownName() const { return title ? title : name; }

    // The FreeFrame parameter type a typed plug-in answers for this row.
    constexpr uint32_t freeFrameType() const {
        switch (kind) {
            case ParamKind::Switch: return FF_TYPE_BOOLEAN;
            case ParamKind::Colour: return FF_TYPE_RED + static_cast<uint32_t>(channel);
            case ParamKind::Position: return channel == Channel::Red ? FF_TYPE_XPOS : FF_TYPE_YPOS;
            default: return FF_TYPE_STANDARD;
        }
    }
};

namespace detail {

// A row with the name copied into its field; a name of 16 characters or more
// does not compile.
consteval ParamSpec row(const char* name, float defaultValue, ParamKind kind, const char* help) {
    ParamSpec p{};
    size_t n = 0;
    while (name[n] != '\0') ++n;
    if (n > 15) throw "a parameter name has at most 15 characters";
    for (size_t i = 0; i < n; ++i) p.name[i] = name[i];
    p.defaultValue = defaultValue;
    p.kind = kind;
    p.threshold = Threshold::Above;
    p.help = help;
    return p;
}

}  // namespace detail

consteval ParamSpec number(const char* name, float defaultValue, ParamUnit unit, const char* help) {
    ParamSpec p = detail::row(name, defaultValue, ParamKind::Number, help);
    p.unit = unit;
    return p;
}

consteval ParamSpec number(const char* name, float defaultValue, const char* help) {
    return detail::row(name, defaultValue, ParamKind::Number, help);
}

consteval ParamSpec toggle(const char* name, float defaultValue, Threshold threshold, const char* help) {
    ParamSpec p = detail::row(name, defaultValue, ParamKind::Switch, help);
    p.threshold = threshold;
    return p;
}

consteval ParamSpec colourChannel(const char* name, float defaultValue, const char* colour, Channel channel,
                                  const char* help) {
    ParamSpec p = detail::row(name, defaultValue, ParamKind::Colour, help);
    p.group = colour;
    p.channel = channel;
    return p;
}

consteval ParamSpec choice(const char* name, float defaultValue, const ParamChoices& choices, Threshold threshold,
                           const char* help) {
    ParamSpec p = detail::row(name, defaultValue, ParamKind::Choice, help);
    p.choices = &choices;
    p.threshold = threshold;
    return p;
}

consteval ParamSpec position(const char* name, float defaultValue, const char* point, Channel axis, const char* help) {
    ParamSpec p = detail::row(name, defaultValue, ParamKind::Position, help);
    p.group = point;
    p.channel = axis;
    return p;
}

// A row with the name other hosts show for it (see ParamSpec::title).
consteval ParamSpec titled(ParamSpec p, const char* title) {
    p.title = title;
    return p;
}

// A colour or position row that also tells what its whole group is.
consteval ParamSpec withGroupHelp(ParamSpec p, const char* groupHelp) {
    p.groupHelp = groupHelp;
    return p;
}

// The option of `choices` that `value` selects.
inline uint32_t choiceIndex(const ParamSpec& rowSpec, float value) {
    uint32_t i = 0;
    while (i + 1 < rowSpec.choices->count &&
           (rowSpec.threshold == Threshold::From ? value >= rowSpec.choices->bounds[i] : value > rowSpec.choices->bounds[i]))
        ++i;
    return i;
}

// The value editors offer for option `i` of a choice: i / (count - 1), evenly
// spaced over 0..1, where that selects the option, else the middle between
// the option's bounds.
inline float choiceValue(const ParamSpec& rowSpec, uint32_t i) {
    const ParamChoices& c = *rowSpec.choices;
    if (c.count < 2) return 0.0f;
    const float even = static_cast<float>(i) / static_cast<float>(c.count - 1);
    if (choiceIndex(rowSpec, even) == i) return even;
    return i == 0 ? 0.0f : (i + 1 >= c.count ? 1.0f : (c.bounds[i - 1] + c.bounds[i]) / 2);
}

// Whether a switch is on at `value`.
inline bool switchOn(const ParamSpec& rowSpec, float value) {
    return rowSpec.threshold == Threshold::From ? value >= 0.5f : value > 0.5f;
}

}  // namespace vek
