#include "plugin/VstSynth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dsp/SampleRate.h"
#include "dsp/Simd.h"
#include "library/DataFolder.h"
#include "platform/os/MessageBox.h"
#include "platform/vst/AEffGUIEditor.h"
#include "platform/vst/HostText.h"

namespace qrv {

namespace {

// The host's rate against the one last applied; a NaN equals a NaN here, so that a host that keeps
// announcing one does not have the program re-applied at every block.
bool sameRate(float hostRate, double applied)
{
    return hostRate == applied || (std::isnan(hostRate) && std::isnan(applied));
}

// The most bytes each text answer writes into the host's buffer, the terminating zero included.
// A parameter's name is its record's whole 16-character field, trailing blanks and all, which
// every host we know has room for; the other texts keep to the interface's limits.
constexpr std::size_t kParameterNameBytes = kParameterNameSize + 1;
constexpr std::size_t kParameterDisplayBytes = vst::kVstMaxParamStrLen;
constexpr std::size_t kParameterLabelBytes = vst::kVstMaxParamStrLen;
static_assert(kProgramNameSize <= vst::kVstMaxProgNameLen, "a program name fits the host's buffer");

/// The value as fixed point with three decimals, always with a full stop whatever the host's
/// locale; a value too wide for the buffer loses decimals, then shows in scientific notation with
/// as many digits as fit ("1e+30"); a NaN shows as "nan", an infinity as "inf" or "-inf".
void formatDisplay(float value, char* text, std::size_t bytes)
{
    char digits[64];
    const std::size_t room = bytes - 1;
    const auto fits = [&](std::to_chars_result result) {
        return result.ec == std::errc() && static_cast<std::size_t>(result.ptr - digits) <= room;
    };
    std::to_chars_result result{digits, std::errc::value_too_large};
    for (int decimals = 3; decimals >= 0 && !fits(result); --decimals)
        result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    for (int precision = 3; precision >= 1 && !fits(result); --precision)
        result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, precision);
    const std::size_t length = fits(result) ? static_cast<std::size_t>(result.ptr - digits) : 0;
    vst::copyHostText(text, bytes, std::string_view(digits, length));
}

}  // namespace

VstSynth::VstSynth(vst::HostCallback host) : AudioEffectX(host, kNumPrograms, kNumParameters)
{
    const os::MessageScope scope(&messages_);  // what the start finds wrong waits for the window
    soundSetCache.tellMessagesTo(&messages_);    // and what the loading thread finds for it
    programsAreChunks();
    buildEngine();
    if (hasHost()) {
        isSynth();
        canProcessReplacing();
        setNumInputs(0);
        setNumOutputs(2);
        setUniqueID(kUniqueId);
    }
    loadDefaultBank();
    // The editor object is created here once it exists.
    midiLearn.loadSettings();
    // The current program's set is asked for already; the other programs' sets follow.
    fillSoundSetMemory();
    constructed = true;
}

VstSynth::~VstSynth() = default;

vst::intptr VstSynth::dispatcher(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt)
{
    const os::MessageScope scope(&messages_);
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

void VstSynth::buildEngine()
{
    engineBuilding = true;
    midiLearn.disarm();
    programChanging = false;
    outputGain = 0.5f;

    const vst::intptr hostRate = callHost(vst::audioMasterGetSampleRate);
    if (hostRate > 0)
        sampleRate_ = static_cast<float>(hostRate);
    storedRate = sampleRate_;

    folder = library::findDataFolder();
    scanSoundSets();
    // One budget for the process: the setting as the newest instance read it.
    soundSetCache.cache().setBudget(library::soundSetMemoryBytes());
    // The scale library (listing and reading the scale files) and the tuning table, then the note
    // tables, effects, envelopes, players and filters, on silent files until a set is loaded.
    tuning.reset();
    scaleFiles.emplace(folder.missing ? std::string_view() : std::string_view(folder.path));
    tuning.emplace(*scaleFiles, programScale);
    voiceEngine.emplace(static_cast<engine::EngineHost&>(*this), liveParameters,
                        engine::SampleFiles{&noFiles.main, &noFiles.sympathetic, &noFiles.drone}, *tuning,
                        dsp::usableRate(storedRate));
    voiceEngine->setInterpolation(library::readRegistryNumber(library::kInterpolationSetting) == 1
                                      ? engine::Wavetable::Interpolation::High
                                      : engine::Wavetable::Interpolation::Linear);

    engineBuilding = false;
    if (!folder.missing)
        setProgram(0);
}

void VstSynth::suspend()
{
    // The host need not keep the batches it handed over past a suspend.
    hostEventsExpired = true;
}

void VstSynth::resume()
{
    if (engineBuilding)
        return;
    wantEvents(1);
    voiceEngine->requestReverbMute();
}

void VstSynth::dropExpiredEvents()
{
    if (hostEventsExpired.exchange(false))
        hostEvents.clear();
}

vst::int32 VstSynth::processEvents(vst::VstEvents* events)
{
    if (engineBuilding)
        return 1;
    dropExpiredEvents();
    hostEvents.add(events);
    return 1;
}

engine::Transport VstSynth::transport()
{
    const vst::VstTimeInfo* time = getTimeInfo(vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid);
    if (!time)
        return {};
    return {true, (time->flags & vst::kVstTransportPlaying) != 0, time->samplePos};
}

namespace {

/// Zeros frames of every output the host gave (the instrument has two).
template <typename Sample>
void writeSilence(Sample** outputs, vst::int32 frames)
{
    if (!outputs || frames <= 0)
        return;
    for (int channel = 0; channel < 2; ++channel)
        if (outputs[channel])
            std::fill_n(outputs[channel], frames, Sample{0});
}

}  // namespace

void VstSynth::processDoubleReplacing(double** inputs, double** outputs, vst::int32 frames)
{
    writeSilence(outputs, frames);
    if (!engineBuilding)
        hostEvents.clear();
}

void VstSynth::processAccumulating(float** inputs, float** outputs, vst::int32 frames)
{
    // Adds nothing to the outputs.
    if (!engineBuilding)
        hostEvents.clear();
}

void VstSynth::processReplacing(float** inputs, float** outputs, vst::int32 frames)
{
    if (engineBuilding) {
        writeSilence(outputs, frames);
        return;
    }
    dropExpiredEvents();
    if (!outputs || !outputs[0] || !outputs[1] || frames < 0) {
        writeSilence(outputs, frames);
        hostEvents.clear();
        return;
    }
    dsp::DenormalGuard denormals;
    audioThread.enterBlock();
    if (!sameRate(sampleRate_, storedRate)) {
        // A new host rate: every rate-dependent value is computed anew by re-applying the program.
        // A rate that is no positive number leaves the instrument at the rate it had.
        storedRate = sampleRate_;
        const bool usable = std::isfinite(sampleRate_) && sampleRate_ > 0.0f;
        voiceEngine->setSampleRate(usable ? sampleRate_ : voiceEngine->sampleRate());
        setProgram(curProgram_);
    }
    // A set asked for from another thread, or one that has arrived, is played from here on. The
    // first block, and every block of an offline render, waits for a set still loading.
    if (setChoice.load() != followedChoice || awaitingSet)
        followSoundSet(firstBlock ? SetWait::always : SetWait::whenOffline);
    firstBlock = false;
    applyPendingRecalculations();
    voiceEngine->setPendingEvents(hostEvents);
    voiceEngine->renderBlock(outputs, frames, outputGain, denormals.flushing());
    hostEvents.clear();
    audioThread.leaveBlock();
}

// --- parameters ---

void VstSynth::setParameter(vst::int32 index, float value)
{
    // Hosts were told of the 57 parameters alone: any other index (a validator's sweep, say) is
    // none of them and changes nothing.
    if (engineBuilding || index < 0 || index >= kNumParameters)
        return;
    // A value that is no number would spoil the program and every state saved from it; an
    // infinity is taken as the end of the range it points to.
    if (std::isnan(value))
        return;
    if (std::isinf(value)) {
        const CodeRange range = loadFlag(bankStore.image().parameters[index].wholeNumber) ? codeRange(index)
                                                                                   : CodeRange{0.0f, 1.0f};
        value = value > 0.0f ? range.highest : range.lowest;
    }
    ParameterRecord& record = bankStore.image().parameters[index];
    // Clamped when normalised; a mode as the third the engine decodes, whatever form it came in
    // (a whole-number code of a factory program, a host's value anywhere in 0 … 1), so that it
    // reads back the same after every save and restore.
    value = storedForm(index, value);
    // A VolumeType value that is no code leaves the output gain as it is: what is stored is the
    // code of the gain in force, so that the state saved from here brings it back.
    if (index == param::VolumeType && !isVolumeTypeCode(value))
        value = volumeTypeOfOutputGain(outputGain);
    storeValue(loadFlag(record.inProgram) ? currentProgram().values[index] : record.value, value);
    followParameter(index, value);

    if (editor_)
        editor_->setParameter(index, value);
}

void VstSynth::forgetLearnedControllers()
{
    if (os::askYesNo("Forget Learned MidiCC?", "Warning!"))
        midiLearn.forgetAll();
    // The editor's window reads the learned controllers anew at every idle.
}

void VstSynth::chooseSoundSet(int position)
{
    if (position < 0 || position >= library::kMaxSoundSets)
        return;
    const library::SoundSetEntry& entry = soundSetList[position];
    if (entry.name[0] == 0)
        return;  // no set at that position of the menu
    loadSoundSet(entry.code);
    setParameter(param::SoundSet, static_cast<float>(entry.code));
}

float VstSynth::getParameter(vst::int32 index)
{
    return index >= 0 && index < kNumParameters ? liveValue(index) : 0.0f;
}

void VstSynth::getParameterLabel(vst::int32 index, char* label)
{
    vst::copyHostText(label, kParameterLabelBytes, "");
}

void VstSynth::getParameterDisplay(vst::int32 index, char* text)
{
    formatDisplay(index >= 0 && index < kNumParameters ? liveValue(index) : 0.0f, text, kParameterDisplayBytes);
}

bool VstSynth::canParameterBeAutomated(vst::int32 index)
{
    return index >= 0 && index < kNumParameters && hostCanAutomate(index);
}

void VstSynth::getParameterName(vst::int32 index, char* text)
{
    const bool known = index >= 0 && index < kNumParameters;
    vst::copyHostText(text, kParameterNameBytes, known ? fieldText(bankStore.image().parameters[index].name) : "");
}

// --- properties ---

bool VstSynth::getOutputProperties(vst::int32 index, vst::VstPinProperties* properties)
{
    if (index < 0 || index > 1 || !properties)
        return false;
    std::snprintf(properties->label, sizeof properties->label, "%s %1d", kEffectName, static_cast<int>(index + 1));
    properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    return true;
}

bool VstSynth::getEffectName(char* name)
{
    vst::copyHostText(name, vst::kVstMaxEffectNameLen, kEffectName);
    return true;
}

bool VstSynth::getVendorString(char* text)
{
    vst::copyHostText(text, vst::kVstMaxVendorStrLen, kVendorName);
    return true;
}

bool VstSynth::getProductString(char* text)
{
    vst::copyHostText(text, vst::kVstMaxProductStrLen, kEffectName);
    return true;
}

vst::intptr VstSynth::vendorSpecific(vst::int32 index, vst::intptr value, void* ptr, float opt)
{
    // A mouse-wheel turn that the host passes on to the editor.
    if (editor_ && index == vst::fourCC('s', 't', 'C', 'A') && value == vst::fourCC('W', 'h', 'e', 'e'))
        return editor_->onWheel(opt) ? 1 : 0;
    return editor_ ? editor_->vendorSpecific(index, value, ptr, opt) : 0;
}

vst::int32 VstSynth::canDo(char* text)
{
    const std::string_view ask = text;
    return ask == "receiveVstEvents" || ask == "receiveVstMidiEvent" ? 1 : -1;
}

}  // namespace qrv
