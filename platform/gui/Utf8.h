// UTF-8 steps for the kit's text: decoding one character, moving between character boundaries and
// encoding one. Malformed bytes decode as U+FFFD one byte at a time, so every walk ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gui::utf8 {

/// The character starting at text[at], and in length the bytes it spans (at least 1).
char32_t decode(std::string_view text, size_t at, size_t& length);
/// The boundary before the character that ends at at (0 stays 0).
size_t previous(std::string_view text, size_t at);
/// The boundary after the character that starts at at (the end stays the end).
size_t next(std::string_view text, size_t at);
/// Appends c in UTF-8; a value that is no character appends U+FFFD.
void append(std::string& out, char32_t c);

}  // namespace gui::utf8
