// Shared test fixtures: temporary folders, scoped environment variables, recorded messages.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/MessageBox.h"

namespace test {

/// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Sets (or with nullopt unsets) an environment variable and restores the old value at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

/// Points the settings store at a private folder, so no test reads or writes the user's settings.
class IsolatedSettings {
public:
    IsolatedSettings();
    const TempDir& dir() const { return dir_; }
    std::filesystem::path settingsFile() const;

private:
    TempDir dir_;
    ScopedEnv config_;
};

/// Records every message box for the scope of a test and answers questions as told. Messages may
/// come from any thread (the loading thread tells of a missing file): messages() is a copy taken
/// under the recorder's lock.
class MessageRecorder {
public:
    struct Message {
        os::MessageKind kind;
        std::string text;
        std::string title;
    };
    explicit MessageRecorder(bool answerYes = false);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void answer(bool yes) { answerYes_ = yes; }
    std::vector<Message> messages() const;

private:
    static bool hook(os::MessageKind kind, const char* text, const char* title, void* context);
    std::atomic<bool> answerYes_;
    mutable std::mutex lock_;
    std::vector<Message> messages_;
};

/// What a command-line tool did: its exit status, standard output and standard error.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};
/// Runs the tool with the arguments (already quoted for the shell) and waits for it.
ToolRun runTool(const std::string& tool, const std::string& arguments);

/// Whole file contents, or nullopt when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);
/// Writes bytes to a file, replacing it.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace test
