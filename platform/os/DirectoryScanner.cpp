// Folder listing for Windows (FindFirstFile, wide or narrow) and Linux (readdir).
#include "platform/os/DirectoryScanner.h"

#if defined(_WIN32)
#include "platform/os/WindowsApi.h"

#include <vector>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace os {
namespace {

// The folder text with one trailing separator dropped; either kind is accepted on both systems.
std::string withoutTrailingSeparator(const std::string& folder)
{
    std::string result = folder;
    if (!result.empty() && (result.back() == '\\' || result.back() == '/'))
        result.pop_back();
    return result;
}

#if defined(_WIN32)

// Wide patterns up to this many characters are converted into the fixed buffer.
constexpr int kFixedPatternLimit = 1000;
constexpr int kFixedPatternBuffer = 1024;
// Room for the UTF-8 form of any wide name a search gives (MAX_PATH wide characters).
constexpr int kNameBuffer = 1300;

// Windows 95, 98 and ME set the top bit of the version; they have no wide search.
bool isNtSystem() { return (GetVersion() & 0x80000000u) == 0; }

// Starts a wide search on the UTF-16 form of pattern; INVALID_HANDLE_VALUE when the pattern is no
// valid UTF-8 or the search does not start.
HANDLE findFirstWide(const std::string& pattern, WIN32_FIND_DATAW& data)
{
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pattern.c_str(), -1, nullptr, 0);
    if (needed <= 0)
        return INVALID_HANDLE_VALUE;
    wchar_t fixed[kFixedPatternBuffer];
    std::vector<wchar_t> large;
    wchar_t* wide = fixed;
    int capacity = kFixedPatternBuffer;
    if (needed > kFixedPatternLimit) {
        large.resize(static_cast<std::size_t>(needed));
        wide = large.data();
        capacity = needed;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pattern.c_str(), -1, wide, capacity) <= 0)
        return INVALID_HANDLE_VALUE;
    return FindFirstFileW(wide, &data);
}

// The UTF-8 form of a wide name; empty when it cannot be converted.
std::string utf8Name(const wchar_t* wide)
{
    char buffer[kNameBuffer];
    const int written = WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, kNameBuffer, nullptr, nullptr);
    if (written <= 0)
        return std::string();
    return std::string(buffer);
}

#endif

}  // namespace

DirectoryScanner::~DirectoryScanner() { close(); }

void DirectoryScanner::forgetEntry()
{
    name_.clear();
    isFolder_ = false;
    unreadable_ = false;
}

#if defined(_WIN32)

bool DirectoryScanner::open(const std::string& folderUtf8)
{
    close();
    if (folderUtf8.empty())
        return false;
    try {
        const std::string pattern = withoutTrailingSeparator(folderUtf8) + "\\*";
        if (isNtSystem()) {
            WIN32_FIND_DATAW data;
            HANDLE found = findFirstWide(pattern, data);
            if (found != INVALID_HANDLE_VALUE) {
                search_ = found;
                wide_ = true;
                name_ = utf8Name(data.cFileName);
                isFolder_ = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                return true;
            }
        }
        WIN32_FIND_DATAA data;
        HANDLE found = FindFirstFileA(pattern.c_str(), &data);
        if (found == INVALID_HANDLE_VALUE)
            return false;
        search_ = found;
        wide_ = false;
        name_ = data.cFileName;
        isFolder_ = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return true;
    } catch (...) {  // no memory for a name or the pattern
        close();
        return false;
    }
}

bool DirectoryScanner::next()
{
    if (!search_)
        return false;
    try {
        if (wide_) {
            WIN32_FIND_DATAW data;
            if (FindNextFileW(static_cast<HANDLE>(search_), &data)) {
                name_ = utf8Name(data.cFileName);
                isFolder_ = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                return true;
            }
        } else {
            WIN32_FIND_DATAA data;
            if (FindNextFileA(static_cast<HANDLE>(search_), &data)) {
                name_ = data.cFileName;
                isFolder_ = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                return true;
            }
        }
    } catch (...) {
    }
    forgetEntry();
    return false;
}

void DirectoryScanner::close()
{
    if (search_)
        FindClose(static_cast<HANDLE>(search_));
    search_ = nullptr;
    wide_ = false;
    forgetEntry();
}

#else  // Linux

namespace {

// Whether the entry is a folder: from the type readdir gives, or, when that is unknown or the
// entry is a link, from stat, so that a link to a folder counts as a folder. unreadable tells an
// entry whose kind cannot be found (a dangling link, a loop of links) or a folder that cannot be
// read, as far as the process's rights go.
bool entryIsFolder(DIR* folder, const dirent& entry, bool& unreadable)
{
    unreadable = false;
    if (entry.d_type != DT_DIR && entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return false;
    bool isFolder = entry.d_type == DT_DIR;
    if (!isFolder) {
        struct stat status;
        if (::fstatat(::dirfd(folder), entry.d_name, &status, 0) != 0) {
            unreadable = errno != ENOENT || entry.d_type == DT_LNK;  // not simply gone since it was listed
            return false;
        }
        isFolder = S_ISDIR(status.st_mode);
    }
    if (isFolder && ::faccessat(::dirfd(folder), entry.d_name, R_OK | X_OK, 0) != 0)
        unreadable = true;
    return isFolder;
}

}  // namespace

bool DirectoryScanner::open(const std::string& folderUtf8)
{
    close();
    if (folderUtf8.empty())
        return false;
    try {
        std::string folder = withoutTrailingSeparator(folderUtf8);
        if (folder.empty())
            folder = "/";  // the root folder keeps its one separator
        DIR* listing = ::opendir(folder.c_str());
        if (!listing)
            return false;
        search_ = listing;
    } catch (...) {  // no memory for the folder text
        return false;
    }
    // Windows fails a search that finds nothing; a listing without a first entry fails alike.
    if (next())
        return true;
    close();
    return false;
}

bool DirectoryScanner::next()
{
    if (!search_)
        return false;
    auto* listing = static_cast<DIR*>(search_);
    if (const dirent* entry = ::readdir(listing)) {
        try {
            name_ = entry->d_name;
            isFolder_ = entryIsFolder(listing, *entry, unreadable_);
            return true;
        } catch (...) {  // no memory for the name
        }
    }
    forgetEntry();
    return false;
}

void DirectoryScanner::close()
{
    if (search_)
        ::closedir(static_cast<DIR*>(search_));
    search_ = nullptr;
    forgetEntry();
}

#endif

}  // namespace os
