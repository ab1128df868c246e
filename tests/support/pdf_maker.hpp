#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tovira::test {

// One line of text placed on a page (points from the bottom left corner).
struct PdfLine {
  double x = 72;
  double y = 720;
  std::string text;  // UTF-8, any characters (at most 250 distinct ones)
  // Drawn as right-to-left scripts are laid out: the first character at the
  // right end, the glyphs placed from left to right in visual order.
  bool right_to_left = false;
};

struct PdfPage {
  std::vector<PdfLine> lines;
  bool image = false;  // a grey picture, as a scanner would leave
};

// A small, valid PDF: one simple font whose ToUnicode map gives each
// character back, so text extraction sees exactly the characters written.
std::string make_pdf(const std::vector<PdfPage>& pages,
                     const std::optional<std::string>& title = std::nullopt);

// A page of `lines` lines of running text, numbered so each line differs.
PdfPage text_page(int number, int lines);

}  // namespace tovira::test
