/*
 * Routes window input to views, gathers the areas that need repainting and paints them into the
 * pixel buffer. Input handlers run the views' code, which may open menus, remove views or move the
 * focus, so they recheck what is still there before capturing the mouse. Invalidations only pile
 * up in dirty_; idle() then runs the views' idle work, redraws each area and reports it to the
 * platform window. Painting goes from the bottom up (views, modal view, popups), and a mouse press
 * is offered in the opposite order.
 */
#include "platform/gui/Frame.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"

namespace gui {

namespace {

constexpr size_t kMaxDirtyRects = 32;  // beyond this many the dirty areas are merged into one

}  // namespace

/// Counts nested event handling, so that removed views are released only once all of it is done.
class CFrame::EventScope {
public:
    explicit EventScope(CFrame& frame) : frame_(frame) { ++frame_.eventDepth_; }
    ~EventScope()
    {
        // A nested loop delivers events inside an outer one: with a click at depth 1 and a menu's
        // event at 2, the inner scope returns to 1 and releases nothing; only the outer one
        // reaches 0.
        if (--frame_.eventDepth_ == 0)
            frame_.releaseRemoved();
    }

private:
    CFrame& frame_;
};

CFrame::CFrame(const CRect& size, EditorInterface* editor) : CView(size), editor_(editor)
{
    // The buffer gets its size here, in whole pixels: a width of 300.5 becomes 301. Everything
    // invalidated later is cut to it.
    pixels_.resize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
    invalidRect(size);
}

CFrame::~CFrame()
{
    // Editing ends as on any loss of the focus, so a field kept by its owner is whole again.
    setFocusView(nullptr);
    mouseTarget_ = nullptr;
    // Owned views go first, while the frame can still hear them leave; the others are unbound.
    std::vector<Entry> views = std::move(views_);
    views.clear();
    removed_.clear();
    // Walks a copy, because a view that unbinds itself through forgetView erases its entry from
    // bound_ during the loop.
    const std::vector<CView*> bound = bound_;
    for (CView* view : bound)
        view->setFrame(nullptr);
}

// --- views ---

CView* CFrame::addView(std::unique_ptr<CView> view)
{
    if (!view)
        return nullptr;
    // Taken before the move below empties the pointer.
    CView* raw = view.get();
    views_.push_back({raw, std::move(view)});
    raw->setFrame(this);
    invalidRect(raw->getViewSize());
    return raw;
}

void CFrame::addBorrowedView(CView* view)
{
    if (!view || containsView(view))
        return;
    // An empty owner marks the entry as borrowed; removeView and forgetView both tell the two
    // kinds apart by it.
    views_.push_back({view, nullptr});
    view->setFrame(this);
    invalidRect(view->getViewSize());
}

bool CFrame::removeView(CView* view)
{
    auto it = std::find_if(views_.begin(), views_.end(), [&](const Entry& e) { return e.view == view; });
    if (it == views_.end())
        return false;
    invalidRect(view->getViewSize());
    // Ownership leaves the entry before the erase, which would otherwise destroy the view while
    // setFrame below still needs it.
    std::unique_ptr<CView> owned = std::move(it->owned);
    views_.erase(it);
    view->setFrame(nullptr);
    if (owned)
        removed_.push_back(std::move(owned));
    // Outside any event an owned view is gone when this returns, so the caller's pointer to it
    // must not be used again.
    if (eventDepth_ == 0)
        releaseRemoved();
    return true;
}

void CFrame::removeAll()
{
    // Looks at the list afresh each turn, so it copes with a removal that takes other views along.
    while (!views_.empty())
        removeView(views_.back().view);
}

bool CFrame::containsView(const CView* view) const
{
    return std::any_of(views_.begin(), views_.end(), [&](const Entry& e) { return e.view == view; });
}

bool CFrame::setModalView(CView* view)
{
    if (view == modal_)
        return true;
    if (view && modal_)
        return false;
    // Reached with a modal view set only when view is null, since a second one was refused above.
    if (modal_) {
        invalidRect(modal_->getViewSize());
        CView* old = modal_;
        modal_ = nullptr;
        // A view that also stands in the ordinary list stays bound, as it is still shown there.
        if (!containsView(old))
            old->setFrame(nullptr);
    }
    if (view) {
        // Editing outside the modal view ends: from now on it takes every input.
        if (focus_ && focus_ != view)
            setFocusView(nullptr);
        view->setFrame(this);
        modal_ = view;
        invalidRect(view->getViewSize());
    }
    mouseTarget_ = nullptr;
    return true;
}

void CFrame::setFocusView(CView* view)
{
    if (focus_ == view)
        return;
    CView* old = focus_;
    // Switched before the old view hears of it, so that code run by looseFocus already sees the
    // new focus.
    focus_ = view;
    if (old)
        old->looseFocus();
    // looseFocus may have moved the focus again, or view may be gone and forgotten; only a view
    // that still holds the focus is told it has it.
    if (view && focus_ == view)
        view->takeFocus();
}

void CFrame::bindView(CView* view)
{
    if (std::find(bound_.begin(), bound_.end(), view) == bound_.end())
        bound_.push_back(view);
}

// Clears the raw pointers the frame keeps to a view, so that none dangles. Entries that own their
// view stay, because erasing one would delete the view from within this call.
void CFrame::forgetView(CView* view)
{
    std::erase(bound_, view);
    std::erase(popups_, view);
    std::erase_if(views_, [&](const Entry& e) { return e.view == view && !e.owned; });
    if (modal_ == view)
        modal_ = nullptr;
    if (focus_ == view)
        focus_ = nullptr;
    if (mouseTarget_ == view)
        mouseTarget_ = nullptr;
}

void CFrame::releaseRemoved()
{
    // Releasing a view may remove others; keep going until none waits.
    while (!removed_.empty()) {
        // Works on a local batch: a destructor that removes another view then adds to removed_,
        // not to the vector being cleared, and the loop picks it up.
        std::vector<std::unique_ptr<CView>> batch = std::move(removed_);
        removed_.clear();
        batch.clear();
    }
}

// --- input ---

CView* CFrame::viewAt(CPoint where) const
{
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        CView* v = it->view;
        if (v->isVisible() && v->getMouseEnabled() && v->getMouseableArea().contains(where))
            return v;
    }
    return nullptr;
}

MouseResult CFrame::onMouseDown(CPoint where, ButtonState buttons)
{
    EventScope scope(*this);
    lastMouse_ = where;
    mouseTarget_ = nullptr;
    if (!popups_.empty()) {
        CView* popup = popups_.back();
        const MouseResult r = popup->onMouseDown(where, buttons);
        // The popup may have closed itself or opened another on top while handling the click; it
        // captures the mouse only if it is still topmost and no nested event has set a target.
        if (r == MouseResult::handled && mouseTarget_ == nullptr && !popups_.empty() && popups_.back() == popup)
            mouseTarget_ = popup;
        return r;
    }
    // A click outside the view that has the focus ends its editing.
    if (focus_ && !focus_->getViewSize().contains(where))
        setFocusView(nullptr);
    // There is no hit test: the modal view gets presses outside its rectangle too, and nothing
    // falls through to the views below.
    if (modal_) {
        CView* modal = modal_;
        const MouseResult r = modal->onMouseDown(where, buttons);
        if (r == MouseResult::handled && modal_ == modal)
            mouseTarget_ = modal;
        return r;
    }
    // From the top down: a view that does not take the click lets the ones below try.
    std::vector<CView*> order;
    // A snapshot, because a handler may change views_ and invalidate its iterators; containsView
    // below skips those removed meanwhile.
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        order.push_back(it->view);
    for (CView* v : order) {
        if (!containsView(v) || !v->isVisible() || !v->getMouseEnabled() || !v->getMouseableArea().contains(where))
            continue;
        const MouseResult r = v->onMouseDown(where, buttons);
        if (r == MouseResult::notHandled)
            continue;
        // Results other than handled end the search without capturing the mouse, and a view that
        // removed itself in its handler is not captured either.
        if (r == MouseResult::handled && (containsView(v) || v == modal_))
            mouseTarget_ = v;
        return r;
    }
    return MouseResult::notHandled;
}

MouseResult CFrame::onMouseMoved(CPoint where, ButtonState buttons)
{
    EventScope scope(*this);
    lastMouse_ = where;
    // The captured view comes before popups and gets moves outside its own area, so a drag goes on
    // past its edge.
    if (mouseTarget_)
        return mouseTarget_->onMouseMoved(where, buttons);
    if (!popups_.empty())
        return popups_.back()->onMouseMoved(where, buttons);
    return MouseResult::notHandled;
}

MouseResult CFrame::onMouseUp(CPoint where, ButtonState buttons)
{
    EventScope scope(*this);
    lastMouse_ = where;
    CView* target = mouseTarget_;
    // Cleared before the call, so that a nested loop started by the release does not find the old
    // target.
    mouseTarget_ = nullptr;
    if (target)
        return target->onMouseUp(where, buttons);
    if (!popups_.empty())
        return popups_.back()->onMouseUp(where, buttons);
    return MouseResult::notHandled;
}

bool CFrame::onWheel(CPoint where, float distance, ButtonState buttons)
{
    EventScope scope(*this);
    lastMouse_ = where;
    if (!popups_.empty())
        return popups_.back()->onWheel(where, distance, buttons);
    if (modal_)
        return modal_->onWheel(where, distance, buttons);
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        CView* v = it->view;
        if (v->isVisible() && v->getMouseEnabled() && v->getMouseableArea().contains(where) &&
            v->onWheel(where, distance, buttons))
            return true;
    }
    return false;
}

bool CFrame::onKeyDown(const KeyEvent& key)
{
    EventScope scope(*this);
    // The popup's answer is final: a key it refuses does not reach the focus view or the modal
    // view.
    if (!popups_.empty())
        return popups_.back()->onKeyDown(key);
    if (focus_ && focus_->onKeyDown(key))
        return true;
    return modal_ && modal_->onKeyDown(key);
}

// --- edit gestures ---

void CFrame::beginEdit(int32_t tag)
{
    if (editor_)
        editor_->beginEdit(tag);
}

void CFrame::endEdit(int32_t tag)
{
    if (editor_)
        editor_->endEdit(tag);
}

// --- drawing ---

void CFrame::invalidRect(const CRect& area)
{
    const CRect bounds{0, 0, double(pixels_.width()), double(pixels_.height())};
    // Whole pixels, so that a redraw never leaves half-covered ones behind.
    CRect r = CRect{std::floor(area.left), std::floor(area.top), std::ceil(area.right), std::ceil(area.bottom)}
                  .intersection(bounds);
    if (r.isEmpty())
        return;
    // Merge with every area it touches, until it touches none.
    for (bool merged = true; merged;) {
        // Each merge enlarges r, so the search starts over. With 0-10 and 20-30 waiting, a new
        // 8-22 grows to 0-22 and then to 0-30. The break is needed as the erase invalidates the
        // iterator.
        merged = false;
        for (auto it = dirty_.begin(); it != dirty_.end(); ++it) {
            if (it->intersects(r)) {
                r = r.united(*it);
                dirty_.erase(it);
                merged = true;
                break;
            }
        }
    }
    dirty_.push_back(r);
    if (dirty_.size() > kMaxDirtyRects) {
        CRect all;
        for (const CRect& d : dirty_)
            all = all.united(d);
        dirty_.assign(1, all);
    }
}

void CFrame::idle()
{
    {
        // This scope closes before the drawing, so views removed during idle work are normally
        // released first; inside a nested loop they wait for the outer event.
        EventScope scope(*this);
        std::vector<CView*> order;
        for (const Entry& e : views_)
            order.push_back(e.view);
        if (modal_)
            order.push_back(modal_);
        order.insert(order.end(), popups_.begin(), popups_.end());
        for (CView* v : order)
            if (std::find(bound_.begin(), bound_.end(), v) != bound_.end())
                v->onIdle();
    }
    // Taken out first, so that an area invalidated while drawing waits for the next idle and does
    // not disturb this loop.
    const std::vector<CRect> areas = std::move(dirty_);
    dirty_.clear();
    for (const CRect& area : areas)
        redraw(area);
    // Told only after all areas are painted; without a window the buffer is still brought up to
    // date.
    if (platform_)
        for (const CRect& area : areas)
            platform_->invalidate(area);
}

void CFrame::setDirty(bool dirty)
{
    CView::setDirty(dirty);
    if (dirty)
        invalidRect(getViewSize());
}

void CFrame::redrawAll()
{
    invalidRect(getViewSize());
    idle();
}

void CFrame::redraw(const CRect& area)
{
    CDrawContext context(pixels_, fonts_);
    context.setClip(area);
    draw(context);
}

void CFrame::draw(CDrawContext& context)
{
    // A copy, since setClip below changes the clip that context.clip() refers to.
    const CRect area = context.clip();
    context.fillRect(area, backColor_);
    if (const CBitmap* background = getBackground())
        context.drawBitmap(*background, {0, 0, double(pixels_.width()), double(pixels_.height())}, getBackOffset());
    auto drawView = [&](CView* v) {
        if (!v->isVisible() || !v->getViewSize().intersects(area))
            return;
        // With an area of 0-100 and a view at 80-150, the view may paint only 80-100; the full
        // area is restored afterwards for the next view.
        context.setClip(area.intersection(v->getViewSize()));
        v->draw(context);
        v->setDirty(false);
        context.setClip(area);
    };
    for (const Entry& e : views_)
        drawView(e.view);
    if (modal_)
        drawView(modal_);
    for (CView* popup : popups_)
        drawView(popup);
}

// --- popups ---

void CFrame::openPopup(CView* popup)
{
    if (!popup || std::find(popups_.begin(), popups_.end(), popup) != popups_.end())
        return;
    popups_.push_back(popup);
    popup->setFrame(this);
    invalidRect(popup->getViewSize());
}

void CFrame::closePopup(CView* popup)
{
    if (std::find(popups_.begin(), popups_.end(), popup) == popups_.end())
        return;
    // Marks what the popup covered, so that the views beneath are repainted.
    invalidRect(popup->getViewSize());
    std::erase(popups_, popup);
    if (mouseTarget_ == popup)
        mouseTarget_ = nullptr;
    popup->setFrame(nullptr);
}

void CFrame::runModalLoop(const std::function<bool()>& finished, ModalKind kind)
{
    if (!platform_ || finished())
        return;
    // Remembers the count at the start: a loop begun at 4 ends once endModalLoops makes it 5, as
    // do the loops around it, while one begun afterwards starts from 5 and runs on.
    const unsigned ends = loopEnds_;
    ++modalDepth_;
    platform_->runModalLoop([&] { return loopEnds_ != ends || finished(); }, kind);
    --modalDepth_;
}

}  // namespace gui
