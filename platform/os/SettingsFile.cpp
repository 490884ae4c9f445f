// The settings key on Linux: one text file in registry-export syntax (the .reg text format), read
// whole, and written whole beside the old one and renamed over it under the folder's lock.
#include "platform/os/Settings.h"

#if !defined(_WIN32)

#include "platform/os/AtomicFile.h"
#include "platform/os/FolderLock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace os {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kSection = "HKEY_CURRENT_USER\\Software\\Ombrelin\\Ombrelin-QRV";
constexpr std::string_view kDword = "dword:";
constexpr std::string_view kOldHeader = "REGEDIT4";
// Far more than the instrument ever writes (about 6 KB); a larger file is not a settings file of ours.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;
// readWholeFile's own failures, beside the system's errno values.
constexpr int kNotRegularFile = -1;
constexpr int kFileTooLarge = -2;

// --- names and text -----------------------------------------------------------------------------

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The registry compares value and key names without regard to case; only ASCII letters fold here,
// so the comparison does not depend on the locale.
bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// A value is one line of the file; a line break inside a name or a text would split it.
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

void skipBlanks(std::string_view line, std::size_t& pos)
{
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
}

// --- reading the file ---------------------------------------------------------------------------

// Reads a quoted string starting at line[pos]; pos ends after the closing quote. Only \\ and \" are
// escapes; any other backslash stays as written, so a hand-typed C:\Audio keeps its backslash.
bool readQuoted(std::string_view line, std::size_t& pos, std::string& out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"')
            return true;
        if (c == '\\' && pos < line.size() && (line[pos] == '\\' || line[pos] == '"'))
            c = line[pos++];
        out += c;
    }
    return false;
}

// One to eight hex digits, either case.
bool readHex(std::string_view digits, std::uint32_t& number)
{
    if (digits.empty() || digits.size() > 8)
        return false;
    std::uint32_t value = 0;
    for (char c : digits) {
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f')
            digit = static_cast<std::uint32_t>(lowerAscii(c) - 'a' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    number = value;
    return true;
}

struct Line {
    // ignored: blank, a comment, the version line, a value of another type; unreadable: none of these.
    enum class Kind { ignored, unreadable, section, value };
    Kind kind = Kind::ignored;
    bool ourSection = false;
    std::string name;
    bool isNumber = false;
    std::string text;
    std::uint32_t number = 0;
};

// Blank lines, comments, the version line and values of other types come back as ignored; anything
// else that does not parse as unreadable.
Line parseLine(std::string_view raw)
{
    Line line;
    std::string_view s = trimmed(raw);
    if (s.empty() || s.front() == ';' || s == kHeader || s == kOldHeader)
        return line;
    line.kind = Line::Kind::unreadable;
    if (s.front() == '[') {
        if (s.back() != ']')
            return line;
        line.kind = Line::Kind::section;
        line.ourSection = s.size() == kSection.size() + 2 && sameIgnoringCase(s.substr(1, kSection.size()), kSection);
        return line;
    }

    std::size_t pos = 0;
    if (s.front() == '@')  // the key's unnamed default value
        pos = 1;
    else if (!readQuoted(s, pos, line.name))
        return line;
    skipBlanks(s, pos);
    if (pos >= s.size() || s[pos] != '=')
        return line;
    ++pos;
    skipBlanks(s, pos);

    std::string_view data = s.substr(pos);
    if (!data.empty() && data.front() == '"') {
        if (!readQuoted(s, pos, line.text) || pos != s.size())
            return line;
        // A text ends at its first zero byte, as a C string read back from the registry would.
        line.text.resize(std::strlen(line.text.c_str()));
    } else if (data.size() > kDword.size() && sameIgnoringCase(data.substr(0, kDword.size()), kDword)) {
        if (!readHex(data.substr(kDword.size()), line.number))
            return line;
        line.isNumber = true;
    } else {
        // hex:, hex(2):, deletions: values of other types, not ours
        if (!data.empty() && (data.front() == '-' || sameIgnoringCase(data.substr(0, 3), "hex")))
            line.kind = Line::Kind::ignored;
        return line;
    }
    line.kind = Line::Kind::value;
    return line;
}

// Whole file into bytes; 0, the errno of the failure, or one of the two codes above. Only a regular
// file is read, and never with a wait: a FIFO of that name is refused at once.
int readWholeFile(const std::string& path, std::string& bytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return kNotRegularFile;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxFileSize) {
        ::close(fd);
        return kFileTooLarge;
    }
    int error = 0;
    char chunk[8192];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxFileSize) {
            error = kFileTooLarge;  // it grew while it was read
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return error;
}

// --- writing the file ---------------------------------------------------------------------------

void appendQuoted(std::string& out, std::string_view s)
{
    out += '"';
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

void appendDword(std::string& out, std::uint32_t number)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += kDword;
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(number >> shift) & 0xf];
}

std::string folderOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A file kept in a dotfiles repository is often a symbolic link; the new contents then replace the
// file it points at, and the link stays.
std::string writeTarget(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string target;
    try {
        target = real;
    } catch (...) {
        std::free(real);
        throw;
    }
    std::free(real);
    return target;
}

}  // namespace

SettingsKey::Load SettingsKey::load(const std::string& path, Values& values, Report* report)
{
    values.clear();
    std::string bytes;
    if (int error = readWholeFile(path, bytes)) {
        if (report && error != ENOENT)
            report->failure = error == kNotRegularFile ? "is not a regular file"
                              : error == kFileTooLarge ? "is larger than 1 MiB"
                                                       : "can't be read (" + std::generic_category().message(error) + ")";
        return error == ENOENT ? Load::missing : Load::failed;
    }
    if (report)
        report->empty = bytes.empty();

    std::string_view rest = bytes;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")  // an editor's UTF-8 byte order mark
        rest.remove_prefix(3);
    bool inOurSection = false;
    for (int number = 1; !rest.empty(); ++number) {
        std::size_t end = rest.find('\n');
        Line line = parseLine(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

        if (line.kind == Line::Kind::unreadable && report && report->unreadableLines++ == 0)
            report->firstUnreadableLine = number;
        if (line.kind == Line::Kind::section) {
            inOurSection = line.ourSection;
            if (report && inOurSection)
                report->hasOurSection = true;
        } else if (line.kind == Line::Kind::value && inOurSection) {
            // A later line for the same name wins, but the name keeps its first place and spelling.
            std::size_t index = indexOf(values, line.name);
            if (index == values.size())
                values.push_back(Value{std::move(line.name), false, {}, 0});
            Value& value = values[index];
            value.isNumber = line.isNumber;
            value.text = std::move(line.text);
            value.number = line.number;
        }
    }
    return Load::found;
}

bool SettingsKey::save(const std::string& path, const Values& values)
{
    std::string bytes;
    bytes += kHeader;
    bytes += "\n\n[";
    bytes += kSection;
    bytes += "]\n";
    for (const Value& value : values) {
        if (value.name.empty())
            bytes += '@';
        else
            appendQuoted(bytes, value.name);
        bytes += '=';
        if (value.isNumber)
            appendDword(bytes, value.number);
        else
            appendQuoted(bytes, value.text);
        bytes += '\n';
    }
    return replaceFile(path, bytes);
}

std::size_t SettingsKey::indexOf(const Values& values, std::string_view name)
{
    std::size_t index = 0;
    while (index < values.size() && !sameIgnoringCase(values[index].name, name))
        ++index;
    return index;
}

SettingsKey::SettingsKey()
{
    try {
        path_ = filePath();
        if (path_.empty())
            return;
        // True when a load settles the key: found (it existed) or failed; false while it is missing.
        const auto settled = [this](Load result) {
            if (result == Load::found)
                state_ = KeyState::existed;
            return result != Load::missing;
        };
        if (settled(load(path_, values_, &report_)))
            return;
        // The key does not exist yet: create it empty, as the registry's create-or-open call does.
        std::string target = writeTarget(path_);
        FolderLock lock;
        if (!lock.open(folderOf(target)))
            return;
        if (settled(load(target, values_)))  // another instance may have been quicker
            return;
        if (!save(target, values_))
            return;
        lock.sync();
        state_ = KeyState::created;
    } catch (...) {
        values_.clear();
        state_ = KeyState::failed;
    }
}

SettingsKey::~SettingsKey() = default;

bool SettingsKey::queryText(const char* name, char* buffer, std::size_t capacity) const
{
    if (!buffer && capacity > 0)
        return false;
    std::size_t index = indexOf(values_, name ? name : "");
    if (index == values_.size())
        return false;
    const Value* value = &values_[index];
    // As the registry hands over any value's bytes, a number reads as its four little-endian bytes.
    char raw[4];
    std::string_view data = value->text;
    if (value->isNumber) {
        for (int i = 0; i < 4; ++i)
            raw[i] = static_cast<char>(value->number >> (8 * i) & 0xff);
        data = std::string_view(raw, sizeof raw);
    }
    if (data.size() > capacity)
        return false;
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    if (data.size() < capacity)
        buffer[data.size()] = '\0';
    return true;
}

bool SettingsKey::contains(const char* name) const { return indexOf(values_, name ? name : "") < values_.size(); }

bool SettingsKey::queryNumber(const char* name, std::uint32_t& number) const
{
    std::size_t index = indexOf(values_, name ? name : "");
    if (index == values_.size() || !values_[index].isNumber)
        return false;
    number = values_[index].number;
    return true;
}

bool SettingsKey::setText(const char* name, const char* data, std::size_t size)
{
    if (!data && size > 0)
        return false;
    try {
        Value value;
        value.name = name ? name : "";
        if (data)
            value.text.assign(data, ::strnlen(data, size));
        std::vector<Value> changes;
        changes.push_back(std::move(value));
        return store(std::move(changes));
    } catch (...) {
        return false;
    }
}

bool SettingsKey::setNumber(const char* name, std::uint32_t number)
{
    try {
        return setNumbers({{name ? name : "", number}});
    } catch (...) {
        return false;
    }
}

bool SettingsKey::setNumbers(const std::vector<NumberValue>& numbers)
{
    try {
        std::vector<Value> changes;
        changes.reserve(numbers.size());
        for (const NumberValue& number : numbers)
            changes.push_back(Value{number.name, true, {}, number.number});
        return store(std::move(changes));
    } catch (...) {
        return false;
    }
}

// Reads the file again under the folder lock, so that values other keys wrote since this one was
// opened are kept, changes the values in their order and replaces the file once: a reader, or a
// writer that comes next, finds all of them or none.
bool SettingsKey::store(std::vector<Value> changes)
{
    if (state_ == KeyState::failed)
        return false;
    for (const Value& change : changes)
        if (hasLineBreak(change.name) || hasLineBreak(change.text))
            return false;

    std::string target = writeTarget(path_);
    FolderLock lock;
    if (!lock.open(folderOf(target)))
        return false;
    Values values;
    if (load(target, values) == Load::failed)
        return false;
    for (Value& change : changes) {
        // A value already there keeps its place and the spelling of its name.
        std::size_t index = indexOf(values, change.name);
        if (index < values.size()) {
            change.name = std::move(values[index].name);
            values[index] = std::move(change);
        } else {
            values.push_back(std::move(change));
        }
    }
    if (!save(target, values))
        return false;
    lock.sync();
    values_ = std::move(values);
    return true;
}

std::string SettingsKey::problem() const
{
    if (!report_.failure.empty())
        return "The settings file " + path_ + " " + report_.failure + ".";
    if (state_ != KeyState::existed)
        return {};
    if (report_.empty)
        return "The settings file " + path_ + " is empty.";
    if (!report_.hasOurSection)
        return "The settings file " + path_ + " holds no [" + std::string(kSection) +
               "] section: it is damaged or no settings file.";
    if (report_.unreadableLines > 0)
        return "Line " + std::to_string(report_.firstUnreadableLine) + " of the settings file " + path_ +
               " can't be read" +
               (report_.unreadableLines > 1 ? ", nor " + std::to_string(report_.unreadableLines - 1) + " more lines" : "") +
               "; what it held is not used.";
    return {};
}

std::string SettingsKey::filePath()
{
    try {
        // Only absolute folders count: a relative one would move with the host's working folder.
        auto absolute = [](const char* folder) -> std::string {
            std::string path = folder && folder[0] == '/' ? folder : "";
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            return path;
        };
        std::string base = absolute(std::getenv("XDG_CONFIG_HOME"));
        if (base.empty()) {
            base = absolute(std::getenv("HOME"));
            if (base.empty())
                return {};
            base += base == "/" ? ".config" : "/.config";
        }
        if (base.back() != '/')
            base += '/';
        return base + "Ombrelin/Ombrelin-QRV.reg";
    } catch (...) {
        return {};
    }
}

}  // namespace os

#endif
