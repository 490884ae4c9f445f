// Writing a picture read back from a window as a PNG file (through stb_image_write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

/// Pixels read back from a window: rows top to bottom, 4 bytes each (red, green, blue, 255).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

/// Writes picture (opaque RGB) to path, replacing the file atomically. False on failure, with the
/// reason in error.
bool writePng(const std::string& path, const Picture& picture, std::string& error);

/// How many different colours the picture holds; a window nobody drew into holds one.
std::size_t countColours(const Picture& picture);

}  // namespace host
