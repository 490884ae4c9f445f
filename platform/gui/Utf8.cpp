#include "platform/gui/Utf8.h"

#include <algorithm>

namespace gui::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t decode(std::string_view text, size_t at, size_t& length)
{
    length = 1;
    if (at >= text.size())
        return 0;
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80)
        return b0;
    int extra = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        return kReplacement;
    }
    if (at + extra >= text.size())
        return kReplacement;
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if (!isContinuation(b))
            return kReplacement;
        c = (c << 6) | (b & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kReplacement;
    length = static_cast<size_t>(extra) + 1;
    return c;
}

size_t next(std::string_view text, size_t at)
{
    if (at >= text.size())
        return text.size();
    size_t length = 1;
    decode(text, at, length);
    return at + length;
}

size_t previous(std::string_view text, size_t at)
{
    if (at == 0 || text.empty())
        return 0;
    at = std::min(at, text.size());
    // Walk forward from a few bytes back so that a malformed tail still steps one byte.
    size_t start = at >= 4 ? at - 4 : 0;
    while (start > 0 && isContinuation(static_cast<unsigned char>(text[start])))
        --start;
    size_t last = start;
    for (size_t i = start; i < at; i = next(text, i))
        last = i;
    return last;
}

void append(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace gui::utf8
