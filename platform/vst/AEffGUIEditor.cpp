#include "platform/vst/AEffGUIEditor.h"

namespace vst {

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : effect_(effect)
{
    if (effect_)
        effect_->setEditor(this);
}

bool AEffGUIEditor::getRect(ERect** rect)
{
    if (!rect)
        return false;
    *rect = &rect_;
    return true;
}

}  // namespace vst
