#include "platform/os/FolderLock.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace os {
namespace {

// Creates the folder and any missing parents; XDG asks for 0700 on folders it has to create.
bool makeFolders(const std::string& folder)
{
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        std::string prefix = folder.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) != 0) {
            struct stat info;
            if (::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return false;
        }
        if (end == std::string::npos)
            return true;
    }
}

}  // namespace

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // also releases the lock
}

bool FolderLock::open(const std::string& folder)
{
    if (!makeFolders(folder))
        return false;
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    return true;
}

void FolderLock::sync() const { ::fsync(fd_); }

}  // namespace os

#endif
