// The voice engine on its own, as a test or a benchmark builds it: no plug-in, no host, no data folder.
//
// The sample files are read from bytes made in memory (one looped sine zone over every key unless
// given others), the parameters are an array of the fixture's own holding the table's defaults, the
// tuning is a fixed table, and the fixture is the engine's host: it records program changes and
// controllers and hands the engine the transport it is told.
#pragma once

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "OneZoneSet.h"
#include "engine/Engine.h"
#include "library/QUORsnd.h"
#include "tools/samplefile/SampleFileWriter.h"
#include "tuning/MicroTuning.h"

namespace test {

/// Every parameter's value, as a bank stores it; the table's defaults to begin with.
class FixtureParameters final : public engine::ParameterView {
public:
    FixtureParameters();
    float operator[](int index) const override { return values_[static_cast<std::size_t>(index)]; }
    /// Stores the value as the plug-in stores a parameter it is given (clamped, modes as thirds).
    void set(int index, float value);

private:
    std::array<float, 64> values_{};
};

class EngineFixture : public engine::EngineHost {
public:
    static constexpr int kBlock = 256;

    explicit EngineFixture(float sampleRate = 44100.0f, const sampletools::SampleFile& set = sineSampleFile());
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    /// Sets a parameter and has the engine follow it, as a host's write does.
    void set(int index, float value);
    /// Renders frames in blocks of kBlock; each event's frame counts from the start of the run.
    std::pair<std::vector<float>, std::vector<float>> render(int frames, std::vector<engine::MidiEvent> events = {});
    /// Renders frames as one host block with these events handed over for it, in their order and
    /// whatever their frames, as a host's processEvents and processReplacing do.
    std::pair<std::vector<float>, std::vector<float>> renderBlock(int frames, const std::vector<engine::MidiEvent>& events = {});

    FixtureParameters parameters;
    tuning::FixedTuning tuning;
    library::QUORsnd mainFile, sympatheticFile, droneFile;
    float outputGain = 1.0f;
    // What the engine asked of its host.
    std::vector<int> programsSelected;
    std::vector<std::pair<int, int>> controllers;
    // Controllers the host says a learned binding takes.
    std::set<int> learned;
    engine::Transport transportNow;

    engine::Engine engine;

private:
    void selectProgram(int program) override { programsSelected.push_back(program); }
    bool controlChange(int controller, int value) override
    {
        controllers.emplace_back(controller, value);
        return learned.count(controller) > 0;
    }
    engine::Transport transport() override { return transportNow; }
};

}  // namespace test
