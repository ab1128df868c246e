#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tovira {

// A short piece of a message around a match, for a list of results: whole
// characters (grapheme clusters) only, at most kSnippetChars of them
// counting the "…" that marks a cut end, white space (line breaks too) as
// single spaces. mark_begin and mark_end say where the match lies in it, in
// UTF-16 code units as the page counts them.
inline constexpr std::size_t kSnippetChars = 160;

struct Snippet {
  std::string text;
  std::size_t mark_begin = 0;
  std::size_t mark_end = 0;
};

// `text` is valid UTF-8; the match is the bytes [begin, end), on character
// boundaries.
Snippet make_snippet(std::string_view text, std::size_t begin, std::size_t end);

}  // namespace tovira
