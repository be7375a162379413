// SPDX-License-Identifier: MIT
// The plug-in instance, the per-plug-in description that the framework reads,
// and the interface between the framework and an effect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params.h"
#include "vek_freeframe.h"

namespace vek {

constexpr uint32_t kMaxParams = 32;  // rows a plug-in may have at most (its unit asserts it)
constexpr uint32_t kMaxEffectInputs = 3;

// An instance's value of one parameter, and the text its display query
// answers with.
struct ParamState {
    float value;
    char display[16];
};

// What an effect sees of one frame once the prologue has passed: clamped
// parameter values, the instance's frame size, input slot 0's bytes per pixel
// and the buffers of the slots it reads (null beyond the input count).
struct FrameArgs {
    const float* params;
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerPixel;
    uint32_t numInputs;
    uint8_t* inputs[kMaxEffectInputs];
    uint8_t* output;
};

// One effect. `create` runs at the end of instantiate and returns the effect's
// per-instance state (tables), or null when it cannot be obtained; effects
// without state leave create and destroy null. `process` runs one frame.
struct EffectDesc {
    uint32_t maxInputs;               // input slots the effect reads (1..3)
    // Where the frame entries find the result. An effect with its result in
    // output slot 0 writes every byte of that frame; one that composes into
    // input slot 0 never touches the output.
    VekResultLocation resultLocation;
    int switchParam;                  // index of "Switch Inputs", or -1
    void* (*create)(const VideoInfoStruct& video);
    void (*destroy)(void* state);
    void (*process)(void* state, const FrameArgs& frame);
    // The key of one input as alpha over its unchanged colours, for the
    // one-input frei0r filter (OneInput::Matte): writes every byte of the
    // output, input 1's colours and its alpha scaled by the opacity the key
    // leaves image 1 (by the key weight itself when `invert`). Null for
    // effects without one.
    void (*matte)(void* state, const FrameArgs& frame, bool invert) = nullptr;
};

// What a plug-in answers to the parameter-type query: the twelve keys answer
// FF_TYPE_STANDARD for every parameter, as they always have; a plug-in with
// Typed answers each row's type (a checkbox, a colour channel, a position).
enum class ParamTypes : uint8_t { Standard, Typed };

// What the one-input frei0r filter makes of its one frame.
enum class OneInput : uint8_t {
    Itself,    // the frame is image 1, image 2 and the key at once, as through the FreeFrame frame calls
    Matte,     // the frame's colours with the key as alpha (EffectDesc::matte); filter row 0 inverts it
    // A frame of one colour (filter rows 0..2: red, green, blue) as input 2:
    ColourAsInput2,  // the frame is input 1
    ColourAsImage2,  // the frame is input 1 and input 3, the key image
};

// How the frei0r modules, and the editors' descriptions made from them,
// present a plug-in. A plug-in without one is shown by its FreeFrame name
// and description, its filter as OneInput::Itself.
struct Presentation {
    const char* title;      // "Luma Key": the modules are "Vek Luma Key" and "Vek Luma Key Mix"
    const char* filterText;  // one sentence: what the filter module does with its one input
    const char* mixerText;   // one sentence: what the mixer module does with its two inputs
    const char* keywords;    // words an editor's search should find it by, separated by spaces
    OneInput oneInput;
    // Rows the filter module adds after the plug-in's own (see OneInput).
    const ParamSpec* filterRows;
    uint32_t numFilterRows;
    // The plug-in's rows the filter module leaves out (bit i for row i),
    // which keep their defaults; besides these, "Switch Inputs" is left out
    // wherever the filter has one input.
    uint32_t hiddenInFilter;
};

// Identity, texts and parameter table of one plug-in library.
struct PluginDesc {
    const char* uniqueID;  // four characters
    const char* name;      // at most 16 characters
    uint32_t minorVersion;
    const char* description;
    const char* about;
    const ParamSpec* params;
    uint32_t numParams;
    const EffectDesc* effect;
    ParamTypes paramTypes = ParamTypes::Standard;
    const Presentation* presentation = nullptr;
};

// The About text of every plug-in: its name, the version and the maker notice.
#define VEK_ABOUT_TEXT(name) name " - Version 2.8 - " VEK_MAKER_NOTICE
#define VEK_MAKER_NOTICE "Vek key/matte plug-ins for FreeFrame 1.0 hosts. Freeware."

// Defined once in every plug-in unit (plugins/<Name>.cpp).
extern const PluginDesc kPlugin;

struct PlugObj {
    bool multiReady = false;
    VekMultiFrameRecord* multi = nullptr;
    ParamState params[kMaxParams] = {};
    void* effectState = nullptr;
    VideoInfoStruct videoInfo = {};
    // The instance's own record and its 32 staging image records. `multi`
    // points at ownMulti; a code-16 call copies the caller's slot addresses
    // over it, and every standard frame call points the slots back here, so a
    // caller's records are never staged into or released.
    VekMultiFrameRecord ownMulti = {};
    VekImageRecord staging[2 * VEK_MAX_SLOTS] = {};

    uint32_t processFrameMulti(VekMultiFrameRecord* record);
    uint32_t processFrame(void* frame);
    uint32_t processFrameCopy(const ProcessFrameCopyStruct* copy);
    void clampParams();
};

// Instance lifecycle and parameter calls (framework/instance.cpp).
PlugObj* instantiate(const VideoInfoStruct& video);
void deInstantiate(PlugObj* obj);
const char* getParameterDisplay(PlugObj* obj, uint32_t index);

// Releases every staging buffer the instance owns.
void releaseStaging(PlugObj* obj);

}  // namespace vek
