// The voice engine: MIDI events in, the main, drone and sympathetic strings mixed and filtered out.
//
// One instance per plug-in, built once with every object it needs; nothing in it allocates,
// locks or touches files after construction. All of it runs on the audio thread: the plug-in
// hands parameter changes made elsewhere to the next block, and the reverb's clearing request is
// the one call any thread may make.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "effects/Flanger.h"
#include "effects/LFOx.h"
#include "effects/Reverber.h"
#include "engine/ADSR.h"
#include "engine/FilterOneP.h"
#include "engine/EngineInput.h"
#include "engine/HeldNotes.h"
#include "engine/MidiNote.h"
#include "engine/ParameterEffects.h"
#include "engine/PitchBendInput.h"
#include "engine/Random.h"
#include "engine/Wavetable.h"
#include "params/ParameterIndex.h"
#include "tuning/MicroTuning.h"
#include "tuning/MtsTuning.h"

namespace engine {

inline constexpr int kSympatheticStrings = 13;    // voices that exist
inline constexpr int kSympatheticPlayed = 12;     // voices that are rendered and allocated
inline constexpr int kDroneKey = 36;
inline constexpr int kSplitNoteOffset = 24;

/// The three sample files the players read, and whether loading any of them failed (the players
/// then stay silent).
struct SampleFiles {
    const library::QUORsnd* main;
    const library::QUORsnd* sympathetic;
    const library::QUORsnd* drone;
    bool loadFailed = false;
};

/// What the engine asks of the plug-in around it.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    /// A MIDI program change.
    virtual void selectProgram(int program) = 0;
    /// A control change, before the engine's own use of it (learned controllers); true when a
    /// parameter is bound to the controller, which the engine then leaves to that binding (all but
    /// 123, which always ends every note).
    virtual bool controlChange(int controller, int value) = 0;
    /// The host's transport at the start of this block.
    virtual Transport transport() = 0;
};

class Engine {
public:
    /// Everything built for sampleRate (dsp::usableRate of it), the instrument's own rate. The host,
    /// the parameters and the tuning are the owner's and outlive the engine.
    Engine(EngineHost& host, const ParameterView& parameters, SampleFiles files, const tuning::TuningSource& tuning,
           float sampleRate);

    // --- audio thread ---

    /// Keeps the block's events for the next render, in the order given (they are not copied). An
    /// event is played at its frame; one whose frame has passed (an unsorted list) at once.
    void setPendingEvents(const MidiEvent* events, int count);
    /// The same for events the owner hands out one by one; the source is the owner's and stays
    /// valid until the end of the next render, which forgets it.
    void setPendingEvents(EventSource& events) { pending_ = &events; }
    /// Renders n frames into both outputs; outputGain comes from the volume type. The parameters
    /// are read once at the start, and again after each event that writes one. Every sample
    /// handed out is finite and within ±24 dBFS (dsp::safeOutput). flushing says what the
    /// caller's floating-point environment leaves to the arithmetic: byArithmetic inside a
    /// dsp::DenormalGuard (dsp::DenormalGuard::flushing()), each where subnormals may arise.
    void renderBlock(float* const* outputs, int n, float outputGain, dsp::Flushing flushing = dsp::Flushing::each);
    /// Plays from another set of sample files, from this frame on. With endNotes every sounding
    /// note ends, as a change of sound set does, and notes held back are forgotten; without it (the
    /// set a change asked for has just arrived) the notes sounding since the change go on.
    void attachFiles(SampleFiles files, bool endNotes);
    /// From now on note-ons and note-offs are kept back instead of played, until playHeldNotes: the
    /// sound set they are for is still loading. Notes kept back before are forgotten.
    void holdNotes();
    /// Plays the notes kept back, in their order, at this frame, and plays notes as they come again.
    void playHeldNotes();
    bool holdingNotes() const { return holding_; }
    /// Adopts a new sample rate (dsp::usableRate of it): every object computes with it from now on;
    /// the reverb is cleared and the filter coefficients are set anew. Values set from parameters
    /// follow when the owner applies the parameters again.
    void setSampleRate(float rate);
    float sampleRate() const { return rate_; }
    /// How every sample player reads between frames (Wavetable::Interpolation); between blocks.
    void setInterpolation(Wavetable::Interpolation mode);
    /// Asks for the reverb's memory to be cleared before the next block; from any thread.
    void requestReverbMute() { reverbMutePending_.store(true, std::memory_order_release); }

    /// Delivers the pending events due at this frame (1 … block length).
    void dispatchEvents(int frame);
    void handleMidiEvent(const MidiEvent& event);
    /// A system-exclusive message: MIDI Tuning Standard messages retune the keys (MtsTuning.h),
    /// until the next scale or program choice; the real-time ones retune sounding notes at once.
    void receiveSysEx(const MidiEvent& event);
    /// What every key plays now: the MIDI Tuning Standard's table while it is in force, else the
    /// tuning source's.
    tuning::TuningTable tuningTable() const;
    /// A key pressed (velocity 1 … 127) and released: the main string, the sympathetic string of
    /// its pitch class and the drone, each as the drone mode and the split route the key.
    void noteOn(int note, int velocity);
    void noteOff(int note);
    /// Follows a parameter's new value: the snapshot is read anew and the objects that depend on
    /// the parameter recompute (ParameterEffects.cpp says what each write does).
    void applyParameter(int index);

    /// The bend range the main string plays now, in semitones: what RPN 0 last set, else the
    /// PitchBend parameter's. A write of PitchBend that gives another range than the one RPN 0
    /// replaced hands the range back to the parameter; the stored program never changes.
    float bendRange() const;

    /// Controller 123: ends every note and cuts the output at once.
    void stopAllNotes();
    /// Silences and forgets every voice, the silent flag untouched.
    void resetVoices();

    // --- what the render loop and tests read ---
    bool isSilent() const { return silent; }
    /// The parameters as the engine uses them now (refreshed at each block and each write).
    const ParameterSnapshot& parameterSnapshot() const { return snapshot_; }
    /// A file of the sound set played now failed to load: every voice is silent.
    bool sampleLoadFailed() const { return sampleLoadFailed_; }

    // The engine's objects, built once. Parameter application writes their settings.
    MidiNote mainNotes, sympatheticNotes, droneNotes;
    effects::Reverber reverb;
    effects::Flanger flanger;
    ADSR mainEnvelope, pitchEnvelope, droneEnvelope;
    Wavetable mainVoice, droneVoice;
    std::array<FilterOneP, 4> toneFilters;
    FilterOneP follower;
    std::array<ADSR, kSympatheticStrings> sympatheticEnvelopes;
    std::array<Wavetable, kSympatheticStrings> sympatheticVoices;
    effects::LFOx vibrato;

private:
    /// Where a key goes, fixed when its event arrives: one snapshot of the scale for every voice
    /// it tunes, the drone and mono modes, and which of the main string and the drone take it.
    struct NoteRoute {
        tuning::TuningTable scale;
        int drone;
        int mono;
        bool mainTakes;
        bool droneTakes;
    };
    /// Wakes the engine and its effects for a key's event and routes the key under scale.
    NoteRoute routeNote(int note, const tuning::TuningTable& scale);
    /// Every sounding voice takes its key's factor from the table in force now.
    void retuneSounding();
    /// The share of a voice's gain the head a re-strike leaves keeps, so that it goes on at the
    /// level it had: the envelope's level before the strike over its peak after it.
    static float outgoingShare(float levelBefore, const ADSR& envelope);
    void startMainNote(const NoteRoute& route, int note, int velocity, bool wasIdle);
    void strikeSympathetic(const NoteRoute& route, int note, int velocity);
    void startDroneNote(const NoteRoute& route, int note, int velocity, bool wasIdle);
    void releaseMainNote(const NoteRoute& route, int note);
    void releaseSympathetic(int note);
    void releaseDroneNote(const NoteRoute& route, int note);
    /// The main, drone and thirteen sympathetic envelopes: those the string parameters set.
    std::array<ADSR*, 2 + kSympatheticStrings> stringEnvelopes();
    float drawPitchDeviation();
    /// A new note's tone deviation; atOnce when nothing sounds through the filters.
    void applyToneDeviation(bool atOnce);
    /// The tone filters' corners from ToneFreq and ToneBand, the point scaled by deviation: at once,
    /// or moved there over kToneMoveSteps steps of kToneStepSeconds (a step in the middle of a
    /// sounding note would tick).
    void setToneFilters(float deviation, bool atOnce);
    /// A step of the tone filters' move due at this frame.
    void stepToneFilters();
    /// The move's end at once.
    void settleToneFilters();
    /// Frames from this one to the next step of the move (INT_MAX when none is under way).
    int framesToToneStep() const;
    /// Frames from this one to the next pending event (INT_MAX when none is left).
    int framesToNextEvent(int frame);
    /// The longest stretch at whose end, and not before, the effect deciding silence could fall quiet.
    int framesBeforeSilence() const;
    /// n frames (1 … kStretchFrames) of a sounding engine from the events of the first on: voices,
    /// mix, effects; firstVibrato is the vibrato oscillator's value at the first.
    void renderStretch(float* left, float* right, int n, float firstVibrato, float outputGain);
    /// The voices' sums of n frames mixed at their levels and through the tone filters into out.
    void mixVoices(float* out, const float* mainSum, const float* droneSum, const float* sympatheticSum, int n,
                   float outputGain);
    /// Each voice group over a stretch into sum; the frames during which it was active.
    int renderMain(float* sum, const float* vibratoPhases, int n);
    int renderDrone(float* sum, int n);
    int renderSympathetic(float* sum, int n);
    /// The pitch envelope's or the vibrato's move of the main string, every 12th frame it sounds;
    /// vibratoPhase is the vibrato oscillator's value at that frame.
    void modulatePitch(float vibratoPhase);
    void checkFreeDroneTransport();
    /// A control change no learned binding took: the bend wheel's controllers (PitchBendInput).
    void followController(int controller, int value);
    /// PitchBend was written: its range, unless RPN 0's still holds, bends the wheel's amount anew.
    void followBendParameter();
    void setFilterCoefficients();
    /// Clears the reverb's memory (a few hundred kilobytes: not again while it stays clear).
    void clearReverb();
    void giveObjectsTheRate();
    void setLoadFailed(bool failed);

    float rate_;
    EngineHost& host_;
    const tuning::TuningSource& tuning_;
    tuning::MtsTuning mts_;
    // The key each voice's tuning factor was taken from, for a retune of sounding notes.
    int mainTuningKey_ = 0;
    int droneTuningKey_ = kDroneKey;
    std::array<int, kSympatheticStrings> sympatheticTuningKeys_{};
    const ParameterView& parameters_;
    ParameterSnapshot snapshot_;  // what the render loop and the note handling read of parameters_
    Random random_;

    EventSource* pending_ = nullptr;  // the events of the next or current block; none between blocks
    EventList pendingList_;           // what the list form of setPendingEvents hands over
    bool silent = true;
    dsp::Flushing flushing_ = dsp::Flushing::each;  // the current block's, for its stretches
    int alternateCounter = -1;
    int modCounter = 0;
    float aftertouchVibrato = 0.0f;
    double lastHostPosition = -1.0;  // as the host gave it: a float would stand still past 2^24 samples
    bool holding_ = false;
    bool reverbClear_ = false;  // the reverb's memory is clear: cleared, and not run since
    HeldNotes heldNotes_;
    // The tone filters' move: the coefficients it ends at, the steps left and the frames to the next.
    struct ToneMove {
        std::array<float, 4> target{};
        int stepsLeft = 0;
        int framesToStep = 0;
    };
    ToneMove toneMove_;
    static constexpr int kToneMoveSteps = 10;
    static constexpr float kToneStepSeconds = 0.0003f;
    PitchBendInput bendInput_;
    int bendParameterAtRpn_ = 0;  // the PitchBend parameter's range when RPN 0 last set one
    std::atomic<bool> reverbMutePending_{false};
    bool sampleLoadFailed_ = false;
    static constexpr float kVibratoDepth = 1.0f;
    static constexpr int kResetAllControllers = 121;  // the bend returns to the centre
};

}  // namespace engine
