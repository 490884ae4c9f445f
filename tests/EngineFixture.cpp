#include "EngineFixture.h"

#include <algorithm>

#include "plugin/Parameters.h"

namespace test {

FixtureParameters::FixtureParameters()
{
    static_assert(qrv::kNumParameters <= 64);
    for (int i = 0; i < qrv::kNumParameters; ++i)
        values_[static_cast<std::size_t>(i)] = qrv::storedForm(i, qrv::kParameterTable[static_cast<std::size_t>(i)].defaultValue);
}

void FixtureParameters::set(int index, float value) { values_[static_cast<std::size_t>(index)] = qrv::storedForm(index, value); }

namespace {

/// The file's bytes read into file, as the plug-in reads a set's files.
library::QUORsnd& loaded(library::QUORsnd& file, const sampletools::SampleFile& set, const char* name)
{
    const std::vector<std::byte> bytes = sampletools::encodeSampleFile(set);
    file.loadFromMemory(bytes, name);
    return file;
}

}  // namespace

EngineFixture::EngineFixture(float sampleRate, const sampletools::SampleFile& set)
    : engine(*this, parameters,
             engine::SampleFiles{&loaded(mainFile, set, "MainS"), &loaded(sympatheticFile, set, "Symp"),
                                 &loaded(droneFile, set, "Drone"), false},
             tuning, sampleRate)
{
    // As a program's application does: every parameter once.
    for (int i = 0; i < qrv::kNumParameters; ++i)
        engine.applyParameter(i);
    outputGain = qrv::outputGainOfVolumeType(parameters[qrv::param::VolumeType]);
}

void EngineFixture::set(int index, float value)
{
    // A VolumeType that is no code leaves the gain, and the code of the gain in force is stored.
    if (index == qrv::param::VolumeType && !qrv::isVolumeTypeCode(qrv::storedForm(index, value)))
        value = qrv::volumeTypeOfOutputGain(outputGain);
    parameters.set(index, value);
    if (index == qrv::param::VolumeType)
        outputGain = qrv::outputGainOfVolumeType(parameters[index]);
    engine.applyParameter(index);
}

std::pair<std::vector<float>, std::vector<float>> EngineFixture::render(int frames, std::vector<engine::MidiEvent> events)
{
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    std::vector<engine::MidiEvent> due;
    std::size_t next = 0;
    for (int at = 0; at < frames; at += kBlock) {
        const int n = std::min(kBlock, frames - at);
        due.clear();
        for (; next < events.size() && events[next].frame < at + n; ++next) {
            due.push_back(events[next]);
            due.back().frame -= at;
        }
        engine.setPendingEvents(due.data(), static_cast<int>(due.size()));
        float* outputs[2] = {left.data() + at, right.data() + at};
        engine.renderBlock(outputs, n, outputGain);
    }
    return {std::move(left), std::move(right)};
}

std::pair<std::vector<float>, std::vector<float>> EngineFixture::renderBlock(int frames,
                                                                           const std::vector<engine::MidiEvent>& events)
{
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    engine.setPendingEvents(events.data(), static_cast<int>(events.size()));
    float* outputs[2] = {left.data(), right.data()};
    engine.renderBlock(outputs, frames, outputGain);
    return {std::move(left), std::move(right)};
}

}  // namespace test
