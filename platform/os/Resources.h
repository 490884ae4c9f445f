// The library's own read-only resources (the factory bank, the editor's pictures and fonts), found by
// type and id.
//
// On Windows they are module resources of the plug-in DLL; elsewhere they are linked into the library.
// The bytes live as long as the library and may be read from any thread.
#pragma once

#include <cstddef>
#include <span>

namespace os {

/// The editor's pictures: PNG files, resource type "PNG".
inline constexpr const char* kPictureResourceType = "PNG";
inline constexpr int kWindowPicture = 139;     // 927 x 524, the window with all its captions
inline constexpr int kAboutPicture = 151;      // 927 x 524, the about page
inline constexpr int kKnobStrip = 172;         // 44 x 4092: 93 frames of 44 x 44, turning right downwards
inline constexpr int kSwitchPicture = 178;     // 22 x 44: dark lamp over lit lamp
inline constexpr int kDroneModePicture = 179;  // 99 x 105: SYNC, FREE, TO SPLIT in frames of 99 x 35
inline constexpr int kMonoModePicture = 180;   // 99 x 105: LEGATO, ALTERNE, RETRIGGER in frames of 99 x 35

/// The editor's fonts, Liberation Sans (SIL Open Font License 1.1): TrueType files, resource type "TTF".
inline constexpr const char* kFontResourceType = "TTF";
inline constexpr int kFontRegular = 190;
inline constexpr int kFontBold = 191;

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
