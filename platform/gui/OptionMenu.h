// An option menu: a display showing its current item's title that pops up a list to choose from.
//
// Items are titles; the title "-" makes a separator, which cannot be chosen. An item may hold a
// submenu (the menu owns it), opened from that item. Positions count from 0; "with separators"
// counts every item, "without" skips the separators. The value is the position (separators
// counted) of the current item, or of the last chosen item.
//
// Popping up (any mouse button pressed on the menu, or popup()) shows the list drawn by the kit
// in the window, in columns of at most the items-per-column count, and returns when the user has
// chosen or dismissed it (through the platform's nested event loop). A choice in a menu - this
// one or a submenu - goes to that menu: in the multiple-check style the item's check mark
// toggles; otherwise the item becomes current. Its value becomes the position and its listener
// hears valueChanged. A choice is no edit gesture: menus report no begin or end of an edit (a
// menu's tag need not name anything an editor could report). A dismissed menu changes nothing
// and tells nobody.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/ParamDisplay.h"

namespace gui {

/// Choosing an item toggles its check mark instead of making it current.
inline constexpr int32_t kMultipleCheckStyle = 1 << 8;
/// The current item shows a check mark in the list.
inline constexpr int32_t kCheckStyle = 1 << 9;

class COptionMenu;

struct CMenuItem {
    std::string title;
    bool separator = false;
    bool checked = false;
    std::unique_ptr<COptionMenu> submenu;
};

class COptionMenu : public CParamDisplay {
public:
    COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, const CBitmap* background = nullptr,
                int32_t style = 0);
    /// A copy with copies of every item and submenu; not in any frame.
    COptionMenu(const COptionMenu& other);
    ~COptionMenu() override;

    // --- items ---
    /// Appends an item ("-" appends a separator); returns its position.
    int32_t addEntry(std::string title);
    /// Appends an item that opens submenu; the menu takes it over.
    int32_t addEntry(std::unique_ptr<COptionMenu> submenu, std::string title);
    int32_t addSeparator() { return addEntry("-"); }
    void removeAllEntry();
    int32_t getNbEntries() const { return static_cast<int32_t>(items_.size()); }
    /// The item at position (separators counted); none outside.
    const CMenuItem* getEntry(int32_t position) const;
    COptionMenu* getSubMenu(int32_t position) const;
    /// Gives the item at position a new title (an item stays an item: "-" makes no separator of it).
    void setEntryTitle(int32_t position, std::string title);
    void checkEntry(int32_t position, bool checked);
    bool isCheckEntry(int32_t position) const;
    /// Items per column of the popped-up list; 0 or less = as many as fit the window.
    void setNbItemsPerColumn(int32_t count) { itemsPerColumn_ = count; }
    int32_t getNbItemsPerColumn() const { return itemsPerColumn_; }

    // --- current item ---
    /// Makes the item at position current; refused (false, nothing changes) for a position
    /// outside the items or one holding a separator.
    bool setCurrent(int32_t position, bool countSeparator = true);
    /// The current item's position, or -1 when none is.
    int32_t getCurrentIndex(bool countSeparator = true) const;
    const CMenuItem* getCurrent() const { return getEntry(current_); }
    /// Sets the current item from a position value (truncated); refused values change nothing.
    void setValue(float value) override;
    std::string valueText() const override;

    // --- choosing ---
    /// Pops the list up below the menu; true when an item (here or in a submenu) was chosen.
    bool popup();
    /// Pops the list up with its top left corner at where.
    bool popup(CPoint where);
    /// What the last popup chose: the menu holding the item and its position (none, -1 if dismissed).
    COptionMenu* getLastChosenMenu() const { return lastMenu_; }
    int32_t getLastResult() const { return lastPosition_; }
    /// Applies a choice of the item at position of this menu, as the popped-up list does.
    void choose(int32_t position);

    MouseResult onMouseDown(CPoint where, ButtonState buttons) override;
    std::unique_ptr<CView> newCopy() const override;

private:
    bool run(CPoint where, const CRect& anchor);

    std::vector<CMenuItem> items_;
    int32_t current_ = -1;
    int32_t itemsPerColumn_ = 0;
    COptionMenu* lastMenu_ = nullptr;
    int32_t lastPosition_ = -1;
};

}  // namespace gui
