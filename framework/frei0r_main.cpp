// SPDX-License-Identifier: MIT
// The frei0r 1.2 front end: the same plug-in unit (kPlugin) and effect as the
// FreeFrame library, behind the frei0r entry points, with the parameters of
// frei0r_layout.h. Compiled twice: with VEK_FREI0R_MIXER=1 as a two-input
// mixer (input 1 and input 2 of the effect), with VEK_FREI0R_MIXER=0 as a
// one-input filter, which uses its frame as the plug-in's presentation says
// (OneInput).
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "frei0r_layout.h"
#include "pixel_ops.h"
#include "plugobj.h"

extern "C" {
#include <frei0r.h>
}

#ifndef VEK_FREI0R_MIXER
#error "VEK_FREI0R_MIXER must be 0 (filter) or 1 (mixer)"
#endif

#define VEK_EXPORT extern "C" __attribute__((visibility("default")))

namespace vek {
namespace {

constexpr bool kMixer = VEK_FREI0R_MIXER != 0;
constexpr uint32_t kBpp = 4;  // BGRA8888, the effects' own byte order

static_assert(static_cast<int>(Frei0rType::Bool) == F0R_PARAM_BOOL);
static_assert(static_cast<int>(Frei0rType::Double) == F0R_PARAM_DOUBLE);
static_assert(static_cast<int>(Frei0rType::Colour) == F0R_PARAM_COLOR);
static_assert(static_cast<int>(Frei0rType::Position) == F0R_PARAM_POSITION);

// The module's parameters, its texts, built once from the plug-in unit.
struct Module {
    Frei0rLayout layout;
    std::string name;
    std::string explanation;
};

const Module& module() {
    static const Module m = [] {
        Module r;
        r.layout = frei0rLayout(kPlugin, kMixer);
        r.name = moduleTitle(kPlugin, kMixer);
        r.explanation = moduleText(kPlugin, kMixer);
        return r;
    }();
    return m;
}

struct Instance {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t frameBytes = 0;
    void* effectState = nullptr;
    // Each row's value as the host set it; clamped (a switch made 0 or 1)
    // for each frame.
    double rows[kMaxModuleRows] = {};
    // A copy of an input that the host also passed as the output frame, so
    // that writing the result never changes an input before it is read.
    // Obtained on the first such frame and kept.
    uint8_t* scratch = nullptr;
    // A filter with a colour as input 2: that input, and the colour it holds.
    uint8_t* colourFrame = nullptr;
    int colourHeld[3] = {-1, -1, -1};
};

// A host's double as the float a FreeFrame host would have set, then the
// prologue's clamp. Doubles beyond the float range become infinities (which
// clamp to 0 or 1) instead of an undefined conversion.
float clampedParam(double v) {
    float f;
    if (v > FLT_MAX)
        f = INFINITY;
    else if (v < -FLT_MAX)
        f = -INFINITY;
    else
        f = static_cast<float>(v);
    return clampParam(f);
}

// A row's value for this frame: a boolean is on from 0.5, as frei0r defines
// it, and reaches the effect as 0 or 1; any other row is clamped to 0..1.
float frameValue(const Frei0rLayout& layout, const Instance& inst, uint32_t row) {
    const ParamSpec& rowSpec = *layout.rows[row];
    if (!layout.shown[row]) return clampParam(shownDefault(rowSpec));
    if (rowSpec.kind == ParamKind::Switch) return inst.rows[row] >= 0.5 ? 1.0f : 0.0f;
    return clampedParam(inst.rows[row]);
}

bool validIndex(int index) { return index >= 0 && static_cast<uint32_t>(index) < module().layout.numParams; }

// Runs the effect once. `in2` is null for one input. The result always ends up
// in `out`; the inputs are only read.
void process(Instance& inst, const uint8_t* in1, const uint8_t* in2, uint8_t* out) {
    const EffectDesc& effect = *kPlugin.effect;
    const Frei0rLayout& layout = module().layout;
    float values[kMaxModuleRows];
    for (uint32_t i = 0; i < layout.numRows; ++i) values[i] = frameValue(layout, inst, i);
    const float* filterValues = values + kPlugin.numParams;

    FrameArgs frame{};
    frame.params = values;
    frame.width = inst.width;
    frame.height = inst.height;
    frame.bytesPerPixel = kBpp;

    if (layout.oneInput == OneInput::Matte) {
        frame.numInputs = 1;
        frame.inputs[0] = const_cast<uint8_t*>(in1);
        frame.output = out;
        effect.matte(inst.effectState, frame, filterValues[0] > 0.5f);
        return;
    }
    const uint8_t* in3 = nullptr;
    if (onColour(layout.oneInput)) {
        int colour[3];
        for (int c = 0; c < 3; ++c) colour[c] = paramToInt(filterValues[c], 255.0f);
        if (colour[0] != inst.colourHeld[0] || colour[1] != inst.colourHeld[1] || colour[2] != inst.colourHeld[2]) {
            // Blue, green, red, opaque: the effects' byte order.
            const uint8_t px[4] = {uint8_t(colour[2]), uint8_t(colour[1]), uint8_t(colour[0]), 255};
            for (size_t i = 0; i < inst.frameBytes; i += 4) std::memcpy(inst.colourFrame + i, px, 4);
            std::memcpy(inst.colourHeld, colour, sizeof colour);
        }
        in2 = inst.colourFrame;
        if (layout.oneInput == OneInput::ColourAsImage2) in3 = in1;
    }

    const uint8_t* inputs[3] = {in1, in2, in3};
    const uint32_t given = in3 ? 3u : (in2 ? 2u : 1u);
    const uint32_t used = given < effect.maxInputs ? given : effect.maxInputs;

    // Inputs that are also the output frame (other than an in-place effect's
    // image 1, which is meant to be written) are read from a copy, so that
    // writing the result never changes an input before it has been read.
    const bool inPlace = effect.resultLocation == VEK_RESULT_IMAGE_1;
    const uint32_t slot1 = inPlace ? imageOneSlot(effect, values, used) : kMaxEffectInputs;
    bool aliased = false;
    for (uint32_t i = 0; i < used; ++i) aliased |= inputs[i] == out && i != slot1;
    if (aliased) {
        if (!inst.scratch) {
            inst.scratch = static_cast<uint8_t*>(std::malloc(inst.frameBytes ? inst.frameBytes : 1));
            if (!inst.scratch) return;
        }
        std::memcpy(inst.scratch, out, inst.frameBytes);
        for (uint32_t i = 0; i < used; ++i)
            if (inputs[i] == out && i != slot1) inputs[i] = inst.scratch;
    }

    frame.numInputs = used;
    // The effects take writable pointers; only image 1 of an in-place effect
    // is written, and that is `out`.
    for (uint32_t i = 0; i < used; ++i) frame.inputs[i] = const_cast<uint8_t*>(inputs[i]);
    frame.output = out;
    if (inPlace) {
        if (inputs[slot1] != out) std::memcpy(out, inputs[slot1], inst.frameBytes);
        frame.inputs[slot1] = out;
    }
    effect.process(inst.effectState, frame);
}

}  // namespace
}  // namespace vek

using vek::Instance;
using vek::kPlugin;

VEK_EXPORT int f0r_init() { return 1; }

VEK_EXPORT void f0r_deinit() {}

VEK_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (!info) return;
    const vek::Module& m = vek::module();
    info->name = m.name.c_str();
    info->author = "Vek";
    info->plugin_type = vek::kMixer ? F0R_PLUGIN_TYPE_MIXER2 : F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 3;
    info->minor_version = static_cast<int>(kPlugin.minorVersion);
    info->num_params = static_cast<int>(m.layout.numParams);
    info->explanation = m.explanation.c_str();
}

VEK_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (!info || !vek::validIndex(index)) return;
    const vek::Frei0rParam& p = vek::module().layout.params[index];
    info->name = p.name;
    info->type = static_cast<int>(p.type);
    info->explanation = p.help;
}

VEK_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    // Refused when the frame's byte count does not fit (it would wrap, to 0
    // for 2^31 x 2^31).
    const uint64_t pixels = uint64_t(width) * height;
    if (width == 0 || height == 0 || pixels > UINT64_MAX / vek::kBpp || pixels * vek::kBpp > SIZE_MAX) return nullptr;
    const uint64_t bytes = pixels * vek::kBpp;
    Instance* inst = new (std::nothrow) Instance;
    if (!inst) return nullptr;
    inst->width = width;
    inst->height = height;
    inst->frameBytes = static_cast<size_t>(bytes);
    const vek::Frei0rLayout& layout = vek::module().layout;
    for (uint32_t i = 0; i < layout.numRows; ++i) inst->rows[i] = vek::shownDefault(*layout.rows[i]);
    if (vek::onColour(layout.oneInput)) {
        inst->colourFrame = static_cast<uint8_t*>(std::malloc(inst->frameBytes));
        if (!inst->colourFrame) {
            delete inst;
            return nullptr;
        }
    }
    const vek::EffectDesc& effect = *kPlugin.effect;
    if (effect.create) {
        const VideoInfoStruct video{width, height, FF_DEPTH_32, 0};
        inst->effectState = effect.create(video);
        if (!inst->effectState) {
            std::free(inst->colourFrame);
            delete inst;
            return nullptr;
        }
    }
    return inst;
}

VEK_EXPORT void f0r_destruct(f0r_instance_t instance) {
    auto* inst = static_cast<Instance*>(instance);
    if (!inst) return;
    const vek::EffectDesc& effect = *kPlugin.effect;
    if (effect.destroy && inst->effectState) effect.destroy(inst->effectState);
    std::free(inst->scratch);
    std::free(inst->colourFrame);
    delete inst;
}

// Colours are the three channel rows, positions the x and y rows; booleans
// and numbers are kept as set and clamped for each frame.
VEK_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    auto* inst = static_cast<Instance*>(instance);
    if (!inst || !param || !vek::validIndex(index)) return;
    const vek::Frei0rParam& p = vek::module().layout.params[index];
    switch (p.type) {
        case vek::Frei0rType::Colour: {
            const auto* c = static_cast<const f0r_param_color_t*>(param);
            inst->rows[p.rows[0]] = c->r;
            inst->rows[p.rows[1]] = c->g;
            inst->rows[p.rows[2]] = c->b;
            break;
        }
        case vek::Frei0rType::Position: {
            const auto* xy = static_cast<const f0r_param_position_t*>(param);
            inst->rows[p.rows[0]] = xy->x;
            inst->rows[p.rows[1]] = xy->y;
            break;
        }
        default: inst->rows[p.rows[0]] = *static_cast<const double*>(param); break;
    }
}

VEK_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    auto* inst = static_cast<Instance*>(instance);
    if (!inst || !param || !vek::validIndex(index)) return;
    const vek::Frei0rParam& p = vek::module().layout.params[index];
    switch (p.type) {
        case vek::Frei0rType::Colour: {
            auto* c = static_cast<f0r_param_color_t*>(param);
            c->r = static_cast<float>(inst->rows[p.rows[0]]);
            c->g = static_cast<float>(inst->rows[p.rows[1]]);
            c->b = static_cast<float>(inst->rows[p.rows[2]]);
            break;
        }
        case vek::Frei0rType::Position: {
            auto* xy = static_cast<f0r_param_position_t*>(param);
            xy->x = inst->rows[p.rows[0]];
            xy->y = inst->rows[p.rows[1]];
            break;
        }
        default: *static_cast<double*>(param) = inst->rows[p.rows[0]]; break;
    }
}

// A filter has one input; a mixer called this way (which hosts should not do)
// runs as one too.
VEK_EXPORT void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe) {
    auto* inst = static_cast<Instance*>(instance);
    if (!inst || !inframe || !outframe) return;
    vek::process(*inst, reinterpret_cast<const uint8_t*>(inframe), nullptr, reinterpret_cast<uint8_t*>(outframe));
}

VEK_EXPORT void f0r_update2(f0r_instance_t instance, double, const uint32_t* inframe1, const uint32_t* inframe2,
                            const uint32_t*, uint32_t* outframe) {
    auto* inst = static_cast<Instance*>(instance);
    if (!inst || !inframe1 || !outframe) return;
    const auto* in2 = vek::kMixer ? reinterpret_cast<const uint8_t*>(inframe2) : nullptr;
    vek::process(*inst, reinterpret_cast<const uint8_t*>(inframe1), in2, reinterpret_cast<uint8_t*>(outframe));
}
