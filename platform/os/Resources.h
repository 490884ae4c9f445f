// The library's own read-only resources (the factory bank, the editor's pictures), found by type and id.
//
// On Windows they are module resources of the plug-in DLL; elsewhere they are linked into the library.
#pragma once

#include <cstddef>
#include <span>

namespace os {

/// The bytes of resource (type, id), or an empty span when the library has none.
std::span<const std::byte> findResource(const char* type, int id);

/// Remembers the module that holds the resources (the DLL's own handle, given at load on Windows).
void setResourceModule(void* module);

/// A resource linked into the library; the build generates the table of them.
struct LinkedResource {
    const char* type;
    int id;
    const unsigned char* data;
    std::size_t size;
};

}  // namespace os
