#include "SoundFixtures.h"

#include <stdexcept>
#include <string>

#include "OneZoneSet.h"
#include "library/DataFolder.h"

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
    std::string error;
    if (!writeOneFileSet(folder, sineSampleFile(hz, rootKey), error))
        throw std::runtime_error(error);
}

}  // namespace test
