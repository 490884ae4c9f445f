#include "platform/gui/TextLayout.h"

#include "platform/gui/Font.h"
#include "platform/gui/Utf8.h"

namespace gui {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

double widthOf(std::string_view text, const FontFace* face, double size)
{
    return face ? face->textWidth(text, size) : 0.0;
}

// Breaks one paragraph (no "\n" in it) into lines.
void wrapParagraph(std::string_view text, double width, const FontFace* face, double size,
                   std::vector<std::string>& lines)
{
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        // The next word and the spaces before it.
        size_t wordStart = at;
        while (wordStart < text.size() && text[wordStart] == ' ')
            ++wordStart;
        size_t wordEnd = wordStart;
        while (wordEnd < text.size() && text[wordEnd] != ' ')
            ++wordEnd;
        const std::string_view spaces = text.substr(at, wordStart - at);
        std::string_view word = text.substr(wordStart, wordEnd - wordStart);
        at = wordEnd;
        if (word.empty())
            break;  // trailing spaces
        if (!line.empty() && widthOf(std::string(line).append(spaces).append(word), face, size) <= width) {
            line.append(spaces).append(word);
            continue;
        }
        if (!line.empty())
            lines.push_back(std::move(line));
        line.clear();
        // A word that does not fit a line of its own is broken between characters.
        while (widthOf(word, face, size) > width) {
            size_t end = utf8::next(word, 0);  // at least one character a line
            for (size_t more = utf8::next(word, end);
                 end < word.size() && widthOf(word.substr(0, more), face, size) <= width; more = utf8::next(word, more))
                end = more;
            if (end >= word.size())
                break;
            lines.emplace_back(word.substr(0, end));
            word.remove_prefix(end);
        }
        line.assign(word);
    }
    lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> wrapText(std::string_view text, double width, const FontFace* face, double size)
{
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        wrapParagraph(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), width,
                      face, size, lines);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string fitText(std::string_view text, double width, const FontFace* face, double size)
{
    if (widthOf(text, face, size) <= width)
        return std::string(text);
    // Character boundaries of the text, to take whole characters from either end.
    std::vector<size_t> bounds;
    for (size_t at = 0; at < text.size(); at = utf8::next(text, at))
        bounds.push_back(at);
    bounds.push_back(text.size());
    const size_t characters = bounds.size() - 1;
    // As many characters as fit, the beginning's share the larger by one at most.
    for (size_t kept = characters - 1; kept > 0; --kept) {
        const size_t head = (kept + 1) / 2, tail = kept / 2;
        std::string candidate(text.substr(0, bounds[head]));
        candidate.append(kEllipsis).append(text.substr(bounds[characters - tail]));
        if (widthOf(candidate, face, size) <= width)
            return candidate;
    }
    return std::string(kEllipsis);
}

}  // namespace gui
