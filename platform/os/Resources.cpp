#include "platform/os/Resources.h"

#include <cstring>

#if defined(_WIN32)
#include "platform/os/WindowsApi.h"
#endif

namespace os {

#if defined(_WIN32)

namespace {
HMODULE resourceModule = nullptr;
}

void setResourceModule(void* module) { resourceModule = static_cast<HMODULE>(module); }

std::span<const std::byte> findResource(const char* type, int id)
{
    HRSRC info = FindResourceA(resourceModule, MAKEINTRESOURCEA(id), type);
    if (!info)
        return {};
    HGLOBAL handle = LoadResource(resourceModule, info);
    const void* data = handle ? LockResource(handle) : nullptr;
    if (!data)
        return {};
    return {static_cast<const std::byte*>(data), static_cast<std::size_t>(SizeofResource(resourceModule, info))};
}

#else

// The table that the build generates from the resource files.
extern const LinkedResource kLinkedResources[];
extern const std::size_t kLinkedResourceCount;

void setResourceModule(void*) {}

std::span<const std::byte> findResource(const char* type, int id)
{
    for (std::size_t i = 0; i < kLinkedResourceCount; ++i) {
        const LinkedResource& resource = kLinkedResources[i];
        if (resource.id == id && std::strcmp(resource.type, type) == 0)
            return {reinterpret_cast<const std::byte*>(resource.data), resource.size};
    }
    return {};
}

#endif

}  // namespace os
