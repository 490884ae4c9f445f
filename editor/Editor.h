// The plug-in's window: one fixed picture of 927 x 524 pixels with knobs, switches, mode buttons,
// value displays and option menus over it, every control covered by its MIDI-learn overlay.
//
// The editor lives from the plug-in's construction to its end; its window is opened and closed any
// number of times, and every open builds all views anew from the live values. Views report to
// valueChanged, which passes parameters on as automated changes and turns the choices of the
// command menus (options, learn, sound set) into the controller's calls for them; the begin and the
// end of an edit gesture reach the host for parameters only. While the window is built or closed
// (suppressEvents), nothing a view reports reaches the instrument.
//
// Threads: open, close, idle, valueChanged and the views belong to the user-interface thread. The
// parameter update setParameter may come from any thread (the audio thread for automation during
// processing, learned controllers, MIDI program changes): it only stores the value and a mark in a
// lock-free mailbox, without allocating or touching a view, and idle applies what was marked to
// the views before it redraws. The controllers learned for the parameters, which MIDI learn sets
// on the audio thread, are read by idle too, so the overlays' marks follow without being told.
// The pictures are loaded once, on first use, and kept until the editor ends.
//
// A host may close the window while the window's code is still on the call stack: from inside the
// nested loop of a menu or a message box (a platform's loop may dispatch the host's own messages,
// timers included; on X11 the loop waits on a fiber between host calls) or from a host call made
// while the window handles an event. The window is then taken off the screen and its loops end at
// once, but the frame, its views and the platform window are kept until the next open, idle or
// the editor's end, when that code has returned.
//
// Messages: what the window's own commands raise (valueChanged) belongs to this window: a
// question is asked in it as the kit's modal box, a message is shown in it. What the instrument
// kept for it (EditorController::takeMessage: raised at its start, in a host's call, on its
// loading thread) is shown too, one box after the other at idle, none of them waiting for the user
// in any call; a box still open when the window closes shows again at the next open.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorController.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Control.h"
#include "platform/gui/Frame.h"
#include "platform/gui/HostedWindow.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ParameterMailbox.h"
#include "params/ParameterIndex.h"
#include "platform/os/MessageBox.h"
#include "platform/vst/AEffGUIEditor.h"

namespace gui {
class CParamDisplay;
class COptionMenu;
class HeadlessWindow;
}  // namespace gui
namespace VstGraph {
class CRightMenu;
}
namespace editor {
class CAboutPage;
class CPathDialogue;
}  // namespace editor

namespace editor {

namespace param = qrv::param;

/// Parameters the instrument has; tags 0 ... kParameterCount - 1 are automated.
inline constexpr int kParameterCount = qrv::kNumParameters;
/// One slot per tag a control, display or the scale menu may carry: the parameters, the two
/// combined displays, the scale menu (panel::tag).
inline constexpr int kSlotCount = qrv::command::ScaleMenu + 1;
inline constexpr int kBitmapCacheSize = 11;

/// The views of one tag in the open window.
struct ControlSlot {
    VstGraph::CRightMenu* overlay = nullptr;
    gui::CControl* control = nullptr;
    gui::CParamDisplay* display = nullptr;
    bool active = false;  // the slot's control or display exists in the open window
    int32_t bitmapId = 0;  // the control's picture: 172, 178, 179 or 180; 0 = none
};

struct BitmapCacheEntry {
    std::unique_ptr<gui::CBitmap> bitmap;
    int32_t resourceId = -1;  // -1 = free
};

class Editor : public vst::AEffGUIEditor,
               public gui::CControlListener,
               private gui::EditorInterface,
               private os::MessageSink {
public:
    /// Registers with effect (which then owns the editor) and reads the window's size; the
    /// controller is the editor's only way to the instrument.
    Editor(vst::AudioEffect* effect, std::unique_ptr<EditorController> controller);
    ~Editor() override;

    // --- the host's window requests (user-interface thread) ---
    /// Builds the window inside parentWindow, the host's (an X11 window id or an HWND); without
    /// one, or when no platform window can be made there, the views are drawn only into the
    /// frame's own pixels (headless). False when no frame could be made.
    bool open(void* parentWindow) override;
    void close() override;
    /// Applies the values posted since the last call and the learned controllers to the views,
    /// then redraws what changed.
    void idle() override;
    /// A wheel turn where the mouse was last seen.
    bool onWheel(float distance) override;
    /// Our own requests through effVendorSpecific (see EditorHook.h).
    vst::intptr vendorSpecific(vst::int32 index, vst::intptr value, void* ptr, float opt) override;

    // --- from the instrument (any thread) ---
    /// The parameter update: every change of a parameter ends here.
    void setParameter(vst::int32 index, float value) override;
    /// The current program changed: both program lists select it at the next idle.
    void refreshProgramMenus() override;

    /// The message box shown in the window now, none while none is.
    gui::MessageBoxView* messageBox() const { return box_.get(); }
    /// The text of that box; empty while none is shown.
    std::string messageText() const { return box_ ? shown_.text : std::string(); }

    // --- from the views ---
    void valueChanged(gui::CControl* control) override;

    // --- pictures ---
    /// The picture of PNG resource id, loaded on first use and shared by every view; none for 0.
    gui::CBitmap* getBitmap(int32_t id);
    /// Pictures read from the resources so far.
    int pictureLoads() const { return pictureLoads_; }

    // --- the open window, for the platform backends, tools and tests ---
    bool isWindowOpen() const { return windowOpen_.load(std::memory_order_acquire); }
    gui::CFrame* getFrame() const { return frame_.get(); }
    gui::HeadlessWindow* headlessWindow() const { return headless_.get(); }
    const ControlSlot& slot(int tag) const { return slots_.at(static_cast<std::size_t>(tag)); }
    gui::COptionMenu* soundSetMenu() const { return soundSetMenu_; }
    gui::COptionMenu* pitchDeviationMenu() const { return pitchDeviationMenu_; }
    gui::COptionMenu* toneDeviationMenu() const { return toneDeviationMenu_; }
    gui::COptionMenu* scaleMenu() const { return scaleMenu_; }
    gui::COptionMenu* rootMenu() const { return rootMenu_; }
    gui::COptionMenu* splitNoteMenu() const { return splitNoteMenu_; }
    gui::COptionMenu* optionsMenu() const { return optionsMenu_; }
    gui::COptionMenu* presetMenu() const { return presetMenu_; }
    /// The program menu at the top left, found among the frame's views by its tag; none if absent.
    gui::COptionMenu* programMenu() const;
    CAboutPage* aboutPage() const { return aboutPage_.get(); }
    CPathDialogue* pathDialogue() const { return pathDialogue_.get(); }
    bool eventsSuppressed() const { return suppressEvents_.load(std::memory_order_acquire); }

private:
    // gui::EditorInterface: the edit gestures of the controls.
    void beginEdit(int32_t tag) override;
    void endEdit(int32_t tag) override;
    // os::MessageSink: what the window's commands raise. A message waits for the next idle; a
    // question is asked in the open window (headless: only with a script waiting to answer).
    void post(const char* text, const char* title) override;
    bool ask(const char* text, const char* title, bool& answer) override;
    /// Closes the box the user answered and shows the next message waiting, if any.
    void showNextMessage();

    /// The window and about pictures and the fonts, decoded once, at the first open.
    void loadWindowResources();
    struct Retired;
    /// Releases a closed window's parts in the order they depend on each other.
    static void release(Retired window);
    /// Releases the retired windows no longer in use (all of them when force is set).
    void releaseRetired(bool force = false);

    // Building (EditorControls.cpp, ParameterMenus.cpp).
    void buildControls();
    void addKnob(double x, double y, int32_t tag);
    void addSwitch(double x, double y, int32_t tag);
    void addModeButton(double top, int32_t tag, int32_t pictureId);
    void addDisplay(double x, double y, double width, int32_t tag);
    void addOverlay(gui::CControl* control, int32_t tag, int32_t pictureId);
    void buildParameterMenus();
    void buildSoundSetMenu();
    void buildProgramMenus();
    void addProgramMenu();
    void addOptionsMenu();
    /// A choice in a menu of the instrument's commands (tag and value as the view reports them).
    void runCommand(int32_t tag, float value);
    void runOption(float value);
    /// The about page or the data path dialogue (option::About, option::DataPath), at idle.
    void showEditorPage(int item);
    void applyProgramMenus();
    /// A program's item in the program lists: its number from 001 and its name.
    std::string programTitle(int program);
    void confirmPath();

    // Applying the instrument's changes to the views (user-interface thread).
    void applyPosted();
    void updateIndexViews(int index, float value);
    void updateSlot(int index, float value);
    void applyControllerMarks();
    void selectSoundSetOfCode(float code);
    float live(int index) { return controller_->getParameter(index); }

    std::unique_ptr<EditorController> controller_;
    std::array<ControlSlot, kSlotCount> slots_{};
    std::array<BitmapCacheEntry, kBitmapCacheSize> bitmapCache_{};
    std::unique_ptr<gui::CBitmap> background_;
    std::unique_ptr<gui::CBitmap> aboutBitmap_;
    std::unique_ptr<gui::CBitmap> emptyBitmap_;
    gui::FontSet fonts_;
    int pictureLoads_ = 0;

    std::unique_ptr<gui::CFrame> frame_;
    std::unique_ptr<gui::HeadlessWindow> headless_;  // drives the frame for our own requests
    std::unique_ptr<gui::HostedWindow> hosted_;      // shows it in the host's window, when there is one
    /// A closed window whose frame was still in use, waiting to be released.
    struct Retired {
        std::unique_ptr<gui::CFrame> frame;
        std::unique_ptr<gui::HeadlessWindow> headless;
        std::unique_ptr<gui::HostedWindow> hosted;
        std::unique_ptr<CAboutPage> aboutPage;
        std::unique_ptr<CPathDialogue> pathDialogue;
        std::unique_ptr<gui::MessageBoxView> box;
    };
    std::vector<Retired> retired_;
    gui::COptionMenu* soundSetMenu_ = nullptr;
    gui::COptionMenu* pitchDeviationMenu_ = nullptr;
    gui::COptionMenu* toneDeviationMenu_ = nullptr;
    gui::COptionMenu* scaleMenu_ = nullptr;
    gui::COptionMenu* rootMenu_ = nullptr;
    gui::COptionMenu* splitNoteMenu_ = nullptr;
    gui::COptionMenu* optionsMenu_ = nullptr;
    gui::COptionMenu* presetMenu_ = nullptr;  // held by the options menu as its submenu
    std::unique_ptr<CAboutPage> aboutPage_;       // in the frame only while shown
    std::unique_ptr<CPathDialogue> pathDialogue_;  // the frame's modal view while shown
    std::vector<SoundSetItem> listedSoundSets_;  // what the sound-set menu lists, by position
    std::array<bool, kParameterCount> editing_{};  // edit gestures the host heard begin
    struct Message {
        std::string text, title;
    };
    static constexpr std::size_t kMaxWaitingMessages = 16;
    std::deque<Message> waiting_;                // to show, oldest first
    std::unique_ptr<gui::MessageBoxView> box_;   // a popup of the frame while shown
    Message shown_;                              // what box_ shows

    // Shared with the threads that change parameters.
    std::atomic<bool> suppressEvents_{true};
    std::atomic<bool> windowOpen_{false};
    std::atomic<bool> programChanged_{false};
    // The editor's own options (about page, data path dialogue), chosen in the window and shown at
    // the next idle.
    bool showAbout_ = false;
    bool showPathDialogue_ = false;
    gui::ParameterMailbox<kSlotCount> posted_;
    bool ending_ = false;  // the editor is being destroyed: the instrument is no longer asked
};

}  // namespace editor
