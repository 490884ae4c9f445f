// The library's entry point: a host asks it for a new instance of the instrument.
#include <new>

#include "platform/vst/VstAbi.h"
#include "plugin/VstSynth.h"
#include "plugin/join/SynthEditor.h"

#if defined(_WIN32)
#include "platform/os/WindowsApi.h"
#include "platform/os/Resources.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        os::setResourceModule(instance);
    return TRUE;
}
// Exported here as well as in the module definition file, so that a link-time optimisation
// keeps the entry point.
#define QRV_EXPORT extern "C" __declspec(dllexport)
#else
#define QRV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QRV_EXPORT vst::AEffect* VSTPluginMain(vst::HostCallback host)
{
    // A caller that does not answer the version request is no VST host.
    if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try {
        auto* synth = new (std::nothrow) qrv::VstSynth(host);
        if (!synth)
            return nullptr;
        qrv::attachEditor(*synth);
        return synth->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

// Older hosts look for the entry point under the name "main". On Windows the module definition
// file exports it as an alias of VSTPluginMain. A program that links the entry point into itself
// (a fuzz target) has a main of its own and leaves the alias out.
#if !defined(_WIN32) && !defined(QRV_NO_MAIN_ALIAS)
QRV_EXPORT vst::AEffect* qrvMainEntry(vst::HostCallback host) __asm__("main");
vst::AEffect* qrvMainEntry(vst::HostCallback host) { return VSTPluginMain(host); }
#endif
