// The plug-in instance, the per-plug-in description that the framework reads,
// and the interface between the framework and an effect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vek_freeframe.h"

namespace vek {

constexpr uint32_t kMaxParams = 8;
constexpr uint32_t kMaxEffectInputs = 3;

// Static parameter table entry.
struct ParamConsts {
    float defaultValue;
    char name[16];  // zero-padded, at most 15 characters
};

// Per-instance parameter record.
struct ParamDynamic {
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
};

// Identity, texts and parameter table of one plug-in library.
struct PluginDesc {
    const char* uniqueID;  // four characters
    const char* name;      // at most 16 characters
    uint32_t minorVersion;
    const char* description;
    const char* about;
    const ParamConsts* params;
    uint32_t numParams;
    const EffectDesc* effect;
    // What each parameter does, one sentence per parameter in index order (the
    // frei0r modules show them as the parameters' explanations); null when the
    // unit has none. FreeFrame has no place for them.
    const char* const* paramHelp = nullptr;
};

// The About text of every plug-in: its name, the version and the maker notice.
#define VEK_ABOUT_TEXT(name) name " - Version 2.8 - " VEK_MAKER_NOTICE
#define VEK_MAKER_NOTICE "Vek key/matte plug-ins for FreeFrame 1.0 hosts. Freeware."

// Defined once in every plug-in unit (plugins/<Name>.cpp).
extern const PluginDesc kPlugin;

struct PlugObj {
    bool fMultiReady = false;
    VekMultiFrameRecord* fMulti = nullptr;
    ParamDynamic params[kMaxParams] = {};
    void* fEffectState = nullptr;
    VideoInfoStruct videoInfo = {};
    // The instance's own record and its 32 staging image records. fMulti
    // points at fOwnMulti; a code-16 call copies the caller's slot addresses
    // over it, and every standard frame call points the slots back here, so a
    // caller's records are never staged into or released.
    VekMultiFrameRecord fOwnMulti = {};
    VekImageRecord fStaging[2 * VEK_MAX_SLOTS] = {};

    uint32_t processFrameMulti(VekMultiFrameRecord* pFrameData);
    uint32_t processFrame(void* pFrame);
    uint32_t processFrameCopy(const ProcessFrameCopyStruct* pCopy);
    void clampParams();
};

// Instance lifecycle and parameter calls (framework/instance.cpp).
PlugObj* instantiate(const VideoInfoStruct& video);
void deInstantiate(PlugObj* pPlugObj);
const char* getParameterDisplay(PlugObj* pPlugObj, uint32_t index);

// Releases every staging buffer the instance owns.
void releaseStaging(PlugObj* pPlugObj);

}  // namespace vek
