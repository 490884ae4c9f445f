// Small sound sets for tests: sample files written with the writer into a private data folder.
#pragma once

#include <filesystem>

#include "TestSupport.h"

namespace test {

/// Points the settings at a data root below the settings' own folder and returns the data folder.
std::filesystem::path configureDataFolder(const IsolatedSettings& settings);

/// A set whose three files hold one looped sine zone over every key: `hz` at `rootKey`, one second
/// long, a whole number of periods, so the loop has no seam.
void writeSineSet(const std::filesystem::path& folder, float hz = 441.0f, int rootKey = 69);

}  // namespace test
