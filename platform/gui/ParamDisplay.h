// A value shown as text: the base of the text edit and the option menu too.
//
// Every value set into a display is kept within [min, max] (a NaN becomes the minimum). The text
// comes from the value-to-text procedure, or else is the value with two decimals ("%2.2f" with a
// full stop, whatever the locale). Drawing, in order: a background picture, when one is set (even
// one without an image), from the back offset in place of back colour and frame; without one and
// unless the view is transparent, the back colour (not with text transparency) and a frame of one
// pixel (not with kNoFrame); then, unless the style has kNoTextStyle, the text in the font colour,
// placed by the alignment (centred unless set); a display that shortens its text draws one wider
// than the view less a pixel each side by its beginning and its end around "…" (fitText).
// kNoDrawStyle draws nothing at all.
#pragma once

#include <string>

#include "platform/gui/Control.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Font.h"

namespace gui {

inline constexpr int32_t kNoTextStyle = 1 << 0;
inline constexpr int32_t kNoFrame = 1 << 1;
inline constexpr int32_t kNoDrawStyle = 1 << 2;

/// Longest text a value-to-text procedure may write, the terminating zero included.
inline constexpr size_t kValueTextSize = 256;
/// Writes the text for value into text (kValueTextSize bytes); false leaves the text empty.
using ValueToStringProc = bool (*)(float value, char* text, void* userData);

class CParamDisplay : public CControl {
public:
    explicit CParamDisplay(const CRect& size, const CBitmap* background = nullptr, int32_t style = 0);

    void setValue(float value) override;

    void setValueToStringProc(ValueToStringProc proc, void* userData = nullptr);
    /// The text the value shows.
    virtual std::string valueText() const;

    void setFont(const CFontDesc& font);
    const CFontDesc& getFont() const { return font_; }
    void setFontColor(CColor color);
    CColor getFontColor() const { return fontColor_; }
    void setBackColor(CColor color);
    CColor getBackColor() const { return backColor_; }
    void setFrameColor(CColor color);
    CColor getFrameColor() const { return frameColor_; }
    void setHoriAlign(HoriAlign align);
    HoriAlign getHoriAlign() const { return align_; }
    /// With text transparency no back colour is filled behind the text.
    void setTextTransparency(bool transparent);
    bool getTextTransparency() const { return textTransparent_; }
    /// Texts too wide for the view are drawn shortened (by their middle) instead of cut at its edges.
    void setTextShortening(bool shorten);
    bool getTextShortening() const { return shortenText_; }
    void setAntialias(bool antialias) { antialias_ = antialias; }
    bool getAntialias() const { return antialias_; }
    void setStyle(int32_t style);
    int32_t getStyle() const { return style_; }

    void draw(CDrawContext& context) override;
    std::unique_ptr<CView> newCopy() const override;

protected:
    /// The background, back colour and frame, as the settings ask; the text is the caller's.
    void drawBack(CDrawContext& context);
    /// text in the display's font, colour and alignment, unless the style hides text.
    void drawText(CDrawContext& context, const std::string& text);

private:
    ValueToStringProc valueToString_ = nullptr;
    void* valueToStringData_ = nullptr;
    CFontDesc font_ = kNormalFont;
    CColor fontColor_ = kWhiteCColor;
    CColor backColor_ = kBlackCColor;
    CColor frameColor_ = kBlackCColor;
    HoriAlign align_ = HoriAlign::center;
    bool textTransparent_ = false;
    bool shortenText_ = false;
    bool antialias_ = true;
    int32_t style_;
};

}  // namespace gui
