// SPDX-License-Identifier: MIT
// The one exported entry point and its dispatch on the function code.
#include <cstring>

#include "plugobj.h"

#define VEK_EXPORT extern "C" __attribute__((visibility("default")))

namespace vek {
namespace {

constexpr uint32_t kCaps[22] = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 3, 1, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// The library's single empty Description, for a plug-in that has none: hosts
// copy the text with strlen when they create an object.
const char kEmptyText[] = "";

uintptr_t fail() { return FF_FAIL; }

uintptr_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Index arguments carry their value in the low 32 bits only: 64-bit hosts
// leave garbage in the upper half.
uint32_t indexOf(uintptr_t argument) { return static_cast<uint32_t>(argument); }

bool validParam(uint32_t index) { return index < kPlugin.numParams; }

void fillInfo(PlugInfoStruct& info) {
    std::memset(&info, 0, sizeof info);
    info.APIMajorVersion = 1;
    info.APIMinorVersion = 0;
    std::memcpy(info.uniqueID, kPlugin.uniqueID, 4);
    std::memcpy(info.pluginName, kPlugin.name, strnlen(kPlugin.name, sizeof info.pluginName));
    info.pluginType = FF_EFFECT;
}

void fillExtendedInfo(PlugExtendedInfoStruct& ext) {
    std::memset(&ext, 0, sizeof ext);  // padding included, for the comparison
    ext.PluginMajorVersion = 3;
    ext.PluginMinorVersion = kPlugin.minorVersion;
    ext.Description = kPlugin.description ? kPlugin.description : kEmptyText;
    ext.About = kPlugin.about;
    ext.FreeFrameExtendedDataSize = 0;
    ext.FreeFrameExtendedDataBlock = nullptr;
}

// Shared by all instances, so a host may keep the address. They hold their
// constant contents from the moment the library is loaded (kPlugin is
// constant-initialised, and this runs before dlopen returns), so queries from
// many threads at once only read them.
PlugInfoStruct gInfo;
PlugExtendedInfoStruct gExtendedInfo;
const struct FilledAtLoad {
    FilledAtLoad() {
        fillInfo(gInfo);
        fillExtendedInfo(gExtendedInfo);
    }
} gFilledAtLoad;

// Brings a shared record back to its constant contents, writing only when a
// byte differs, which happens only after a host wrote over the record:
// even writing the same values concurrently would be a data race.
template <class Record>
void refill(Record& shared, const Record& fresh) {
    if (std::memcmp(&shared, &fresh, sizeof fresh) != 0) std::memcpy(&shared, &fresh, sizeof fresh);
}

uintptr_t getInfo() {
    PlugInfoStruct info;
    fillInfo(info);
    refill(gInfo, info);
    return reinterpret_cast<uintptr_t>(&gInfo);
}

uintptr_t getExtendedInfo() {
    PlugExtendedInfoStruct ext;
    fillExtendedInfo(ext);
    refill(gExtendedInfo, ext);
    return reinterpret_cast<uintptr_t>(&gExtendedInfo);
}

uintptr_t dispatch(uint32_t code, uintptr_t argument, PlugObj* obj) {
    switch (code) {
        case FF_GETINFO: return getInfo();
        case FF_INITIALISE:
        case FF_DEINITIALISE: return FF_SUCCESS;
        case FF_PROCESSFRAME:
            if (!obj || !argument) return fail();
            return obj->processFrame(reinterpret_cast<void*>(argument));
        case FF_GETNUMPARAMETERS: return kPlugin.numParams;
        case FF_GETPARAMETERNAME: {
            uint32_t i = indexOf(argument);
            if (!validParam(i)) return fail();
            return reinterpret_cast<uintptr_t>(kPlugin.params[i].name);
        }
        case FF_GETPARAMETERDEFAULT: {
            uint32_t i = indexOf(argument);
            if (!validParam(i)) return fail();
            return floatBits(kPlugin.params[i].defaultValue);
        }
        case FF_GETPARAMETERDISPLAY: {
            uint32_t i = indexOf(argument);
            if (!obj || !validParam(i)) return fail();
            return reinterpret_cast<uintptr_t>(getParameterDisplay(obj, i));
        }
        case FF_SETPARAMETER: {
            const auto* p = reinterpret_cast<const SetParameterStruct*>(argument);
            if (!obj || !p || !validParam(p->index)) return fail();
            obj->params[p->index].value = p->u.value;
            return FF_SUCCESS;
        }
        case FF_GETPARAMETER: {
            uint32_t i = indexOf(argument);
            if (!obj || !validParam(i)) return fail();
            return floatBits(obj->params[i].value);
        }
        case FF_GETPLUGINCAPS: {
            uint32_t i = indexOf(argument);
            return i < 22 ? kCaps[i] : 0;
        }
        case FF_INSTANTIATE: {
            const auto* video = reinterpret_cast<const VideoInfoStruct*>(argument);
            if (!video) return fail();
            PlugObj* created = instantiate(*video);
            return created ? reinterpret_cast<uintptr_t>(created) : fail();
        }
        case FF_DEINSTANTIATE:
            if (!obj) return fail();
            deInstantiate(obj);
            return FF_SUCCESS;
        case FF_GETEXTENDEDINFO: return getExtendedInfo();
        case FF_PROCESSFRAMECOPY: {
            const auto* copy = reinterpret_cast<const ProcessFrameCopyStruct*>(argument);
            if (!obj || !copy) return fail();
            return obj->processFrameCopy(copy);
        }
        case FF_GETPARAMETERTYPE: {
            uint32_t i = indexOf(argument);
            if (kPlugin.paramTypes == ParamTypes::Standard || !validParam(i)) return FF_TYPE_STANDARD;
            return kPlugin.params[i].freeFrameType();
        }
        case VEK_FF_PROCESS_FRAME_MULTI:
            if (!obj) return fail();
            return obj->processFrameMulti(reinterpret_cast<VekMultiFrameRecord*>(argument));
        default: return fail();
    }
}

}  // namespace
}  // namespace vek

// Nothing may escape to the host: a failed allocation inside the framework
// gives FF_FAIL, never an exception.
VEK_EXPORT uintptr_t plugMain(uint32_t functionCode, uintptr_t argument, uintptr_t instance) noexcept {
    return vek::dispatch(functionCode, argument, reinterpret_cast<vek::PlugObj*>(instance));
}
