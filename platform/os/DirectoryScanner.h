// A listing of one folder's entries, one at a time, with each entry's name in UTF-8.
//
// Every entry the system gives is listed, "." and ".." included, files as well as folders; the
// order is the system's. Linux reads the folder with readdir; Windows searches "folder\*", with
// wide (UTF-16) names on NT systems and narrow names where the wide search cannot start.
// Not for the audio thread: it touches the file system.
#pragma once

#include <string>

namespace os {

class DirectoryScanner {
public:
    DirectoryScanner() = default;
    ~DirectoryScanner();
    DirectoryScanner(const DirectoryScanner&) = delete;
    DirectoryScanner& operator=(const DirectoryScanner&) = delete;

    /// Starts listing folderUtf8 (one trailing "\" or "/" is dropped), closing any listing still
    /// open. True when the folder could be listed; its first entry is then current. An empty
    /// folder text fails at once.
    bool open(const std::string& folderUtf8);

    /// The current entry's name in UTF-8; empty when no entry is current.
    const std::string& name() const { return name_; }

    /// True when the current entry is a folder (on Linux, a link to a folder counts as one).
    bool isFolder() const { return isFolder_; }

    /// True when the current entry cannot be read: a folder without the rights to list it, or (on
    /// Linux) a link whose target cannot be found, which then counts as no folder.
    bool isUnreadable() const { return unreadable_; }

    /// Moves to the next entry; true when another entry became current.
    bool next();

    /// Ends the listing; nothing is current afterwards. Harmless when nothing is open.
    void close();

private:
    void forgetEntry();

    void* search_ = nullptr;  // DIR* on Linux, the search HANDLE on Windows; null when closed
#if defined(_WIN32)
    bool wide_ = false;  // the search runs on UTF-16 names
#endif
    std::string name_;
    bool isFolder_ = false;
    bool unreadable_ = false;
};

}  // namespace os
