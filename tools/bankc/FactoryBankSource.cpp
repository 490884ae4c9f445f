#include "tools/bankc/FactoryBankSource.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace bankc {
namespace {

constexpr int kHighestSoundSetCode = 98;

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

/// Trimmed, with every run of blanks inside made one blank: "Tone  Deviation" reads as "Tone Deviation".
std::string looseName(std::string_view text)
{
    std::string name;
    for (char c : trim(text)) {
        const bool blank = c == ' ' || c == '\t';
        if (blank && !name.empty() && name.back() == ' ')
            continue;
        name += blank ? ' ' : c;
    }
    return name;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

/// A number in the C locale's form, the whole text and nothing else.
template <typename T>
std::optional<T> parseNumber(std::string_view text)
{
    text = trim(text);
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<int> parameterIndex(std::string_view name)
{
    name = trim(name);
    if (!name.empty() && name.front() == '#') {
        const auto index = parseNumber<int>(name.substr(1));
        if (index && *index >= 0 && *index < qrv::kNumParameters)
            return index;
        return std::nullopt;
    }
    const std::string wanted = looseName(name);
    for (int i = 0; i < qrv::param::FirstUnused; ++i)
        if (looseName(qrv::kParameterTable[i].name) == wanted)
            return i;
    return std::nullopt;
}

class LineParser {
public:
    LineParser(int line, std::string& error) : line_(line), error_(error) {}

    bool fail(const std::string& message)
    {
        error_ = "line " + std::to_string(line_) + ": " + message;
        return false;
    }

    bool parse(std::string_view text, qrv::ProgramRecord& program)
    {
        const auto fields = split(text, '|');
        if (fields.size() != 4)
            return fail("expected 4 fields separated by '|' (name | sound-set code | scale | values), found " +
                        std::to_string(fields.size()));
        program = qrv::neutralProgram();
        for (int i = 0; i < qrv::kNumParameters; ++i)
            program.values[i] = qrv::kParameterTable[i].defaultValue;

        const auto name = trim(fields[0]);
        if (name.empty() || name.size() > qrv::kProgramNameSize - 1)
            return fail("a program name has 1 to 23 characters: \"" + std::string(name) + "\"");
        qrv::setFieldText(program.name, name);

        const auto code = parseNumber<int>(fields[1]);
        if (!code || *code < 0 || *code > kHighestSoundSetCode)
            return fail("the sound-set code is a whole number from 0 to 98: \"" + std::string(trim(fields[1])) + "\"");
        program.values[qrv::param::SoundSet] = static_cast<float>(*code);

        const auto scale = trim(fields[2]);
        if (scale.empty() || scale.size() > qrv::kScaleNameSize - 1)
            return fail("a scale name has 1 to 39 characters: \"" + std::string(scale) + "\"");
        qrv::setFieldText(program.scaleName, scale);

        return parseValues(fields[3], program);
    }

private:
    bool parseValues(std::string_view text, qrv::ProgramRecord& program)
    {
        bool given[qrv::kNumParameters] = {};
        for (std::string_view item : split(text, ';')) {
            if (trim(item).empty())
                continue;
            const auto equals = item.find('=');
            if (equals == std::string_view::npos)
                return fail("expected \"Parameter = value\": \"" + std::string(trim(item)) + "\"");
            const auto index = parameterIndex(item.substr(0, equals));
            if (!index)
                return fail("no parameter is named \"" + std::string(trim(item.substr(0, equals))) + "\"");
            const auto value = parseNumber<float>(item.substr(equals + 1));
            if (!value || !std::isfinite(*value))
                return fail("not a number: \"" + std::string(trim(item.substr(equals + 1))) + "\"");
            const qrv::ParameterSpec& spec = qrv::kParameterTable[*index];
            const std::string name(trim(spec.name));
            if (*index == qrv::param::SoundSet)
                return fail("the sound set is given by the second field, not as a value");
            if (!spec.inProgram)
                return fail(name + " is global and not kept in programs");
            if (given[*index])
                return fail(name + " is given twice");
            if (!spec.wholeNumber && (*value < 0.0f || *value > 1.0f))
                return fail(name + " takes a value from 0 to 1");
            given[*index] = true;
            program.values[*index] = *value;
        }
        return true;
    }

    int line_;
    std::string& error_;
};

}  // namespace

bool parseFactoryBank(std::string_view text, FactoryPrograms& programs, std::string& error)
{
    int count = 0;
    int lineNumber = 0;
    for (std::string_view line : split(text, '\n')) {
        ++lineNumber;
        const auto content = trim(line);
        if (content.empty() || content.front() == '#')
            continue;
        LineParser parser(lineNumber, error);
        if (count == qrv::kNumPrograms)
            return parser.fail("more than 128 programs");
        if (!parser.parse(content, programs[count]))
            return false;
        ++count;
    }
    if (count != qrv::kNumPrograms) {
        error = "the bank needs 128 programs, the source has " + std::to_string(count);
        return false;
    }
    return true;
}

}  // namespace bankc
