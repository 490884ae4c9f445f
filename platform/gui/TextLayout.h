// Text laid out for a width: paragraphs broken into lines that fit, and one line made to fit.
//
// Pure functions of their arguments over an immutable face; any thread. Widths are the face's
// advances at size pixels per em, as drawString draws them; without a face nothing is wider than
// any width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gui {

class FontFace;

/// The lines of text (UTF-8; "\n" ends a line) broken between words so that each is at most width
/// wide; a word wider than width alone is broken between its characters. Spaces where a line is
/// broken are dropped; an empty paragraph stays an empty line.
std::vector<std::string> wrapText(std::string_view text, double width, const FontFace* face, double size);

/// text when it fits width, else its beginning and its end around "…", as many whole characters of
/// each as fit (the end no longer than the beginning), so that both a name's start and its end show.
std::string fitText(std::string_view text, double width, const FontFace* face, double size);

}  // namespace gui
