// The VST 2.4 binary interface between a host and a plug-in: records, opcodes and flags.
//
// Written from the published ABI facts (field order, widths, opcode numbers). Every record's
// layout is pinned with static_asserts for the three targets: LP64 Linux x86_64, LLP64 64-bit
// Windows and 32-bit Windows x86, where the calls take the __cdecl convention (x86-64 has one).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define VST_CALLBACK __cdecl
#else
#define VST_CALLBACK
#endif

namespace vst {

using int32 = std::int32_t;
using intptr = std::intptr_t;

/// Four characters packed with the first one in the most significant byte, as the interface does.
constexpr int32 fourCC(char a, char b, char c, char d)
{
    return static_cast<int32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr int32 kEffectMagic = fourCC('V', 's', 't', 'P');
constexpr int32 kVstVersion = 2400;

struct AEffect;

using HostCallback = intptr(VST_CALLBACK*)(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr,
                                           float opt);
using DispatcherProc = intptr(VST_CALLBACK*)(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr,
                                             float opt);
using ProcessProc = void(VST_CALLBACK*)(AEffect* effect, float** inputs, float** outputs, int32 frames);
using ProcessDoubleProc = void(VST_CALLBACK*)(AEffect* effect, double** inputs, double** outputs, int32 frames);
using SetParameterProc = void(VST_CALLBACK*)(AEffect* effect, int32 index, float value);
using GetParameterProc = float(VST_CALLBACK*)(AEffect* effect, int32 index);

/// The record a plug-in hands to its host; the host calls everything through it.
struct AEffect {
    int32 magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // the old accumulating process call
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32 numPrograms;
    int32 numParams;
    int32 numInputs;
    int32 numOutputs;
    int32 flags;
    intptr reserved1;
    intptr reserved2;
    int32 initialDelay;
    int32 realQualities;
    int32 offQualities;
    float ioRatio;
    void* object;  // the plug-in object behind the record
    void* user;    // free for the host
    int32 uniqueID;
    int32 version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

enum EffectFlags : int32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

/// Requests from the host to the plug-in (the dispatcher's opcode).
enum PluginOpcode : int32 {
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,
};
static_assert(effSetChunk == 24 && effProcessEvents == 25 && effGetPlugCategory == 35 && effCanDo == 51 &&
              effGetVstVersion == 58 && effGetCurrentMidiProgram == 63 && effStartProcess == 71 &&
              effGetNumMidiOutputChannels == 79);

/// Requests from the plug-in to the host (the host callback's opcode).
enum HostOpcode : int32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,  // answers one of the kVstProcessLevel values
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Answers of audioMasterGetCurrentProcessLevel: where the host's call comes from.
enum ProcessLevel : int32 {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser,      // the user-interface thread
    kVstProcessLevelRealtime,  // the audio thread
    kVstProcessLevelPrefetch,  // a thread that renders ahead of time
    kVstProcessLevelOffline,   // an offline render, not bound to real time
};

enum PlugCategory : int32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    kPlugCategShell,
    kPlugCategGenerator,
};

// Text limits of the interface. Hosts read them either way, with or without room for the
// terminating zero, so a plug-in writes at most this many bytes, the zero included.
constexpr std::size_t kVstMaxProgNameLen = 24;
constexpr std::size_t kVstMaxParamStrLen = 8;
constexpr std::size_t kVstMaxVendorStrLen = 64;
constexpr std::size_t kVstMaxProductStrLen = 64;
constexpr std::size_t kVstMaxEffectNameLen = 32;

enum EventType : int32 {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

/// Common head of every event in a VstEvents block.
struct VstEvent {
    int32 type;
    int32 byteSize;     // size of the event behind the first two fields
    int32 deltaFrames;  // frame of the event within the next block
    int32 flags;
    char data[16];
};

struct VstMidiEvent {
    int32 type;  // kVstMidiType
    int32 byteSize;
    int32 deltaFrames;
    int32 flags;  // kVstMidiEventIsRealtime
    int32 noteLength;
    int32 noteOffset;
    char midiData[4];  // status byte and up to two data bytes; the fourth is zero
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
constexpr int32 kVstMidiEventIsRealtime = 1;

struct VstMidiSysexEvent {
    int32 type;  // kVstSysExType
    int32 byteSize;
    int32 deltaFrames;
    int32 flags;
    int32 dumpBytes;
    intptr reserved1;
    char* sysexDump;
    intptr reserved2;
};

/// A block of events handed to processEvents; the array really holds numEvents pointers.
struct VstEvents {
    int32 numEvents;
    intptr reserved;
    VstEvent* events[2];
};

/// The host's transport and tempo, answered to audioMasterGetTime.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    int32 smpteOffset;
    int32 smpteFrameRate;
    int32 samplesToNextClock;
    int32 flags;
};

enum TimeInfoFlags : int32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

struct VstPinProperties {
    char label[64];
    int32 flags;
    int32 arrangementType;
    char shortLabel[8];
    char future[48];
};

enum PinFlags : int32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

/// An editor window's rectangle in pixels.
struct ERect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

// Layout pins, for the three targets: Linux x86_64 (LP64), 64-bit Windows (LLP64) and 32-bit
// Windows. No field is a long, so both 64-bit targets lay the records out alike; the offsets
// differ only where a pointer or intptr widens the record. at(a, b): a with 4-byte pointers, b with 8.
constexpr bool kPointers64 = sizeof(void*) == 8;
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4);
static_assert(sizeof(intptr) == sizeof(void*) && sizeof(int32) == 4 && sizeof(float) == 4 && sizeof(double) == 8);
namespace layout {
constexpr std::size_t at(std::size_t pointers32, std::size_t pointers64) { return kPointers64 ? pointers64 : pointers32; }
}  // namespace layout

static_assert(sizeof(AEffect) == layout::at(144, 192) && alignof(AEffect) == sizeof(void*));
static_assert(offsetof(AEffect, magic) == 0 && offsetof(AEffect, dispatcher) == layout::at(4, 8) &&
              offsetof(AEffect, process) == layout::at(8, 16) && offsetof(AEffect, setParameter) == layout::at(12, 24) &&
              offsetof(AEffect, getParameter) == layout::at(16, 32));
static_assert(offsetof(AEffect, numPrograms) == layout::at(20, 40) && offsetof(AEffect, numParams) == layout::at(24, 44) &&
              offsetof(AEffect, numInputs) == layout::at(28, 48) && offsetof(AEffect, numOutputs) == layout::at(32, 52) &&
              offsetof(AEffect, flags) == layout::at(36, 56));
static_assert(offsetof(AEffect, reserved1) == layout::at(40, 64) && offsetof(AEffect, reserved2) == layout::at(44, 72) &&
              offsetof(AEffect, initialDelay) == layout::at(48, 80) &&
              offsetof(AEffect, realQualities) == layout::at(52, 84) &&
              offsetof(AEffect, offQualities) == layout::at(56, 88) && offsetof(AEffect, ioRatio) == layout::at(60, 92));
static_assert(offsetof(AEffect, object) == layout::at(64, 96) && offsetof(AEffect, user) == layout::at(68, 104) &&
              offsetof(AEffect, uniqueID) == layout::at(72, 112) && offsetof(AEffect, version) == layout::at(76, 116) &&
              offsetof(AEffect, processReplacing) == layout::at(80, 120) &&
              offsetof(AEffect, processDoubleReplacing) == layout::at(84, 128) &&
              offsetof(AEffect, future) == layout::at(88, 136));

static_assert(sizeof(VstEvent) == 32 && offsetof(VstEvent, type) == 0 && offsetof(VstEvent, byteSize) == 4 &&
              offsetof(VstEvent, deltaFrames) == 8 && offsetof(VstEvent, flags) == 12 && offsetof(VstEvent, data) == 16);
static_assert(sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, flags) == 12 &&
              offsetof(VstMidiEvent, noteLength) == 16 && offsetof(VstMidiEvent, noteOffset) == 20 &&
              offsetof(VstMidiEvent, midiData) == 24 && offsetof(VstMidiEvent, detune) == 28 &&
              offsetof(VstMidiEvent, noteOffVelocity) == 29 && offsetof(VstMidiEvent, reserved2) == 31);
static_assert(sizeof(VstMidiSysexEvent) == layout::at(32, 48) && offsetof(VstMidiSysexEvent, flags) == 12 &&
              offsetof(VstMidiSysexEvent, dumpBytes) == 16 &&
              offsetof(VstMidiSysexEvent, reserved1) == layout::at(20, 24) &&
              offsetof(VstMidiSysexEvent, sysexDump) == layout::at(24, 32) &&
              offsetof(VstMidiSysexEvent, reserved2) == layout::at(28, 40));
static_assert(sizeof(VstEvents) == layout::at(16, 32) && offsetof(VstEvents, numEvents) == 0 &&
              offsetof(VstEvents, reserved) == layout::at(4, 8) && offsetof(VstEvents, events) == layout::at(8, 16));

static_assert(sizeof(VstTimeInfo) == 88 && offsetof(VstTimeInfo, samplePos) == 0 &&
              offsetof(VstTimeInfo, sampleRate) == 8 && offsetof(VstTimeInfo, nanoSeconds) == 16 &&
              offsetof(VstTimeInfo, ppqPos) == 24 && offsetof(VstTimeInfo, tempo) == 32 &&
              offsetof(VstTimeInfo, barStartPos) == 40 && offsetof(VstTimeInfo, cycleStartPos) == 48 &&
              offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64 && offsetof(VstTimeInfo, timeSigDenominator) == 68 &&
              offsetof(VstTimeInfo, smpteOffset) == 72 && offsetof(VstTimeInfo, smpteFrameRate) == 76 &&
              offsetof(VstTimeInfo, samplesToNextClock) == 80 && offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, flags) == 64 &&
              offsetof(VstPinProperties, arrangementType) == 68 && offsetof(VstPinProperties, shortLabel) == 72 &&
              offsetof(VstPinProperties, future) == 80);
static_assert(sizeof(ERect) == 8 && offsetof(ERect, top) == 0 && offsetof(ERect, left) == 2 &&
              offsetof(ERect, bottom) == 4 && offsetof(ERect, right) == 6);

}  // namespace vst
