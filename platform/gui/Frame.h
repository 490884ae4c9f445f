// The frame: the window's root view, holding the views in drawing order, one modal view and the
// pixel buffer they draw into.
//
// Input arrives from the platform backend (or a test) as window coordinates: a mouse-down goes to
// the topmost visible view under the mouse that takes it, and that view then receives the moves
// and the release; keys go to the focus view. While popups (menus, message boxes) are open they
// take all input, then the modal view, then the other views. idle() redraws what was marked dirty
// and tells the platform window which pixels changed.
//
// Ownership: addView passes a view to the frame, which releases it when removed or at the end;
// addBorrowedView and setModalView show a view the caller keeps. A view removed while an event is
// being handled is released only after that event; likewise the frame itself, while inUse() says
// it is still on the call stack (a host closing the window from inside a menu's nested loop), is
// released by its owner only later. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Font.h"
#include "platform/gui/PixelBuffer.h"
#include "platform/gui/View.h"

namespace gui {

/// What a frame reports to the editor that owns it: the edit gestures of its controls.
class EditorInterface {
public:
    virtual void beginEdit(int32_t tag) = 0;
    virtual void endEdit(int32_t tag) = 0;

protected:
    ~EditorInterface() = default;
};

/// What waits in a nested loop: a menu, which a click outside it or Escape dismisses, or a box.
enum class ModalKind { box, menu };

/// What a platform backend gives a frame: a window to show the pixels in, the clipboard, and a
/// nested event loop for menus and message boxes that return only when the user has answered.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    /// The pixels of area in the frame's buffer changed: show them.
    virtual void invalidate(const CRect& area) = 0;
    /// The system clipboard's text, in UTF-8; empty when it holds none.
    virtual std::string clipboardText() = 0;
    /// Delivers events to the frame (and calls its idle) until finished() is true or the window
    /// can take no more input; must return in any case. Where the backend can, the loop hands
    /// the thread back to the host between its turns and goes on at the host's next call
    /// (X11Window), so that returning here may come many host calls later.
    virtual void runModalLoop(const std::function<bool()>& finished, ModalKind kind) = 0;
};

class CFrame : public CView {
public:
    CFrame(const CRect& size, EditorInterface* editor);
    ~CFrame() override;
    CFrame(const CFrame&) = delete;

    void setPlatformWindow(PlatformWindow* window) { platform_ = window; }
    PlatformWindow* getPlatformWindow() const { return platform_; }
    void setFonts(FontSet fonts) { fonts_ = std::move(fonts); }
    const FontSet& getFonts() const { return fonts_; }
    /// The colour under the views where the frame has no background picture.
    void setBackColor(CColor color) { backColor_ = color; }

    // --- views ---
    /// Adds a view on top of the others; the frame owns it. Returns the view.
    CView* addView(std::unique_ptr<CView> view);
    template <typename T>
    T* add(std::unique_ptr<T> view)
    {
        T* raw = view.get();
        addView(std::move(view));
        return raw;
    }
    /// Adds a view on top that the caller keeps owning; removing it does not release it.
    void addBorrowedView(CView* view);
    /// Takes a view out of the frame (releasing it when the frame owns it); false when not there.
    bool removeView(CView* view);
    /// Removes (and releases) every view.
    void removeAll();
    bool containsView(const CView* view) const;
    size_t getNbViews() const { return views_.size(); }
    CView* getView(size_t index) const { return index < views_.size() ? views_[index].view : nullptr; }

    /// Makes view the modal view, drawn over all others and given all input (any editing in
    /// another view ends); none clears it. Refused (false) while another modal view is set. The
    /// caller keeps owning it.
    bool setModalView(CView* view);
    CView* getModalView() const { return modal_; }

    void setFocusView(CView* view);
    CView* getFocusView() const { return focus_; }

    // --- input from the platform ---
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override;
    MouseResult onMouseMoved(CPoint where, ButtonState buttons) override;
    MouseResult onMouseUp(CPoint where, ButtonState buttons) override;
    bool onWheel(CPoint where, float distance, ButtonState buttons) override;
    bool onKeyDown(const KeyEvent& key) override;
    /// A wheel turn where the mouse was last seen, for hosts that forward the wheel without a point.
    bool onWheel(float distance, ButtonState buttons = 0) { return onWheel(lastMouse_, distance, buttons); }
    CPoint getCurrentMouseLocation() const { return lastMouse_; }

    // --- edit gestures of the controls, handed to the editor ---
    void beginEdit(int32_t tag);
    void endEdit(int32_t tag);

    // --- drawing ---
    /// Marks area for redrawing at the next idle.
    void invalidRect(const CRect& area);
    /// The areas waiting to be redrawn (overlapping ones merged).
    const std::vector<CRect>& getDirtyRects() const { return dirty_; }
    /// Idle processing: the views' idle work, views removed earlier released, the dirty areas
    /// redrawn and shown.
    void idle();
    /// Redraws the whole window now and shows it.
    void redrawAll();
    const PixelBuffer& getPixels() const { return pixels_; }
    void draw(CDrawContext& context) override;
    /// Marking the frame dirty marks the whole window.
    void setDirty(bool dirty = true) override;

    // --- popups: menus and message boxes, above everything ---
    /// Opens popup (kept by the caller) above all views; it takes all input until closed.
    void openPopup(CView* popup);
    void closePopup(CView* popup);
    size_t getNbPopups() const { return popups_.size(); }
    CView* getPopup(size_t index) const { return index < popups_.size() ? popups_[index] : nullptr; }
    /// Runs the platform's nested event loop until finished() is true or endModalLoops() is
    /// called; without a platform window nobody can answer, so it returns at once.
    void runModalLoop(const std::function<bool()>& finished, ModalKind kind = ModalKind::box);
    /// Makes every nested loop running now return at its next turn, unanswered (the window is
    /// going while a menu or a message box waits).
    void endModalLoops() { ++loopEnds_; }
    bool inModalLoop() const { return modalDepth_ > 0; }
    /// True while the frame handles an event or runs a nested loop: code further up the call
    /// stack still uses the frame and its views, so its owner must not release it yet.
    bool inUse() const { return eventDepth_ > 0 || modalDepth_ > 0; }

    // --- bookkeeping of views bound to this frame (CView calls these) ---
    void bindView(CView* view);
    void forgetView(CView* view);

private:
    struct Entry {
        CView* view;
        std::unique_ptr<CView> owned;
    };
    class EventScope;
    CView* viewAt(CPoint where) const;
    void redraw(const CRect& area);
    void releaseRemoved();

    EditorInterface* editor_;
    PlatformWindow* platform_ = nullptr;
    FontSet fonts_;
    CColor backColor_ = kBlackCColor;
    std::vector<Entry> views_;
    std::vector<CView*> bound_;
    std::vector<CView*> popups_;
    std::vector<std::unique_ptr<CView>> removed_;
    CView* modal_ = nullptr;
    CView* focus_ = nullptr;
    CView* mouseTarget_ = nullptr;
    CPoint lastMouse_;
    std::vector<CRect> dirty_;
    PixelBuffer pixels_;
    int eventDepth_ = 0;
    int modalDepth_ = 0;
    unsigned loopEnds_ = 0;  // counts endModalLoops calls, so each loop sees one made after it began
};

}  // namespace gui
