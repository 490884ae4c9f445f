// The popped-up list of an option menu, drawn by the kit over the whole window while the menu
// waits for a choice; a submenu opens beside its item as a further level.
//
// Moving the mouse highlights the item under it and opens the submenu of a highlighted submenu
// item. A click on an item chooses it (a separator does nothing; a submenu item opens its
// submenu); a click outside every level dismisses the list. Keys: Up and Down move the highlight
// of the deepest level, Right opens its submenu, Left closes the level, Enter chooses, Escape
// dismisses. Items are laid out in columns of at most the menu's items per column (never more
// than fit the window). A list whose columns would be wider than the window is laid out again in
// as many columns as fit, all as wide as its widest item, so that every item shows whole; rows
// that do not fit the window's height then scroll: the wheel over the list scrolls it, moving the
// highlight with the keys scrolls it along, and a small arrow at its top or bottom edge shows that
// more rows lie that way.
#pragma once

#include <vector>

#include "platform/gui/View.h"

namespace gui {

class CFrame;
class COptionMenu;

class MenuPopup : public CView {
public:
    /// A list for menu, placed at where (below anchor when it fits there, else moved into the window).
    MenuPopup(CFrame& frame, COptionMenu& menu, CPoint where, const CRect& anchor);

    bool isFinished() const { return finished_; }
    COptionMenu* chosenMenu() const { return chosenMenu_; }
    int32_t chosenPosition() const { return chosenPosition_; }

    /// Open levels: 0 is the menu's own list, each further one a submenu.
    size_t levelCount() const { return levels_.size(); }
    /// The rectangle of the item at position in level as shown now; empty when there is none or
    /// it is scrolled out of view.
    CRect itemRect(size_t level, int32_t position) const;
    /// Scrolls level so that the item at position shows.
    void scrollTo(size_t level, int32_t position);
    /// The whole rectangle of a level's list.
    CRect levelRect(size_t level) const;

    void draw(CDrawContext& context) override;
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override;
    MouseResult onMouseMoved(CPoint where, ButtonState buttons) override;
    MouseResult onMouseUp(CPoint where, ButtonState buttons) override;
    bool onWheel(CPoint where, float distance, ButtonState buttons) override;
    bool onKeyDown(const KeyEvent& key) override;
    std::unique_ptr<CView> newCopy() const override { return nullptr; }

private:
    struct Level {
        COptionMenu* menu;
        CRect rect;
        std::vector<CRect> items;  // as laid out with the first row at the top
        int32_t highlight = -1;
        int32_t rows = 0;         // rows of the layout
        int32_t shownRows = 0;    // of them, rows the list shows at once
        int32_t firstRow = 0;     // the row shown at the top
        /// Where item i shows now; empty while it is scrolled out of view.
        CRect shown(size_t i) const;
    };
    void openLevel(COptionMenu& menu, CPoint where, const CRect& anchor);
    void closeLevelsAbove(size_t level);
    bool hit(CPoint where, size_t& level, int32_t& position) const;
    void activate(size_t level, int32_t position);
    void moveHighlight(int32_t step);
    void scroll(Level& level, int32_t firstRow);

    CFrame& frame_;
    std::vector<Level> levels_;
    bool finished_ = false;
    COptionMenu* chosenMenu_ = nullptr;
    int32_t chosenPosition_ = -1;
};

}  // namespace gui
