// SPDX-License-Identifier: MIT
// The two standard frame calls, which stage the host's frames into the
// instance's own record, and the prologue that every frame runs first.
#include <cstdlib>
#include <cstring>

#include "message_box.h"
#include "pixel_ops.h"
#include "plugobj.h"

namespace vek {

namespace {

const char kNotReady[] = "pPlugObj->fMultiReady is false, setup for processing hasn't been done.";
const char kNoMemory[] = "Error: not enough memory for the staging buffers";

uint32_t bytesPerPixelOf(uint32_t bitDepth) {
    switch (bitDepth) {
        case FF_DEPTH_32: return 4;
        case FF_DEPTH_24: return 3;
        default: return 2;
    }
}

// Bytes of one frame of the instance, or 0 with ok = false when the size does
// not fit the address space.
size_t frameBytes(const VideoInfoStruct& v, uint32_t bpp, bool& ok) {
    uint64_t n = uint64_t(v.frameWidth) * v.frameHeight;
    ok = n <= UINT64_MAX / bpp && n * bpp <= SIZE_MAX;
    return ok ? static_cast<size_t>(n * bpp) : 0;
}

void freeBuffers(VekImageRecord& rec) {
    if (rec.data2 && rec.data2 != rec.data) std::free(rec.data2);
    std::free(rec.data);
    rec.data = nullptr;
    rec.data2 = nullptr;
}

void releaseSlot(VekImageRecord& rec) {
    rec.kind = VEK_IMAGE_KIND_EMPTY;
    freeBuffers(rec);
    rec.width = rec.height = rec.bytesPerPixel = 0;
    rec.reserved[0] = rec.reserved[1] = 0;
}

// Sets up a staging record for one frame, keeping the record's buffer while
// size and depth match, and copies the host frame `src` into it unless src is
// null. False when no buffer can be obtained.
bool stageImage(VekImageRecord& rec, const void* src, const VideoInfoStruct& v, uint32_t bpp) {
    bool ok;
    size_t bytes = frameBytes(v, bpp, ok);
    if (!ok) return false;
    if (!(rec.data && rec.width == v.frameWidth && rec.height == v.frameHeight && rec.bytesPerPixel == bpp)) {
        freeBuffers(rec);
        rec.width = rec.height = rec.bytesPerPixel = 0;
        rec.data = std::malloc(bytes ? bytes : 1);
        if (!rec.data) return false;
    }
    rec.width = v.frameWidth;
    rec.height = v.frameHeight;
    rec.bytesPerPixel = bpp;
    rec.kind = (bpp == 3 || bpp == 4) ? VEK_IMAGE_KIND_STAGED : VEK_IMAGE_KIND_EMPTY;
    if (src) std::memcpy(rec.data, src, bytes);
    rec.data2 = nullptr;
    rec.reserved[0] = rec.reserved[1] = 0;
    return true;
}

// Points multi back at the instance's own records, stages the input frame
// into input slot 0, gives output slot 0 a buffer and releases every other
// slot. The host's output content is not copied in: an effect either leaves
// output slot 0 alone (it composes into input slot 0) or writes every byte of
// it, so the copy could never show in a result.
bool stageFrames(PlugObj& obj, const void* input, uint32_t bpp) {
    obj.multi = &obj.ownMulti;
    VekMultiFrameRecord& m = obj.ownMulti;
    for (int i = 0; i < VEK_MAX_SLOTS; ++i) {
        m.inputs[i] = &obj.staging[i];
        m.outputs[i] = &obj.staging[VEK_MAX_SLOTS + i];
    }
    m.numInputs = 1;
    m.numOutputs = 1;
    for (int i = 1; i < VEK_MAX_SLOTS; ++i) {
        releaseSlot(*m.inputs[i]);
        releaseSlot(*m.outputs[i]);
    }
    return stageImage(*m.inputs[0], input, obj.videoInfo, bpp) &&
           stageImage(*m.outputs[0], nullptr, obj.videoInfo, bpp);
}

// The staging buffer that holds the effect's result after a standard frame call.
const void* stagedResult(const PlugObj& obj) {
    const VekMultiFrameRecord& m = obj.ownMulti;
    return kPlugin.effect->resultLocation == VEK_RESULT_OUTPUT_SLOT_0 ? m.outputs[0]->data : m.inputs[0]->data;
}

}  // namespace

void PlugObj::clampParams() {
    for (uint32_t i = 0; i < kPlugin.numParams; ++i) params[i].value = clampParam(params[i].value);
}

uint32_t PlugObj::processFrameCopy(const ProcessFrameCopyStruct* copy) {
    const char caption[] = "processFrameCopy Error";
    if (!multiReady) {
        showMessageBox(caption, kNotReady);
        return FF_FAIL;
    }
    const uint32_t bpp = bytesPerPixelOf(videoInfo.bitDepth);
    if (copy->numInputFrames == 0) return FF_FAIL;
    if (!copy->ppInputFrames || !copy->ppInputFrames[0] || !copy->pOutputFrame) return FF_FAIL;
    clampParams();
    bool ok;
    const size_t bytes = frameBytes(videoInfo, bpp, ok);
    if (!stageFrames(*this, copy->ppInputFrames[0], bpp)) {
        showMessageBox(caption, kNoMemory);
        std::memset(copy->pOutputFrame, 0, bytes);
        return FF_FAIL;
    }
    const uint32_t r = processFrameMulti(multi);
    const void* result = stagedResult(*this);
    if (r == FF_SUCCESS && result)
        std::memcpy(copy->pOutputFrame, result, bytes);
    else
        std::memset(copy->pOutputFrame, 0, bytes);
    return r;
}

uint32_t PlugObj::processFrame(void* frame) {
    const char caption[] = "processFrame Error";
    if (!multiReady) {
        showMessageBox(caption, kNotReady);
        return FF_FAIL;
    }
    const uint32_t bpp = bytesPerPixelOf(videoInfo.bitDepth);
    clampParams();
    bool ok;
    const size_t bytes = frameBytes(videoInfo, bpp, ok);
    if (!stageFrames(*this, frame, bpp)) {
        showMessageBox(caption, kNoMemory);
        return FF_FAIL;
    }
    const uint32_t r = processFrameMulti(multi);
    if (r == FF_SUCCESS) {
        const void* result = stagedResult(*this);
        if (result)
            std::memcpy(frame, result, bytes);
        else
            std::memset(frame, 0, bytes);
    }
    return r;
}

uint32_t PlugObj::processFrameMulti(VekMultiFrameRecord* record) {
    const char caption[] = "Vek_Multi";
    clampParams();
    if (!multiReady) {
        showMessageBox(caption, "Error: fMultiReady == false");
        return FF_FAIL;
    }
    if (!multi) {
        showMessageBox(caption, "Error: fMulti == NULL");
        return FF_FAIL;
    }
    if (!record) {
        showMessageBox(caption, "Error: pFrameData == NULL");
        return FF_FAIL;
    }
    if (record != multi) std::memcpy(multi, record, sizeof *multi);

    const EffectDesc& effect = *kPlugin.effect;
    const VekMultiFrameRecord& m = *multi;
    // Every record the effect will read must be there with a buffer.
    bool valid = m.numInputs >= 1 && m.numOutputs >= 1 && m.outputs[0] && m.outputs[0]->data;
    const uint32_t used = m.numInputs < effect.maxInputs ? m.numInputs : effect.maxInputs;
    for (uint32_t i = 0; valid && i < used; ++i) valid = m.inputs[i] && m.inputs[i]->data;
    // Input slot 0's bytes per pixel hold for every buffer of the call. The
    // in-place effects work on 3-byte pixels whenever it is not 4, so buffers
    // of 0, 1 or 2 bytes a pixel are too small for them. (The chroma keys,
    // which write output slot 0, copy such frames through at their own size.)
    if (valid && effect.resultLocation == VEK_RESULT_IMAGE_1 && m.inputs[0]->bytesPerPixel < 3) valid = false;
    if (!valid) {
        showMessageBox(caption, "Error: No valid input data present");
        return FF_FAIL;
    }

    float values[kMaxParams];
    for (uint32_t i = 0; i < kPlugin.numParams; ++i) values[i] = params[i].value;
    FrameArgs frame{};
    frame.params = values;
    frame.width = videoInfo.frameWidth;
    frame.height = videoInfo.frameHeight;
    frame.bytesPerPixel = m.inputs[0]->bytesPerPixel;
    frame.numInputs = used;
    for (uint32_t i = 0; i < used; ++i) frame.inputs[i] = static_cast<uint8_t*>(m.inputs[i]->data);
    frame.output = static_cast<uint8_t*>(m.outputs[0]->data);
    effect.process(effectState, frame);
    return FF_SUCCESS;
}

}  // namespace vek
