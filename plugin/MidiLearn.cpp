// MIDI learn: binding controllers to parameters, routing control changes, and keeping the bindings
// and a few global values in the settings key.
#include "plugin/MidiLearn.h"

#include <cmath>
#include <string>
#include <vector>

#include "dsp/Truncate.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Settings.h"

namespace qrv {
namespace {

constexpr float kControllerScale = 0.007874016f;  // 1 / 127
constexpr std::int32_t kSavedValueScale = 10000;
constexpr std::int32_t kLargestSavedWhole = 200000;  // × kSavedValueScale + 1 still fits an int32
constexpr const char* kControllerPrefix = "MidiCC-";

/// The settings value name of a parameter: its name field with the blanks kept.
std::string valueName(const ParameterRecord& record) { return std::string(fieldText(record.name)); }

}  // namespace

void MidiLearn::arm(int index)
{
    if (index >= 0 && index < kNumParameters)
        target_.store(index);
}

void MidiLearn::forget(int index)
{
    if (index >= 0 && index < kNumParameters)
        storeController(bank_.parameters[index].learnedController, 0);
    // The editor's window reads the learned controllers anew at every idle.
}

void MidiLearn::forgetAll()
{
    for (auto& record : bank_.parameters)
        storeController(record.learnedController, 0);
}

bool MidiLearn::controlChange(int controller, int value)
{
    // The message that completes a learn also sets the newly bound parameter.
    const int target = target_.exchange(-1);
    if (target >= 0 && target < kNumParameters)
        storeController(bank_.parameters[target].learnedController, controller);
    const float x = static_cast<float>(value) * kControllerScale;
    bool taken = false;
    for (int index = 0; index < kNumParameters; ++index) {
        const std::int32_t bound = loadController(bank_.parameters[index].learnedController);
        if (bound == 0 || bound != controller)
            continue;
        taken = true;
        // Mode parameters take thirds: 0 … 63 LEGATO/SYNC, 64 … 126 the second mode, 127 the third.
        const bool thirds = index == param::MonoType || index == param::DroneType;
        writer_.writeParameter(index, thirds ? static_cast<float>(static_cast<int>(2.0f * x)) * kOneThird : x);
    }
    return taken;
}

namespace {

/// The whole values a parameter kept in the settings may take: the codes its readers know.
struct SavedRange {
    int index;
    std::int64_t low, high;
};
constexpr SavedRange kSavedRanges[] = {
    {param::MonoType, 0, kModeCount - 1},   {param::DroneType, 0, kModeCount - 1},
    {param::DroneSplitNote, 0, 83},         {param::PitchDeviation, 2, 5},
    {param::ToneDeviation, 2, 5},           {param::MicroTuningRoot, 0, 11},
    {param::VolumeType, 0, 2},
};

bool savedValueInRange(int index, std::int64_t value)
{
    for (const SavedRange& range : kSavedRanges)
        if (range.index == index)
            return value >= range.low && value <= range.high;
    return false;
}

/// A settings value names a controller n − 1; 0 and 1 store none.
bool controllerInRange(std::int64_t n) { return n >= 1 && n <= 128; }

}  // namespace

void MidiLearn::loadSettings()
{
    os::SettingsKey key;
    if (key.state() != os::KeyState::existed)
        return;
    const auto readNumber = [&key](const std::string& name) -> std::int64_t {
        std::uint32_t number = 0;
        // Read as a signed 32-bit number, then widened: n − 1 must not overflow for any stored n.
        return key.queryNumber(name.c_str(), number) ? static_cast<std::int32_t>(number) : 0;
    };
    // Values outside what the instrument can hold are left out, so that nothing read here can make
    // a state the host cannot restore; the user hears of them once.
    int ignored = 0;
    std::string firstIgnored;
    const auto ignore = [&](const std::string& name, std::int64_t n) {
        if (ignored++ == 0)
            firstIgnored = "\"" + name + "\" = " + std::to_string(n);
    };
    for (int index = 0; index < kNumParameters; ++index) {
        ParameterRecord& record = bank_.parameters[index];
        const std::string name = valueName(record);
        if (record.savedInRegistry) {
            const std::int64_t n = readNumber(name);
            const std::int64_t value = (n - 1) / kSavedValueScale;
            if (n != 0 && savedValueInRange(index, value))
                writer_.writeParameter(index, static_cast<float>(value));
            else if (n != 0)
                ignore(name, n);
        }
        const std::int64_t binding = readNumber(kControllerPrefix + name);
        if (controllerInRange(binding))
            storeController(record.learnedController, static_cast<std::int32_t>(binding - 1));
        else if (binding != 0)
            ignore(kControllerPrefix + name, binding);
    }
    if (ignored > 0) {
        const std::string text = "The settings hold " + std::to_string(ignored) +
                                 (ignored == 1 ? " value" : " values") +
                                 " the instrument cannot take, which were left out: " + firstIgnored +
                                 (ignored > 1 ? " and others." : ".");
        os::showMessage(text.c_str(), "Warning!");
    }
}

void MidiLearn::saveSettings() const
{
    // Every value in one write of the settings, so a save from another instance at the same time
    // leaves either this one whole or its own.
    std::vector<os::SettingsKey::NumberValue> values;
    values.reserve(2 * kNumParameters);
    for (int index = 0; index < kNumParameters; ++index) {
        const ParameterRecord& record = bank_.parameters[index];
        const std::string name = valueName(record);
        const std::int32_t bound = loadController(record.learnedController);
        values.push_back({kControllerPrefix + name, static_cast<std::uint32_t>(bound != 0 ? bound + 1 : 0)});
        if (record.savedInRegistry) {
            // The start-up reader gives back trunc((n − 1) / 10000). Mode parameters are kept as
            // their mode number, which the reader's whole value 1 or 2 turns back into a third;
            // their third itself would truncate to 0. A value no reader knows is stored as 0: none.
            const float live = live_[index];
            const bool thirds = index == param::MonoType || index == param::DroneType;
            const int whole = thirds ? modeOfStoredValue(live)
                                     : dsp::truncatedInto(live, -kLargestSavedWhole, kLargestSavedWhole);
            const std::int64_t n = savedValueInRange(index, whole) ? std::int64_t{whole} * kSavedValueScale + 1 : 0;
            values.push_back({name, static_cast<std::uint32_t>(n)});
        }
    }
    os::SettingsKey key;
    const bool saved = key.state() != os::KeyState::failed && key.setNumbers(values);
    if (!saved)
        os::showMessage("Can't save the controller presets in the settings.", "Error!");
}

}  // namespace qrv
