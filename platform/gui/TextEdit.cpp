/*
 * Edits one line of UTF-8 text in place with keyboard and mouse. The caret and the anchor are byte
 * offsets into the text, and what lies between them is the selection; edits replace it and moves
 * either extend or collapse it. takeFocus starts an edit and remembers the text, and looseFocus
 * ends it, keeping or restoring that text. The listener hears of edits as they happen in immediate
 * mode, otherwise once at the end if the text differs. Drawing and mouse hits share textOrigin, so
 * a click lands on the character seen there.
 */
#include "platform/gui/TextEdit.h"

#include <cmath>

#include "platform/gui/Frame.h"
#include "platform/gui/Utf8.h"

namespace gui {

namespace {

constexpr double kTextPadding = 3;                 // pixels between the field's edge and its text while editing
constexpr CColor kSelectionColor{51, 102, 204, 128};  // laid over selected text

// Fonts are resolved through the frame, so a view outside any frame has no face to measure with.
const FontFace* faceOf(const CTextEdit& edit)
{
    const CFrame* frame = edit.getFrame();
    return frame ? frame->getFonts().resolve(edit.getFont()) : nullptr;
}

}  // namespace

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, std::string text,
                     const CBitmap* background, int32_t style)
    : CParamDisplay(size, background, style)
{
    setListener(listener);
    setTag(tag);
    setText(std::move(text));
}

// Reports nothing to the listener. The limit counts bytes but the cut falls between characters:
// "abcé" takes 5 bytes, and a limit of 4 leaves "abc". Caret and anchor move to the end, so
// neither can point past a shortened text. During an edit the remembered original stays, so escape
// still goes back to it.
void CTextEdit::setText(std::string text)
{
    text_ = std::move(text);
    if (maxLength_ && text_.size() > maxLength_)
        text_.resize(clampToBoundary(maxLength_));
    caret_ = anchor_ = text_.size();
    setDirty(true);
}

// A limit of 0 means none. Text that already fits keeps its caret and selection.
void CTextEdit::setMaxLength(size_t bytes)
{
    maxLength_ = bytes;
    if (maxLength_ && text_.size() > maxLength_)
        setText(text_);
}

size_t CTextEdit::clampToBoundary(size_t at) const
{
    // The last character boundary at or before at.
    at = std::min(at, text_.size());
    size_t boundary = 0;
    // Walks from the start, one character at a time. In "aé", whose é fills bytes 1 and 2, offset
    // 2 gives 1. The loop never records the end of the text, so the return handles that case.
    for (size_t i = 0; i <= at && i < text_.size(); i = utf8::next(text_, i))
        boundary = i;
    return at == text_.size() ? at : boundary;
}

void CTextEdit::setSelection(size_t anchor, size_t caret)
{
    anchor_ = clampToBoundary(anchor);
    caret_ = clampToBoundary(caret);
    setDirty(true);
}

void CTextEdit::changed()
{
    setDirty(true);
    if (immediate_)
        valueChanged();
}

void CTextEdit::eraseSelection()
{
    // Both ends are read before the caret moves, as they depend on it. With nothing selected this
    // removes nothing.
    const size_t from = getSelectionStart(), to = getSelectionEnd();
    text_.erase(from, to - from);
    caret_ = anchor_ = from;
}

// The selection goes first, so its bytes count as free room. With a limit of 8 and a full text of
// which 3 bytes are selected, room is 3; inserting "éé" (4 bytes) then keeps only one é. The caret
// ends up behind the inserted piece.
void CTextEdit::insert(std::string_view text)
{
    eraseSelection();
    std::string piece(text);
    if (maxLength_) {
        // Compared before subtracting, because an unsigned difference would wrap to a huge room.
        const size_t room = maxLength_ > text_.size() ? maxLength_ - text_.size() : 0;
        size_t fits = 0;
        for (size_t i = 0; i < piece.size();) {
            const size_t after = utf8::next(piece, i);
            if (after > room)
                break;
            fits = i = after;
        }
        piece.resize(fits);
    }
    text_.insert(caret_, piece);
    caret_ = anchor_ = caret_ + piece.size();
}

// The target is not checked: callers must pass a character boundary inside the text.
void CTextEdit::moveCaret(size_t to, bool extend)
{
    caret_ = to;
    if (!extend)
        anchor_ = to;
    setDirty(true);
}

// While editing, the text starts at the left padding whatever the alignment, shifted by the
// scroll; textWidth is then unused, which is why draw may pass 0.
double CTextEdit::textOrigin(double textWidth) const
{
    const CRect& r = getViewSize();
    if (editing_)
        return r.left + kTextPadding - scroll_;
    switch (getHoriAlign()) {
    case HoriAlign::left:
        return r.left;
    case HoriAlign::right:
        return r.right - textWidth;
    case HoriAlign::center:
        break;
    }
    return r.left + (r.width() - textWidth) / 2;
}

size_t CTextEdit::boundaryAt(double x) const
{
    const FontFace* face = faceOf(*this);
    if (!face)
        return text_.size();
    const auto bounds = face->boundaries(text_, getFont().size);
    // Rounded just as draw rounds it, so hits match the drawn glyphs. This needs at least one
    // boundary, even for an empty text.
    const double origin = std::round(textOrigin(bounds.back().second));
    size_t best = text_.size();
    double bestDistance = 1e300;
    for (const auto& [at, offset] : bounds) {
        const double distance = std::abs(origin + offset - x);
        // With origin 3 and offsets 0, 10 and 20, x = 9 lies 6, 4 and 14 away and picks the second
        // boundary. A tie goes to the earlier one.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = at;
        }
    }
    return best;
}

void CTextEdit::draw(CDrawContext& context)
{
    setDirty(false);
    if (getStyle() & kNoDrawStyle)
        return;
    drawBack(context);
    if (!editing_) {
        drawText(context, text_);
        return;
    }
    const FontFace* face = context.fonts().resolve(getFont());
    if (!face)
        return;
    const auto bounds = face->boundaries(text_, getFont().size);
    auto offsetOf = [&](size_t at) {
        for (const auto& [index, offset] : bounds)
            if (index == at)
                return offset;
        return bounds.back().second;
    };
    // Keep the caret inside the field.
    const CRect& r = getViewSize();
    // At least one pixel, so that a very narrow field still scrolls sensibly.
    const double room = std::max(r.width() - 2 * kTextPadding, 1.0);
    const double caretOffset = offsetOf(caret_);
    // With room 100, a caret at offset 130 scrolls the text by 30; moving it back to offset 20
    // then lowers the scroll to 20. This must come before textOrigin, which uses the scroll.
    if (caretOffset - scroll_ > room)
        scroll_ = caretOffset - room;
    if (caretOffset - scroll_ < 0)
        scroll_ = caretOffset;
    const double origin = std::round(textOrigin(0));
    const CRect inner = r.inset(1, 1);
    // Keeps scrolled text off the outermost pixel, where the frame is drawn. The former clip is
    // put back at the end.
    const CRect before = context.setClip(context.clip().intersection(inner));
    const double ascent = face->ascent(getFont().size), descent = face->descent(getFont().size);
    const double baseline = context.centredBaseline(r, getFont());
    // Filled before the text is drawn, so the glyphs keep their full colour.
    if (getSelectionStart() != getSelectionEnd()) {
        const double from = origin + offsetOf(getSelectionStart()), to = origin + offsetOf(getSelectionEnd());
        context.fillRect({from, baseline - ascent, to, baseline + descent}, kSelectionColor);
    }
    context.drawStringAt(text_, origin, baseline, getFont(), getFontColor(), getAntialias());
    const double caretX = std::floor(origin + caretOffset);
    context.fillRect({caretX, baseline - ascent, caretX + 1, baseline + descent}, getFontColor());
    context.setClip(before);
}

MouseResult CTextEdit::onMouseDown(CPoint where, ButtonState buttons)
{
    if (mouseButtons(buttons) != kLButton)
        return MouseResult::notHandled;
    // Focus comes before the hit test: takeFocus puts the caret at the end and switches textOrigin
    // to the editing layout, and the click then places the caret.
    if (!editing_) {
        if (CFrame* frame = getFrame())
            frame->setFocusView(this);
        else
            takeFocus();
    }
    moveCaret(boundaryAt(where.x), (buttons & kShift) != 0);
    selecting_ = true;
    return MouseResult::handled;
}

MouseResult CTextEdit::onMouseMoved(CPoint where, ButtonState buttons)
{
    if (!selecting_)
        return MouseResult::notHandled;
    // The anchor stays where the press left it, so dragging selects from there.
    moveCaret(boundaryAt(where.x), true);
    return MouseResult::handled;
}

MouseResult CTextEdit::onMouseUp(CPoint where, ButtonState buttons)
{
    if (!selecting_)
        return MouseResult::notHandled;
    selecting_ = false;
    return MouseResult::handled;
}

bool CTextEdit::onKeyDown(const KeyEvent& key)
{
    if (!editing_)
        return false;
    const bool extend = (key.modifiers & kShift) != 0;
    // looseFocus takes no argument, so restoring_ carries the choice to it, also when the call
    // comes by way of the frame. It is reset afterwards so that a later loss of focus keeps the
    // text.
    auto finish = [&](bool restore) {
        restoring_ = restore;
        if (CFrame* frame = getFrame(); frame && frame->getFocusView() == this)
            frame->setFocusView(nullptr);
        else
            looseFocus();
        restoring_ = false;
    };
    switch (key.virt) {
    case VirtualKey::backspace:
    case VirtualKey::del:
        // With nothing selected, the anchor moves one character away to form a selection, which
        // the same erase then removes. If it cannot move, nothing is erased or reported.
        if (getSelectionStart() == getSelectionEnd()) {
            if (key.virt == VirtualKey::backspace)
                anchor_ = utf8::previous(text_, caret_);
            else
                anchor_ = utf8::next(text_, caret_);
        }
        if (getSelectionStart() != getSelectionEnd()) {
            eraseSelection();
            changed();
        }
        return true;
    case VirtualKey::left:
        // Without shift, an arrow key collapses a selection to its edge instead of moving on: with
        // 2 to 5 selected, left goes to 2 and right to 5.
        moveCaret(!extend && anchor_ != caret_ ? getSelectionStart() : utf8::previous(text_, caret_), extend);
        return true;
    case VirtualKey::right:
        moveCaret(!extend && anchor_ != caret_ ? getSelectionEnd() : utf8::next(text_, caret_), extend);
        return true;
    case VirtualKey::home:
    case VirtualKey::up:
        moveCaret(0, extend);
        return true;
    case VirtualKey::end:
    case VirtualKey::down:
        moveCaret(text_.size(), extend);
        return true;
    case VirtualKey::enter:
    case VirtualKey::tab:
        finish(false);
        return true;
    case VirtualKey::escape:
        finish(true);
        return true;
    case VirtualKey::none:
        break;
    }
    const char32_t c = key.character;
    if (key.modifiers & kControl) {
        if (c == 'a' || c == 'A') {
            setSelection(0, text_.size());
            return true;
        }
        if (c == 'v' || c == 'V') {
            std::string pasted;
            if (pasteHook_)
                pasted = pasteHook_();
            else if (CFrame* frame = getFrame(); frame && frame->getPlatformWindow())
                pasted = frame->getPlatformWindow()->clipboardText();
            // Only the first line is pasted: "one\ntwo" gives "one". Without a line break the
            // whole text stays.
            pasted = pasted.substr(0, pasted.find_first_of("\r\n"));
            // The bytes of multi-byte characters are 0x80 and up; without the unsigned cast they
            // could be negative and be erased as control characters.
            std::erase_if(pasted, [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; });
            // An empty paste leaves the selection alone.
            if (!pasted.empty()) {
                insert(pasted);
                changed();
            }
            return true;
        }
        return false;
    }
    if (c < 0x20 || c == 0x7F)
        return false;
    std::string piece;
    utf8::append(piece, c);
    insert(piece);
    changed();
    return true;
}

void CTextEdit::takeFocus()
{
    // A second call during an edit must not replace the remembered original with half-edited text.
    if (editing_)
        return;
    editing_ = true;
    original_ = text_;
    caret_ = anchor_ = text_.size();
    scroll_ = 0;
    setDirty(true);
}

void CTextEdit::looseFocus()
{
    if (!editing_)
        return;
    // Cleared before the listener is called, so a nested call returns at once.
    editing_ = false;
    selecting_ = false;
    scroll_ = 0;
    setDirty(true);
    // If "12" was edited to "15", escape brings back "12". An immediate listener has already heard
    // of the edits and so must hear of the return; otherwise nobody was told and nothing is
    // reported.
    if (restoring_ && text_ != original_) {
        const bool reported = immediate_;
        text_ = original_;
        caret_ = anchor_ = text_.size();
        if (reported)
            valueChanged();
    } else if (!immediate_ && text_ != original_) {
        valueChanged();
    }
}

std::unique_ptr<CView> CTextEdit::newCopy() const
{
    auto copy = std::make_unique<CTextEdit>(*this);
    // The copy takes over the text as it stands, but not the edit in progress.
    copy->editing_ = copy->selecting_ = false;
    copy->scroll_ = 0;
    return copy;
}

}  // namespace gui
