// Sample-file writer: encodes zones and a picture into .QUORsnd bytes and writes them atomically.
#include "tools/samplefile/SampleFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sampletools {
namespace {

constexpr char kZoneTag[4] = {'c', 'h', 'n', 'k'};
constexpr char kPictureMarker[4] = {'p', 'i', 'c', 't'};  // the reader only looks for 4 bytes here

void putBytes(std::vector<std::byte>& out, const void* bytes, std::size_t size)
{
    const auto* first = static_cast<const std::byte*>(bytes);
    out.insert(out.end(), first, first + size);
}

void putInt32(std::vector<std::byte>& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::byte>((bits >> shift) & 0xFF));
}

void putFloat(std::vector<std::byte>& out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putInt32(out, static_cast<std::int32_t>(bits));
}

std::int32_t countOf(std::size_t size, const char* what)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error(std::string("too many ") + what + " for a sample file");
    return static_cast<std::int32_t>(size);
}

std::string describeErrno(const std::string& what, const std::string& name)
{
    return what + " " + name + ": " + std::strerror(errno);
}

#if !defined(_WIN32)
// Creates a file no one else has under a fresh name beside path; -1 with errno when it cannot.
int createTemporary(const std::string& path, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Makes the rename itself survive a crash; a folder that cannot be synced only loses that.
void syncFolderOf(const std::string& path)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

}  // namespace

// Throws std::length_error for more zones or samples than an int32 counts (and std::bad_alloc).
std::vector<std::byte> encodeSampleFile(const SampleFile& file)
{
    const std::int32_t zoneCount = countOf(file.zones.size(), "zones");
    std::size_t total = kHeaderSize + 4 + (file.withPicture ? 4 + kPictureSize : 0);
    for (const Zone& zone : file.zones)
        total += kZoneHeaderSize + 4 * zone.samples.size();

    std::vector<std::byte> out;
    out.reserve(total);
    const std::size_t textBytes = std::min(file.headerText.size(), kHeaderSize);
    putBytes(out, file.headerText.data(), textBytes);
    out.resize(kHeaderSize, std::byte{0});
    putInt32(out, zoneCount);
    for (const Zone& zone : file.zones) {
        putBytes(out, kZoneTag, sizeof kZoneTag);
        putInt32(out, countOf(zone.samples.size(), "samples in a zone"));
        putInt32(out, zone.velocityLow);
        putInt32(out, zone.velocityHigh);
        putInt32(out, zone.keyLow);
        putInt32(out, zone.keyHigh);
        putInt32(out, zone.loopStart);
        putInt32(out, zone.loopEnd);
        putInt32(out, zone.rootKey);
        putInt32(out, 0);  // reserved
        putInt32(out, 0);  // reserved
        for (float sample : zone.samples)
            putFloat(out, sample);
    }
    if (file.withPicture) {
        putBytes(out, kPictureMarker, sizeof kPictureMarker);
        putBytes(out, file.picture.data(), file.picture.size());
    }
    return out;
}

bool writeSampleFile(const std::string& path, const SampleFile& file, std::string& error)
{
    std::vector<std::byte> bytes;
    try {
        bytes = encodeSampleFile(file);
    } catch (const std::exception& e) {
        error = "cannot encode " + path + ": " + e.what();
        return false;
    }

    std::string temporary;
    std::FILE* out = nullptr;
#if defined(_WIN32)
    static std::atomic<unsigned> counter{0};
    temporary = path + ".tmp-" + std::to_string(::_getpid()) + "-" + std::to_string(counter++);
    out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        error = describeErrno("cannot create", temporary);
        return false;
    }
#else
    const int fd = createTemporary(path, temporary);
    if (fd < 0) {
        error = describeErrno("cannot create", temporary);
        return false;
    }
    out = ::fdopen(fd, "wb");
    if (!out) {
        error = describeErrno("cannot open", temporary);
        ::close(fd);
        std::remove(temporary.c_str());
        return false;
    }
#endif

    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
#if defined(_WIN32)
    written = written && ::_commit(::_fileno(out)) == 0;
#else
    written = written && ::fsync(::fileno(out)) == 0;
#endif
    if (!written)
        error = describeErrno("cannot write", temporary);
    if (std::fclose(out) != 0 && written) {
        error = describeErrno("cannot close", temporary);
        written = false;
    }
    if (!written) {
        std::remove(temporary.c_str());
        return false;
    }

    std::error_code failure;
    std::filesystem::rename(temporary, path, failure);  // replaces an existing file, also on Windows
    if (failure) {
        error = "cannot rename " + temporary + " to " + path + ": " + failure.message();
        std::remove(temporary.c_str());
        return false;
    }
#if !defined(_WIN32)
    syncFolderOf(path);
#endif
    return true;
}

}  // namespace sampletools
