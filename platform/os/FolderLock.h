// An exclusive lock on a folder, held while a writer reads, changes and replaces a file in it, so that
// writers in this and other processes take turns. Linux only: a flock on the folder itself, released
// when the object goes (or the process ends). Not for the audio thread: it waits for the lock.
#pragma once

#if !defined(_WIN32)

#include <string>

namespace os {

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    /// Creates the folder (and its missing parents, 0700 as XDG asks) when it is missing, then waits
    /// for the lock. False when the folder cannot be made or opened; a file system without locks is
    /// still written, unguarded.
    bool open(const std::string& folder);

    /// Makes a rename done in the folder durable.
    void sync() const;

private:
    int fd_ = -1;
};

}  // namespace os

#endif
