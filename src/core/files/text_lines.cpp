/*
 * Counts line feeds, plus one for an unended last line: "a\nb" gives 2, "a\n" gives 1.
 */
#include "core/files/text_lines.hpp"

#include <algorithm>

namespace tovira {

std::size_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? feeds : feeds + 1;
}

}  // namespace tovira
