// What this process holds, as Linux reports it: open file descriptors and resident memory.
//
// For tests that repeat an operation many times and check that nothing accumulates. Linux only
// (/proc/self); the counts are absolute, so compare them before and after, never with a constant.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace test {

/// The file descriptors this process has open.
inline std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

/// The process's resident set size in KiB, or -1 when /proc does not say.
inline long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return -1;
}

}  // namespace test
