// MIDI learn: binding controllers to parameters, routing control changes, and keeping the bindings
// and a few global values in the settings key.
#include <string>

#include "dsp/Truncate.h"
#include "library/DataFolder.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Settings.h"
#include "plugin/VstSynth.h"

namespace qrv {
namespace {

constexpr float kForgetOffset = 1000.0f;  // learn-menu values from 999 on forget parameter v − 1000
constexpr float kForgetThreshold = 999.0f;
constexpr float kControllerScale = 0.007874016f;  // 1 / 127
constexpr std::int32_t kSavedValueScale = 10000;
constexpr std::int32_t kLargestSavedWhole = 200000;  // × kSavedValueScale + 1 still fits an int32
constexpr const char* kControllerPrefix = "MidiCC-";

/// The settings value name of a parameter: its name field with the blanks kept.
std::string valueName(const ParameterRecord& record) { return std::string(fieldText(record.name)); }

}  // namespace

void VstSynth::runMidiLearnCommand(float value)
{
    // Values that name no parameter (NaN, infinities and huge ones included) do nothing.
    if (value < kForgetThreshold) {
        const int index = dsp::truncatedInto(value, -1, kNumParameters);
        if (index >= 0 && index < kNumParameters)
            learnTarget = index;
        return;
    }
    const int index = dsp::truncatedInto(value - kForgetOffset, -1, kNumParameters);
    if (index >= 0 && index < kNumParameters)
        storeController(bankImage.parameters[index].learnedController, 0);
    // The editor's learned-controller marks are refreshed here once the editor exists.
}

void VstSynth::controlChange(int controller, int value)
{
    // The message that completes a learn also sets the newly bound parameter.
    const int target = learnTarget.exchange(-1);
    if (target >= 0 && target < kNumParameters)
        storeController(bankImage.parameters[target].learnedController, controller);
    const float x = static_cast<float>(value) * kControllerScale;
    for (int index = 0; index < kNumParameters; ++index) {
        const std::int32_t bound = loadController(bankImage.parameters[index].learnedController);
        if (bound == 0 || bound != controller)
            continue;
        // Mode parameters take thirds: 0 … 63 LEGATO/SYNC, 64 … 126 the second mode, 127 the third.
        const bool thirds = index == param::MonoType || index == param::DroneType;
        setParameter(index, thirds ? static_cast<float>(static_cast<int>(2.0f * x)) * kOneThird : x);
    }
}

void VstSynth::loadControllerMap()
{
    os::SettingsKey key;
    if (key.state() != os::KeyState::existed)
        return;
    const auto readNumber = [&key](const std::string& name) -> std::int32_t {
        std::uint32_t number = 0;
        return key.queryNumber(name.c_str(), number) ? static_cast<std::int32_t>(number) : 0;
    };
    for (int index = 0; index < kNumParameters; ++index) {
        ParameterRecord& record = bankImage.parameters[index];
        const std::string name = valueName(record);
        if (record.savedInRegistry) {
            const std::int32_t n = readNumber(name);
            if (n != 0)
                setParameter(index, static_cast<float>((n - 1) / kSavedValueScale));
        }
        const std::int32_t binding = readNumber(kControllerPrefix + name);
        if (binding != 0)
            storeController(record.learnedController, binding - 1);
    }
}

void VstSynth::saveControllerPresets()
{
    os::SettingsKey key;
    bool saved = key.state() != os::KeyState::failed;
    for (int index = 0; index < kNumParameters && saved; ++index) {
        const ParameterRecord& record = bankImage.parameters[index];
        const std::string name = valueName(record);
        const std::int32_t bound = loadController(record.learnedController);
        saved = key.setNumber((kControllerPrefix + name).c_str(), static_cast<std::uint32_t>(bound != 0 ? bound + 1 : 0));
        if (saved && record.savedInRegistry) {
            // The start-up reader gives back trunc((n − 1) / 10000). Mode parameters are kept as
            // their mode number, which the reader's whole value 1 or 2 turns back into a third;
            // their third itself would truncate to 0.
            const float live = liveValue(index);
            const bool thirds = index == param::MonoType || index == param::DroneType;
            const std::int32_t whole = dsp::truncatedInto(thirds ? 3.0f * live : live, -kLargestSavedWhole, kLargestSavedWhole);
            saved = key.setNumber(name.c_str(), static_cast<std::uint32_t>(whole * kSavedValueScale + 1));
        }
    }
    if (!saved)
        os::showMessage("Can't save the controller presets in the settings.", "Error!");
}

}  // namespace qrv
