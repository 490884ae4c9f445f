// The bend wheel as MIDI sends it: the 14-bit bend value as an amount, and the range registered
// parameter 0 (pitch-bend sensitivity) sets.
//
// A file selects RPN 0 with controllers 101 and 100 (both 0), then sends the range with data entry:
// controller 6 in semitones, controller 38 in cents. Selecting a non-registered parameter (99, 98) or
// the null parameter (127, 127) makes data entry mean nothing here. Reset all controllers (121)
// clears the selection, as General MIDI has it, and leaves the range. The owner passes only the
// controllers no parameter is bound to by MIDI learn, so a learned controller keeps its job.
// Threads: the audio thread's (the engine's). Memory: four ints, nothing allocated.
#pragma once

namespace engine {

class PitchBendInput {
public:
    static constexpr int kCentre = 8192;     // the 14-bit value of no bend
    static constexpr int kHighest = 16383;

    /// The bend amount of a 14-bit value sent as lsb and msb (each 0 … 127): exactly 0 at the centre
    /// 8192, −1 at 0 and +1 at 16383 (the steps above the centre are 1/8191, those below 1/8192).
    static float amountOf(int lsb, int msb) noexcept
    {
        const int value = ((msb & 127) << 7) | (lsb & 127);
        const int fromCentre = value - kCentre;
        return static_cast<float>(fromCentre) / static_cast<float>(fromCentre > 0 ? kHighest - kCentre : kCentre);
    }

    /// A control change (controller and value 0 … 127) that no learned binding took; true when it
    /// set the range.
    bool controlChange(int controller, int value) noexcept
    {
        switch (controller) {
        case kRpnMsb: selectedMsb_ = value; return false;
        case kRpnLsb: selectedLsb_ = value; return false;
        case kNrpnMsb:
        case kNrpnLsb:
        case kResetAllControllers:
            selectedMsb_ = selectedLsb_ = kNull;
            return false;
        case kDataEntryMsb:
            if (!sensitivitySelected())
                return false;
            semitones_ = value;
            cents_ = 0;  // a new coarse value starts from whole semitones; 38 may follow
            return true;
        case kDataEntryLsb:
            if (!sensitivitySelected())
                return false;
            if (semitones_ < 0)
                semitones_ = 0;
            cents_ = value < 100 ? value : 99;
            return true;
        default:
            return false;
        }
    }

    /// Whether RPN 0 set a range since the last forgetRange().
    bool hasRange() const noexcept { return semitones_ >= 0; }
    /// That range in semitones (cents as hundredths); meaningful while hasRange().
    float range() const noexcept { return static_cast<float>(semitones_) + 0.01f * static_cast<float>(cents_); }
    void forgetRange() noexcept { semitones_ = -1, cents_ = 0; }

private:
    static constexpr int kDataEntryMsb = 6;
    static constexpr int kDataEntryLsb = 38;
    static constexpr int kNrpnLsb = 98;
    static constexpr int kNrpnMsb = 99;
    static constexpr int kRpnLsb = 100;
    static constexpr int kRpnMsb = 101;
    static constexpr int kResetAllControllers = 121;
    static constexpr int kNull = 127;

    bool sensitivitySelected() const noexcept { return selectedMsb_ == 0 && selectedLsb_ == 0; }

    int selectedMsb_ = kNull, selectedLsb_ = kNull;
    int semitones_ = -1, cents_ = 0;
};

}  // namespace engine
