// One thread plays notes while another changes programs and sound sets: nothing torn, nothing raced.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "AudioThread.h"
#include "FakeHost.h"
#include "SoundFixtures.h"
#include "library/QUORsnd.h"

namespace {

TEST(ConcurrentPlay, ProgramAndSoundSetChangesWhilePlaying)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    const auto data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-Sine", 441.0f, 69);
    test::writeSineSet(data / "02-Low", 220.5f, 57);
    auto synth = test::makeSynth();
    // Half the programs play the second set.
    for (int program = 0; program < 128; program += 2) {
        synth->setProgram(program);
        synth->setParameter(qrv::param::SoundSet, 1.0f);
    }

    test::AudioThread audio(*synth, 256, 7, std::chrono::microseconds(200), [](test::EventBlock& events, std::minstd_rand& random) {
        events.clear();
        const int frame = static_cast<int>(random() % 256);
        const int kind = static_cast<int>(random() % 8);
        const int key = static_cast<int>(kind == 7 ? random() % 128 : 40 + random() % 50);
        events.add(test::midiEvent(frame, kind < 4 ? 0x90 : kind < 7 ? 0x80 : 0xC0, key, 100));
    });

    std::minstd_rand random(11);
    // At least two seconds, and however long a loaded machine takes for the counts below: the
    // threads overlap by work done, not by time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const auto deadline = end + std::chrono::seconds(120);  // a failure, not a hang
    int changes = 0;
    while (std::chrono::steady_clock::now() < end ||
           ((audio.blocks() <= 100 || changes <= 100 || synth->soundSetSwitches() <= 10u) &&
            std::chrono::steady_clock::now() < deadline)) {
        synth->setProgram(static_cast<int>(random() % 128));
        synth->setParameter(qrv::param::Volume, static_cast<float>(random() % 100) / 100.0f);
        ++changes;
    }
    audio.stop();
    EXPECT_EQ(audio.unsafeSamples(), 0);
    EXPECT_GT(audio.blocks(), 100);
    EXPECT_GT(changes, 100);
    EXPECT_GT(synth->soundSetSwitches(), 10u);
    EXPECT_EQ(synth->soundSetLoads(), 2u) << "each set is read once and then kept";
    EXPECT_TRUE(messages.messages().empty());
}

}  // namespace

namespace {

TEST(ConcurrentPlay, HostStateSavedAndRestoredWhilePlaying)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sine", 441.0f, 69);
    auto synth = test::makeSynth();
    synth->learnController(qrv::param::Volume);
    synth->processEvents(nullptr);

    // Notes, and controller 7, which learns Volume and then moves it from the audio thread.
    test::AudioThread audio(*synth, 128, 3, std::chrono::microseconds(100), [](test::EventBlock& events, std::minstd_rand& random) {
        events.clear();
        events.add(test::midiEvent(0, random() % 2 ? 0x90 : 0x80, 60 + static_cast<int>(random() % 12), 100));
        events.add(test::midiEvent(64, 0xB0, 7, static_cast<int>(random() % 128)));
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int restores = 0;
    const auto deadline = end + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end || (restores <= 10 && std::chrono::steady_clock::now() < deadline)) {
        void* data = nullptr;
        const auto size = synth->getChunk(&data, false);
        std::vector<std::byte> saved(static_cast<const std::byte*>(data), static_cast<const std::byte*>(data) + size);
        restores += synth->setChunk(saved.data(), static_cast<vst::int32>(saved.size()), false);
        const auto programSize = synth->getChunk(&data, true);
        std::vector<std::byte> program(static_cast<const std::byte*>(data),
                                       static_cast<const std::byte*>(data) + programSize);
        restores += synth->setChunk(program.data(), static_cast<vst::int32>(program.size()), true);
    }
    audio.stop();
    EXPECT_GT(restores, 10);
    EXPECT_EQ(audio.unsafeSamples(), 0);
}

}  // namespace

namespace {

// Every kind of state change from threads of its own while one thread renders: parameters with any
// value, programs and program names, bank and program chunks with differing scale names, sound-set
// switches; MIDI program changes and controllers from the audio thread.
TEST(ConcurrentPlay, EveryKindOfStateChangeWhilePlaying)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    const auto data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-Sine", 441.0f, 69);
    test::writeSineSet(data / "02-Low", 220.5f, 57);
    std::filesystem::create_directories(data / "Scale");
    test::writeFile(data / "Scale" / "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA.txt", "0\n50\n");
    test::writeFile(data / "Scale" / "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.txt", "0\n-50\n");
    auto synth = test::makeSynth();
    // Two bank chunks that differ in every program's scale name and sound set.
    std::vector<std::vector<std::byte>> banks;
    for (const char* scale : {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"}) {
        for (int program = 0; program < qrv::kNumPrograms; ++program) {
            synth->setProgram(program);
            qrv::setFieldText(synth->storedBank().programs[program].scaleName, scale);
            synth->setParameter(qrv::param::SoundSet, scale[0] == 'A' ? 0.0f : 1.0f);
        }
        void* bytes = nullptr;
        const auto size = synth->getChunk(&bytes, false);
        banks.emplace_back(static_cast<std::byte*>(bytes), static_cast<std::byte*>(bytes) + size);
    }

    test::AudioThread audio(*synth, 128, 5, std::chrono::microseconds(100), [](test::EventBlock& events, std::minstd_rand& random) {
        events.clear();
        events.add(test::midiEvent(0, random() % 2 ? 0x90 : 0x80, 48 + static_cast<int>(random() % 24), 110));
        const int kind = static_cast<int>(random() % 3);
        events.add(test::midiEvent(64, kind == 0 ? 0xC0 : 0xB0, static_cast<int>(random() % 128),
                                   static_cast<int>(random() % 128)));
    });
    // The changes go on for 1.5 s at least, and until the audio thread has rendered its share.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    const auto deadline = until + std::chrono::seconds(120);
    const auto busy = [&](unsigned seed, auto change) {
        return std::thread([&, seed, change] {
            std::minstd_rand random(seed);
            while (std::chrono::steady_clock::now() < until ||
                   (audio.blocks() <= 50 && std::chrono::steady_clock::now() < deadline))
                change(random);
        });
    };
    std::vector<std::thread> changers;
    changers.push_back(busy(21, [&](std::minstd_rand& random) {
        const float values[] = {0.0f, 0.25f, 0.7f, 1.0f, 2.0f, 3.0f, -1.0f, 1e30f, 0.33333334f};
        synth->setParameter(static_cast<int>(random() % qrv::kNumParameters), values[random() % std::size(values)]);
    }));
    changers.push_back(busy(22, [&](std::minstd_rand& random) {
        switch (random() % 4) {
        case 0:
            synth->setProgram(static_cast<int>(random() % qrv::kNumPrograms));
            break;
        case 1: {
            auto& bank = banks[random() % 2];
            synth->setChunk(bank.data(), static_cast<vst::int32>(bank.size()), false);
            break;
        }
        case 2: {
            void* bytes = nullptr;
            synth->getChunk(&bytes, random() % 2 == 0);
            break;
        }
        default: {
            char name[] = "Renamed while playing";
            synth->setProgramName(name);
            char back[32];
            synth->getProgramName(back);
        }
        }
    }));
    changers.push_back(busy(23, [&](std::minstd_rand& random) {
        synth->chooseSoundSet(static_cast<int>(random() % 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }));
    for (auto& changer : changers)
        changer.join();
    audio.stop();

    EXPECT_EQ(audio.unsafeSamples(), 0);
    EXPECT_GT(audio.blocks(), 50);
    // What the state came to is one a fresh instance takes back.
    void* bytes = nullptr;
    const auto size = synth->getChunk(&bytes, false);
    std::vector<std::byte> saved(static_cast<std::byte*>(bytes), static_cast<std::byte*>(bytes) + size);
    auto fresh = test::makeSynth();
    EXPECT_EQ(fresh->setChunk(saved.data(), size, false), 1);
}

}  // namespace
