#include "platform/vst/AEffGUIEditor.h"

#if defined(_WIN32)
#include "platform/os/WindowsApi.h"
#include <ole2.h>
#endif

namespace vst {

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : effect_(effect)
{
    if (effect_)
        effect_->setEditor(this);
#if defined(_WIN32)
    // S_FALSE (already initialised here) counts too and is undone like S_OK; a thread in the
    // multithreaded apartment refuses, and then there is nothing to undo.
    oleInitialised_ = SUCCEEDED(OleInitialize(nullptr));
    oleThread_ = GetCurrentThreadId();
#endif
}

AEffGUIEditor::~AEffGUIEditor()
{
#if defined(_WIN32)
    if (oleInitialised_ && GetCurrentThreadId() == oleThread_)
        OleUninitialize();
#endif
}

bool AEffGUIEditor::getRect(ERect** rect)
{
    if (!rect)
        return false;
    *rect = &rect_;
    return true;
}

}  // namespace vst
