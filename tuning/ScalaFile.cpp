// Reading Scala scales and keyboard mappings, and the keys they tune.
#include "tuning/ScalaFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <cstdint>

#include "dsp/NoteFrequencies.h"

namespace tuning {
namespace {

constexpr double kCentsPerOctave = 1200.0;
constexpr double kCentsPerSemitone = 100.0;
/// The key degree 0 lies on without a mapping, for root C.
constexpr int kDefaultMiddleKey = 60;
constexpr std::uint64_t kMaxRatioTerm = (std::uint64_t{1} << 53) - 1;  // exact in a double

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The lines of a text that are not comments, with their line numbers; a CR before the LF is dropped.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    /// The next line that does not begin with "!"; false at the end of the text. A line ends at LF,
    /// CR LF or a lone CR.
    bool next(std::string_view& line)
    {
        while (at_ < text_.size()) {
            std::size_t end = text_.find_first_of("\r\n", at_);
            if (end == std::string_view::npos)
                end = text_.size();
            const std::string_view l = text_.substr(at_, end - at_);
            at_ = end + (end + 1 < text_.size() && text_[end] == '\r' && text_[end + 1] == '\n' ? 2 : 1);
            ++number_;
            if (!l.empty() && l.front() == '!')
                continue;
            line = l;
            return true;
        }
        return false;
    }
    int number() const { return number_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    int number_ = 0;
};

std::string_view skipBlanks(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return s.substr(i);
}

/// Decimal digits at the start of s, as a whole number no larger than limit; false when there are
/// none or the number is larger.
bool readWhole(std::string_view& s, std::uint64_t limit, std::uint64_t& value)
{
    std::size_t i = 0;
    value = 0;
    while (i < s.size() && isDigit(s[i])) {
        value = value * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (value > limit)
            return false;
        ++i;
    }
    s.remove_prefix(i);
    return i > 0;
}

/// A line that holds one whole number, blanks around it and text after a blank allowed.
bool readCount(std::string_view line, std::uint64_t limit, std::uint64_t& value)
{
    std::string_view s = skipBlanks(line);
    if (!readWhole(s, limit, value))
        return false;
    return s.empty() || isBlank(s.front());
}

/// A number with an optional sign, digits and an optional fraction ("-5.0", "408.", ".5"), read
/// in the "C" locale whatever the process's.
bool readDecimal(std::string_view& s, double& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const std::size_t start = i;
    int digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i)
        ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && isDigit(s[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    double magnitude = 0.0;
    const auto result = std::from_chars(s.data() + start, s.data() + i, magnitude, std::chars_format::fixed);
    if (result.ec != std::errc()) {
        // Out of a double's range: too large when a digit other than 0 comes before the full stop.
        std::size_t k = start;
        while (k < i && s[k] == '0')
            ++k;
        magnitude = k < i && isDigit(s[k]) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    s.remove_prefix(i);
    value = negative ? -magnitude : magnitude;
    return true;
}

std::string atLine(int line, const char* what) { return "line " + std::to_string(line) + ": " + what; }

/// One pitch line in cents; false with the reason.
bool readPitch(std::string_view line, double& cents, const char*& why)
{
    std::string_view s = skipBlanks(line);
    // A full stop within the number makes it cents; otherwise it is a ratio.
    std::size_t numberEnd = 0;
    if (numberEnd < s.size() && (s[numberEnd] == '+' || s[numberEnd] == '-'))
        ++numberEnd;
    while (numberEnd < s.size() && (isDigit(s[numberEnd]) || s[numberEnd] == '.'))
        ++numberEnd;
    if (s.substr(0, numberEnd).find('.') != std::string_view::npos) {
        if (!readDecimal(s, cents)) {
            why = "no pitch";
            return false;
        }
    } else {
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
            why = s.front() == '-' ? "a negative ratio" : "no pitch";
            return false;
        }
        std::uint64_t numerator = 0, denominator = 1;
        if (!readWhole(s, kMaxRatioTerm, numerator)) {
            why = s.empty() || !isDigit(s.front()) ? "no pitch" : "a ratio's term is too large";
            return false;
        }
        if (!s.empty() && s.front() == '/') {
            s.remove_prefix(1);
            if (!readWhole(s, kMaxRatioTerm, denominator)) {
                why = "a ratio without its denominator";
                return false;
            }
        }
        if (numerator == 0 || denominator == 0) {
            why = "a ratio of zero";
            return false;
        }
        cents = kCentsPerOctave * std::log2(static_cast<double>(numerator) / static_cast<double>(denominator));
    }
    if (!std::isfinite(cents) || std::fabs(cents) > kMaxScalaCents) {
        why = "a pitch beyond 24000 cents";
        return false;
    }
    return true;
}

/// One value line of a mapping: a whole number in lowest … highest, or "x" where allowed.
bool readMapValue(std::string_view line, int lowest, int highest, bool xAllowed, int& value)
{
    std::string_view s = skipBlanks(line);
    if (xAllowed && !s.empty() && (s.front() == 'x' || s.front() == 'X') &&
        (s.size() == 1 || isBlank(s[1]))) {
        value = KeyMapping::kUnmapped;
        return true;
    }
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    std::uint64_t whole = 0;
    if (!readWhole(s, 1u << 30, whole) || !(s.empty() || isBlank(s.front())))
        return false;
    const long long v = negative ? -static_cast<long long>(whole) : static_cast<long long>(whole);
    if (v < lowest || v > highest)
        return false;
    value = static_cast<int>(v);
    return true;
}

long long floorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

/// The pitch of a key in cents relative to the middle key's degree 0, and false for a key the
/// mapping leaves out.
bool keyCents(const ScalaScale& scale, const KeyMapping& mapping, int key, double& cents)
{
    if (key < mapping.firstKey || key > mapping.lastKey)
        return false;
    const long long distance = static_cast<long long>(key) - mapping.middleKey;
    if (mapping.mapSize == 0) {
        cents = scale.degreeCents(distance);
        return true;
    }
    const long long octave = floorDiv(distance, mapping.mapSize);
    const long long index = distance - octave * mapping.mapSize;
    const int entry = index < static_cast<long long>(mapping.entries.size())
                          ? mapping.entries[static_cast<std::size_t>(index)]
                          : KeyMapping::kUnmapped;
    if (entry == KeyMapping::kUnmapped)
        return false;
    const long long octaveDegree =
        mapping.octaveDegree > 0 ? mapping.octaveDegree : static_cast<long long>(scale.cents.size());
    cents = scale.degreeCents(entry) + static_cast<double>(octave) * scale.degreeCents(octaveDegree);
    return true;
}

/// A factor as a float, within what any key may be asked to play.
float boundedFactor(double cents)
{
    const double bounded = std::fmax(-kMaxScalaCents, std::fmin(kMaxScalaCents, cents));
    return static_cast<float>(std::exp2(bounded / kCentsPerOctave));
}

}  // namespace

double ScalaScale::degreeCents(long long degree) const noexcept
{
    const long long n = static_cast<long long>(cents.size());
    if (n == 0 || degree == 0)
        return 0.0;
    const long long period = floorDiv(degree, n);
    const long long within = degree - period * n;
    const double base = within == 0 ? 0.0 : cents[static_cast<std::size_t>(within - 1)];
    return base + static_cast<double>(period) * cents.back();
}

bool readScala(std::string_view text, ScalaScale& scale, std::string& error)
{
    scale = {};
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line)) {
        error = "no description line";
        return false;
    }
    scale.description.assign(line);
    if (!lines.next(line)) {
        error = "no count of pitches";
        return false;
    }
    std::uint64_t count = 0;
    if (!readCount(line, kMaxScalaPitches, count)) {
        error = atLine(lines.number(), "not a count of pitches (0 … 4096)");
        return false;
    }
    scale.cents.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!lines.next(line)) {
            error = "the count says " + std::to_string(count) + " pitches, the file holds " + std::to_string(i);
            return false;
        }
        double cents = 0.0;
        const char* why = "";
        if (!readPitch(line, cents, why)) {
            error = atLine(lines.number(), why);
            return false;
        }
        scale.cents.push_back(cents);
    }
    while (lines.next(line))
        if (!skipBlanks(line).empty()) {
            error = atLine(lines.number(), "more pitches than the count says");
            return false;
        }
    return true;
}

bool readMapping(std::string_view text, KeyMapping& mapping, std::string& error)
{
    mapping = {};
    Lines lines(text);
    std::string_view line;
    struct Field {
        const char* name;
        int lowest, highest;
        int* into;
    };
    const Field fields[] = {
        {"map size (0 … 128)", 0, kMaxMapSize, &mapping.mapSize},
        {"first key (0 … 127)", 0, kKeys - 1, &mapping.firstKey},
        {"last key (0 … 127)", 0, kKeys - 1, &mapping.lastKey},
        {"middle key (0 … 127)", 0, kKeys - 1, &mapping.middleKey},
        {"reference key (0 … 127)", 0, kKeys - 1, &mapping.referenceKey},
    };
    for (const Field& field : fields) {
        if (!lines.next(line)) {
            error = std::string("no ") + field.name;
            return false;
        }
        if (!readMapValue(line, field.lowest, field.highest, false, *field.into)) {
            error = atLine(lines.number(), (std::string("not a ") + field.name).c_str());
            return false;
        }
    }
    if (!lines.next(line)) {
        error = "no reference frequency";
        return false;
    }
    std::string_view s = skipBlanks(line);
    if (!readDecimal(s, mapping.referenceHz) || !(s.empty() || isBlank(s.front())) ||
        !(mapping.referenceHz >= kMinReferenceHz) ||
        !(mapping.referenceHz <= kMaxReferenceHz)) {
        error = atLine(lines.number(), "not a reference frequency (1 … 25000 Hz)");
        return false;
    }
    if (!lines.next(line)) {
        error = "no octave degree";
        return false;
    }
    if (!readMapValue(line, 0, kMaxMappedDegree, false, mapping.octaveDegree)) {
        error = atLine(lines.number(), "not an octave degree");
        return false;
    }
    while (lines.next(line)) {
        if (skipBlanks(line).empty() && static_cast<int>(mapping.entries.size()) >= mapping.mapSize)
            continue;
        if (static_cast<int>(mapping.entries.size()) >= mapping.mapSize) {
            error = atLine(lines.number(), "more entries than the map size says");
            return false;
        }
        int entry = 0;
        if (!readMapValue(line, 0, kMaxMappedDegree, true, entry)) {
            error = atLine(lines.number(), "not a degree or \"x\"");
            return false;
        }
        mapping.entries.push_back(entry);
    }
    mapping.entries.resize(static_cast<std::size_t>(mapping.mapSize), KeyMapping::kUnmapped);
    if (mapping.firstKey > mapping.lastKey) {
        error = "the first key lies above the last";
        return false;
    }
    // The reference frequency needs a degree to stand on.
    ScalaScale probe;
    double unused = 0.0;
    if (!keyCents(probe, mapping, mapping.referenceKey, unused)) {
        error = "the reference key plays nothing";
        return false;
    }
    return true;
}

ScaleKeys scalaKeys(const ScalaScale& scale, const KeyMapping* mapping) noexcept
{
    ScaleKeys keys;
    if (!mapping) {
        // Degree 0 on the root's key from 60 at its equal-tempered pitch; each key one degree on.
        keys.followsRoot = true;
        for (int i = 0; i < ScaleKeys::kSpan; ++i) {
            const long long distance = static_cast<long long>(i) + ScaleKeys::kLowestDistance - kDefaultMiddleKey;
            const double cents = scale.degreeCents(distance) - kCentsPerSemitone * static_cast<double>(distance);
            keys.factors[static_cast<std::size_t>(i)] = boundedFactor(cents);
        }
        return keys;
    }
    keys.followsRoot = false;
    keys.factors.fill(0.0f);
    double referenceCents = 0.0;
    if (!keyCents(scale, *mapping, mapping->referenceKey, referenceCents))
        return keys;  // refused when read: nothing plays
    // The reference key at its frequency, every other key by its distance in cents from it, each as a
    // factor on the key's own equal-tempered frequency.
    const double referenceOnEqual =
        kCentsPerOctave * std::log2(mapping->referenceHz / static_cast<double>(dsp::noteFreq[static_cast<std::size_t>(mapping->referenceKey)]));
    for (int key = 0; key < kKeys; ++key) {
        double cents = 0.0;
        if (!keyCents(scale, *mapping, key, cents))
            continue;
        const double equal = kCentsPerOctave * std::log2(static_cast<double>(dsp::noteFreq[static_cast<std::size_t>(key)]) /
                                                         static_cast<double>(dsp::noteFreq[static_cast<std::size_t>(mapping->referenceKey)]));
        keys.factors[static_cast<std::size_t>(key)] = boundedFactor(cents - referenceCents + referenceOnEqual - equal);
    }
    return keys;
}

}  // namespace tuning
