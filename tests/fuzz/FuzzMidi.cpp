// Fuzz target for the MIDI event stream and the host traffic around it: each input is a script that
// a host plays against a fresh instrument made through its entry point. Whatever the script, every
// rendered sample must be finite, not subnormal and at most +24 dBFS, and the sanitizers must stay
// quiet.
//
// The script's bytes, read in order (a script may end anywhere):
//   rate code, block-size code, then records of an operation byte and its operands:
//   MIDI event (status, data 1, data 2, frame), render a block with the events gathered,
//   parameter or command (index, four bytes of a float as it stands), program, and host changes
//   (suspend and resume, a new rate, a new block size).
// With QRV_FUZZ_SEEDS naming a folder, the target writes its seed scripts there.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tests/EventBlock.h"
#include "dsp/Flush.h"
#include "platform/os/MessageBox.h"
#include "platform/vst/VstAbi.h"

extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback host);

namespace {

constexpr double kRates[] = {44100.0, 48000.0, 8000.0, 22050.0, 96000.0, 192000.0, 384000.0, 0.0, -1.0, 1.0};
constexpr int kBlockSizes[] = {64, 1, 17, 512, 0, 4096, 2};

enum Operation : std::uint8_t { Midi = 0, Render = 1, Parameter = 2, Program = 3, Host = 4, kOperations = 5 };

constexpr int kMaxFramesPerInput = 20000;
constexpr std::size_t kMaxEvents = 64;
constexpr int kOptionsCommand = 68;  // its save commands would write files that later inputs read

class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return position_ >= size_; }
    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    float value()
    {
        std::uint8_t bytes[4] = {byte(), byte(), byte(), byte()};
        float v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Each input starts the transport from 0, so that an input replays as it ran.
vst::VstTimeInfo transport{};

vst::intptr VST_CALLBACK hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float)
{
    vst::VstTimeInfo& time = transport;
    switch (opcode) {
    case vst::audioMasterVersion: return vst::kVstVersion;
    case vst::audioMasterGetSampleRate: return 44100;
    case vst::audioMasterGetTime:
        time.samplePos += 64.0;  // a transport that moves
        time.sampleRate = 44100.0;
        return reinterpret_cast<vst::intptr>(&time);
    default: return 0;
    }
}

class Session {
public:
    explicit Session(vst::AEffect* effect) : effect_(effect) {}

    void dispatch(vst::int32 opcode, vst::intptr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        effect_->dispatcher(effect_, opcode, 0, value, ptr, opt);
    }

    void addEvent(Script& script)
    {
        vst::VstMidiEvent event{};
        event.type = vst::kVstMidiType;
        event.byteSize = sizeof event;
        for (int i = 0; i < 3; ++i)
            event.midiData[i] = static_cast<char>(script.byte());
        event.deltaFrames = script.byte();
        if (events_.size() < kMaxEvents)
            events_.add(event);
    }

    void render(int frames)
    {
        dispatch(vst::effProcessEvents, 0, events_.list());
        left_.assign(static_cast<std::size_t>(frames) + 1, 0.0f);
        right_.assign(left_.size(), 0.0f);
        float* outputs[] = {left_.data(), right_.data()};
        effect_->processReplacing(effect_, nullptr, outputs, frames);
        events_.clear();
        for (int i = 0; i < frames; ++i) {
            for (float x : {left_[static_cast<std::size_t>(i)], right_[static_cast<std::size_t>(i)]}) {
                FUZZ_EXPECT(std::isfinite(x));
                FUZZ_EXPECT(x == 0.0f || std::fabs(x) >= std::numeric_limits<float>::min());
                FUZZ_EXPECT(std::fabs(x) < dsp::kLoudestOutput);  // not even at the output guard's bound
            }
        }
        rendered += frames;
    }

    int rendered = 0;

private:
    vst::AEffect* effect_;
    test::EventBlock events_;
    std::vector<float> left_, right_;
};

void writeSeeds(const std::string& folder);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    os::setMessageHook(&fuzz::countMessage, nullptr);
    // A second set, so that program changes switch between sets.
    const std::string data = fuzz::makeDataFolder();
    std::filesystem::copy(data + "01-Sine", data + "02-Copy");
    if (const std::string seeds = fuzz::seedFolder(); !seeds.empty())
        writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Script script(data, size);
    transport = {};
    vst::AEffect* effect = VSTPluginMain(&hostCallback);
    FUZZ_EXPECT(effect != nullptr);
    Session session(effect);
    int blockSize = kBlockSizes[script.byte() % std::size(kBlockSizes)];
    session.dispatch(vst::effSetSampleRate, 0, nullptr, static_cast<float>(kRates[script.byte() % std::size(kRates)]));
    session.dispatch(vst::effSetBlockSize, blockSize);
    session.dispatch(vst::effMainsChanged, 1);

    while (!script.done() && session.rendered < kMaxFramesPerInput) {
        switch (script.byte() % kOperations) {
        case Midi:
            session.addEvent(script);
            break;
        case Render:
            session.render(blockSize > 0 ? blockSize : script.byte() % 65);
            break;
        case Parameter: {
            const int index = script.byte() % 80;
            const float value = script.value();
            if (index != kOptionsCommand)
                effect->setParameter(effect, index, value);
            break;
        }
        case Program:
            session.dispatch(vst::effSetProgram, static_cast<std::int8_t>(script.byte()));
            break;
        case Host:
            switch (script.byte() % 4) {
            case 0: session.dispatch(vst::effMainsChanged, 0); break;
            case 1: session.dispatch(vst::effMainsChanged, 1); break;
            case 2:
                session.dispatch(vst::effSetSampleRate, 0, nullptr,
                                 static_cast<float>(kRates[script.byte() % std::size(kRates)]));
                break;
            default:
                blockSize = kBlockSizes[script.byte() % std::size(kBlockSizes)];
                session.dispatch(vst::effSetBlockSize, blockSize);
                break;
            }
            break;
        }
    }
    session.dispatch(vst::effMainsChanged, 0);
    session.dispatch(vst::effClose);  // the instrument deletes itself
    return 0;
}

namespace {

// Seeds: notes and chords at three rates, the controllers the instrument answers, a program change,
// and a parameter write between blocks.
void writeSeeds(const std::string& folder)
{
    const auto midi = [](std::vector<std::uint8_t>& s, int status, int a, int b, int frame) {
        s.insert(s.end(), {Midi, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(a),
                           static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(frame)});
    };
    const auto render = [](std::vector<std::uint8_t>& s, int blocks) {
        for (int i = 0; i < blocks; ++i)
            s.insert(s.end(), {Render, 0});
    };
    std::vector<std::vector<std::uint8_t>> seeds;
    for (std::uint8_t rate : {0, 2, 3}) {
        std::vector<std::uint8_t> s = {0, rate};
        midi(s, 0x90, 60, 100, 0);
        midi(s, 0x90, 64, 90, 10);
        render(s, 40);
        midi(s, 0xE0, 0, 120, 3);
        midi(s, 0xB0, 1, 64, 5);
        midi(s, 0xD0, 80, 0, 7);
        render(s, 10);
        midi(s, 0xB0, 123, 0, 0);
        midi(s, 0x90, 40, 127, 2);
        render(s, 20);
        midi(s, 0xC0, 5, 0, 0);
        render(s, 5);
        s.insert(s.end(), {Parameter, 11, 0, 0, 0x80, 0x3f});  // Drone 1.0
        midi(s, 0x90, 50, 70, 1);
        midi(s, 0x80, 50, 0, 30);
        render(s, 30);
        seeds.push_back(s);
    }
    int n = 0;
    for (const auto& seed : seeds)
        fuzz::writeFile(folder + "/seed-" + std::to_string(n++), seed.data(), seed.size());
}

}  // namespace
