// The frei0r 1.2 front end: the same plug-in unit (kPlugin) and effect as the
// FreeFrame library, behind the frei0r entry points. Compiled twice: with
// VEK_FREI0R_MIXER=1 as a two-input mixer (input 1 and input 2 of the effect),
// with VEK_FREI0R_MIXER=0 as a one-input filter (image 1, image 2 and the key
// are all the one input, as through the FreeFrame standard frame calls).
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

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

struct Instance {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t frameBytes = 0;
    void* effectState = nullptr;
    double params[kMaxParams] = {};  // as the host set them; clamped per frame
    // A copy of an input that the host also passed as the output frame, so
    // that writing the result never changes an input before it is read.
    // Obtained on the first such frame and kept.
    uint8_t* scratch = nullptr;
};

// What the module tells a host, built once from the plug-in's identity.
struct Texts {
    std::string name;
    std::string author;
    std::string explanation;
};

const Texts& texts() {
    static const Texts t = [] {
        Texts r;
        r.name = std::string(kPlugin.name) + (kMixer ? "_mixer" : "_filter");
        // The About text is "<name> - Version x.y - <maker notice>": the maker
        // notice is the author.
        std::string about = kPlugin.about ? kPlugin.about : "";
        const std::string::size_type version = about.find("Version ");
        const std::string::size_type dash = version == std::string::npos ? version : about.find(" - ", version);
        r.author = dash == std::string::npos ? about : about.substr(dash + 3);
        const char* description = kPlugin.description && *kPlugin.description ? kPlugin.description : kPlugin.name;
        r.explanation = std::string(description) +
                        (kMixer ? " (mixer: input 1 is image 1, input 2 gives the colour and the key)"
                                : " (filter: the one input is image, colour and key at once)");
        return r;
    }();
    return t;
}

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

bool validIndex(int index) { return index >= 0 && static_cast<uint32_t>(index) < kPlugin.numParams; }

// Runs the effect once. `in2` is null for one input. The result always ends up
// in `out`; the inputs are only read.
void process(Instance& inst, const uint8_t* in1, const uint8_t* in2, uint8_t* out) {
    const EffectDesc& effect = *kPlugin.effect;
    float values[kMaxParams];
    for (uint32_t i = 0; i < kPlugin.numParams; ++i) values[i] = clampedParam(inst.params[i]);

    const uint8_t* inputs[2] = {in1, in2};
    const uint32_t given = in2 ? 2u : 1u;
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

    FrameArgs frame{};
    frame.params = values;
    frame.width = inst.width;
    frame.height = inst.height;
    frame.bytesPerPixel = kBpp;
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
    const vek::Texts& t = vek::texts();
    info->name = t.name.c_str();
    info->author = t.author.c_str();
    info->plugin_type = vek::kMixer ? F0R_PLUGIN_TYPE_MIXER2 : F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 3;
    info->minor_version = static_cast<int>(kPlugin.minorVersion);
    info->num_params = static_cast<int>(kPlugin.numParams);
    info->explanation = t.explanation.c_str();
}

VEK_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (!info || !vek::validIndex(index)) return;
    info->name = kPlugin.params[index].name;
    info->type = F0R_PARAM_DOUBLE;
    info->explanation = kPlugin.params[index].help ? kPlugin.params[index].help : kPlugin.params[index].name;
}

VEK_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    const uint64_t bytes = uint64_t(width) * height * vek::kBpp;
    if (width == 0 || height == 0 || bytes > SIZE_MAX) return nullptr;
    Instance* inst = new (std::nothrow) Instance;
    if (!inst) return nullptr;
    inst->width = width;
    inst->height = height;
    inst->frameBytes = static_cast<size_t>(bytes);
    for (uint32_t i = 0; i < kPlugin.numParams; ++i) inst->params[i] = kPlugin.params[i].defaultValue;
    const vek::EffectDesc& effect = *kPlugin.effect;
    if (effect.create) {
        const VideoInfoStruct video{width, height, FF_DEPTH_32, 0};
        inst->effectState = effect.create(video);
        if (!inst->effectState) {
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
    delete inst;
}

VEK_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    auto* inst = static_cast<Instance*>(instance);
    if (!inst || !param || !vek::validIndex(index)) return;
    inst->params[index] = *static_cast<const double*>(param);
}

VEK_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    auto* inst = static_cast<Instance*>(instance);
    if (!inst || !param || !vek::validIndex(index)) return;
    *static_cast<double*>(param) = inst->params[index];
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
