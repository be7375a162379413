// SPDX-License-Identifier: MIT
// Creating and destroying instances, and the parameter display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plugobj.h"

namespace vek {

// Builds a PlugObj around its own frame record, tears it down again and formats its parameter
// values as text. The record's slots point into the object's staging array, inputs in the first
// VEK_MAX_SLOTS entries and outputs after them, so those pointers hold only while the object stays
// at its address. Buffers start out null, get allocated by the frame calls and are freed by
// releaseStaging before the object is deleted.
static void resetImageRecord(VekImageRecord& rec) {
    rec = VekImageRecord{};
    rec.kind = VEK_IMAGE_KIND_EMPTY;
}

PlugObj* instantiate(const VideoInfoStruct& video) {
    if (video.bitDepth != FF_DEPTH_24 && video.bitDepth != FF_DEPTH_32) return nullptr;
    PlugObj* obj = new (std::nothrow) PlugObj;
    if (!obj) return nullptr;
    obj->videoInfo = video;
    for (uint32_t i = 0; i < kPlugin.numParams; ++i) obj->params[i].value = kPlugin.params[i].defaultValue;
    for (VekImageRecord& rec : obj->staging) resetImageRecord(rec);
    obj->ownMulti = VekMultiFrameRecord{};
    for (int i = 0; i < VEK_MAX_SLOTS; ++i) {
        obj->ownMulti.inputs[i] = &obj->staging[i];
        obj->ownMulti.outputs[i] = &obj->staging[VEK_MAX_SLOTS + i];
    }
    obj->multi = &obj->ownMulti;
    obj->multiReady = true;
    const EffectDesc& effect = *kPlugin.effect;
    // An effect without create runs with a null effectState; where create exists, null means
    // failure and the instance is given up.
    if (effect.create) {
        obj->effectState = effect.create(obj->videoInfo);
        if (!obj->effectState) {
            delete obj;
            return nullptr;
        }
    }
    return obj;
}

void releaseStaging(PlugObj* obj) {
    for (VekImageRecord& rec : obj->staging) {
        // data2 may point at the same block as data, which must then be freed only once.
        if (rec.data2 && rec.data2 != rec.data) std::free(rec.data2);
        std::free(rec.data);
        resetImageRecord(rec);
    }
}

void deInstantiate(PlugObj* obj) {
    obj->multiReady = false;
    const EffectDesc& effect = *kPlugin.effect;
    if (effect.destroy && obj->effectState) effect.destroy(obj->effectState);
    obj->effectState = nullptr;
    releaseStaging(obj);
    delete obj;
}

const char* getParameterDisplay(PlugObj* obj, uint32_t index) {
    char* field = obj->params[index].display;
    std::memset(field, ' ', sizeof obj->params[index].display);
    // "%f" of a huge value that a host set and no frame call has clamped yet
    // can be far longer than the field: cut it to 15 characters.
    char text[64];
    int n = std::snprintf(text, sizeof text, "%f", static_cast<double>(obj->params[index].value));
    // snprintf returns the untruncated length: 1e30 gives 38, cut to 15 below, while 0.5 gives 8.
    size_t len = n < 0 ? 0 : static_cast<size_t>(n);
    if (len > 15) len = 15;
    std::memcpy(field, text, len);
    field[len] = '\0';
    return field;
}

}  // namespace vek
