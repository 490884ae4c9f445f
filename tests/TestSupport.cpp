#include "TestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace test {

TempDir::TempDir()
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("qrv-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(path_))
            break;
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
{
    if (const char* old = std::getenv(name))
        old_ = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

IsolatedSettings::IsolatedSettings() : config_("XDG_CONFIG_HOME", (dir_ / "config").string()) {}

std::filesystem::path IsolatedSettings::settingsFile() const
{
    return dir_ / "config" / "Ombrelin" / "Ombrelin-QRV.reg";
}

MessageRecorder::MessageRecorder(bool answerYes) : answerYes_(answerYes)
{
    os::setMessageHook(&MessageRecorder::hook, this);
}

MessageRecorder::~MessageRecorder() { os::setMessageHook(nullptr, nullptr); }

bool MessageRecorder::hook(os::MessageKind kind, const char* text, const char* title, void* context)
{
    auto* self = static_cast<MessageRecorder*>(context);
    {
        const std::lock_guard<std::mutex> hold(self->lock_);
        self->messages_.push_back({kind, text, title});
    }
    return self->answerYes_;
}

std::vector<MessageRecorder::Message> MessageRecorder::messages() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return messages_;
}

ToolRun runTool(const std::string& tool, const std::string& arguments)
{
    TempDir dir;
    const auto errors = dir / "stderr";
    const std::string command = "'" + tool + "' " + arguments + " 2>'" + errors.string() + "'";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = readFile(errors).value_or("");
    return run;
}

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test
