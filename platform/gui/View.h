// The base of everything a frame shows: a rectangle that draws itself and may take mouse, wheel
// and key input.
//
// A view draws only inside its rectangle, into the frame's pixel buffer, when the frame redraws
// the region it lies in. setDirty marks it for the next redraw (the frame's idle). Views belong to
// the user-interface thread: nothing here may be called from any other.
#pragma once

#include <memory>

#include "platform/gui/Geometry.h"

namespace gui {

class CBitmap;
class CDrawContext;
class CFrame;

class CView {
public:
    explicit CView(const CRect& size);
    virtual ~CView();
    CView(const CView& other);
    CView& operator=(const CView&) = delete;

    // --- geometry ---
    const CRect& getViewSize() const { return size_; }
    /// Moves or resizes the view; the mouse area follows. Both old and new places are redrawn.
    void setViewSize(const CRect& size);
    /// Where the view takes the mouse; its rectangle unless set otherwise.
    const CRect& getMouseableArea() const { return mouseArea_; }
    void setMouseableArea(const CRect& area) { mouseArea_ = area; }

    // --- appearance ---
    /// A picture drawn from the back offset into the rectangle; none draws nothing.
    void setBackground(const CBitmap* bitmap);
    const CBitmap* getBackground() const { return background_; }
    void setBackOffset(CPoint offset);
    CPoint getBackOffset() const { return backOffset_; }
    /// A transparent view fills no colour of its own behind what it draws.
    void setTransparency(bool transparent);
    bool getTransparency() const { return transparent_; }
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    bool getMouseEnabled() const { return mouseEnabled_; }

    /// Draws the view; the default draws the background picture.
    virtual void draw(CDrawContext& context);

    // --- redrawing ---
    /// Marks the view for redrawing at the frame's next idle (true), or as drawn (false).
    virtual void setDirty(bool dirty = true);
    bool isDirty() const { return dirty_; }
    void invalid() { setDirty(true); }

    // --- input; the defaults take nothing ---
    virtual MouseResult onMouseDown(CPoint where, ButtonState buttons);
    virtual MouseResult onMouseMoved(CPoint where, ButtonState buttons);
    virtual MouseResult onMouseUp(CPoint where, ButtonState buttons);
    /// A wheel turn of distance steps (positive away from the user); true when used.
    virtual bool onWheel(CPoint where, float distance, ButtonState buttons);
    /// A key while the view has the focus (or is the modal view); true when used.
    virtual bool onKeyDown(const KeyEvent& key);
    virtual void takeFocus() {}
    virtual void looseFocus() {}

    /// Work of every idle call of the frame (animations, blinking); the default does nothing.
    virtual void onIdle() {}

    /// A new view like this one (same kind, rectangle and settings), not in any frame; none when
    /// the kind cannot be copied.
    virtual std::unique_ptr<CView> newCopy() const;

    // --- the frame ---
    CFrame* getFrame() const { return frame_; }
    /// Binds the view to a frame without placing it there, as a view drawn by another view does,
    /// so that it can take the focus and mark itself dirty; the frame calls it for its own views.
    void setFrame(CFrame* frame);

private:
    CRect size_;
    CRect mouseArea_;
    const CBitmap* background_ = nullptr;
    CPoint backOffset_;
    bool transparent_ = false;
    bool visible_ = true;
    bool mouseEnabled_ = true;
    bool dirty_ = false;
    CFrame* frame_ = nullptr;
};

}  // namespace gui
