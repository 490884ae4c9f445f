// The editor side of a plug-in: a window the host opens inside its own, of a fixed rectangle.
//
// The editor registers itself with its plug-in, which then owns it and deletes it at the end.
// The window itself (frame, views) comes from the GUI kit of the platform. On Windows the editor
// initialises OLE for the thread that creates it (the user-interface thread, which drag and drop
// and the clipboard need) for as long as it lives; a thread that already runs another COM
// apartment keeps it, and an editor released on another thread leaves that thread alone.
#pragma once

#include "platform/vst/AudioEffect.h"

namespace vst {

class AEffGUIEditor {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    virtual ~AEffGUIEditor();
    AEffGUIEditor(const AEffGUIEditor&) = delete;
    AEffGUIEditor& operator=(const AEffGUIEditor&) = delete;

    /// Hands the host the window's rectangle; false when the editor has none to give.
    virtual bool getRect(ERect** rect);
    /// Opens the window inside the host's parent window.
    virtual bool open(void* parentWindow)
    {
        systemWindow_ = parentWindow;
        return true;
    }
    virtual void close() { systemWindow_ = nullptr; }
    virtual void idle() {}
    bool isOpen() const { return systemWindow_ != nullptr; }

    /// Told of every parameter change, whatever its source, with the value as stored.
    virtual void setParameter(int32 index, float value) {}
    /// The current program changed. Any thread: the editor only marks what to refresh.
    virtual void refreshProgramMenus() {}
    /// A mouse-wheel turn; true when the editor used it.
    virtual bool onWheel(float distance) { return false; }
    /// A vendor-specific request the plug-in did not answer itself; 0 when not understood.
    virtual intptr vendorSpecific(int32 index, intptr value, void* ptr, float opt) { return 0; }

protected:
    AudioEffect* effect_;
    void* systemWindow_ = nullptr;
    ERect rect_{};

private:
#if defined(_WIN32)
    // OLE as the constructor found it on its thread, for the destructor to undo there.
    bool oleInitialised_ = false;
    unsigned long oleThread_ = 0;
#endif
};

}  // namespace vst
