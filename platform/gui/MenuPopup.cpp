#include "platform/gui/MenuPopup.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "platform/gui/OptionMenu.h"

namespace gui {

namespace {

constexpr double kRowHeight = 16;      // pixels per item, for the kit's 12-pixel font
constexpr double kBorder = 1;          // frame around each list
constexpr double kCheckColumn = 16;    // room for the check mark before the title
constexpr double kRightPadding = 22;   // room after the title, the submenu arrow included
constexpr double kMinColumnWidth = 60;
constexpr CColor kListColor{246, 246, 246, 255};
constexpr CColor kBorderColor{96, 96, 96, 255};
constexpr CColor kTextColor{16, 16, 16, 255};
constexpr CColor kHighlightColor{51, 102, 204, 255};
constexpr CColor kHighlightTextColor{255, 255, 255, 255};
constexpr CColor kSeparatorColor{184, 184, 184, 255};

}  // namespace

MenuPopup::MenuPopup(CFrame& frame, COptionMenu& menu, CPoint where, const CRect& anchor)
    : CView(frame.getViewSize()), frame_(frame)
{
    openLevel(menu, where, anchor);
}

void MenuPopup::openLevel(COptionMenu& menu, CPoint where, const CRect& anchor)
{
    const CRect window = frame_.getViewSize();
    const FontFace* face = frame_.getFonts().resolve(kNormalFont);
    const int32_t count = menu.getNbEntries();
    const int32_t fit = std::max(1, static_cast<int32_t>((window.height() - 2 * kBorder) / kRowHeight));
    int32_t perColumn = menu.getNbItemsPerColumn() > 0 ? std::min(menu.getNbItemsPerColumn(), fit) : fit;
    int32_t columns = std::max(1, (count + perColumn - 1) / perColumn);

    std::vector<double> itemWidths(static_cast<size_t>(count));
    double widest = kMinColumnWidth;
    for (int32_t i = 0; i < count; ++i) {
        const double text = face ? face->textWidth(menu.getEntry(i)->title, kNormalFont.size) : 0;
        itemWidths[static_cast<size_t>(i)] = std::ceil(text) + kCheckColumn + kRightPadding;
        widest = std::max(widest, itemWidths[static_cast<size_t>(i)]);
    }
    const auto columnWidths = [&] {
        std::vector<double> widths(static_cast<size_t>(columns), kMinColumnWidth);
        for (int32_t i = 0; i < count; ++i)
            widths[static_cast<size_t>(i / perColumn)] =
                std::max(widths[static_cast<size_t>(i / perColumn)], itemWidths[static_cast<size_t>(i)]);
        return widths;
    };
    std::vector<double> widths = columnWidths();
    double width = 2 * kBorder;
    for (double w : widths)
        width += w;
    if (width > window.width()) {
        // Too wide: as many columns of the widest item as fit, their rows scrolling when too many.
        columns = std::clamp(static_cast<int32_t>((window.width() - 2 * kBorder) / widest), 1, columns);
        perColumn = (count + columns - 1) / columns;
        widths.assign(static_cast<size_t>(columns), std::min(widest, window.width() - 2 * kBorder));
        width = 2 * kBorder + columns * widths[0];
    }
    if (levels_.empty())
        width = std::max(width, std::round(anchor.width()));
    const int32_t rows = std::min(count, perColumn);
    const int32_t shownRows = std::min(rows, fit);
    const double height = shownRows * kRowHeight + 2 * kBorder;

    // Below (or beside) the anchor when it fits, else moved into the window.
    double x = where.x, y = where.y;
    if (x + width > window.right)
        x = levels_.empty() || anchor.left - width < window.left ? window.right - width : anchor.left - width;
    if (y + height > window.bottom)
        y = anchor.top - height >= window.top && levels_.empty() ? anchor.top - height : window.bottom - height;
    x = std::max(std::round(x), window.left);
    y = std::max(std::round(y), window.top);

    Level level{&menu, {x, y, x + width, y + height}, {}, -1, rows, shownRows, 0};
    double columnLeft = x + kBorder;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t column = i / perColumn, row = i % perColumn;
        if (row == 0 && column > 0)
            columnLeft += widths[column - 1];
        const double top = y + kBorder + row * kRowHeight;
        level.items.push_back({columnLeft, top, columnLeft + widths[column], top + kRowHeight});
    }
    frame_.invalidRect(level.rect);
    levels_.push_back(std::move(level));
}

void MenuPopup::closeLevelsAbove(size_t level)
{
    while (levels_.size() > level + 1) {
        frame_.invalidRect(levels_.back().rect);
        levels_.pop_back();
    }
}

CRect MenuPopup::Level::shown(size_t i) const
{
    const CRect& r = items[i];
    const double shift = firstRow * kRowHeight;
    const double top = rect.top + kBorder;
    if (r.top - shift < top - 0.5 || r.bottom - shift > top + shownRows * kRowHeight + 0.5)
        return {};
    return {r.left, r.top - shift, r.right, r.bottom - shift};
}

CRect MenuPopup::itemRect(size_t level, int32_t position) const
{
    if (level >= levels_.size() || position < 0 || position >= static_cast<int32_t>(levels_[level].items.size()))
        return {};
    return levels_[level].shown(static_cast<size_t>(position));
}

void MenuPopup::scroll(Level& level, int32_t firstRow)
{
    firstRow = std::clamp(firstRow, 0, level.rows - level.shownRows);
    if (firstRow == level.firstRow)
        return;
    level.firstRow = firstRow;
    frame_.invalidRect(level.rect);
    // A submenu opened from a row that moved would hang beside nothing.
    closeLevelsAbove(static_cast<size_t>(&level - levels_.data()));
}

void MenuPopup::scrollTo(size_t level, int32_t position)
{
    if (level >= levels_.size() || position < 0 || position >= static_cast<int32_t>(levels_[level].items.size()))
        return;
    Level& l = levels_[level];
    const double top = l.rect.top + kBorder;
    const auto row = static_cast<int32_t>(std::lround((l.items[static_cast<size_t>(position)].top - top) / kRowHeight));
    if (row < l.firstRow)
        scroll(l, row);
    else if (row >= l.firstRow + l.shownRows)
        scroll(l, row - l.shownRows + 1);
}

CRect MenuPopup::levelRect(size_t level) const { return level < levels_.size() ? levels_[level].rect : CRect{}; }

bool MenuPopup::hit(CPoint where, size_t& level, int32_t& position) const
{
    for (size_t l = levels_.size(); l-- > 0;) {
        if (!levels_[l].rect.contains(where))
            continue;
        level = l;
        position = -1;
        for (size_t i = 0; i < levels_[l].items.size(); ++i)
            if (levels_[l].shown(i).contains(where))
                position = static_cast<int32_t>(i);
        return true;
    }
    return false;
}

void MenuPopup::activate(size_t level, int32_t position)
{
    const CMenuItem* item = levels_[level].menu->getEntry(position);
    if (!item || item->separator)
        return;
    levels_[level].highlight = position;
    frame_.invalidRect(levels_[level].rect);
    if (item->submenu) {
        if (levels_.size() > level + 1 && levels_[level + 1].menu == item->submenu.get())
            return;
        closeLevelsAbove(level);
        const CRect r = levels_[level].shown(static_cast<size_t>(position));
        openLevel(*item->submenu, {r.right, r.top - kBorder}, r);
        return;
    }
    chosenMenu_ = levels_[level].menu;
    chosenPosition_ = position;
    finished_ = true;
}

void MenuPopup::moveHighlight(int32_t step)
{
    Level& level = levels_.back();
    const int32_t count = level.menu->getNbEntries();
    int32_t at = level.highlight;
    for (int32_t tries = 0; tries < count; ++tries) {
        at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
        if (!level.menu->getEntry(at)->separator) {
            level.highlight = at;
            frame_.invalidRect(level.rect);
            scrollTo(levels_.size() - 1, at);
            return;
        }
    }
}

MouseResult MenuPopup::onMouseDown(CPoint where, ButtonState buttons)
{
    size_t level = 0;
    int32_t position = -1;
    if (!hit(where, level, position))
        finished_ = true;  // dismissed
    else if (position >= 0)
        activate(level, position);
    return MouseResult::handled;
}

MouseResult MenuPopup::onMouseMoved(CPoint where, ButtonState buttons)
{
    size_t level = 0;
    int32_t position = -1;
    if (!hit(where, level, position) || position < 0 || position == levels_[level].highlight)
        return MouseResult::handled;
    const CMenuItem* item = levels_[level].menu->getEntry(position);
    if (item->separator)
        return MouseResult::handled;
    if (!(levels_.size() > level + 1 && item->submenu && levels_[level + 1].menu == item->submenu.get()))
        closeLevelsAbove(level);
    levels_[level].highlight = position;
    frame_.invalidRect(levels_[level].rect);
    if (item->submenu)
        activate(level, position);
    return MouseResult::handled;
}

MouseResult MenuPopup::onMouseUp(CPoint, ButtonState) { return MouseResult::handled; }

bool MenuPopup::onWheel(CPoint where, float distance, ButtonState)
{
    size_t level = 0;
    int32_t position = -1;
    // A turn away from the user shows the rows above.
    if (hit(where, level, position) && std::isfinite(distance) && distance != 0)
        scroll(levels_[level], levels_[level].firstRow + (distance > 0 ? -1 : 1) * std::max(1, static_cast<int32_t>(std::lround(std::abs(distance)))));
    return true;
}

bool MenuPopup::onKeyDown(const KeyEvent& key)
{
    Level& deepest = levels_.back();
    switch (key.virt) {
    case VirtualKey::escape:
        finished_ = true;
        break;
    case VirtualKey::up:
        moveHighlight(-1);
        break;
    case VirtualKey::down:
        moveHighlight(1);
        break;
    case VirtualKey::left:
        if (levels_.size() > 1)
            closeLevelsAbove(levels_.size() - 2);
        break;
    case VirtualKey::right:
    case VirtualKey::enter:
        if (deepest.highlight >= 0) {
            const bool opensSubmenu = deepest.menu->getSubMenu(deepest.highlight) != nullptr;
            if (key.virt == VirtualKey::enter || opensSubmenu)
                activate(levels_.size() - 1, deepest.highlight);
            if (opensSubmenu && !finished_)
                moveHighlight(1);
        }
        break;
    default:
        break;
    }
    return true;
}

void MenuPopup::draw(CDrawContext& context)
{
    for (const Level& level : levels_) {
        context.fillRect(level.rect, kListColor);
        context.frameRect(level.rect, kBorderColor);
        const int32_t current = level.menu->getCurrentIndex();
        const bool checkCurrent = (level.menu->getStyle() & kCheckStyle) != 0;
        for (size_t i = 0; i < level.items.size(); ++i) {
            const auto position = static_cast<int32_t>(i);
            const CMenuItem* item = level.menu->getEntry(position);
            const CRect r = level.shown(i);
            if (r.isEmpty())
                continue;
            const double mid = std::floor(r.top + r.height() / 2);
            if (item->separator) {
                context.fillRect({r.left + 4, mid, r.right - 4, mid + 1}, kSeparatorColor);
                continue;
            }
            const bool lit = position == level.highlight;
            const CColor ink = lit ? kHighlightTextColor : kTextColor;
            if (lit)
                context.fillRect(r, kHighlightColor);
            if (item->checked || (checkCurrent && position == current)) {
                context.drawLine({r.left + 4, mid}, {r.left + 7, mid + 3}, ink, 1.6);
                context.drawLine({r.left + 7, mid + 3}, {r.left + 12, mid - 4}, ink, 1.6);
            }
            context.drawString(item->title, {r.left + kCheckColumn, r.top, r.right - kRightPadding + 8, r.bottom},
                               kNormalFont, ink, HoriAlign::left);
            if (item->submenu) {
                const double x = r.right - 10;
                context.drawLine({x, mid - 4}, {x + 4, mid}, ink, 1.4);
                context.drawLine({x + 4, mid}, {x, mid + 4}, ink, 1.4);
            }
        }
        // More rows above or below: a small arrow at that edge, on the right.
        const auto arrow = [&](double tip, double base) {
            const double x = level.rect.right - 10;
            context.drawLine({x - 4, base}, {x, tip}, kBorderColor, 1.4);
            context.drawLine({x, tip}, {x + 4, base}, kBorderColor, 1.4);
        };
        if (level.firstRow > 0)
            arrow(level.rect.top + 2, level.rect.top + 6);
        if (level.firstRow + level.shownRows < level.rows)
            arrow(level.rect.bottom - 2, level.rect.bottom - 6);
    }
    setDirty(false);
}

}  // namespace gui
