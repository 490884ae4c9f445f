#include "engine/Engine.h"

#include <cmath>

#include "dsp/Flush.h"
#include "dsp/Truncate.h"
#include "dsp/NoteFrequencies.h"
#include "library/QUORsnd.h"

namespace engine {

namespace {

constexpr float kRandomScale = 3.0518509e-5f;  // 1 / 32767
constexpr float kPitchDeviation[] = {0.0f, 0.005f, 0.012f, 0.032f};  // none, low, medium, high
constexpr float kToneDeviation[] = {0.0f, 0.18f, 0.32f, 0.62f};
constexpr float kToneCutoff = 2100.0f;
constexpr float kFollowerCutoff = 40.0f;
constexpr float kSympatheticFollowerFloor = 0.04f;
constexpr int kModulationPeriod = 11;  // the pitch modulation is updated every 12th active sample
constexpr int kEnvelopeSpan = 5;       // semitones the pitch envelope reaches at full depth
constexpr int kVibratoSpan = 1;

enum MonoMode { Legato = 0, Alterne = 1, Retrigger = 2 };
enum DroneMode { Sync = 0, Free = 1, ToSplit = 2 };

// Whole numbers taken from parameter values, which a bank may hold as anything: wide enough that
// every value beyond them means what the bound means.
constexpr int kModeBound = 3;            // trunc(3·v): 3 and above all count as the third mode
constexpr int kKeyBound = 1000;          // keys, split notes and transpositions far outside 0 … 127
constexpr int kDeviationCodeBound = 6;   // codes 2 … 5 name a depth, every other one none

/// trunc(v) for a parameter value; see the bounds above.
int whole(float v, int bound) { return dsp::truncatedInto(v, -bound, bound); }

/// The option index of a deviation parameter (2 none … 5 high) as a table position; 0 for others.
int deviationLevel(float code)
{
    const int level = whole(code, kDeviationCodeBound) - 2;
    return level >= 1 && level <= 3 && code == std::trunc(code) ? level : 0;
}

/// Release time of the string envelopes for a Release value: 14·(v² + 0.06)² seconds.
float releaseSeconds(float v)
{
    const float l = v * v + 0.06f;
    return 14.0f * l * l;
}

void setUpEnvelope(ADSR& envelope, float attack, float decay, float sustain, float release)
{
    envelope.attackTime = attack;
    envelope.decayTime = decay;
    envelope.sustainLevel = sustain;
    envelope.releaseTime = release;
}

}  // namespace

Engine::Engine(EngineHost& host, const ParameterView& parameters, SampleFiles files,
               const tuning::TuningSource& tuning, float sampleRate)
    : flanger(sampleRate),
      mainVoice(files.main),
      droneVoice(files.drone),
      rate_(dsp::usableRate(sampleRate)),
      host_(host),
      tuning_(tuning),
      parameters_(parameters)
{
    giveObjectsTheRate();
    setLoadFailed(files.loadFailed);
    mainNotes.setPolyphony(1);
    sympatheticNotes.setPolyphony(kSympatheticPlayed);
    droneNotes.setPolyphony(1);

    setUpEnvelope(mainEnvelope, 1e-7f, 0.0f, 1.0f, 1.26f);
    mainEnvelope.noRetriggerFade = true;
    mainEnvelope.smoothing = true;
    mainEnvelope.settleCutoff = 20;
    mainEnvelope.velocityDepth = 0.999f;
    mainEnvelope.update();
    mainEnvelope.release();

    setUpEnvelope(pitchEnvelope, 1e-5f, 0.0f, 0.0f, 0.0f);
    pitchEnvelope.update();
    pitchEnvelope.release();

    setUpEnvelope(droneEnvelope, 1e-7f, 0.0f, 1.0f, 0.7406f);
    droneEnvelope.smoothing = true;
    droneEnvelope.settleCutoff = 20;
    droneEnvelope.noRetriggerFade = true;
    droneEnvelope.update();
    droneEnvelope.release();

    mainVoice.attach(files.main);
    droneVoice.attach(files.drone);
    droneVoice.trigger(true, kDroneKey, 0, true);

    toneFilters[0].mode = FilterOneP::LowPass;
    toneFilters[1].mode = FilterOneP::LowPass;
    toneFilters[2].mode = FilterOneP::HighPass;
    toneFilters[3].mode = FilterOneP::HighPass;
    follower.mode = FilterOneP::LowPass;
    setFilterCoefficients();

    for (int j = 0; j < kSympatheticStrings; ++j) {
        ADSR& envelope = sympatheticEnvelopes[j];
        setUpEnvelope(envelope, 0.064f, 0.0f, 1.0f, 1.26f);
        envelope.velocityDepth = 0.999f;
        envelope.update();
        envelope.release();
        sympatheticVoices[j].attach(files.sympathetic);
    }

    vibrato.waveform = effects::LFOx::kTriangle;
    vibrato.restart();
    vibrato.setFrequency(5.0f);
}

void Engine::setFilterCoefficients()
{
    for (auto& filter : toneFilters)
        filter.setCutoff(kToneCutoff);
    follower.setCutoff(kFollowerCutoff);
}

void Engine::setSampleRate(float rate)
{
    rate_ = dsp::usableRate(rate);
    giveObjectsTheRate();
    clearReverb();
    setFilterCoefficients();
}

void Engine::giveObjectsTheRate()
{
    flanger.setSampleRate(rate_);
    for (ADSR* envelope : {&mainEnvelope, &pitchEnvelope, &droneEnvelope})
        envelope->setSampleRate(rate_);
    for (auto& envelope : sympatheticEnvelopes)
        envelope.setSampleRate(rate_);
    mainVoice.setSampleRate(rate_);
    droneVoice.setSampleRate(rate_);
    for (auto& voice : sympatheticVoices)
        voice.setSampleRate(rate_);
    for (auto& filter : toneFilters)
        filter.setSampleRate(rate_);
    follower.setSampleRate(rate_);
    vibrato.setSampleRate(rate_);
}

int Engine::monoMode() const { return whole(3.0f * parameters_[param::MonoType], kModeBound); }
int Engine::droneMode() const { return whole(3.0f * parameters_[param::DroneType], kModeBound); }
int Engine::splitNote() const { return whole(parameters_[param::DroneSplitNote], kKeyBound) + kSplitNoteOffset; }

// --- parameters ---

void Engine::applyParameter(int index)
{
    const float v = parameters_[index];
    const auto fineFactor = [](float fine) { return 1.0f + (2.0f * fine - 1.0f) / dsp::kTuningUnit; };
    switch (index) {
    case param::PitchEnvTime:
        pitchEnvelope.decayTime = (0.1f * v) * (0.1f * v) * 10.0f;
        pitchEnvelope.update();
        mainVoice.setEnvelopeOffset(0.0f, 0);
        mainVoice.setVibratoOffset(0.0f, 0);
        mainVoice.retune();
        vibrato.setFrequency(10.0f * v);
        break;
    case param::PitchEnvVelocity:
        pitchEnvelope.velocityDepth = 0.998f * v + 0.001f;
        break;
    case param::MonoType:
    case param::DroneType:
        droneVoice.trigger(true, kDroneKey, 127, true);
        resetVoices();
        break;
    case param::FineTune:
    case param::PitchTune: {
        const int transpose = whole(24.0f * parameters_[param::PitchTune] - 12.0f, kKeyBound);
        const float fine = fineFactor(parameters_[param::FineTune]);
        for (auto& voice : sympatheticVoices)
            voice.setTuning(transpose, fine);
        mainVoice.setTuning(transpose, fine);
        break;
    }
    case param::Release: {
        const float seconds = releaseSeconds(v);
        for (ADSR* envelope : stringEnvelopes()) {
            envelope->releaseTime = seconds;
            envelope->update();
        }
        break;
    }
    case param::ToneFreq:
    case param::ToneBand:
        setToneFilters(1.0f);
        break;
    case param::Velocity:
        for (ADSR* envelope : stringEnvelopes())
            envelope->velocityDepth = 0.998f * v + 0.001f;
        break;
    case param::Drone:
        if (v == 0.0f) {
            droneEnvelope.level = 0.0f;
            droneEnvelope.stage = AdsrStage::Idle;
        }
        break;
    case param::DroneFine:
    case param::DroneTone:
        droneVoice.setTuning(whole(11.0f * parameters_[param::DroneTone] - 5.0f, kKeyBound),
                             fineFactor(parameters_[param::DroneFine]));
        break;
    case param::Glide:
        mainVoice.setGlideTime(v * v, v != 0.0f);
        break;
    case param::FlangerDepth:
        flanger.setDepth(v);
        break;
    case param::ReverberOn:
        // Off clears the reverb's memory; it is clear still when the reverb has not run since.
        if (v == 0.0f && !reverbClear_)
            clearReverb();
        break;
    case param::ReverberMix:
        reverb.setMix(v);
        break;
    case param::ReverberSpace:
        reverb.setSpace(v);
        break;
    // The scale's root note goes straight to the tuning tables, which take it from any thread.
    default:
        break;
    }
}

void Engine::setLoadFailed(bool failed)
{
    sampleLoadFailed_ = failed;
    mainVoice.setLoadFailed(failed);
    droneVoice.setLoadFailed(failed);
    for (auto& voice : sympatheticVoices)
        voice.setLoadFailed(failed);
}

std::array<ADSR*, 2 + kSympatheticStrings> Engine::stringEnvelopes()
{
    std::array<ADSR*, 2 + kSympatheticStrings> all{&mainEnvelope, &droneEnvelope};
    for (int j = 0; j < kSympatheticStrings; ++j)
        all[static_cast<std::size_t>(2 + j)] = &sympatheticEnvelopes[static_cast<std::size_t>(j)];
    return all;
}

// --- sample files ---

void Engine::attachFiles(SampleFiles files, bool endNotes)
{
    setLoadFailed(files.loadFailed);
    mainVoice.attach(files.main);
    for (auto& voice : sympatheticVoices)
        voice.attach(files.sympathetic);
    droneVoice.attach(files.drone);
    if (endNotes) {
        resetVoices();
        heldNotes_.clear();
        holding_ = false;
    }
}

void Engine::holdNotes()
{
    heldNotes_.clear();
    holding_ = true;
}

void Engine::playHeldNotes()
{
    holding_ = false;
    for (int i = 0; i < heldNotes_.size(); ++i) {
        const HeldNotes::Event& event = heldNotes_[i];
        handleMidiEvent(midiMessage(0, event.on ? 0x90 : 0x80, event.note, event.on ? event.velocity : 0));
    }
    heldNotes_.clear();
}

// --- events ---

void Engine::setPendingEvents(const MidiEvent* events, int count)
{
    if (!events || count <= 0) {
        pendingEvents = nullptr;
        pendingCount = 0;
        nextEventIndex = -1;
    } else {
        pendingEvents = events;
        pendingCount = count;
        nextEventIndex = 0;
    }
}

void Engine::dispatchEvents(int frame)
{
    if (nextEventIndex < 0 || !pendingEvents)
        return;
    while (nextEventIndex < pendingCount) {
        const MidiEvent& event = pendingEvents[nextEventIndex];
        // Not due yet; an event whose frame has passed (an unsorted list) is taken at once.
        if (event.frame > frame)
            return;
        if (event.size > 0)
            handleMidiEvent(event);
        ++nextEventIndex;
    }
}

void Engine::handleMidiEvent(const MidiEvent& event)
{
    const int status = event.data[0];
    const int n = event.size > 1 ? event.data[1] & 127 : 0;
    const int v = event.size > 2 ? event.data[2] & 127 : 0;
    silent = false;

    float pressure = -1.0f;
    const bool noteEvent = (status & 0xF0) == 0x90 || (status & 0xF0) == 0x80;
    if (holding_ && noteEvent) {
        // Played once the sound set they are for has arrived.
        heldNotes_.add(n, v, (status & 0xF0) == 0x90 && v != 0);
        return;
    }
    switch (status & 0xF0) {
    case 0x90:
        if (v != 0) {
            startNote(n, v, true);
            break;
        }
        [[fallthrough]];
    case 0x80: {
        if (mainNotes.isHeld(n))
            startNote(n, v, false);
        if (whole(3.0f * parameters_[param::DroneType] + 0.5f, kModeBound) >= ToSplit && n < splitNote())
            droneEnvelope.release();
        break;
    }
    case 0xE0: {
        const int range = whole(12.0f * parameters_[param::PitchBend], kKeyBound);
        const float amount = 2.0f * static_cast<float>(v) / 127.0f - 1.0f;
        mainVoice.setBend(amount, range + 1);
        break;
    }
    case 0xC0:
        host_.selectProgram(n);
        break;
    case 0xB0:
        host_.controlChange(n, v);
        if (n == 123)
            stopAllNotes();
        break;
    case 0xD0:
        pressure = static_cast<float>(n) / 127.0f;
        break;
    case 0xA0:
        pressure = static_cast<float>(v) / 127.0f;
        break;
    default:
        break;
    }
    if (pressure >= 0.0f)
        aftertouchVibrato = pressure > 0.0f && parameters_[param::VibFx] > 0.5f ? 0.5f * pressure : 0.0f;
    if (parameters_[param::VibFx] < 0.5f)
        aftertouchVibrato = 0.0f;
}

void Engine::stopAllNotes()
{
    // As a reset, with the drone released before it stops; then per-sample work stops at once,
    // cutting releases and tails.
    droneEnvelope.release();
    resetVoices();
    heldNotes_.clear();
    silent = true;
}

void Engine::resetVoices()
{
    mainEnvelope.release();
    droneEnvelope.level = 0.0f;
    droneEnvelope.stage = AdsrStage::Idle;
    pitchEnvelope.level = 0.0f;
    pitchEnvelope.stage = AdsrStage::Idle;
    for (auto& envelope : sympatheticEnvelopes)
        envelope.release();
    mainNotes.clear();
    sympatheticNotes.clear();
    droneNotes.clear();
}

// --- notes ---

float Engine::drawPitchDeviation()
{
    const float depth = kPitchDeviation[deviationLevel(parameters_[param::PitchDeviation])];
    return static_cast<float>(random_.next()) * kRandomScale * depth;
}

void Engine::applyToneDeviation()
{
    const float depth = kToneDeviation[deviationLevel(parameters_[param::ToneDeviation])];
    setToneFilters(1.0f + static_cast<float>(random_.next()) * kRandomScale * depth);
}

void Engine::setToneFilters(float deviation)
{
    // The four corners spread around the ToneFreq point by ToneBand; deviation scales the point
    // (exactly 1 when none is drawn, so the product leaves it as it is).
    const float centre = deviation * (1.0f - parameters_[param::ToneFreq]);
    const float b = parameters_[param::ToneBand];
    toneFilters[0].setTone(centre + 0.894f * b);
    toneFilters[1].setTone(centre + 0.4f * b);
    toneFilters[2].setTone(centre - 0.4f * b);
    toneFilters[3].setTone(centre - 0.894f * b);
}

void Engine::startNote(int note, int velocity, bool on)
{
    silent = false;
    flanger.silenceCount = 0;
    reverb.silenceCount = 0;

    // One snapshot of the scale for the whole note start, so every voice it tunes uses the same.
    const tuning::TuningTable scale = tuning_.table();
    const int drone = droneMode();
    // Every note event re-asserts the free-running drone at full strength.
    if (drone == Free)
        droneEnvelope.trigger(127);

    const int split = splitNote();
    const bool mainTakes = drone < ToSplit || note >= split;
    const bool droneTakes = drone < ToSplit || note < split;
    const int mono = monoMode();

    if (on) {
        if (mainTakes && mainNotes.empty()) {
            mainVoice.setGlideFirst();
            if (mainEnvelope.idle())
                mainEnvelope.primeSmoother();
        }
        if (droneTakes && droneEnvelope.idle())
            droneEnvelope.primeSmoother();
        const bool mainWasIdle = mainEnvelope.idle();
        const bool droneWasIdle = droneEnvelope.idle();
        if (parameters_[param::ToneSwitch] > 0.0f && parameters_[param::ToneDeviation] > 0.0f)
            applyToneDeviation();
        if (mainNotes.empty())
            alternateCounter = -1;
        int mainResult = -1;
        if (mainTakes)
            mainResult = mainNotes.noteOn(note, velocity, mainEnvelope);
        const int slot = sympatheticNotes.noteOn(note, velocity, sympatheticEnvelopes);
        int droneResult = -1;
        if (droneTakes)
            droneResult = droneNotes.noteOn(note, velocity, droneEnvelope);
        if (mainTakes) {
            mainVoice.setDeviation(drawPitchDeviation());
            mainVoice.setTuningFactor(scale.factor(note));
        }
        if (mono == Alterne) {
            alternateCounter += 1;
            if (alternateCounter == 2)
                alternateCounter = 0;
            if (alternateCounter == 0)
                mainResult = 0;
        }
        if (mainTakes) {
            if (mono >= Retrigger || mainResult != -1) {
                mainEnvelope.trigger(velocity);
                pitchEnvelope.trigger(velocity);
                modCounter = 0;
                mainVoice.trigger(true, note, velocity, mainWasIdle);
            } else {
                mainVoice.trigger(false, note, velocity, mainWasIdle);
            }
        }
        // The sympathetic string of the note's pitch class, in the octave from key 36, is struck.
        if (slot != -1 && mainTakes) {
            Wavetable& voice = sympatheticVoices[static_cast<std::size_t>(slot)];
            ADSR& envelope = sympatheticEnvelopes[static_cast<std::size_t>(slot)];
            voice.setDeviation(drawPitchDeviation());
            voice.setTuningFactor(scale.factor(note));
            voice.trigger(true, kDroneKey + note % 12, velocity, envelope.idle());
            envelope.trigger(velocity);
        }
        // The drone: the last trigger before the next sample decides its peak.
        if (droneResult != -1 && parameters_[param::Drone] > 0.0f)
            droneEnvelope.trigger(127);
        const bool droneFollows = drone == Sync || (drone >= ToSplit && droneTakes);
        if (droneFollows) {
            droneEnvelope.trigger(velocity);
            droneVoice.setDeviation(drawPitchDeviation());
            droneVoice.setTuningFactor(scale.factor(drone == Sync ? kDroneKey : note));
        }
        if (drone == Sync)
            droneVoice.trigger(true, kDroneKey, velocity, droneWasIdle);
        else if (drone == Free)
            droneVoice.trigger(false, kDroneKey, velocity, droneWasIdle);
        else if (droneTakes)
            droneVoice.trigger(true, note - 12, velocity, droneWasIdle);  // an octave down
        droneEnvelope.releaseTime = releaseSeconds(parameters_[param::Release]);
        droneEnvelope.update();
        return;
    }

    int mainResult = -1;
    if (mainTakes)
        mainResult = mainNotes.noteOff(note);
    const int slot = sympatheticNotes.noteOff(note);
    int droneResult = -1;
    if (droneTakes)
        droneResult = droneNotes.noteOff(note);
    if (mainResult != -1 && mainTakes)
        mainEnvelope.release();
    if (slot != -1)
        sympatheticEnvelopes[static_cast<std::size_t>(slot)].release();
    if (droneResult != -1 && droneTakes && drone != Free)
        droneEnvelope.release();
    if (mainResult != -1 && mainTakes)
        pitchEnvelope.release();
    if (mainTakes) {
        // Back to the newest key still held, or the released key once none is.
        mainVoice.setDeviation(drawPitchDeviation());
        const int key = mainNotes.topKey();
        const int keyVelocity = mainNotes.topVelocity();
        mainVoice.setTuningFactor(scale.factor(key));
        const bool restart = mono >= Retrigger && mainVoice.note() != key;
        mainVoice.trigger(restart, key, keyVelocity, false);
    }
}

void Engine::updatePitchModulation()
{
    if (modCounter < kModulationPeriod) {
        ++modCounter;
        return;
    }
    const float offset = parameters_[param::PitchEnveOffset];
    if (offset != 0.5f && parameters_[param::PitchEnvTime] > 0.0f) {
        const float e = pitchEnvelope.tick();
        const float a = 2.0f * offset - 1.0f;
        if (parameters_[param::VibFx] < 0.5f)
            mainVoice.setEnvelopeOffset(a * e, kEnvelopeSpan);
        else
            mainVoice.setVibratoOffset((a + 2.0f * aftertouchVibrato) * (1.0f + aftertouchVibrato + e) * vibratoValue,
                                       kVibratoSpan);
        mainVoice.retune();
    }
    modCounter = 0;
}

// --- the block ---

void Engine::checkFreeDroneTransport()
{
    // No time information counts as a stopped transport.
    const Transport time = host_.transport();
    if (!time.valid || static_cast<double>(lastHostPosition) == time.samplePosition) {
        droneEnvelope.release();
        return;
    }
    lastHostPosition = static_cast<float>(time.samplePosition);
    droneVoice.trigger(false, kDroneKey, 127, true);
    silent = false;
}

void Engine::clearReverb()
{
    reverb.mute();
    reverbClear_ = true;
}

void Engine::renderBlock(float* const* outputs, int n, float outputGain)
{
    if (reverbMutePending_.exchange(false, std::memory_order_acquire))
        clearReverb();
    if (droneMode() == Free)
        checkFreeDroneTransport();

    for (int frame = 1; frame <= n; ++frame) {
        vibratoValue = vibrato.tick() * kVibratoDepth * 0.5f;
        float left = 0.0f;
        float right = 0.0f;
        dispatchEvents(frame);
        if (!silent) {
            bool voicesActive = false;
            float mainSum = 0.0f, droneSum = 0.0f, sympatheticSum = 0.0f;
            if (!mainEnvelope.idle()) {
                voicesActive = true;
                updatePitchModulation();
                const float s = mainVoice.render();
                mainSum += mainEnvelope.tick() * s;
            }
            if (!droneEnvelope.idle()) {
                voicesActive = true;
                if (!sampleLoadFailed_) {
                    const float s = droneVoice.render();
                    droneSum += droneEnvelope.tick() * s;
                }
            }
            for (int j = 0; j < kSympatheticPlayed; ++j) {
                if (!sympatheticEnvelopes[j].idle()) {
                    voicesActive = true;
                    const float s = sympatheticVoices[j].render();
                    sympatheticSum += sympatheticEnvelopes[j].tick() * s;
                }
            }
            if (voicesActive) {
                float g = parameters_[param::Sympathetic];
                if (monoMode() == Legato)
                    g *= follower.tick(std::fabs(mainSum)) + kSympatheticFollowerFloor;
                const float mix =
                    (parameters_[param::Drone] * droneSum * 0.5f + g * sympatheticSum * 0.5f) + mainSum;
                left = parameters_[param::Volume] * mix * outputGain;
                if (parameters_[param::ToneSwitch] > 0.0f) {
                    const float t =
                        toneFilters[3].tick(toneFilters[2].tick(toneFilters[1].tick(toneFilters[0].tick(left))));
                    left -= t;
                }
                right = left;
            } else {
                silent = true;  // the effects still run for this sample, and the later one decides
            }
            if (parameters_[param::FlangerOn] > 0.0f) {
                const auto wet = flanger.tick(left, parameters_[param::CombiFx] > 0.5f);
                const float m = parameters_[param::FlangerMix];
                left = (2.0f * m - 1.0f) * left + m * wet.outA;
                right = (2.0f * m - 1.0f) * right + m * wet.outB;
                silent = flanger.isQuiet();
            }
            if (parameters_[param::ReverberOn] > 0.0f) {
                reverbClear_ = false;
                const auto wet = reverb.process(left, right);
                left = wet.left;
                right = wet.right;
                silent = reverb.quiet();
            }
            // The last guard of the output (a silent frame is 0 and needs none).
            left = dsp::safeOutput(left);
            right = dsp::safeOutput(right);
        }
        outputs[0][frame - 1] = left;
        outputs[1][frame - 1] = right;
    }
    pendingEvents = nullptr;
    pendingCount = 0;
    nextEventIndex = -1;
}

}  // namespace engine
