#pragma once
#include <cstddef>
#include <string_view>

namespace tovira {

// Lines as the file tools count them: each ends at a line feed, a final line
// feed does not start another line, and an empty text has none.
std::size_t count_lines(std::string_view text);

// The line's text without the carriage return of a "\r\n" ending.
inline std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace tovira
