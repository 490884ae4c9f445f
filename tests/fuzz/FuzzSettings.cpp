// Fuzz target for the settings file: each input is the file an instance finds at start. Building an
// instance on it neither crashes nor hangs, and leaves a state that a fresh instance takes back
// whole; a value stored into the key afterwards reads back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "platform/os/Settings.h"

namespace {

qrv::VstSynth* fresh = nullptr;
std::string settingsPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    os::setMessageHook(&fuzz::countMessage, nullptr);
    fuzz::makeDataFolder();
    settingsPath = os::SettingsKey::filePath();
    fresh = fuzz::makeSynth().release();
    if (const std::string seeds = fuzz::seedFolder(); !seeds.empty()) {
        // The file as the data folder fixture wrote it, with learned controllers and saved values.
        std::string file;
        std::FILE* in = std::fopen(settingsPath.c_str(), "rb");
        for (int c; in && (c = std::fgetc(in)) != EOF;)
            file += static_cast<char>(c);
        if (in)
            std::fclose(in);
        fuzz::writeFile(seeds + "/settings", file.data(), file.size());
        file += "\"MidiCC-Volume          \"=dword:00000008\n\"MonoType        \"=dword:00004e22\n"
                "\"VolumeType      \"=dword:00004e21\n\"DroneSplitNote  \"=dword:00057e41\n";
        fuzz::writeFile(seeds + "/settings-values", file.data(), file.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeFile(settingsPath, data, size);
    {
        auto synth = fuzz::makeSynth();
        fuzz::expectRestorable(*synth, *fresh);
        fuzz::expectSafeOutput(*synth);
    }
    std::uint32_t stored = 0;
    bool wrote;
    {
        os::SettingsKey key;
        wrote = key.setNumber("Fuzz probe", 0x12345678u);
    }
    if (wrote) {
        os::SettingsKey key;
        FUZZ_EXPECT(key.queryNumber("Fuzz probe", stored) && stored == 0x12345678u);
    }
    return 0;
}
