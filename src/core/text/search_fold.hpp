#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// The form in which texts are compared when a person searches what they
// wrote: full Unicode case folding (so "ß" and "ẞ" become "ss", and "Σ",
// "σ", "ς" all one letter), canonical decomposition with the combining marks
// dropped (so "canción", "CANCION" and "cancio\u0301n" read alike), and every
// run of white space, line breaks included, as one space. Each character is
// folded on its own, so folding a part of a text gives the same bytes as that
// part of the folded text. Ill-formed bytes fold to U+FFFD.
std::string search_fold(std::string_view text);

// The same folding of every character with white space left as it is, into
// a buffer that is reused (its content is replaced): enough to tell whether
// a text can hold a part of a folded query that has no white space, and
// faster.
void search_fold_words(std::string_view text, std::string& out);

// The folded text with, for each byte of it, the span of the original text
// it came from: a whole character (or a whole run of white space, or a
// character together with the combining marks that followed it), so that a
// match in the folded text maps back to whole characters.
struct FoldedText {
  std::string text;
  std::vector<std::uint32_t> from;  // start of the original span, per folded byte
  std::vector<std::uint32_t> to;    // its end
};
FoldedText search_fold_mapped(std::string_view text);

}  // namespace tovira
