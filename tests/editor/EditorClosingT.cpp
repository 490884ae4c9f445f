// The host closing the window while the window's own code is still running: from inside the nested
// loop of a menu or a message box, as a host timer does when the platform's loop dispatches it.
#include <gtest/gtest.h>

#include <functional>

#include "EditorFixtures.h"
#include "editor/PanelLayout.h"
#include "platform/gui/OptionMenu.h"
#include "platform/os/MessageBox.h"

namespace {

using edtest::EditorRig;

constexpr int kVolume = qrv::param::Volume;

gui::CPoint centreOf(panel::ViewKind kind, int tag)
{
    const panel::Rect& r = panel::kViews[static_cast<size_t>(panel::findView(kind, tag))].rect;
    return {r.centreX(), r.centreY()};
}

struct Opener {
    const char* name;
    std::function<void(EditorRig&)> open;  // returns once the loop it opens has returned
};

const Opener kOpeners[] = {
    {"the options menu", [](EditorRig& rig) { rig.window().click(centreOf(panel::ViewKind::menu, panel::tag::OptionsMenu)); }},
    {"the learn menu of a knob",
     [](EditorRig& rig) { rig.window().click(centreOf(panel::ViewKind::knob, kVolume), gui::kRButton); }},
    {"a question of the window's command",
     [](EditorRig& rig) {
         // The options menu's choice, as the menu reports it, so that the question's loop is the first.
         rig.instrument->asksFirst = true;
         gui::COptionMenu* options = rig.editor->optionsMenu();
         options->setValue(static_cast<float>(qrv::option::ForgetControllers));
         rig.editor->valueChanged(options);
     }},
};

TEST(EditorClosing, ClosingInsideANestedLoopEndsItAndTheWindowOpensAgain)
{
    for (const Opener& opener : kOpeners) {
        for (const bool reopenInside : {false, true}) {
            SCOPED_TRACE(std::string(opener.name) + (reopenInside ? ", reopened inside the loop" : ""));
            EditorRig rig;
            rig.open();
            bool ran = false, answered = false;
            rig.window().whenModal([&](gui::HeadlessWindow&) {
                ran = true;
                rig.editor->close();
                if (reopenInside)
                    rig.editor->open(nullptr);
            });
            // A second step would answer the loop; it must never be needed.
            rig.window().whenModal([&](gui::HeadlessWindow& w) {
                answered = true;
                w.key(gui::VirtualKey::enter);
            });
            opener.open(rig);
            EXPECT_TRUE(ran);
            EXPECT_FALSE(answered) << "the loop ended without its answer";
            EXPECT_TRUE(rig.instrument->log.empty()) << "nothing was chosen";
            EXPECT_EQ(rig.editor->isWindowOpen(), reopenInside);
            if (!reopenInside) {
                rig.editor->idle();  // a host idling a closed editor
                rig.open();
            }
            ASSERT_NE(rig.editor->getFrame(), nullptr);
            // The new window works: a drag on a knob is one edit.
            const gui::CPoint knob = centreOf(panel::ViewKind::knob, kVolume);
            rig.window().drag(knob, knob.offset(0, -20), 2);
            EXPECT_EQ(rig.instrument->log.front(), "begin 13");
            EXPECT_EQ(rig.instrument->log.back(), "end 13");
            rig.render();
        }
    }
}

}  // namespace
