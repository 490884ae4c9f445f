#include "engine/Engine.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/Flush.h"
#include "dsp/NoteFrequencies.h"
#include "dsp/SincKernel.h"
#include "library/QUORsnd.h"

namespace engine {

namespace {

constexpr float kRandomScale = 3.0518509e-5f;  // 1 / 32767
constexpr float kToneCutoff = 2100.0f;
constexpr float kFollowerCutoff = 40.0f;

void setUpEnvelope(ADSR& envelope, float attack, float decay, float sustain, float release)
{
    envelope.setAttackTime(attack);
    envelope.setDecayTime(decay);
    envelope.setSustainLevel(sustain);
    envelope.setReleaseTime(release);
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
    snapshot_.read(parameters_);
    giveObjectsTheRate();
    setLoadFailed(files.loadFailed);
    mainNotes.setPolyphony(1);
    sympatheticNotes.setPolyphony(kSympatheticPlayed);
    droneNotes.setPolyphony(1);

    setUpEnvelope(mainEnvelope, 1e-7f, 0.0f, 1.0f, 1.26f);
    mainEnvelope.setNoRetriggerFade(true);
    mainEnvelope.setSmoothing(true);
    mainEnvelope.setSettleCutoff(20);
    mainEnvelope.setVelocityDepth(0.999f);
    mainEnvelope.update();
    mainEnvelope.release();

    setUpEnvelope(pitchEnvelope, 1e-5f, 0.0f, 0.0f, 0.0f);
    pitchEnvelope.update();
    pitchEnvelope.release();

    setUpEnvelope(droneEnvelope, 1e-7f, 0.0f, 1.0f, 0.7406f);
    droneEnvelope.setSmoothing(true);
    droneEnvelope.setSettleCutoff(20);
    droneEnvelope.setNoRetriggerFade(true);
    droneEnvelope.update();
    droneEnvelope.release();

    mainVoice.attach(files.main);
    droneVoice.attach(files.drone);
    droneVoice.trigger(true, kDroneKey, 0, true);

    toneFilters[0].setMode(FilterOneP::LowPass);
    toneFilters[1].setMode(FilterOneP::LowPass);
    toneFilters[2].setMode(FilterOneP::HighPass);
    toneFilters[3].setMode(FilterOneP::HighPass);
    follower.setMode(FilterOneP::LowPass);
    setFilterCoefficients();

    for (int j = 0; j < kSympatheticStrings; ++j) {
        ADSR& envelope = sympatheticEnvelopes[j];
        setUpEnvelope(envelope, 0.064f, 0.0f, 1.0f, 1.26f);
        envelope.setVelocityDepth(0.999f);
        envelope.update();
        envelope.release();
        sympatheticVoices[j].attach(files.sympathetic);
    }

    vibrato.setWaveform(effects::LFOx::kTriangle);
    vibrato.restart();
    vibrato.setFrequency(5.0f);
}

void Engine::setFilterCoefficients()
{
    toneMove_ = {};
    for (auto& filter : toneFilters)
        filter.setCutoff(kToneCutoff);
    follower.setCutoff(kFollowerCutoff);
}

void Engine::setInterpolation(Wavetable::Interpolation mode)
{
    if (mode == Wavetable::Interpolation::High)
        dsp::SincKernel::kernel();  // the table is built here, off the audio thread
    mainVoice.setInterpolation(mode);
    droneVoice.setInterpolation(mode);
    for (auto& voice : sympatheticVoices)
        voice.setInterpolation(mode);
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
    snapshot_.read(parameters_);  // played outside a block: with the values of now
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
    pendingList_ = EventList(events, count);
    pending_ = &pendingList_;
}

void Engine::dispatchEvents(int frame)
{
    if (!pending_)
        return;
    while (const MidiEvent* next = pending_->next()) {
        // Not due yet; an event whose frame has passed (an unsorted list) is taken at once.
        if (next->frame > frame)
            return;
        const MidiEvent event = *next;
        pending_->take();
        if (event.size > 0)
            handleMidiEvent(event);
        else if (event.sysex && event.sysexSize > 0)
            receiveSysEx(event);
    }
}

void Engine::receiveSysEx(const MidiEvent& event)
{
    const auto change = mts_.receive(event.sysex, static_cast<std::size_t>(event.sysexSize), tuning_.table(),
                                     tuning_.choice());
    if (change == tuning::MtsTuning::Change::SoundingNotes)
        retuneSounding();
}

tuning::TuningTable Engine::tuningTable() const
{
    return mts_.inForce(tuning_.choice()) ? mts_.table() : tuning_.table();
}

void Engine::retuneSounding()
{
    const tuning::TuningTable scale = tuningTable();
    const auto retune = [&scale](Wavetable& voice, int key) {
        if (scale.plays(key)) {
            voice.setTuningFactor(scale.factor(key));
            voice.retune();
        }
    };
    retune(mainVoice, mainTuningKey_);
    retune(droneVoice, droneTuningKey_);
    for (std::size_t slot = 0; slot < sympatheticVoices.size(); ++slot)
        retune(sympatheticVoices[slot], sympatheticTuningKeys_[slot]);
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
            noteOn(n, v);
            break;
        }
        [[fallthrough]];
    case 0x80: {
        if (mainNotes.isHeld(n))
            noteOff(n);
        if (snapshot_.splitReleasesDrone && n < snapshot_.splitNote)
            droneEnvelope.release();
        break;
    }
    case 0xE0:
        mainVoice.setBend(PitchBendInput::amountOf(n, v), bendRange());
        break;
    case 0xC0:
        host_.selectProgram(n);
        break;
    case 0xB0:
        if (!host_.controlChange(n, v))
            followController(n, v);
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
        aftertouchVibrato = pressure > 0.0f && snapshot_.pressureVibrato ? 0.5f * pressure : 0.0f;
    if (snapshot_.envelopeBends)
        aftertouchVibrato = 0.0f;
}

void Engine::followController(int controller, int value)
{
    if (bendInput_.controlChange(controller, value)) {
        bendParameterAtRpn_ = snapshot_.bendSemitones;
        mainVoice.setBend(mainVoice.bendAmount(), bendRange());
    }
    if (controller == kResetAllControllers)
        mainVoice.setBend(0.0f, bendRange());
}

float Engine::bendRange() const
{
    return bendInput_.hasRange() ? bendInput_.range() : static_cast<float>(snapshot_.bendSemitones);
}

void Engine::followBendParameter()
{
    if (bendInput_.hasRange() && snapshot_.bendSemitones != bendParameterAtRpn_)
        bendInput_.forgetRange();
    mainVoice.setBend(mainVoice.bendAmount(), bendRange());
}

void Engine::stopAllNotes()
{
    // As a reset, with the drone released before it stops; then per-sample work stops at once,
    // cutting releases and tails.
    droneEnvelope.release();
    resetVoices();
    heldNotes_.clear();
    // What was cut stays cut: the next note's crossfade has no old head to bring back.
    mainVoice.cut();
    droneVoice.cut();
    for (Wavetable& voice : sympatheticVoices)
        voice.cut();
    silent = true;
}

void Engine::resetVoices()
{
    mainEnvelope.release();
    droneEnvelope.jumpTo(AdsrStage::Idle, 0.0f);
    pitchEnvelope.jumpTo(AdsrStage::Idle, 0.0f);
    for (auto& envelope : sympatheticEnvelopes)
        envelope.release();
    mainNotes.clear();
    sympatheticNotes.clear();
    droneNotes.clear();
}

// --- notes ---

float Engine::drawPitchDeviation()
{
    return static_cast<float>(random_.next()) * kRandomScale * snapshot_.pitchDeviationDepth;
}

void Engine::applyToneDeviation(bool atOnce)
{
    setToneFilters(1.0f + static_cast<float>(random_.next()) * kRandomScale * snapshot_.toneDeviationDepth, atOnce);
}

void Engine::setToneFilters(float deviation, bool atOnce)
{
    // The four corners spread around the ToneFreq point by ToneBand; deviation scales the point
    // (exactly 1 when none is drawn, so the product leaves it as it is).
    const float centre = deviation * snapshot_.toneCentre;
    const float b = snapshot_.toneBand;
    const float corners[] = {centre + 0.894f * b, centre + 0.4f * b, centre - 0.4f * b, centre - 0.894f * b};
    for (std::size_t k = 0; k < toneFilters.size(); ++k) {
        FilterOneP corner = toneFilters[k];
        corner.setTone(corners[k]);
        toneMove_.target[k] = corner.coefficient();
        if (atOnce)
            toneFilters[k].setCoefficient(corner.coefficient());
    }
    toneMove_.stepsLeft = atOnce ? 0 : kToneMoveSteps;
    toneMove_.framesToStep = 0;
}

void Engine::stepToneFilters()
{
    if (toneMove_.stepsLeft <= 0 || toneMove_.framesToStep > 0)
        return;
    // An even share of what is left each step; the last lands on the target exactly.
    const int left = toneMove_.stepsLeft--;
    for (std::size_t k = 0; k < toneFilters.size(); ++k) {
        const float now = toneFilters[k].coefficient(), target = toneMove_.target[k];
        toneFilters[k].setCoefficient(left == 1 ? target : now + (target - now) / static_cast<float>(left));
    }
    toneMove_.framesToStep = std::max(1, static_cast<int>(kToneStepSeconds * rate_ + 0.5f));
}

void Engine::settleToneFilters()
{
    if (toneMove_.stepsLeft <= 0)
        return;
    for (std::size_t k = 0; k < toneFilters.size(); ++k)
        toneFilters[k].setCoefficient(toneMove_.target[k]);
    toneMove_.stepsLeft = 0;
}

int Engine::framesToToneStep() const
{
    return toneMove_.stepsLeft > 0 ? std::max(1, toneMove_.framesToStep) : INT_MAX;
}

Engine::NoteRoute Engine::routeNote(int note, const tuning::TuningTable& scale)
{
    silent = false;
    flanger.silenceCount = 0;
    reverb.silenceCount = 0;
    NoteRoute route{scale, snapshot_.droneMode, snapshot_.monoMode, true, true};
    // Every note event re-asserts the free-running drone at full strength.
    if (route.drone == Free)
        droneEnvelope.trigger(127);
    // Split, the keys below the split note are the drone's, the others the main string's.
    if (route.drone >= ToSplit) {
        route.mainTakes = note >= snapshot_.splitNote;
        route.droneTakes = !route.mainTakes;
    }
    return route;
}

void Engine::noteOn(int note, int velocity)
{
    const tuning::TuningTable scale = tuningTable();
    if (!scale.plays(note))
        return;  // a key the keyboard mapping leaves out
    const NoteRoute route = routeNote(note, scale);
    if (route.mainTakes && mainNotes.empty()) {
        mainVoice.setGlideFirst();
        if (mainEnvelope.idle())
            mainEnvelope.primeSmoother();
    }
    if (route.droneTakes && droneEnvelope.idle())
        droneEnvelope.primeSmoother();
    const bool mainWasIdle = mainEnvelope.idle();
    const bool droneWasIdle = droneEnvelope.idle();
    if (snapshot_.toneDeviates)
        applyToneDeviation(mainWasIdle && droneWasIdle);
    // Each voice draws its pitch deviation in this order: the main string, the sympathetic one,
    // the drone.
    startMainNote(route, note, velocity, mainWasIdle);
    strikeSympathetic(route, note, velocity);
    startDroneNote(route, note, velocity, droneWasIdle);
}

float Engine::outgoingShare(float levelBefore, const ADSR& envelope)
{
    // What the old note sounded at, over where the struck envelope takes the new one.
    const float after = std::max(envelope.peak(), levelBefore);
    return after > 0.0f ? levelBefore / after : 0.0f;
}

void Engine::startMainNote(const NoteRoute& route, int note, int velocity, bool wasIdle)
{
    // Alternating, every other key strikes anew, counted from the first of a phrase; the drone's
    // keys of a split count too.
    if (mainNotes.empty())
        alternateCounter = -1;
    if (route.mono == Alterne)
        alternateCounter = alternateCounter == 1 ? 0 : alternateCounter + 1;
    if (!route.mainTakes)
        return;
    int result = mainNotes.noteOn(note, velocity, mainEnvelope);
    mainVoice.setDeviation(drawPitchDeviation());
    mainVoice.setTuningFactor(route.scale.factor(note));
    mainTuningKey_ = note;
    if (route.mono == Alterne && alternateCounter == 0)
        result = 0;
    if (route.mono >= Retrigger || result != -1) {
        const float before = mainEnvelope.level();
        mainEnvelope.trigger(velocity);
        pitchEnvelope.trigger(velocity);
        modCounter = 0;
        mainVoice.setOutgoingShare(outgoingShare(before, mainEnvelope));
        mainVoice.trigger(true, note, velocity, wasIdle);
    } else {
        mainVoice.trigger(false, note, velocity, wasIdle);
    }
}

void Engine::strikeSympathetic(const NoteRoute& route, int note, int velocity)
{
    // The sympathetic string of the note's pitch class, in the octave from key 36, is struck.
    const int slot = sympatheticNotes.noteOn(note, velocity, sympatheticEnvelopes);
    if (slot == -1 || !route.mainTakes)
        return;
    Wavetable& voice = sympatheticVoices[static_cast<std::size_t>(slot)];
    ADSR& envelope = sympatheticEnvelopes[static_cast<std::size_t>(slot)];
    voice.setDeviation(drawPitchDeviation());
    voice.setTuningFactor(route.scale.factor(note));
    sympatheticTuningKeys_[static_cast<std::size_t>(slot)] = note;
    const float before = envelope.level();
    const bool idle = envelope.idle();
    envelope.trigger(velocity);
    voice.setOutgoingShare(outgoingShare(before, envelope));
    voice.trigger(true, kDroneKey + note % 12, velocity, idle);
}

void Engine::startDroneNote(const NoteRoute& route, int note, int velocity, bool wasIdle)
{
    const int drone = route.drone;
    const int result = route.droneTakes ? droneNotes.noteOn(note, velocity, droneEnvelope) : -1;
    const float before = droneEnvelope.level();
    // The last trigger before the next sample decides the drone's peak.
    if (result != -1 && snapshot_.droneOn)
        droneEnvelope.trigger(127);
    if (drone == Sync || (drone >= ToSplit && route.droneTakes)) {
        droneEnvelope.trigger(velocity);
        droneVoice.setDeviation(drawPitchDeviation());
        // The drone's own key may be one a mapping leaves out: it then plays in equal temperament.
        droneTuningKey_ = drone == Sync ? kDroneKey : note;
        droneVoice.setTuningFactor(route.scale.plays(droneTuningKey_) ? route.scale.factor(droneTuningKey_) : 1.0f);
    }
    droneVoice.setOutgoingShare(outgoingShare(before, droneEnvelope));
    if (drone == Sync)
        droneVoice.trigger(true, kDroneKey, velocity, wasIdle);
    else if (drone == Free)
        droneVoice.trigger(false, kDroneKey, velocity, wasIdle);
    else if (route.droneTakes)
        droneVoice.trigger(true, note - 12, velocity, wasIdle);  // an octave down
    droneEnvelope.setReleaseTime(snapshot_.releaseSeconds);
    droneEnvelope.update();
}

void Engine::noteOff(int note)
{
    const NoteRoute route = routeNote(note, tuningTable());
    releaseMainNote(route, note);
    releaseSympathetic(note);
    releaseDroneNote(route, note);
}

void Engine::releaseMainNote(const NoteRoute& route, int note)
{
    if (!route.mainTakes)
        return;
    if (mainNotes.noteOff(note) != -1) {
        mainEnvelope.release();
        pitchEnvelope.release();
    }
    // Back to the newest key still held, or the released key once none is.
    mainVoice.setDeviation(drawPitchDeviation());
    const int key = mainNotes.topKey();
    if (route.scale.plays(key)) {
        mainVoice.setTuningFactor(route.scale.factor(key));
        mainTuningKey_ = key;
    }
    const bool restart = route.mono >= Retrigger && mainVoice.note() != key;
    mainVoice.trigger(restart, key, mainNotes.topVelocity(), false);
}

void Engine::releaseSympathetic(int note)
{
    if (const int slot = sympatheticNotes.noteOff(note); slot != -1)
        sympatheticEnvelopes[static_cast<std::size_t>(slot)].release();
}

void Engine::releaseDroneNote(const NoteRoute& route, int note)
{
    if (route.droneTakes && droneNotes.noteOff(note) != -1 && route.drone != Free)
        droneEnvelope.release();
}

// --- the block ---

void Engine::checkFreeDroneTransport()
{
    // No time information counts as a stopped transport.
    const Transport time = host_.transport();
    if (!time.valid || lastHostPosition == time.samplePosition) {
        droneEnvelope.release();
        return;
    }
    lastHostPosition = time.samplePosition;
    droneVoice.trigger(false, kDroneKey, 127, true);
    silent = false;
}

void Engine::clearReverb()
{
    reverb.mute();
    reverbClear_ = true;
}

}  // namespace engine
