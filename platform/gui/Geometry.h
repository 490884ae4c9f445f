// Points, rectangles, colours and input events of the GUI kit.
//
// Coordinates are window pixels as doubles, x to the right and y downwards; a rectangle holds the
// points with left <= x < right and top <= y < bottom. Plain values: any thread may hold them.
#pragma once

#include <algorithm>
#include <cstdint>

namespace gui {

struct CPoint {
    double x = 0;
    double y = 0;
    CPoint offset(double dx, double dy) const { return {x + dx, y + dy}; }
    bool operator==(const CPoint&) const = default;
};

struct CRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool intersects(const CRect& o) const
    {
        return o.left < right && left < o.right && o.top < bottom && top < o.bottom;
    }
    CRect intersection(const CRect& o) const
    {
        CRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        return r.isEmpty() ? CRect{} : r;
    }
    /// The smallest rectangle holding both; an empty rectangle adds nothing.
    CRect united(const CRect& o) const
    {
        if (o.isEmpty())
            return *this;
        if (isEmpty())
            return o;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    CRect offset(double dx, double dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    CRect inset(double dx, double dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    CPoint topLeft() const { return {left, top}; }
    bool operator==(const CRect&) const = default;
};

/// A colour with straight (not premultiplied) alpha; alpha 255 is opaque.
struct CColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    bool operator==(const CColor&) const = default;
};

inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kTransparentCColor{0, 0, 0, 0};

/// Mouse buttons and modifier keys of an event, as one bit set.
using ButtonState = uint32_t;
inline constexpr ButtonState kLButton = 1u << 0;
inline constexpr ButtonState kMButton = 1u << 1;
inline constexpr ButtonState kRButton = 1u << 2;
inline constexpr ButtonState kButton4 = 1u << 3;
inline constexpr ButtonState kButton5 = 1u << 4;
inline constexpr ButtonState kShift = 1u << 8;
inline constexpr ButtonState kControl = 1u << 9;
inline constexpr ButtonState kAlt = 1u << 10;
/// In a wheel event: the turn is sideways (a tilting wheel, a touchpad's sideways scroll), its
/// distance positive to the right; without it the turn is vertical, positive away from the user.
inline constexpr ButtonState kWheelSideways = 1u << 11;
inline constexpr ButtonState kMouseButtonMask = kLButton | kMButton | kRButton | kButton4 | kButton5;

/// The mouse buttons of a state, modifier keys left out.
inline ButtonState mouseButtons(ButtonState state) { return state & kMouseButtonMask; }

/// What a view did with a mouse-down: not its own, handled (it then gets the moves and the
/// release), or handled with no further mouse events wanted.
enum class MouseResult { notHandled, handled, handledNoMore };

/// Keys that carry no character.
enum class VirtualKey { none, backspace, del, left, right, home, end, enter, escape, tab, up, down };

/// One key press: a Unicode character or a virtual key, with the modifiers (kShift, kControl, kAlt).
/// With Control held the character is the key's own letter (Control+V comes as 'v' with kControl).
struct KeyEvent {
    char32_t character = 0;
    VirtualKey virt = VirtualKey::none;
    ButtonState modifiers = 0;
};

}  // namespace gui
