// What the plug-in's fuzz targets share: a private settings and data folder with one small sound
// set and a scale folder, a host callback, and the checks every target makes on the plug-in.
//
// A broken invariant ends the run with a trap; libFuzzer reports it with the stack and keeps the input.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/MessageBox.h"
#include "plugin/HostChunk.h"
#include "plugin/VstSynth.h"
#include "tests/EventBlock.h"
#include "tests/OneZoneSet.h"

namespace fuzz {

#define FUZZ_EXPECT(condition)        \
    do {                              \
        if (!(condition))             \
            __builtin_trap();         \
    } while (false)

inline constexpr float kLoudest = 15.85f;  // +24 dBFS
inline constexpr int kBlock = 256;

inline vst::intptr VST_CALLBACK hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float)
{
    switch (opcode) {
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterGetSampleRate:
        return 44100;
    default:
        return 0;
    }
}

/// Counts the messages the plug-in shows instead of showing them.
inline int messagesShown = 0;
inline bool countMessage(os::MessageKind, const char*, const char*, void*)
{
    ++messagesShown;
    return false;
}

inline void writeFile(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

/// A fresh folder below TMPDIR holding the settings (XDG_CONFIG_HOME) and a data root with the
/// set 01-Sine and an empty Scale folder; returns the data folder, ending with a separator.
inline std::string makeDataFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/qrv-fuzz-XXXXXX";
    if (!::mkdtemp(root.data()))
        std::abort();
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    const std::string data = root + "/root/Brelvox Data/Ombrelin/Ombrelin QRV Data/";
    std::filesystem::create_directories(data + "01-Sine");
    std::filesystem::create_directories(data + "Scale");
    const std::string config = root + "/config/Ombrelin";
    std::filesystem::create_directories(config);
    const std::string settings = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Ombrelin\\Ombrelin-QRV]\n"
                                 "\"Brelvox_Data\"=\"" + root + "/root\"\n";
    writeFile(config + "/Ombrelin-QRV.reg", settings.data(), settings.size());

    std::string error;
    if (!test::writeOneFileSet(data + "01-Sine", test::oneZoneFile(test::sineSamples(441.0, 4410)), error))
        std::abort();
    return data;
}

inline std::unique_ptr<qrv::VstSynth> makeSynth() { return std::make_unique<qrv::VstSynth>(&hostCallback); }

/// Makes the current program play the scale of this name on the set there is, from this root, as a
/// host's program chunk does.
inline void playScale(qrv::VstSynth& synth, const char* scaleName, float root)
{
    qrv::ProgramRecord program = synth.bank().programs[0];
    qrv::setFieldText(program.scaleName, scaleName);
    program.values[qrv::param::SoundSet] = 0.0f;
    program.values[qrv::param::MicroTuningRoot] = root;
    std::vector<std::byte> chunk(qrv::chunk::kProgramChunkSize);
    qrv::chunk::writeProgram(program, chunk);
    if (synth.setChunk(chunk.data(), static_cast<vst::int32>(chunk.size()), true) != 1)
        std::abort();
}

inline std::vector<std::byte> chunkOf(qrv::VstSynth& synth, bool isPreset)
{
    void* data = nullptr;
    const auto size = synth.getChunk(&data, isPreset);
    return {static_cast<std::byte*>(data), static_cast<std::byte*>(data) + size};
}

/// The plug-in's state is one a fresh instance takes back whole: same bytes out again.
inline void expectRestorable(qrv::VstSynth& synth, qrv::VstSynth& fresh)
{
    auto bank = chunkOf(synth, false);
    FUZZ_EXPECT(fresh.setChunk(bank.data(), static_cast<vst::int32>(bank.size()), false) == 1);
    FUZZ_EXPECT(chunkOf(fresh, false) == bank);
}

/// Plays a few notes over the keyboard: every sample finite and below +24 dBFS. It renders on a
/// thread of its own, as a host's audio thread does, so that the target's own calls wait for the
/// loads they ask for.
inline void renderNotes(qrv::VstSynth& synth)
{
    test::EventBlock notes;
    for (int key : {24, 60, 61, 96, 127})
        notes.add(test::midiEvent(static_cast<int>(notes.size()) * 40, 0x90, key, 100));
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    for (int b = 0; b < 3; ++b) {
        synth.processEvents(b == 0 ? notes.list() : nullptr);
        synth.processReplacing(nullptr, outputs, kBlock);
        for (int i = 0; i < kBlock; ++i)
            FUZZ_EXPECT(std::isfinite(left[i]) && std::isfinite(right[i]) && std::fabs(left[i]) < kLoudest &&
                        std::fabs(right[i]) < kLoudest);
    }
    // Every note ends, so that the next input starts from quiet.
    test::EventBlock allNotesOff{test::midiEvent(0, 0xB0, 123, 0)};
    synth.processEvents(allNotesOff.list());
    synth.processReplacing(nullptr, outputs, kBlock);
}

inline void expectSafeOutput(qrv::VstSynth& synth)
{
    std::thread audio([&synth] { renderNotes(synth); });
    audio.join();
}

/// Where a target writes its seeds when QRV_FUZZ_SEEDS names a folder; empty otherwise.
inline std::string seedFolder()
{
    const char* folder = std::getenv("QRV_FUZZ_SEEDS");
    return folder ? folder : "";
}

}  // namespace fuzz
