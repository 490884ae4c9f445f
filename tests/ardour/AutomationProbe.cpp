// qrv-automation-probe: the instrument inside a host, with a log of what the host plays back to it.
//
// A LinuxVST plug-in that loads the instrument (the library named by QRV_PROBE_INNER) through its
// entry point and hands every host call on to it and every call of the instrument on to the host.
// Beside that it makes one edit, from a thread of its own, SECONDS after the plug-in is resumed:
//   QRV_PROBE_EDIT="menu INDEX POSITION SECONDS": in the instrument's own editor, opened without a
//     window, the menu of parameter INDEX pops up and its item at POSITION is chosen;
//   QRV_PROBE_EDIT="automate INDEX VALUE SECONDS": setParameter on the instrument, then
//     audioMasterAutomate to the host, as an editor that reports every change does;
// and it writes every setParameter the host makes of that index, with the value the instrument then
// reads back, to the file QRV_PROBE_LOG. Used by ardour_automation.sh to see what a DAW records and
// plays back for a whole-number parameter edited in the editor.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "editor/EditorHook.h"
#include "editor/PanelLayout.h"
#include "platform/vst/VstAbi.h"

namespace {

using namespace vst;

struct Probe {
    AEffect outer{};
    AEffect* inner = nullptr;
    HostCallback host = nullptr;
    bool throughMenu = false;
    int index = -1;
    float value = 0;
    double delay = 1;
    std::FILE* log = nullptr;
    std::mutex logLock;
    std::thread editor;
    std::atomic<bool> edited{false};
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

Probe* probe = nullptr;  // one instance is all the measurement needs

void write(const char* what, int32 index, float value);

intptr VST_CALLBACK toHost(AEffect*, int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    if (std::getenv("QRV_PROBE_OPCODES") && opcode != audioMasterGetTime && probe->index >= 0)
        write(("to the host: opcode " + std::to_string(opcode)).c_str(), index, opt);
    return probe->host(&probe->outer, opcode, index, value, ptr, opt);
}

void write(const char* what, int32 index, float value)
{
    std::lock_guard lock(probe->logLock);
    if (probe->log && probe->inner) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - probe->start).count();
        std::fprintf(probe->log, "%.3f s: %s %d %.9g, reads %.9g\n", seconds, what, index, value,
                     probe->inner->getParameter(probe->inner, index));
        std::fflush(probe->log);
    }
}

void chooseInMenu(int index, int position)
{
    AEffect* inner = probe->inner;
    inner->dispatcher(inner, effEditOpen, 0, 0, nullptr, 0);  // no window: the editor's own pixels
    std::int32_t item = position;
    inner->dispatcher(inner, effVendorSpecific, editor::hook::kEditorHook, editor::hook::kChooseNext, &item, 0);
    const panel::Rect& r = panel::kViews[static_cast<std::size_t>(panel::findView(panel::ViewKind::menu, index))].rect;
    for (auto action : {editor::hook::MouseAction::down, editor::hook::MouseAction::up}) {
        editor::hook::MouseEvent event{action, r.centreX(), r.centreY(), 1, 0.0f};
        inner->dispatcher(inner, effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMouse, &event, 0);
    }
    inner->dispatcher(inner, effEditIdle, 0, 0, nullptr, 0);
}

void editLater()
{
    std::this_thread::sleep_for(std::chrono::duration<double>(probe->delay));
    if (probe->throughMenu) {
        chooseInMenu(probe->index, static_cast<int>(probe->value));
        write("edit in the menu", probe->index, probe->value);
        return;
    }
    probe->inner->setParameter(probe->inner, probe->index, probe->value);
    write("edit", probe->index, probe->value);
    probe->host(&probe->outer, audioMasterAutomate, probe->index, 0, nullptr, probe->value);
}

intptr VST_CALLBACK dispatch(AEffect*, int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    if (opcode == effMainsChanged && value != 0 && probe->index >= 0 && !probe->edited.exchange(true))
        probe->editor = std::thread(editLater);
    if (opcode == effClose && probe->editor.joinable()) {
        probe->editor.join();
        if (probe->throughMenu)
            probe->inner->dispatcher(probe->inner, effEditClose, 0, 0, nullptr, 0);
    }
    return probe->inner->dispatcher(probe->inner, opcode, index, value, ptr, opt);
}

void VST_CALLBACK setParameter(AEffect*, int32 index, float value)
{
    probe->inner->setParameter(probe->inner, index, value);
    if (index == probe->index)
        write("host", index, value);
}

float VST_CALLBACK getParameter(AEffect*, int32 index) { return probe->inner->getParameter(probe->inner, index); }

void VST_CALLBACK processReplacing(AEffect*, float** inputs, float** outputs, int32 frames)
{
    probe->inner->processReplacing(probe->inner, inputs, outputs, frames);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    const char* path = std::getenv("QRV_PROBE_INNER");
    void* library = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto* entry = library ? reinterpret_cast<AEffect* (*)(HostCallback)>(dlsym(library, "VSTPluginMain")) : nullptr;
    if (!entry)
        return nullptr;
    probe = new Probe;
    probe->host = host;
    probe->inner = entry(toHost);
    if (!probe->inner)
        return nullptr;
    if (const char* edit = std::getenv("QRV_PROBE_EDIT")) {
        char how[16] = {};
        if (std::sscanf(edit, "%15s %d %f %lf", how, &probe->index, &probe->value, &probe->delay) == 4)
            probe->throughMenu = std::string_view(how) == "menu";
        else
            probe->index = -1;
    }
    if (const char* log = std::getenv("QRV_PROBE_LOG"))
        probe->log = std::fopen(log, "a");
    probe->outer = *probe->inner;
    probe->outer.dispatcher = dispatch;
    probe->outer.setParameter = setParameter;
    probe->outer.getParameter = getParameter;
    probe->outer.processReplacing = processReplacing;
    probe->outer.processDoubleReplacing = nullptr;
    probe->outer.flags &= ~effFlagsCanDoubleReplacing;
    return &probe->outer;
}
