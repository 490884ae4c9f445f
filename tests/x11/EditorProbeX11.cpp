// A plug-in with nothing but an editor drawn by the GUI kit through its X11 backend, for checking
// the whole road in a host: the parent window id from effEditOpen, the kit's child window in it,
// idle calls drawing, and effEditClose taking it all away. It shows the eight bars of the host's
// test pattern, 400 x 200.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "platform/gui/x11/X11Window.h"
#include "platform/vst/VstAbi.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 200;
constexpr gui::CColor kBars[] = {{255, 255, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {0, 255, 0, 255},
                                 {255, 0, 255, 255},   {255, 0, 0, 255},   {0, 0, 255, 255},   {32, 32, 32, 255}};

struct Bar : gui::CView {
    Bar(const gui::CRect& r, gui::CColor c) : CView(r), color(c) {}
    void draw(gui::CDrawContext& context) override { context.fillRect(getViewSize(), color); }
    gui::CColor color;
};

// The frame is constructed with an editor to report to. The bars never start an edit, so empty
// functions are enough.
struct NoEdits : gui::EditorInterface {
    void beginEdit(int32_t) override {}
    void endEdit(int32_t) override {}
};

// The window is opened on a reference to the frame, so it is declared after it and destroyed
// before it.
struct Probe {
    // Initialised as a whole, so the fields that VSTPluginMain does not assign are not left
    // indeterminate.
    vst::AEffect effect = {};
    // The order is top, left, bottom, right, which puts the height before the width.
    vst::ERect rect = {0, 0, kHeight, kWidth};
    NoEdits edits;
    std::unique_ptr<gui::CFrame> frame;
    std::unique_ptr<gui::X11Window> window;

    bool open(void* parent)
    {
        frame = std::make_unique<gui::CFrame>(gui::CRect{0, 0, kWidth, kHeight}, &edits);
        // Each bar's right edge is computed by the same formula as the next one's left edge, so no
        // gap or overlap can arise from rounding. Bar 3 runs from 400 * 3 / 8 = 150 to 200.
        constexpr int kCount = static_cast<int>(std::size(kBars));
        for (int i = 0; i < kCount; ++i)
            frame->add(std::make_unique<Bar>(
                gui::CRect{double(kWidth * i / kCount), 0, double(kWidth * (i + 1) / kCount), kHeight}, kBars[i]));
        std::string error;
        // The host's pointer is no address here but an X11 window id, so it is turned back into a
        // number.
        window = gui::X11Window::open(*frame, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent)),
                                      error);
        // Without a window the frame is dropped too, so a failed open leaves the same state as a
        // closed editor.
        if (!window)
            frame.reset();
        return window != nullptr;
    }
    void close()
    {
        // The window must go while the frame it refers to still exists. Resetting empty pointers
        // does nothing, so a close without an open is harmless.
        window.reset();
        frame.reset();
    }
};

vst::intptr VST_CALLBACK dispatch(vst::AEffect* effect, vst::int32 opcode, vst::int32, vst::intptr, void* ptr, float)
{
    auto* probe = static_cast<Probe*>(effect->object);
    switch (opcode) {
    case vst::effClose:
        // The effect is a member of the probe, so the host's AEffect pointer ends here too. An
        // editor still open is taken down by the members' destructors.
        delete probe;
        return 1;
    case vst::effEditGetRect:
        // The host passes the address of a pointer and gets one to the probe's own rectangle,
        // valid until effClose.
        if (ptr)
            *static_cast<vst::ERect**>(ptr) = &probe->rect;
        return 1;
    case vst::effEditOpen:
        return probe->open(ptr) ? 1 : 0;
    case vst::effEditIdle:
        // Idle calls can come before the editor opens or after it closes, when there is no window.
        if (probe->window)
            probe->window->idle();
        return 1;
    case vst::effEditClose:
        probe->close();
        return 1;
    default:
        return 0;
    }
}

void VST_CALLBACK silence(vst::AEffect*, float**, float**, vst::int32) {}
void VST_CALLBACK ignore(vst::AEffect*, vst::int32, float) {}
float VST_CALLBACK zero(vst::AEffect*, vst::int32) { return 0.0f; }

}  // namespace

// C linkage keeps the name unmangled and the visibility exports it, so that the host can look it
// up.
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback)
{
    // The host holds the probe through the returned effect, and effClose deletes it. The object
    // field leads dispatch back to it.
    auto* probe = new Probe;
    vst::AEffect& e = probe->effect;
    e.magic = vst::kEffectMagic;
    e.dispatcher = &dispatch;
    e.process = &silence;
    e.processReplacing = &silence;
    e.setParameter = &ignore;
    e.getParameter = &zero;
    e.flags = vst::effFlagsHasEditor | vst::effFlagsCanReplacing;
    e.uniqueID = vst::fourCC('q', 'E', 'd', 'X');
    e.version = 1;
    e.object = probe;
    return &e;
}
