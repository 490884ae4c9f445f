// Reads SFZ instrument files into flat regions: headers and opcodes, comments, #define and #include,
// and the inheritance of <control>, <global>, <master> and <group> opcodes into each <region>.
//
// Each region comes out with every opcode that applies to it, in order: what it inherits from the
// <global>, <master> and <group> above it, then its own, so that a later one of the same name wins.
// The text is read whole; nothing is interpreted here beyond the syntax (values stay text; see
// SfzRegions.h for what they mean). Not for real-time threads.
#pragma once

#include <string>
#include <vector>

namespace sfz {

/// One opcode as it stands in the text, with where it stands.
struct Opcode {
    std::string name;
    std::string value;
    std::string file;  // the file it was read from (the instrument or one it includes)
    int line = 0;
};

struct Region {
    std::vector<Opcode> opcodes;  // inherited ones first, then the region's own
    std::string defaultPath;      // <control>'s default_path when the region was read, as written
    int noteOffset = 0;           // <control>'s note_offset + 12 * octave_offset
    std::string file;             // where its <region> header stands
    int line = 0;

    /// The last opcode of that name, or nullptr.
    const Opcode* find(const std::string& name) const;
};

struct Instrument {
    std::string path;             // the instrument file
    std::vector<Region> regions;
    /// Headers that hold nothing a sound set keeps (<curve>, <effect>, <midi>, <sample>, ...), each
    /// once with the number of times it stands.
    std::vector<std::pair<std::string, int>> ignoredHeaders;
};

/// How deep #include may nest before the reader takes it for a loop it cannot see.
inline constexpr int kMaxIncludeDepth = 16;
/// The largest instrument file (and each included one) the reader takes, in bytes.
inline constexpr std::size_t kMaxFileBytes = 16u << 20;

/// Reads the instrument at path and every file it includes (relative to the instrument's folder,
/// either slash). False with "file:line: what" for a file that cannot be read, an #include that
/// leads back to a file it is read from, an opcode outside any header, or an unreadable line.
bool readInstrument(const std::string& path, Instrument& out, std::string& error);

/// The same for text already in memory, as if read from `path` (its folder resolves includes).
bool parseInstrument(const std::string& text, const std::string& path, Instrument& out, std::string& error);

}  // namespace sfz
