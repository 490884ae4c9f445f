/*
 * Holds a value within its range and paints it as text over a background. draw paints the back
 * first and the text second, taking the text from the virtual valueText, so a derived class can
 * show something else through the same drawing path. Setters that alter the look mark the view
 * dirty, and draw clears that mark.
 */
#include "platform/gui/ParamDisplay.h"

#include <charconv>
#include <cmath>

#include "platform/gui/Bitmap.h"
#include "platform/gui/TextLayout.h"

namespace gui {

CParamDisplay::CParamDisplay(const CRect& size, const CBitmap* background, int32_t style)
    : CControl(size, nullptr, 0, background), style_(style)
{
}

void CParamDisplay::setValue(float value)
{
    if (std::isnan(value))
        value = getMin();
    CControl::setValue(std::max(getMin(), std::min(value, getMax())));
}

void CParamDisplay::setValueToStringProc(ValueToStringProc proc, void* userData)
{
    // userData is kept as a bare pointer, so it must stay valid while the procedure is set.
    valueToString_ = proc;
    valueToStringData_ = userData;
    setDirty(true);
}

std::string CParamDisplay::valueText() const
{
    char text[kValueTextSize] = {};
    if (valueToString_) {
        if (!valueToString_(getValue(), text, valueToStringData_))
            return {};
        // Ends the text even if the procedure filled all 256 bytes.
        text[kValueTextSize - 1] = 0;
        return text;
    }
    // to_chars writes no terminating zero, so result.ptr marks the end. Even the largest float
    // needs only 43 characters with its sign, so the buffer suffices.
    const auto result = std::to_chars(text, text + kValueTextSize - 1, getValue(), std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

void CParamDisplay::setFont(const CFontDesc& font)
{
    font_ = font;
    setDirty(true);
}

void CParamDisplay::setFontColor(CColor color)
{
    fontColor_ = color;
    setDirty(true);
}

void CParamDisplay::setBackColor(CColor color)
{
    backColor_ = color;
    setDirty(true);
}

void CParamDisplay::setFrameColor(CColor color)
{
    frameColor_ = color;
    setDirty(true);
}

void CParamDisplay::setHoriAlign(HoriAlign align)
{
    align_ = align;
    setDirty(true);
}

void CParamDisplay::setTextTransparency(bool transparent)
{
    textTransparent_ = transparent;
    setDirty(true);
}

void CParamDisplay::setTextShortening(bool shorten)
{
    shortenText_ = shorten;
    setDirty(true);
}

void CParamDisplay::setStyle(int32_t style)
{
    // Replaces all the flags at once, including those a derived class reads through getStyle.
    style_ = style;
    setDirty(true);
}

void CParamDisplay::drawBack(CDrawContext& context)
{
    const CRect& r = getViewSize();
    if (const CBitmap* picture = getBackground()) {
        context.drawBitmap(*picture, r, getBackOffset());
        return;
    }
    if (getTransparency())
        return;
    if (!textTransparent_)
        context.fillRect(r, backColor_);
    if (!(style_ & kNoFrame))
        context.frameRect(r, frameColor_);
}

void CParamDisplay::drawText(CDrawContext& context, const std::string& text)
{
    if (style_ & kNoTextStyle)
        return;
    constexpr double kSideMargin = 1;  // pixels kept clear of ink at either side
    // A view 100 pixels wide leaves 98 for the text.
    if (shortenText_)
        context.drawString(fitText(text, getViewSize().width() - 2 * kSideMargin, context.fonts().resolve(font_), font_.size),
                           getViewSize(), font_, fontColor_, align_, antialias_);
    else
        context.drawString(text, getViewSize(), font_, fontColor_, align_, antialias_);
}

void CParamDisplay::draw(CDrawContext& context)
{
    if (!(style_ & kNoDrawStyle)) {
        drawBack(context);
        drawText(context, valueText());
    }
    // Cleared even when the style draws nothing, or the view would stay marked for redrawing.
    setDirty(false);
}

// The copy shares the procedure's userData pointer with this display.
std::unique_ptr<CView> CParamDisplay::newCopy() const { return std::make_unique<CParamDisplay>(*this); }

}  // namespace gui
