// PNG encoding in memory with stb_image_write, kept private to this file so that it never meets
// another copy of the encoder in one program; the file is then written by the atomic writer.
#include "host/PngFile.h"

#include <unordered_set>

#include "platform/os/AtomicFile.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace host {

namespace {

void append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

bool writePng(const std::string& path, const Picture& picture, std::string& error)
{
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
        error = "no picture to write";
        return false;
    }
    std::string bytes;
    if (!stbi_write_png_to_func(&append, &bytes, picture.width, picture.height, 4, picture.rgba.data(),
                                picture.width * 4)) {
        error = "the PNG encoder failed";
        return false;
    }
    if (!os::replaceFile(path, bytes)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::size_t countColours(const Picture& picture)
{
    std::unordered_set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        colours.insert(static_cast<std::uint32_t>(picture.rgba[i]) << 16 |
                       static_cast<std::uint32_t>(picture.rgba[i + 1]) << 8 | picture.rgba[i + 2]);
    return colours.size();
}

}  // namespace host
