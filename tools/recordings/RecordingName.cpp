// Keys and velocity layers from recording names.
#include "tools/recordings/RecordingName.h"

#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace recordings {
namespace {

// Finds a key and a velocity layer in a file name, word by word. readRecordingName turns the
// printed sharp and flat signs into ASCII, cuts the result with wordsOf and offers each word to
// noteKey, numberKey and layerOf in that order; the first match takes it, and a word that matches
// none is ignored. Only after the last word are the candidates settled: notes outrank numbers, and
// candidates that disagree leave a doubt instead of a value. keyName goes the other way, from a
// key to its printed name.
constexpr std::array<const char*, 8> kDynamics = {"ppp", "pp", "p", "mp", "mf", "f", "ff", "fff"};
// Semitones above C although the index starts at A, because the octave number changes at C: A3
// lies above C3.
constexpr int kSemitoneOfLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool wordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '#'; }

/// The name with the two-byte-wide sharp and flat signs written as '#' and 'b'.
std::string plainSigns(std::string_view stem)
{
    std::string out;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        // The sign takes three bytes in UTF-8: i skips two and the loop's own step the third.
        if (stem.substr(i, 3) == "\xE2\x99\xAF") {
            out += '#';
            i += 2;
        } else if (stem.substr(i, 3) == "\xE2\x99\xAD") {
            out += 'b';
            i += 2;
        } else {
            out += stem[i];
        }
    }
    return out;
}

/// The words of the name; a note letter with its sign directly before "-DIGIT" keeps the minus
/// ("C-1", "Db-2").
std::vector<std::string> wordsOf(const std::string& name)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < name.size()) {
        if (!wordCharacter(name[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < name.size() && wordCharacter(name[end]))
            ++end;
        std::string word = name.substr(i, end - i);
        const bool letterAndSign = word.size() <= 2 && std::isalpha(static_cast<unsigned char>(word[0]));
        // In "C-1" the run stops at the dash and a digit follows, so the word grows to "C-1"; in
        // "C-major" the dash stays a separator.
        if (letterAndSign && end + 1 < name.size() && name[end] == '-' && digit(name[end + 1])) {
            std::size_t more = end + 1;
            while (more < name.size() && wordCharacter(name[more]))
                ++more;
            word = name.substr(i, more - i);
            end = more;
        }
        words.push_back(word);
        i = end;
    }
    return words;
}

// Letter, optional sign, optional minus and one digit must use up the word exactly, so "f" and
// "a10" are no notes. "Db3" has semitone 2 - 1 = 1 and becomes 12 * (3 + 1) + 1 = 49, or 61 when
// key 60 is called C3. The word must not be empty; wordsOf gives no empty ones.
std::optional<int> noteKey(const std::string& word, MiddleC middleC)
{
    std::size_t at = 0;
    const char letter = lower(word[at++]);
    if (letter < 'a' || letter > 'g')
        return std::nullopt;
    int semitone = kSemitoneOfLetter[letter - 'a'];
    if (at < word.size() && (word[at] == '#' || lower(word[at]) == 's' || word[at] == 'b')) {
        semitone += word[at] == 'b' ? -1 : 1;
        ++at;
    }
    const bool negative = at < word.size() && word[at] == '-';
    if (negative)
        ++at;
    if (at + 1 != word.size() || !digit(word[at]))
        return std::nullopt;
    const int octave = (negative ? -1 : 1) * (word[at] - '0');
    if (octave < -2)
        return std::nullopt;
    const int key = 12 * (octave + (middleC == MiddleC::c4 ? 1 : 2)) + semitone;
    // Tested on the finished key, since a sign can carry it over an octave's edge: with C4 as key
    // 60, "Cb-1" comes to -1 and is refused, while "B#-2" comes to 0 and is a key.
    if (key < 0 || key > 127)
        return std::nullopt;
    return key;
}

std::optional<int> numberKey(const std::string& word)
{
    if (word.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : word) {
        if (!digit(c))
            return std::nullopt;
        value = 10 * value + (c - '0');
    }
    return value <= 127 ? std::optional<int>(value) : std::nullopt;
}

struct Layer {
    LayerScheme scheme;
    int rank;
};

std::optional<Layer> layerOf(const std::string& word)
{
    std::string low;
    for (char c : word)
        low += lower(c);
    for (std::size_t i = 0; i < kDynamics.size(); ++i)
        if (low == kDynamics[i])
            return Layer{LayerScheme::dynamics, static_cast<int>(i)};
    // The length of the prefix, and so the place where the number starts. "vel" is tried before
    // "v", which would match it too. One to three digits must follow: "vel3" gives 3, "v1000" is
    // no layer.
    const std::size_t digits = low.rfind("vel", 0) == 0 ? 3 : low.rfind('v', 0) == 0 ? 1 : 0;
    if (digits == 0 || low.size() == digits || low.size() > digits + 3)
        return std::nullopt;
    int rank = 0;
    for (std::size_t i = digits; i < low.size(); ++i) {
        if (!digit(low[i]))
            return std::nullopt;
        rank = 10 * rank + (low[i] - '0');
    }
    return Layer{LayerScheme::numbered, rank};
}

}  // namespace

NameReading readRecordingName(std::string_view stem, MiddleC middleC)
{
    NameReading reading;
    std::vector<std::pair<int, std::string>> notes, numbers;
    std::optional<Layer> layer;
    bool layersDiffer = false;
    for (const std::string& word : wordsOf(plainSigns(stem))) {
        // The order decides the ambiguous words: "f2" is a note, while a bare "f" has no octave,
        // fails here and reaches layerOf as a dynamic.
        if (const auto key = noteKey(word, middleC)) {
            notes.emplace_back(*key, word);
        } else if (const auto number = numberKey(word)) {
            numbers.emplace_back(*number, word);
        } else if (const auto found = layerOf(word)) {
            // Comparing with the layer just before is enough, because the flag stays set once two
            // neighbours differ. The same layer named twice is no conflict.
            if (layer && (layer->scheme != found->scheme || layer->rank != found->rank))
                layersDiffer = true;
            if (!layer)
                reading.layerWord = word;
            layer = found;
        }
    }
    // One note word is enough to set the numbers aside: "sitar_a2_061" gives key 45 and no doubt.
    const auto& keys = notes.empty() ? numbers : notes;
    bool keysDiffer = false;
    for (const auto& [key, word] : keys)
        keysDiffer |= key != keys.front().first;
    if (keysDiffer) {
        reading.doubt = "'" + keys[0].second + "' and '" + keys[1].second + "' name different keys";
    } else if (!keys.empty()) {
        reading.key = keys.front().first;
        reading.keyWord = keys.front().second;
    }
    if (layersDiffer) {
        reading.doubt += std::string(reading.doubt.empty() ? "" : "; ") + "it names two velocity layers";
        reading.layerWord.clear();
    } else if (layer) {
        reading.scheme = layer->scheme;
        reading.layer = layer->rank;
    }
    return reading;
}

// Key 61 gives 61 % 12 = 1 and 61 / 12 - 1 = 4, hence "C#4 (61)"; key 0 is "C-1 (0)". The octave
// does not follow the MiddleC a name was read with.
std::string keyName(int key)
{
    static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (key < 0 || key > 127)
        return "none";
    return std::string(kNames[key % 12]) + std::to_string(key / 12 - 1) + " (" + std::to_string(key) + ")";
}

}  // namespace recordings
