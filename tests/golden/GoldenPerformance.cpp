#include "GoldenPerformance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "SoundFixtures.h"
#include "library/DataFolder.h"
#include "plugin/Bank.h"
#include "plugin/Parameters.h"

namespace golden {

namespace {

namespace param = qrv::param;

struct Setting {
    int index;
    float value;
};

void writeBytes(const std::filesystem::path& path, const void* bytes, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

host::MidiMessage midi(int frame, int status, int data1, int data2 = 0)
{
    return {frame,
            {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2)},
            (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3};
}

std::uint64_t fnv1a(std::uint64_t hash, const std::vector<float>& samples)
{
    for (float s : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

/// Error and reference energy over [from, to) of both channels.
struct Energies {
    double error = 0.0;
    double reference = 0.0;
};

Energies energies(const Stereo& render, const Stereo& reference, std::size_t from, std::size_t to)
{
    Energies e;
    for (const auto& [a, b] : {std::pair{&render.left, &reference.left}, std::pair{&render.right, &reference.right}})
        for (std::size_t i = from; i < to; ++i) {
            const double d = static_cast<double>((*a)[i]) - (*b)[i];
            e.error += d * d;
            e.reference += static_cast<double>((*b)[i]) * (*b)[i];
        }
    return e;
}

/// Error over reference energy in dB; silence against silence counts as no error at all.
double relativeDb(const Energies& e)
{
    if (e.error == 0.0)
        return -HUGE_VAL;
    if (e.reference == 0.0)
        return HUGE_VAL;
    return 10.0 * std::log10(e.error / e.reference);
}

/// The worst stretch of `frames` frames: its figure in dB and its index.
std::pair<double, int> worstStretch(const Stereo& render, const Stereo& reference, std::size_t frames)
{
    std::pair<double, int> worst{-HUGE_VAL, 0};
    const std::size_t length = reference.left.size();
    for (std::size_t from = 0, index = 0; from < length; from += frames, ++index) {
        const double db = relativeDb(energies(render, reference, from, std::min(length, from + frames)));
        if (db > worst.first)
            worst = {db, static_cast<int>(index)};
    }
    return worst;
}

}  // namespace

void writeLibrary(const std::filesystem::path& root, int silenced)
{
    if (!library::writeRegistryText(root.string().c_str(), library::kDataFolderSetting))
        throw std::runtime_error("cannot store the data folder setting");
    const std::filesystem::path data = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
    std::filesystem::create_directories(data / "Scale");
    test::writeSineSet(data / "01-A", 441.0f, 69);
    test::writeSineSet(data / "02-B", 330.0f, 60);
    const char scale[] = "0\n-20\n10\n0\n35\n0\n0\n-15\n0\n50\n0\n5\n";
    writeBytes(data / "Scale" / "90-Bent.txt", scale, sizeof scale - 1);

    qrv::BankImage bank;
    qrv::initialiseBank(bank);
    const std::vector<Setting> common = {
        {param::Drone, 0.5f},        {param::Sympathetic, 0.6f}, {param::FlangerOn, 1.0f},
        {param::FlangerMix, 0.4f},   {param::FlangerDepth, 0.5f}, {param::ReverberOn, 1.0f},
        {param::ReverberMix, 0.3f},  {param::ReverberSpace, 0.7f}, {param::ToneSwitch, 1.0f},
        {param::ToneFreq, 0.3f},     {param::ToneBand, 0.4f},     {param::ToneDeviation, 5.0f},
        {param::PitchDeviation, 4.0f}, {param::Release, 0.3f},    {param::PitchEnveOffset, 0.8f},
        {param::PitchEnvTime, 0.4f}, {param::PitchEnvVelocity, 0.6f},
    };
    const std::vector<Setting> perProgram[3] = {
        // Legato, drone in sync, vibrato from aftertouch.
        {{param::MonoType, 0.0f}, {param::DroneType, 0.0f}, {param::VibFx, 1.0f}, {param::Glide, 0.3f}},
        // Alternating, a split drone below key 60, the scale from D, the other set, the flanger combined.
        {{param::MonoType, qrv::kOneThird}, {param::DroneType, 2 * qrv::kOneThird}, {param::DroneSplitNote, 36.0f},
         {param::SoundSet, 1.0f}, {param::MicroTuningRoot, 2.0f}, {param::CombiFx, 1.0f},
         {param::PitchTune, 0.6f}, {param::FineTune, 0.7f}},
        // Retrigger, a free drone retuned, wide bend.
        {{param::MonoType, 2 * qrv::kOneThird}, {param::DroneType, qrv::kOneThird}, {param::DroneTone, 0.8f},
         {param::DroneFine, 0.3f}, {param::PitchBend, 1.0f}},
    };
    for (int program = 0; program < 3; ++program) {
        auto& values = bank.programs[program].values;
        for (const Setting& s : common)
            values[s.index] = s.value;
        for (const Setting& s : perProgram[program])
            values[s.index] = s.value;
        if (silenced != kEveryLayer)
            values[silenced] = 0.0f;
    }
    qrv::setFieldText(bank.programs[1].scaleName, "90-Bent");
    writeBytes(data / "Default.bnk", &bank, sizeof bank);
}

std::vector<host::MidiMessage> performance()
{
    std::vector<host::MidiMessage> events;
    for (int program = 0; program < 3; ++program) {
        const int t = program * kProgramFrames;
        events.push_back(midi(t + 10, 0xC0, program));
        const int keys[] = {57, 60, 64, 62, 69, 67, 72, 48};
        for (int i = 0; i < 8; ++i) {
            const int on = t + 100 + i * 4000;
            events.push_back(midi(on, 0x90, keys[i], 40 + 11 * i));
            events.push_back(midi(on + 6000, 0x80, keys[i], 64));  // overlaps the next note
        }
        events.push_back(midi(t + 20000, 0xD0, 90));
        events.push_back(midi(t + 30000, 0xE0, 0, 100));
        events.push_back(midi(t + 38000, 0xE0, 0, 64));
        events.push_back(midi(t + 40000, 0xD0, 0));
        for (int key : {50, 53, 57, 61})
            events.push_back(midi(t + 50000, 0x90, key, 100));
        for (int key : {50, 53, 57, 61})
            events.push_back(midi(t + 50000 + kRate, 0x80, key, 0));
    }
    return events;
}

Stereo render(const std::string& pluginPath, std::string& error)
{
    auto plugin = host::Plugin::load(pluginPath, error);
    if (!plugin)
        return {};
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(kBlock);
    plugin->setOfflineRendering(true);
    plugin->setTimeInfoAvailable(true);
    plugin->setPlaying(true);
    plugin->resume();

    const std::vector<host::MidiMessage> all = performance();
    Stereo out;
    out.left.resize(kFrames);
    out.right.resize(kFrames);
    std::vector<host::MidiMessage> due;
    for (int at = 0; at < kFrames; at += kBlock) {
        const int n = std::min(kBlock, kFrames - at);
        due.clear();
        for (const host::MidiMessage& m : all)
            if (m.frame >= at && m.frame < at + n) {
                due.push_back(m);
                due.back().frame -= at;
            }
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        plugin->process(due, n, outputs);
    }
    return out;
}

std::uint64_t checksum(const Stereo& render)
{
    return fnv1a(fnv1a(0xCBF29CE484222325ull, render.left), render.right);
}

bool Difference::within(double toleranceDb) const
{
    return sameLength && wholeDb <= toleranceDb && worstProgramDb <= toleranceDb && worstSecondDb <= toleranceDb;
}

std::string Difference::describe() const
{
    if (!sameLength)
        return "the lengths differ";
    char text[160];
    std::snprintf(text, sizeof text, "whole %.1f dB, worst program %d %.1f dB, worst second %d %.1f dB", wholeDb,
                  worstProgram, worstProgramDb, worstSecond, worstSecondDb);
    return text;
}

Difference compare(const Stereo& render, const Stereo& reference)
{
    Difference d;
    if (render.left.size() != reference.left.size() || render.right.size() != reference.left.size() ||
        reference.right.size() != reference.left.size()) {
        d.sameLength = false;
        d.wholeDb = d.worstProgramDb = d.worstSecondDb = HUGE_VAL;
        return d;
    }
    d.wholeDb = relativeDb(energies(render, reference, 0, reference.left.size()));
    std::tie(d.worstProgramDb, d.worstProgram) = worstStretch(render, reference, kProgramFrames);
    std::tie(d.worstSecondDb, d.worstSecond) = worstStretch(render, reference, kSecondFrames);
    return d;
}

bool writeRaw(const std::filesystem::path& path, const Stereo& render)
{
    std::vector<float> frames(2 * render.left.size());
    for (std::size_t i = 0; i < render.left.size(); ++i) {
        frames[2 * i] = render.left[i];
        frames[2 * i + 1] = render.right[i];
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * sizeof(float)));
    return static_cast<bool>(out.flush());
}

Stereo readRaw(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t count = bytes.size() / (2 * sizeof(float));
    Stereo s;
    s.left.resize(count);
    s.right.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(&s.left[i], bytes.data() + 8 * i, 4);
        std::memcpy(&s.right[i], bytes.data() + 8 * i + 4, 4);
    }
    return s;
}

}  // namespace golden
