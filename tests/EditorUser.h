// A user at the plug-in's window, for tests that load the plug-in as a host does: the editor opened
// with no screen (drawn headless) through the entry point, and driven with our editor hook's mouse
// and menu requests. What only the window reaches (MIDI learn, the options) is reached this way.
#pragma once

#include <gtest/gtest.h>

#include "editor/EditorHook.h"
#include "editor/PanelLayout.h"
#include "host/VstHost.h"
#include "platform/gui/Geometry.h"

namespace test {

class EditorUser {
public:
    explicit EditorUser(host::Plugin& plugin) : plugin_(plugin)
    {
        EXPECT_NE(plugin_.dispatch(vst::effEditOpen, 0, 0, nullptr), 0) << "the editor opens headless";
    }
    ~EditorUser() { plugin_.dispatch(vst::effEditClose); }
    EditorUser(const EditorUser&) = delete;
    EditorUser& operator=(const EditorUser&) = delete;

    /// The control of parameter index: its knob, switch or mode button; -1 when it has none.
    static int controlRow(int index)
    {
        for (panel::ViewKind kind : {panel::ViewKind::knob, panel::ViewKind::toggle, panel::ViewKind::modeButton})
            if (const int row = panel::findView(kind, index); row >= 0)
                return row;
        return -1;
    }

    /// Right-clicks the control of parameter index and chooses item of its learn menu: 0 learns
    /// ("MidiLearn", "MidiLearn New"), 1 forgets the controller the menu shows ("Forget CC n").
    void learnMenu(int index, int item)
    {
        const int row = controlRow(index);
        ASSERT_GE(row, 0) << "parameter " << index << " has no control";
        // The menu shows the controller learned as of the last idle.
        plugin_.dispatch(vst::effEditIdle);
        const panel::Rect& r = panel::kViews[static_cast<std::size_t>(row)].rect;
        std::int32_t choice = item;
        ASSERT_EQ(plugin_.dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kChooseNext, &choice), 1);
        mouse(editor::hook::MouseAction::down, r.centreX(), r.centreY(), gui::kRButton);
        mouse(editor::hook::MouseAction::up, r.centreX(), r.centreY(), gui::kRButton);
    }

    /// Chooses item of the options menu (qrv::option), as a click on the menu and one on the item.
    void chooseOption(int item) { chooseInMenu(panel::tag::OptionsMenu, item); }
    /// Chooses the item at position of the menu with tag (panel::tag, or a parameter's menu).
    void chooseInMenu(int tag, int item)
    {
        const panel::Rect& r = panel::kViews[static_cast<std::size_t>(panel::findView(panel::ViewKind::menu, tag))].rect;
        std::int32_t choice = item;
        ASSERT_EQ(plugin_.dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kChooseNext, &choice), 1);
        mouse(editor::hook::MouseAction::down, r.centreX(), r.centreY(), gui::kLButton);
        mouse(editor::hook::MouseAction::up, r.centreX(), r.centreY(), gui::kLButton);
    }

private:
    void mouse(editor::hook::MouseAction action, double x, double y, std::uint32_t buttons)
    {
        editor::hook::MouseEvent event{action, x, y, buttons, 0.0f};
        ASSERT_EQ(plugin_.dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMouse, &event), 1);
    }

    host::Plugin& plugin_;
};

}  // namespace test
