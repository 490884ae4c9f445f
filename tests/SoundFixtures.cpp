#include "SoundFixtures.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "library/DataFolder.h"
#include "tools/samplefile/SampleFileWriter.h"

namespace test {

std::filesystem::path configureDataFolder(const IsolatedSettings& settings)
{
    const auto root = settings.dir() / "root";
    if (!library::writeRegistryText(root.string().c_str(), "Brelvox_Data"))
        throw std::runtime_error("cannot store the data folder setting");
    const auto folder = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
    std::filesystem::create_directories(folder);
    return folder;
}

void writeSineSet(const std::filesystem::path& folder, float hz, int rootKey)
{
    std::filesystem::create_directories(folder);
    constexpr int kRate = 44100;
    sampletools::Zone zone;
    zone.samples.resize(kRate);
    for (int i = 0; i < kRate; ++i)
        zone.samples[static_cast<std::size_t>(i)] =
            0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
    zone.loopStart = 0;
    zone.loopEnd = kRate - 1;  // the sample after the loop end is the loop start again
    zone.rootKey = rootKey;
    sampletools::SampleFile file;
    file.zones.push_back(zone);
    for (const char* name : {"MainS", "Symp", "Drone"}) {
        std::string error;
        if (!sampletools::writeSampleFile((folder / (std::string(name) + ".QUORsnd")).string(), file, error))
            throw std::runtime_error(error);
    }
}

}  // namespace test
