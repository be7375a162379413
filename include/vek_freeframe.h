/* SPDX-License-Identifier: MIT */
/*
 * Public C interface of the Vek key/matte plug-ins for FreeFrame 1.0 hosts on
 * 64-bit (and 32-bit) platforms.
 *
 * Every plug-in is a shared library exporting one function:
 *
 *     uintptr_t plugMain(uint32_t functionCode, uintptr_t argument, uintptr_t instance);
 *
 * The argument and the result are pointer-sized "mixed" values: an index in
 * the low 32 bits, the 32 bits of a float in the low half, or an address.
 * On x86-64 this is ABI-identical to hosts that declare the entry point with a
 * union of uint32, float and pointer.
 *
 * Function code 16 (VEK_FF_PROCESS_FRAME_MULTI) is this pack's own extension:
 * the host hands a VekMultiFrameRecord with up to sixteen input and sixteen
 * output images straight to the effect. It is the only way to give an effect
 * its second and third inputs.
 */
#ifndef VEK_FREEFRAME_H
#define VEK_FREEFRAME_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status results. FF_FAIL is the 32-bit pattern zero-extended to pointer size. */
#define FF_SUCCESS 0u
#define FF_FAIL 0xFFFFFFFFu

/* Function codes. */
enum {
    FF_GETINFO = 0,
    FF_INITIALISE = 1,
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME = 3,
    FF_GETNUMPARAMETERS = 4,
    FF_GETPARAMETERNAME = 5,
    FF_GETPARAMETERDEFAULT = 6,
    FF_GETPARAMETERDISPLAY = 7,
    FF_SETPARAMETER = 8,
    FF_GETPARAMETER = 9,
    FF_GETPLUGINCAPS = 10,
    FF_INSTANTIATE = 11,
    FF_DEINSTANTIATE = 12,
    FF_GETEXTENDEDINFO = 13,
    FF_PROCESSFRAMECOPY = 14,
    FF_GETPARAMETERTYPE = 15,
    VEK_FF_PROCESS_FRAME_MULTI = 16
};

/* Capability indices for FF_GETPLUGINCAPS. */
enum {
    FF_CAP_16BITVIDEO = 0,
    FF_CAP_24BITVIDEO = 1,
    FF_CAP_32BITVIDEO = 2,
    FF_CAP_PROCESSFRAMECOPY = 3,
    FF_CAP_MINIMUMINPUTFRAMES = 10,
    FF_CAP_MAXIMUMINPUTFRAMES = 11,
    FF_CAP_COPYORINPLACE = 15
};

/* VideoInfoStruct.bitDepth codes. */
enum { FF_DEPTH_16 = 0, FF_DEPTH_24 = 1, FF_DEPTH_32 = 2 };

#define FF_EFFECT 0u

/* Parameter types (FF_GETPARAMETERTYPE). Every value is a float 0..1; the
 * type tells a host how to show it: a checkbox, one channel of a colour, one
 * coordinate of a point, or a plain slider. */
#define FF_TYPE_BOOLEAN 0u
#define FF_TYPE_EVENT 1u
#define FF_TYPE_RED 2u
#define FF_TYPE_GREEN 3u
#define FF_TYPE_BLUE 4u
#define FF_TYPE_XPOS 5u
#define FF_TYPE_YPOS 6u
#define FF_TYPE_STANDARD 10u
#define FF_TYPE_TEXT 100u

typedef uintptr_t (*FFPlugMainFunc)(uint32_t functionCode, uintptr_t argument, uintptr_t instance);

typedef struct PlugInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    uint8_t uniqueID[4];     /* four characters, no terminator */
    uint8_t pluginName[16];  /* zero-padded; a 16-character name has no terminator */
    uint32_t pluginType;
} PlugInfoStruct;

typedef struct PlugExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
} PlugExtendedInfoStruct;

typedef struct VideoInfoStruct {
    uint32_t frameWidth;
    uint32_t frameHeight;
    uint32_t bitDepth;     /* FF_DEPTH_24 or FF_DEPTH_32 */
    uint32_t orientation;  /* recorded, not used */
} VideoInfoStruct;

typedef struct ProcessFrameCopyStruct {
    uint32_t numInputFrames;
    void** ppInputFrames;
    void* pOutputFrame;
} ProcessFrameCopyStruct;

/* The value travels in a pointer-sized mixed slot; its float sits in the
 * slot's first four bytes (offset 8 on 64-bit platforms). */
typedef struct SetParameterStruct {
    uint32_t index;
    union {
        float value;
        uintptr_t mixed;
    } u;
} SetParameterStruct;

/* One image of a multi-frame record. */
#define VEK_IMAGE_KIND_STAGED 1001u
#define VEK_IMAGE_KIND_EMPTY 1u

typedef struct VekImageRecord {
    uint32_t kind;           /* VEK_IMAGE_KIND_STAGED or VEK_IMAGE_KIND_EMPTY */
    uint32_t bytesPerPixel;  /* 3 or 4; the effects read this of input slot 0 only */
    void* data;              /* width x height x bytesPerPixel bytes, rows without gaps */
    uint32_t width;          /* not read by the effects: the instance's size holds */
    uint32_t height;
    void* data2;             /* unused by the effects */
    uint32_t reserved[2];
} VekImageRecord;

#define VEK_MAX_SLOTS 16

/* Argument of function code 16. Input 1, 2 and 3 of an effect are input
 * slots 0, 1 and 2. The plug-in reads the records during the call only and
 * never frees or resizes a caller's buffer. */
typedef struct VekMultiFrameRecord {
    uint32_t numInputs;
    VekImageRecord* inputs[VEK_MAX_SLOTS];
    uint32_t numOutputs;
    VekImageRecord* outputs[VEK_MAX_SLOTS];
} VekMultiFrameRecord;

/* Where an effect leaves its result after function code 16. Function code 16
 * returns no image; the caller finds the result in one of its own buffers,
 * decided by the plug-in's unique ID (PlugInfoStruct.uniqueID) through
 * vekResultLocation below: output slot 0 for the chroma keys, image 1 for the
 * rest.
 *
 * For image 1 the switch is the parameter named "Switch Inputs" ("Switch 1 2"
 * in the XOR key): above 0.5 with two or more inputs, the result is in input
 * slot 1, otherwise in input slot 0.
 *
 * The pack's IDs are the twelve keys' in the table below, and the block
 * qd40 to qd4z ("qd4" and a digit or a lower-case letter), from which every
 * later plug-in takes its ID (the finishing plug-ins VekDespill1, VekMatte1,
 * VekMatteView1, VekGarbage1 and VekOver1 are qd40 to qd44). An ID of the block
 * gives image 1 unless the table lists it with another location, so a new
 * plug-in whose result is image 1 needs no row.
 *
 * Any other ID is not this pack's: the lookup answers 0, and code 16 of such a
 * plug-in has no meaning defined here, so a host drives it through
 * processFrame / processFrameCopy. The answer rests on the ID alone: a
 * plug-in of another maker that took an ID of the block would be misread. */
typedef enum VekResultLocation {
    VEK_RESULT_OUTPUT_SLOT_0 = 0, /* the chroma keys: output slot 0's buffer */
    VEK_RESULT_IMAGE_1 = 1        /* all others: image 1 in place, that is input slot 0,
                                     or input slot 1 when two or more inputs are given
                                     and "Switch Inputs" / "Switch 1 2" is above 0.5 */
} VekResultLocation;

/* Looks up a plug-in of this pack by its four-character unique ID: 1 with
 * *location set when it is one, 0 for any other plug-in. */
static inline int vekResultLocation(const char uniqueID[4], VekResultLocation* location) {
    static const struct {
        char uniqueID[5];
        VekResultLocation location;
    } table[] = {
        {"qd36", VEK_RESULT_OUTPUT_SLOT_0}, /* VekKeyChroma1 */
        {"qd37", VEK_RESULT_OUTPUT_SLOT_0}, /* VekKeyChroma2 */
        {"qd38", VEK_RESULT_OUTPUT_SLOT_0}, /* VekKeyChroma3 */
        {"qd0t", VEK_RESULT_IMAGE_1},       /* VekKeyLuma1 */
        {"qd0u", VEK_RESULT_IMAGE_1},       /* VekKeyLumaRGB1 */
        {"qd0v", VEK_RESULT_IMAGE_1},       /* VekKeyFoldsRGB1 */
        {"qd0w", VEK_RESULT_IMAGE_1},       /* VekKeyFoldsRGB2 */
        {"qd0y", VEK_RESULT_IMAGE_1},       /* VekKeyXOR1 */
        {"qd0z", VEK_RESULT_IMAGE_1},       /* VekKeyStamp1 */
        {"qd10", VEK_RESULT_IMAGE_1},       /* VekKeyDifferenc1 */
        {"qd14", VEK_RESULT_IMAGE_1},       /* VekKeyInvColBur1 */
        {"qd03", VEK_RESULT_IMAGE_1},       /* VekKeyBumpMap1 */
        /* Plug-ins of the block qd40 .. qd4z whose result is not image 1 go here. */
    };
    size_t i;
    for (i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (memcmp(table[i].uniqueID, uniqueID, 4) == 0) {
            *location = table[i].location;
            return 1;
        }
    if (uniqueID[0] == 'q' && uniqueID[1] == 'd' && uniqueID[2] == '4' &&
        ((uniqueID[3] >= '0' && uniqueID[3] <= '9') || (uniqueID[3] >= 'a' && uniqueID[3] <= 'z'))) {
        *location = VEK_RESULT_IMAGE_1;
        return 1;
    }
    return 0;
}

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is part of the binary interface. */
#ifdef __cplusplus
#define VEK_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define VEK_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
VEK_STATIC_ASSERT(sizeof(PlugInfoStruct) == 32, "PlugInfoStruct size");
VEK_STATIC_ASSERT(offsetof(PlugInfoStruct, uniqueID) == 8, "uniqueID offset");
VEK_STATIC_ASSERT(offsetof(PlugInfoStruct, pluginName) == 12, "pluginName offset");
VEK_STATIC_ASSERT(offsetof(PlugInfoStruct, pluginType) == 28, "pluginType offset");
VEK_STATIC_ASSERT(sizeof(PlugExtendedInfoStruct) == 40, "PlugExtendedInfoStruct size");
VEK_STATIC_ASSERT(offsetof(PlugExtendedInfoStruct, Description) == 8, "Description offset");
VEK_STATIC_ASSERT(offsetof(PlugExtendedInfoStruct, About) == 16, "About offset");
VEK_STATIC_ASSERT(offsetof(PlugExtendedInfoStruct, FreeFrameExtendedDataSize) == 24, "data size offset");
VEK_STATIC_ASSERT(offsetof(PlugExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32, "data block offset");
VEK_STATIC_ASSERT(sizeof(VideoInfoStruct) == 16, "VideoInfoStruct size");
VEK_STATIC_ASSERT(sizeof(ProcessFrameCopyStruct) == 24, "ProcessFrameCopyStruct size");
VEK_STATIC_ASSERT(offsetof(ProcessFrameCopyStruct, ppInputFrames) == 8, "ppInputFrames offset");
VEK_STATIC_ASSERT(offsetof(ProcessFrameCopyStruct, pOutputFrame) == 16, "pOutputFrame offset");
VEK_STATIC_ASSERT(sizeof(SetParameterStruct) == 16, "SetParameterStruct size");
VEK_STATIC_ASSERT(offsetof(SetParameterStruct, u) == 8, "parameter value offset");
VEK_STATIC_ASSERT(sizeof(VekImageRecord) == 40, "VekImageRecord size");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, data) == 8, "data offset");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, width) == 16, "width offset");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, height) == 20, "height offset");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, data2) == 24, "data2 offset");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, reserved) == 32, "reserved offset");
VEK_STATIC_ASSERT(sizeof(VekMultiFrameRecord) == 272, "VekMultiFrameRecord size");
VEK_STATIC_ASSERT(offsetof(VekMultiFrameRecord, inputs) == 8, "inputs offset");
VEK_STATIC_ASSERT(offsetof(VekMultiFrameRecord, numOutputs) == 136, "numOutputs offset");
VEK_STATIC_ASSERT(offsetof(VekMultiFrameRecord, outputs) == 144, "outputs offset");
#elif UINTPTR_MAX == 0xFFFFFFFFu
VEK_STATIC_ASSERT(sizeof(PlugInfoStruct) == 32, "PlugInfoStruct size");
VEK_STATIC_ASSERT(sizeof(PlugExtendedInfoStruct) == 24, "PlugExtendedInfoStruct size");
VEK_STATIC_ASSERT(offsetof(PlugExtendedInfoStruct, Description) == 8, "Description offset");
VEK_STATIC_ASSERT(offsetof(PlugExtendedInfoStruct, About) == 12, "About offset");
VEK_STATIC_ASSERT(offsetof(PlugExtendedInfoStruct, FreeFrameExtendedDataSize) == 16, "data size offset");
VEK_STATIC_ASSERT(offsetof(PlugExtendedInfoStruct, FreeFrameExtendedDataBlock) == 20, "data block offset");
VEK_STATIC_ASSERT(sizeof(VideoInfoStruct) == 16, "VideoInfoStruct size");
VEK_STATIC_ASSERT(sizeof(ProcessFrameCopyStruct) == 12, "ProcessFrameCopyStruct size");
VEK_STATIC_ASSERT(offsetof(ProcessFrameCopyStruct, ppInputFrames) == 4, "ppInputFrames offset");
VEK_STATIC_ASSERT(offsetof(ProcessFrameCopyStruct, pOutputFrame) == 8, "pOutputFrame offset");
VEK_STATIC_ASSERT(sizeof(SetParameterStruct) == 8, "SetParameterStruct size");
VEK_STATIC_ASSERT(offsetof(SetParameterStruct, u) == 4, "parameter value offset");
VEK_STATIC_ASSERT(sizeof(VekImageRecord) == 32, "VekImageRecord size");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, data) == 8, "data offset");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, width) == 12, "width offset");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, height) == 16, "height offset");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, data2) == 20, "data2 offset");
VEK_STATIC_ASSERT(offsetof(VekImageRecord, reserved) == 24, "reserved offset");
VEK_STATIC_ASSERT(sizeof(VekMultiFrameRecord) == 136, "VekMultiFrameRecord size");
VEK_STATIC_ASSERT(offsetof(VekMultiFrameRecord, inputs) == 4, "inputs offset");
VEK_STATIC_ASSERT(offsetof(VekMultiFrameRecord, numOutputs) == 68, "numOutputs offset");
VEK_STATIC_ASSERT(offsetof(VekMultiFrameRecord, outputs) == 72, "outputs offset");
#endif

#endif /* VEK_FREEFRAME_H */
