// Controls: views with a value in a range that report changes to a listener.
//
// A control's tag says what it stands for (the editor uses parameter indices). Its value lies in
// [min, max] (0 and 1 unless set); the listener hears valueChanged whenever the user changes it.
// The begin and the end of a user's edit gesture (a drag, a click) go to the frame, which hands
// them to its editor. User-interface thread only, like every view.
#pragma once

#include <cstdint>

#include "platform/gui/View.h"

namespace gui {

class CControl;

/// Hears every value change a user makes on a control.
class CControlListener {
public:
    virtual void valueChanged(CControl* control) = 0;

protected:
    ~CControlListener() = default;
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0,
             const CBitmap* background = nullptr);
    CControl(const CControl& other);
    ~CControl() override;

    int32_t getTag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }
    CControlListener* getListener() const { return listener_; }
    void setListener(CControlListener* listener) { listener_ = listener; }

    /// Stores the value (a NaN becomes the minimum) and marks the control for redrawing when it changed.
    virtual void setValue(float value);
    float getValue() const { return value_; }
    /// The value as a share of the range, 0 ... 1, clamped.
    float getValueNormalized() const;
    void setValueNormalized(float normalized);
    void setMin(float min) { min_ = min; }
    void setMax(float max) { max_ = max; }
    float getMin() const { return min_; }
    float getMax() const { return max_; }
    void setDefaultValue(float value) { default_ = value; }
    float getDefaultValue() const { return default_; }
    /// The change of one wheel step, as a share of the range (0.1 unless set).
    void setWheelInc(float increment) { wheelInc_ = increment; }
    float getWheelInc() const { return wheelInc_; }
    /// Brings the value into [min, max].
    void bounceValue();

    /// Tells the listener of the current value.
    void valueChanged();
    /// The begin and the end of an edit gesture, reported through the frame; unbalanced ends are ignored.
    void beginEdit();
    void endEdit();
    bool isEditing() const { return editing_; }

    std::unique_ptr<CView> newCopy() const override;

protected:
    /// Sets the value as a user's change: clamped, drawn, told to the listener when it changed.
    void changeByUser(float value);

private:
    CControlListener* listener_;
    int32_t tag_;
    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    float default_ = 0;
    float wheelInc_ = 0.1f;
    bool editing_ = false;
};

}  // namespace gui
