// SFZ syntax: comments, headers, opcodes, #define and #include, and the inheritance of header opcodes.
#include "tools/sfz/SfzFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace sfz {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxRegions = 1u << 16;  // far beyond what 4024 zones could use
// Counted over the whole instrument. The depth and cycle checks alone would leave the total loose,
// since files that each include several others multiply at every level.
constexpr int kMaxIncludedFiles = 1000;

enum class Header { none, control, global, master, group, region, other };

// '$' counts as a name character, so a word holding an undefined $NAME still reads as one word.
// Code that needs a name without it excludes it itself.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
// '\n' is absent because lines() splits on it first; '\r' is present so that files with CRLF line
// ends read the same.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(const std::string& text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && isSpace(text[first]))
        ++first;
    while (last > first && isSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The size is checked before reading, so an oversized file is not loaded. Errors carry no path;
// the callers put one in front.
bool readWhole(const fs::path& path, std::string& text, std::string& error)
{
    std::error_code failure;
    if (!fs::is_regular_file(path, failure)) {
        error = fs::exists(path, failure) ? "not a regular file" : "no such file";
        return false;
    }
    const auto size = fs::file_size(path, failure);
    if (failure || size > kMaxFileBytes) {
        error = failure ? failure.message() : "larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be opened";
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot be read";
        return false;
    }
    return true;
}

// One Reader serves one instrument: file() for the main text, which comes back to itself through
// lines() for each #include, then finish() once. Defines, the current header and inherited opcodes
// carry over file boundaries, so an included file can open a <group> that the including file goes
// on filling.
class Reader {
public:
    Reader(Instrument& out, const fs::path& root) : out_(out), root_(root) {}

    bool file(const std::string& text, const fs::path& path, int depth, std::string& error)
    {
        const std::string name = path.string();
        std::error_code failure;
        const fs::path identity = fs::weakly_canonical(path, failure);
        // stack_ holds only the files being read at the moment, so including one file twice in
        // succession is allowed and only a loop is refused. Canonical paths make "a.sfz" and
        // "x/../a.sfz" compare equal.
        if (std::find(stack_.begin(), stack_.end(), identity) != stack_.end()) {
            error = "#include of " + name + " leads back to a file it is included from";
            return false;
        }
        if (depth > kMaxIncludeDepth) {
            error = "#include nests deeper than " + std::to_string(kMaxIncludeDepth) + " files";
            return false;
        }
        stack_.push_back(identity);
        const bool ok = lines(withoutComments(text), name, path, depth, error);
        stack_.pop_back();
        return ok;
    }

    bool finish(std::string& error)
    {
        // No header follows the last region to close it. closeRegion() stops storing once there is
        // one region over the limit, and that extra one is what the test below detects.
        closeRegion();
        if (out_.regions.size() > kMaxRegions) {
            error = "more than " + std::to_string(kMaxRegions) + " regions";
            return false;
        }
        return true;
    }

private:
    /// The text with its // and /* */ comments blanked out, line breaks kept so lines still count.
    static std::string withoutComments(const std::string& text)
    {
        std::string out = text;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '/') {
                while (i < out.size() && out[i] != '\n')
                    out[i++] = ' ';
            } else if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '*') {
                out[i] = out[i + 1] = ' ';
                for (i += 2; i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/'); ++i)
                    if (out[i] != '\n')
                        out[i] = ' ';
                if (i < out.size())
                    out[i] = out[i + 1] = ' ';
            }
        }
        return out;
    }

    /// The line with every $NAME defined so far replaced by its value, longest names first.
    std::string expanded(const std::string& line) const
    {
        if (line.find('$') == std::string::npos)
            return line;
        std::string out;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '$') {
                std::size_t end = i + 1;
                while (end < line.size() && isNameChar(line[end]) && line[end] != '$')
                    ++end;
                bool replaced = false;
                // With $KEY=6 defined, "$KEY1" is tried as "$KEY1" and then as "$KEY", giving
                // "61"; had $KEY1 been defined, it would have won. A bare '$' is not looked up,
                // and an unknown name is copied as it stands.
                for (std::size_t length = end - i; length > 1 && !replaced; --length) {
                    const auto found = defines_.find(line.substr(i, length));
                    if (found != defines_.end()) {
                        // The value is not searched for '$' again, so replacement cannot run in
                        // circles. Names inside it were already replaced when it was defined.
                        out += found->second;
                        i += length;
                        replaced = true;
                    }
                }
                if (replaced)
                    continue;
            }
            out += line[i++];
        }
        return out;
    }

    bool lines(const std::string& text, const std::string& name, const fs::path& path, int depth, std::string& error)
    {
        int number = 0;
        for (std::size_t pos = 0; pos <= text.size();) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string raw = text.substr(pos, end - pos);
            pos = end + 1;
            ++number;
            auto fail = [&](const std::string& what) {
                error = name + ":" + std::to_string(number) + ": " + what;
                return false;
            };
            const std::string line = trimmed(raw);
            if (line.rfind("#define", 0) == 0) {
                std::size_t i = 7;
                while (i < line.size() && isSpace(line[i]))
                    ++i;
                std::size_t nameEnd = i;
                while (nameEnd < line.size() && !isSpace(line[nameEnd]))
                    ++nameEnd;
                const std::string variable = line.substr(i, nameEnd - i);
                if (variable.size() < 2 || variable[0] != '$' ||
                    !std::all_of(variable.begin() + 1, variable.end(), [](char c) { return isNameChar(c) && c != '$'; }))
                    return fail("#define needs a $NAME and a value, found '" + line + "'");
                // Expanded at the definition, so redefining $A later does not change a $B built
                // from it. After "#define $A 1", "#define $B $A2" stores "12". A second #define of
                // a name replaces the first from that line on.
                defines_[variable] = expanded(trimmed(line.substr(nameEnd)));
                continue;
            }
            if (line.rfind("#include", 0) == 0) {
                const std::string rest = trimmed(line.substr(8));
                if (rest.size() < 3 || rest.front() != '"' || rest.find('"', 1) != rest.size() - 1)
                    return fail("#include needs a file name in double quotes, found '" + line + "'");
                if (++included_ > kMaxIncludedFiles)
                    return fail("more than " + std::to_string(kMaxIncludedFiles) + " files included");
                std::string target = expanded(rest.substr(1, rest.size() - 2));
                std::replace(target.begin(), target.end(), '\\', '/');
                // The folder of the main file is tried first, then the folder of the including
                // file. If neither has the target, the path stays at the first, and that is the
                // one the error names.
                fs::path file = root_ / target;
                std::error_code failure;
                if (!fs::exists(file, failure) && fs::exists(path.parent_path() / target, failure))
                    file = path.parent_path() / target;
                std::string included, why;
                if (!readWhole(file, included, why))
                    return fail("#include \"" + target + "\": " + file.string() + ": " + why);
                // this-> is needed because the local path hides the method. The error from inside
                // already has its own position and fail() adds this one, so a message reads like a
                // trail: "main.sfz:3: sub.sfz:7: ...".
                if (!this->file(included, file, depth + 1, why))
                    return fail(why);
                continue;
            }
            if (line.rfind('#', 0) == 0)
                return fail("unknown directive '" + line.substr(0, line.find_first_of(" \t")) + "'");
            // Directives were handled above on the unexpanded line, so a $NAME cannot produce one.
            // tokens() puts the position into error itself, hence no fail() here.
            if (!tokens(expanded(line), name, number, error))
                return false;
        }
        return true;
    }

    // Works on one line at a time, so a header must close, and a value ends, on the line where it
    // began. The header in force does carry over to the next line.
    bool tokens(const std::string& line, const std::string& name, int number, std::string& error)
    {
        auto fail = [&](const std::string& what) {
            error = name + ":" + std::to_string(number) + ": " + what;
            return false;
        };
        for (std::size_t i = 0; i < line.size();) {
            if (isSpace(line[i])) {
                ++i;
                continue;
            }
            if (line[i] == '<') {
                const std::size_t close = line.find('>', i);
                if (close == std::string::npos)
                    return fail("header '" + line.substr(i) + "' has no closing '>'");
                header(line.substr(i + 1, close - i - 1), name, number);
                i = close + 1;
                continue;
            }
            std::size_t equals = i;
            while (equals < line.size() && isNameChar(line[equals]))
                ++equals;
            if (equals == i || equals >= line.size() || line[equals] != '=')
                return fail("'" + line.substr(i, std::min<std::size_t>(40, line.size() - i)) +
                            "' is neither a header nor an opcode (name=value)");
            // The value runs to the next opcode or header: a name and '=' after white space, or '<'.
            std::size_t end = equals + 1;
            while (end < line.size()) {
                if (line[end] == '<')
                    break;
                if (isSpace(line[end])) {
                    std::size_t next = end;
                    while (next < line.size() && isSpace(line[next]))
                        ++next;
                    std::size_t word = next;
                    while (word < line.size() && isNameChar(line[word]))
                        ++word;
                    // Lets values contain spaces: in "sample=My Piano C4.wav key=60" neither
                    // "Piano" nor "C4" is followed directly by '=', so the scan goes on until
                    // "key=", and the value is "My Piano C4.wav". In "key= pan=5" the value of key
                    // is empty.
                    if (word > next && word < line.size() && line[word] == '=')
                        break;
                    if (next < line.size() && line[next] == '<')
                        break;
                }
                ++end;
            }
            Opcode opcode{line.substr(i, equals - i), trimmed(line.substr(equals + 1, end - equals - 1)), name, number};
            if (!place(std::move(opcode), error))
                return false;
            i = end;
        }
        return true;
    }

    void header(const std::string& text, const std::string& name, int number)
    {
        // Must come before the lists below are cleared, because the region being closed copies its
        // inherited opcodes from them.
        closeRegion();
        const std::string kind = trimmed(text);
        if (kind == "region") {
            current_ = Header::region;
            region_ = Region();
            region_.file = name;
            region_.line = number;
            // The <control> state is copied when the region opens, so a later <control> affects
            // only later regions. An octave offset of -1 with a note offset of 2 gives 2 - 12 =
            // -10.
            region_.defaultPath = defaultPath_;
            region_.noteOffset = noteOffset_ + 12 * octaveOffset_;
            inRegion_ = true;
        } else if (kind == "group") {
            current_ = Header::group;
            group_.clear();
        } else if (kind == "master") {
            current_ = Header::master;
            // A header discards its own level and those below it: <master> keeps the global
            // opcodes but ends the group, while <global> starts afresh.
            master_.clear(), group_.clear();
        } else if (kind == "global") {
            current_ = Header::global;
            global_.clear(), master_.clear(), group_.clear();
        } else if (kind == "control") {
            current_ = Header::control;
        } else {
            // An unknown header is no error: its name is counted and its opcodes are dropped until
            // the next header.
            current_ = Header::other;
            auto& ignored = out_.ignoredHeaders;
            const auto found = std::find_if(ignored.begin(), ignored.end(), [&](const auto& e) { return e.first == kind; });
            if (found == ignored.end())
                ignored.emplace_back(kind, 1);
            else
                ++found->second;
        }
    }

    bool place(Opcode opcode, std::string& error)
    {
        switch (current_) {
        case Header::none:
            error = opcode.file + ":" + std::to_string(opcode.line) + ": opcode '" + opcode.name + "' stands before any header";
            return false;
        case Header::control:
            if (opcode.name == "default_path") {
                defaultPath_ = opcode.value;
            } else if (opcode.name == "note_offset" || opcode.name == "octave_offset") {
                char* end = nullptr;
                const long value = std::strtol(opcode.value.c_str(), &end, 10);
                // end still at the start means no digits were found, as with an empty value; a
                // character left at end refuses text such as "2x".
                if (end == opcode.value.c_str() || *end != '\0' || value < -127 || value > 127) {
                    error = opcode.file + ":" + std::to_string(opcode.line) + ": " + opcode.name + "=" + opcode.value +
                            " is no whole number from -127 to 127";
                    return false;
                }
                (opcode.name == "note_offset" ? noteOffset_ : octaveOffset_) = static_cast<int>(value);
            }
            return true;  // the rest of <control> (controller defaults, labels) shapes no region
        case Header::global: global_.push_back(std::move(opcode)); return true;
        case Header::master: master_.push_back(std::move(opcode)); return true;
        case Header::group: group_.push_back(std::move(opcode)); return true;
        case Header::region: region_.opcodes.push_back(std::move(opcode)); return true;
        case Header::other: return true;
        }
        return true;
    }

    void closeRegion()
    {
        if (!inRegion_)
            return;
        // Clearing the flag makes a further call do nothing, as when finish() comes after a header
        // that already closed the region.
        inRegion_ = false;
        std::vector<Opcode> all;
        all.reserve(global_.size() + master_.size() + group_.size() + region_.opcodes.size());
        // The order sets the precedence: Region::find searches from the back, so the region beats
        // the group, then the master, then the global level. Duplicates are kept, not merged.
        for (const auto* part : {&global_, &master_, &group_, &region_.opcodes})
            all.insert(all.end(), part->begin(), part->end());
        region_.opcodes = std::move(all);
        if (out_.regions.size() <= kMaxRegions)
            out_.regions.push_back(std::move(region_));
    }

    Instrument& out_;
    fs::path root_;
    std::vector<fs::path> stack_;
    // Shared by the main file and its includes; the keys contain the leading '$'.
    std::map<std::string, std::string> defines_;
    int included_ = 0;
    Header current_ = Header::none;
    std::vector<Opcode> global_, master_, group_;
    Region region_;
    bool inRegion_ = false;
    std::string defaultPath_;
    int noteOffset_ = 0, octaveOffset_ = 0;
};

}  // namespace

// Searching backwards makes the last setting win: volume=-6 in the group and volume=0 in the
// region give 0. Returns null when the opcode is absent. The pointer refers into opcodes, so it
// lasts only until that vector changes.
const Opcode* Region::find(const std::string& name) const
{
    for (auto it = opcodes.rbegin(); it != opcodes.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

// Resets out first. After an error the regions are empty, so no partly read instrument is handed
// on, but path and the ignored headers remain. The path also gives the folder that #include starts
// from.
bool parseInstrument(const std::string& text, const std::string& path, Instrument& out, std::string& error)
{
    out = Instrument();
    out.path = path;
    Reader reader(out, fs::path(path).parent_path());
    if (!reader.file(text, path, 0, error) || !reader.finish(error)) {
        out.regions.clear();
        return false;
    }
    return true;
}

bool readInstrument(const std::string& path, Instrument& out, std::string& error)
{
    std::string text, why;
    // When the main file cannot be read, out keeps its earlier contents, since only
    // parseInstrument resets it.
    if (!readWhole(path, text, why)) {
        error = path + ": " + why;
        return false;
    }
    return parseInstrument(text, path, out, error);
}

}  // namespace sfz
