#include "platform/gui/OptionMenu.h"

#include <cmath>

#include "platform/gui/Frame.h"
#include "platform/gui/MenuPopup.h"

namespace gui {

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, const CBitmap* background,
                         int32_t style)
    : CParamDisplay(size, background, style)
{
    setListener(listener);
    setTag(tag);
}

COptionMenu::COptionMenu(const COptionMenu& other)
    : CParamDisplay(other), current_(other.current_), itemsPerColumn_(other.itemsPerColumn_)
{
    for (const CMenuItem& item : other.items_) {
        CMenuItem copy{item.title, item.separator, item.checked, nullptr};
        if (item.submenu)
            copy.submenu = std::make_unique<COptionMenu>(*item.submenu);
        items_.push_back(std::move(copy));
    }
}

COptionMenu::~COptionMenu() = default;

int32_t COptionMenu::addEntry(std::string title)
{
    CMenuItem item;
    item.separator = title == "-";
    item.title = std::move(title);
    items_.push_back(std::move(item));
    setMax(static_cast<float>(items_.size() - 1));
    return getNbEntries() - 1;
}

int32_t COptionMenu::addEntry(std::unique_ptr<COptionMenu> submenu, std::string title)
{
    const int32_t position = addEntry(std::move(title));
    items_.back().separator = false;
    items_.back().submenu = std::move(submenu);
    return position;
}

void COptionMenu::removeAllEntry()
{
    items_.clear();
    current_ = -1;
    setMax(0);
    setDirty(true);
}

const CMenuItem* COptionMenu::getEntry(int32_t position) const
{
    return position >= 0 && position < getNbEntries() ? &items_[position] : nullptr;
}

COptionMenu* COptionMenu::getSubMenu(int32_t position) const
{
    const CMenuItem* item = getEntry(position);
    return item ? item->submenu.get() : nullptr;
}

void COptionMenu::setEntryTitle(int32_t position, std::string title)
{
    if (position < 0 || position >= getNbEntries() || items_[position].title == title)
        return;
    items_[position].title = std::move(title);
    if (position == current_)
        setDirty(true);
}

void COptionMenu::checkEntry(int32_t position, bool checked)
{
    if (position >= 0 && position < getNbEntries())
        items_[position].checked = checked;
}

bool COptionMenu::isCheckEntry(int32_t position) const
{
    const CMenuItem* item = getEntry(position);
    return item && item->checked;
}

bool COptionMenu::setCurrent(int32_t position, bool countSeparator)
{
    if (!countSeparator) {
        // The position among the items that are no separators.
        int32_t seen = -1;
        int32_t found = -1;
        for (int32_t i = 0; i < getNbEntries() && found < 0; ++i)
            if (!items_[i].separator && ++seen == position)
                found = i;
        position = found;
    }
    const CMenuItem* item = getEntry(position);
    if (!item || item->separator)
        return false;
    current_ = position;
    CControl::setValue(static_cast<float>(position));
    setDirty(true);
    return true;
}

int32_t COptionMenu::getCurrentIndex(bool countSeparator) const
{
    if (current_ < 0 || countSeparator)
        return current_;
    int32_t index = 0;
    for (int32_t i = 0; i < current_; ++i)
        if (!items_[i].separator)
            ++index;
    return index;
}

void COptionMenu::setValue(float value)
{
    if (std::isfinite(value) && std::abs(value) < 1e9f)
        setCurrent(static_cast<int32_t>(value));
}

std::string COptionMenu::valueText() const
{
    const CMenuItem* item = getCurrent();
    return item ? item->title : std::string();
}

void COptionMenu::choose(int32_t position)
{
    const CMenuItem* item = getEntry(position);
    if (!item || item->separator || item->submenu)
        return;
    if (getStyle() & kMultipleCheckStyle) {
        items_[position].checked = !items_[position].checked;
        CControl::setValue(static_cast<float>(position));
    } else {
        setCurrent(position);
    }
    setDirty(true);
    valueChanged();
}

bool COptionMenu::popup()
{
    const CRect& r = getViewSize();
    return run({r.left, r.bottom}, r);
}

bool COptionMenu::popup(CPoint where) { return run(where, {where.x, where.y, where.x, where.y}); }

bool COptionMenu::run(CPoint where, const CRect& anchor)
{
    lastMenu_ = nullptr;
    lastPosition_ = -1;
    CFrame* frame = getFrame();
    if (!frame || items_.empty())
        return false;
    MenuPopup list(*frame, *this, where, anchor);
    frame->openPopup(&list);
    frame->runModalLoop([&] { return list.isFinished(); }, ModalKind::menu);
    frame->closePopup(&list);
    if (!list.chosenMenu())
        return false;
    lastMenu_ = list.chosenMenu();
    lastPosition_ = list.chosenPosition();
    lastMenu_->choose(lastPosition_);
    return true;
}

MouseResult COptionMenu::onMouseDown(CPoint where, ButtonState buttons)
{
    if (mouseButtons(buttons) == 0)
        return MouseResult::notHandled;
    popup();
    return MouseResult::handledNoMore;
}

std::unique_ptr<CView> COptionMenu::newCopy() const { return std::make_unique<COptionMenu>(*this); }

}  // namespace gui
