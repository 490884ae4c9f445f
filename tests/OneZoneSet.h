// Sound sets of one zone for tests, benchmarks and fuzz targets: one zone over every key, the same
// sample file as each of the set's three files.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tools/samplefile/SampleFileWriter.h"

namespace test {

/// The rate the fixtures' samples are written for.
inline constexpr int kFixtureRate = 44100;

/// frames of a sine of amplitude 0.5 at hz, sampled at kFixtureRate.
inline std::vector<float> sineSamples(double hz, int frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i)] =
            0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kFixtureRate));
    return samples;
}

/// A sample file of one zone over every key and velocity, rootKey at its own pitch, looped over all
/// its samples (the sample after the loop end is the loop start again).
inline sampletools::SampleFile oneZoneFile(std::vector<float> samples, int rootKey = 69)
{
    sampletools::Zone zone;
    zone.samples = std::move(samples);
    zone.loopStart = 0;
    zone.loopEnd = static_cast<std::int32_t>(zone.samples.size()) - 1;
    zone.rootKey = rootKey;
    sampletools::SampleFile file;
    file.zones.push_back(std::move(zone));
    return file;
}

/// One looped sine zone of one second: hz at rootKey, a whole number of periods for the hz the
/// tests use, so the loop has no seam.
inline sampletools::SampleFile sineSampleFile(float hz = 441.0f, int rootKey = 69)
{
    return oneZoneFile(sineSamples(hz, kFixtureRate), rootKey);
}

/// Writes file as each of a set's three files (MainS, Symp, Drone) into folder, made first if it is
/// missing. False with a message in error when it cannot.
inline bool writeOneFileSet(const std::filesystem::path& folder, const sampletools::SampleFile& file, std::string& error)
{
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    for (const char* name : {"MainS", "Symp", "Drone"})
        if (!sampletools::writeSampleFile((folder / (std::string(name) + ".QUORsnd")).string(), file, error))
            return false;
    return true;
}

}  // namespace test
