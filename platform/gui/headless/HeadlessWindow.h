// The headless backend: a frame on no window. Tests and the snapshot tools drive it with mouse,
// wheel and key events, render it into its pixel buffer and write that as PNG.
//
// Menus and message boxes open nested event loops; here such a loop plays the steps queued with
// whenModal (each may send events, choose a menu item, answer a box or take a snapshot) one per
// turn, and when none is left it dismisses what is open (Escape), so every loop ends.
// User-interface thread only, like the frame it drives, which must outlive it.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/Frame.h"

namespace gui {

class HeadlessWindow : public PlatformWindow {
public:
    /// Becomes frame's platform window until destroyed.
    explicit HeadlessWindow(CFrame& frame);
    ~HeadlessWindow() override;
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    CFrame& frame() { return frame_; }

    // --- the platform side ---
    void invalidate(const CRect& area) override { shown_.push_back(area); }
    std::string clipboardText() override { return clipboard_; }
    void runModalLoop(const std::function<bool()>& finished, ModalKind kind) override;

    void setClipboardText(std::string text) { clipboard_ = std::move(text); }
    /// Areas the frame reported as changed since the last call, and forgets them.
    std::vector<CRect> takeShownAreas();
    /// Nested loops run so far.
    int modalLoopCount() const { return modalLoops_; }

    // --- input, as a user gives it ---
    using Step = std::function<void(HeadlessWindow&)>;
    /// Queues a step for the next nested loop (a menu or message box waiting for the user).
    void whenModal(Step step) { script_.push_back(std::move(step)); }
    size_t pendingSteps() const { return script_.size(); }

    MouseResult mouseDown(CPoint where, ButtonState buttons = kLButton);
    MouseResult mouseMove(CPoint where, ButtonState buttons = kLButton);
    MouseResult mouseUp(CPoint where, ButtonState buttons = kLButton);
    /// Press and release at one point.
    MouseResult click(CPoint where, ButtonState buttons = kLButton);
    /// Press at from, move to to in steps, release there.
    void drag(CPoint from, CPoint to, int steps = 4, ButtonState buttons = kLButton);
    bool wheel(CPoint where, float distance, ButtonState buttons = 0);
    bool key(const KeyEvent& key);
    bool key(VirtualKey virt, ButtonState modifiers = 0) { return key(KeyEvent{0, virt, modifiers}); }
    /// Every character of UTF-8 text as a key press.
    void type(std::string_view text);

    // --- answering what a nested loop shows (for use inside steps) ---
    /// Clicks the item at position of the deepest open menu level, scrolled into view first;
    /// false when no menu is open or it has no such item.
    bool chooseMenuItem(int32_t position);
    /// Clicks OK or Yes (true) or No (false) of the open message box; false when none is open.
    bool answerMessageBox(bool yes);

    // --- output ---
    /// Runs the frame's idle (so pending changes are drawn) and returns the pixels.
    const PixelBuffer& render();
    /// Renders and writes the window (or its part inside area) as a PNG file; false on failure.
    bool writePng(const std::string& path);
    bool writePng(const std::string& path, const CRect& area);

private:
    CFrame& frame_;
    std::string clipboard_;
    std::deque<Step> script_;
    std::vector<CRect> shown_;
    int modalLoops_ = 0;
};

}  // namespace gui
