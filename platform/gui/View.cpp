#include "platform/gui/View.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"

namespace gui {

CView::CView(const CRect& size) : size_(size), mouseArea_(size) {}

CView::CView(const CView& other)
    : size_(other.size_), mouseArea_(other.mouseArea_), background_(other.background_),
      backOffset_(other.backOffset_), transparent_(other.transparent_), visible_(other.visible_),
      mouseEnabled_(other.mouseEnabled_)
{
}

CView::~CView()
{
    if (frame_)
        frame_->forgetView(this);
}

void CView::setFrame(CFrame* frame)
{
    if (frame_ == frame)
        return;
    if (frame_)
        frame_->forgetView(this);
    frame_ = frame;
    if (frame_)
        frame_->bindView(this);
}

void CView::setViewSize(const CRect& size)
{
    setDirty(true);
    size_ = size;
    mouseArea_ = size;
    setDirty(true);
}

void CView::setBackground(const CBitmap* bitmap)
{
    background_ = bitmap;
    setDirty(true);
}

void CView::setBackOffset(CPoint offset)
{
    backOffset_ = offset;
    setDirty(true);
}

void CView::setTransparency(bool transparent)
{
    transparent_ = transparent;
    setDirty(true);
}

void CView::setVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    if (frame_)
        frame_->invalidRect(size_);
}

void CView::draw(CDrawContext& context)
{
    if (background_)
        context.drawBitmap(*background_, size_, backOffset_);
    setDirty(false);
}

void CView::setDirty(bool dirty)
{
    dirty_ = dirty;
    if (dirty && frame_)
        frame_->invalidRect(size_);
}

MouseResult CView::onMouseDown(CPoint, ButtonState) { return MouseResult::notHandled; }
MouseResult CView::onMouseMoved(CPoint, ButtonState) { return MouseResult::notHandled; }
MouseResult CView::onMouseUp(CPoint, ButtonState) { return MouseResult::notHandled; }
bool CView::onWheel(CPoint, float, ButtonState) { return false; }
bool CView::onKeyDown(const KeyEvent&) { return false; }

std::unique_ptr<CView> CView::newCopy() const { return std::make_unique<CView>(*this); }

}  // namespace gui
